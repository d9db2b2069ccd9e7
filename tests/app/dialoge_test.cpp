/*
 * Checks the dialogs that run through zenity: how printed output becomes a path, how file filters
 * are built, and how exit status and output together decide the answer. The text functions are
 * tested directly from tables. The dialog functions run against a stub script that two environment
 * variables steer and that logs its arguments to a file. The last test takes zenity off PATH to
 * see what each dialog answers and reports then.
 */
#include "app/dialoge.hpp"

#include "app/hilfen.hpp"
#include "hilfen/dateien.hpp"

#include <gtest/gtest.h>

namespace zuq::app {
namespace {

TEST(Dialoge, Ausgaberegeln) {
    struct Fall {
        std::string ausgabe;
        std::optional<std::string> ordner;
        std::optional<std::string> speicherpfad;
    };
    // Both readings drop line ends but keep trailing spaces, which may belong to a name. Only the
    // folder reading also drops a closing separator: "/home/a/Daten/\r\n" gives "/home/a/Daten" as
    // folder and "/home/a/Daten/" as save path. Output made up of line ends alone counts as no
    // choice in both.
    const Fall faelle[] = {
        {"C:\\", "C:", "C:\\"},
        {"\\\\", std::nullopt, "\\\\"},
        {"\\", "\\", "\\"},
        {"/home/a/Daten/\r\n", "/home/a/Daten", "/home/a/Daten/"},
        {"/home/a/Daten  \n", "/home/a/Daten  ", "/home/a/Daten  "},
        {"\r\n\n", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(ordner_aus_ausgabe(f.ausgabe), f.ordner) << f.ausgabe;
        EXPECT_EQ(speicherpfad_aus_ausgabe(f.ausgabe), f.speicherpfad) << f.ausgabe;
    }
}

TEST(Dialoge, Dateifilter) {
    struct Fall {
        const char *name;
        const char *filter;
    };
    // The text after the last dot decides, with its case kept, so "a.b.TXT" gives "*.TXT". Without
    // a dot, or with nothing after it, only the entry for all files remains.
    const Fall faelle[] = {
        {"ergebnisse.csv", "csv-Dateien (*.csv)|*.csv|Alle Dateien (*.*)|*.*"},
        {"zuq-ergebnisse_2026-06-01_10-00-00.xlsx", "xlsx-Dateien (*.xlsx)|*.xlsx|Alle Dateien (*.*)|*.*"},
        {"a.b.TXT", "TXT-Dateien (*.TXT)|*.TXT|Alle Dateien (*.*)|*.*"},
        {"name.", "Alle Dateien (*.*)|*.*"},
        {"download", "Alle Dateien (*.*)|*.*"},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(dateifilter(f.name), f.filter);
    // The filter string alternates label and pattern, separated by bars. Zenity wants one argument
    // per pair, so four parts become two arguments.
    EXPECT_EQ(zenity_filterargumente(dateifilter("e.csv")),
              (std::vector<std::string>{"--file-filter=csv-Dateien (*.csv) | *.csv",
                                        "--file-filter=Alle Dateien (*.*) | *.*"}));
}

// A stub zenity prints $STUB_AUSGABE for the file chooser, records its arguments and ends with $STUB_STATUS.
class DialogeMitStub : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is appended to, one argument per line, so it holds every call a test has made so
        // far. A path is printed only for the file chooser, and the status is 0 unless STUB_STATUS
        // is set.
        stub_.programm("zenity", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" +
                                     (stub_.ordner() / "args").string() +
                                     "\"\ncase \"$*\" in *--file-selection*) printf '%s' \"$STUB_AUSGABE\";; esac\n"
                                     "exit ${STUB_STATUS:-0}");
    }
    // The environment outlives the fixture, so a leftover value would steer the stub in the next
    // test.
    void TearDown() override {
        unsetenv("STUB_AUSGABE");
        unsetenv("STUB_STATUS");
    }
    std::string argumente() { return zuq::test::lies(stub_.ordner() / "args"); }
    test::StubPfad stub_;
};

TEST_F(DialogeMitStub, OrdnerUndSpeicherort) {
    setenv("STUB_AUSGABE", "/srv/daten/\n", 1);
    EXPECT_EQ(ordner_waehlen("Bitte <b>waehlen</b>"), std::filesystem::path("/srv/daten"));
    // The tags must arrive unchanged, and `--no-markup` must go with them so that zenity shows
    // them as plain text.
    EXPECT_NE(argumente().find("--text=Bitte <b>waehlen</b>\n"), std::string::npos);
    EXPECT_NE(argumente().find("--no-markup"), std::string::npos);

    setenv("STUB_AUSGABE", "/srv/x/liste.csv\r\n", 1);
    auto ort = speicherort_waehlen("liste.csv", "/srv/x");
    EXPECT_EQ(ort.art, Speicherort::Art::Gewaehlt);
    EXPECT_EQ(ort.pfad, "/srv/x/liste.csv");
    // The suggested name and the start folder reach zenity joined as one path.
    EXPECT_NE(argumente().find("--filename=/srv/x/liste.csv\n"), std::string::npos);

    // Status 0 with an empty line is still a cancellation, since there is no path to write to.
    setenv("STUB_AUSGABE", "\n", 1);
    EXPECT_EQ(speicherort_waehlen("liste.csv", "/srv/x").art, Speicherort::Art::Abgebrochen);
    // A failing status outweighs the output: the stub prints a valid folder, yet the answer is
    // nullopt.
    setenv("STUB_STATUS", "1", 1);
    setenv("STUB_AUSGABE", "/srv/daten", 1);
    EXPECT_EQ(ordner_waehlen("x"), std::nullopt);
}

TEST_F(DialogeMitStub, JaNein) {
    struct Fall {
        const char *status;
        bool ja;
    };
    // Only status 0 means yes; 255 shows that other failures count as no, just like a plain
    // refusal.
    const Fall faelle[] = {{"0", true}, {"1", false}, {"255", false}};
    for (const auto &f : faelle) {
        setenv("STUB_STATUS", f.status, 1);
        EXPECT_EQ(ja_nein_fragen("/alt", "/neu"), f.ja) << f.status;
    }
    // The question spans several lines, with the old folder on a line of its own; the stub logs
    // the line breaks inside an argument as they are.
    EXPECT_NE(argumente().find("--text=Im bisherigen Ordner\n/alt\nliegen noch Daten"), std::string::npos);
}

TEST(Dialoge, OhneZenityNichtVerfuegbar) {
    test::TempOrdner leer;
    std::string alt = std::getenv("PATH");
    // An empty folder as the whole PATH makes starting zenity fail.
    setenv("PATH", leer.pfad.c_str(), 1);
    testing::internal::CaptureStderr();
    auto ort = speicherort_waehlen("a.csv", "/tmp");
    // Without the program, the folder and yes/no dialogs answer as if the user had declined. Only
    // the save dialog tells the two apart, which lets its caller choose another place.
    EXPECT_EQ(ordner_waehlen("x"), std::nullopt);
    EXPECT_FALSE(ja_nein_fragen("/a", "/b"));
    auto fehler = testing::internal::GetCapturedStderr();
    setenv("PATH", alt.c_str(), 1);
    EXPECT_EQ(ort.art, Speicherort::Art::NichtVerfuegbar);
    EXPECT_NE(fehler.find("Dateiauswahldialog nicht verfuegbar: "), std::string::npos);
    EXPECT_NE(fehler.find("Ordnerdialog nicht verfuegbar: "), std::string::npos);
    // The capital D keeps this search from matching inside the two longer messages, where "dialog"
    // is written small.
    EXPECT_NE(fehler.find("Dialog nicht verfuegbar: "), std::string::npos);
}

} // namespace
} // namespace zuq::app
