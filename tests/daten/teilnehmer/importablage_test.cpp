// The holding folder of uploaded pupil lists against a real data folder: what a reception leaves while it runs,
// when it is stored, when it is dropped; which ids name a stored upload; what the clean-up takes.
#include "daten/teilnehmer/importablage.hpp"

#include "daten/veranstaltungs_hilfen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zuq::daten::importablage_test {

using namespace zuq::daten::test;

namespace {

// Each test gets a data folder of its own. ablage is built from datenordner, so datenordner has to
// stay declared first. Only the path is computed here; the folder does not exist until a reception
// or a test file needs it.
struct Importablage : testing::Test {
    TempOrdner datenordner;
    fs::path ablage = datenordner.pfad / "import-zwischenablage";

    std::vector<std::string> abgelegt() const { return namen_im_ordner(ablage); }

    // What abgelegter_import finds; a failure fails the test.
    std::optional<fs::path> gefunden(std::string_view kennung) const {
        // There are three outcomes: an error, a success without a path, and a path. An error is
        // recorded by EXPECT_TRUE and then returned as nullopt, so a test that expects nullopt
        // still fails when the look-up itself went wrong.
        auto datei = abgelegter_import(datenordner.pfad, kennung);
        EXPECT_TRUE(datei) << fehlertext(datei);
        return datei ? *datei : std::nullopt;
    }

    // Throws instead of using ASSERT_TRUE, which needs a function returning void; GoogleTest
    // reports the exception as a failure of the running test.
    Importempfang empfangen(std::string_view endung) {
        auto empfang = Importempfang::beginnen(datenordner.pfad, endung);
        if (!empfang)
            throw std::runtime_error("beginnen: " + empfang.error().systemtext);
        return std::move(*empfang);
    }
};

TEST(Importablagenamen, EndungUndKennung) {
    struct Endungsfall {
        std::string_view name;
        std::optional<std::string_view> endung;
    } endungen[] = {
        {"liste.csv", ".csv"},     {"LISTE.CSV", ".csv"},       {"Klasse 5.XlSx", ".xlsx"}, {"makro.xlsm", ".xlsm"},
        {"alt.xls", std::nullopt}, {"a.csv.txt", std::nullopt}, {"csv", std::nullopt},      {"", std::nullopt},
    };
    // The last extension decides and comes back in lower case: Klasse 5.XlSx gives .xlsx,
    // a.csv.txt gives nothing, and csv without a dot has no extension.
    for (const auto &f : endungen)
        EXPECT_EQ(importendung_von(f.name), f.endung) << f.name;

    // Accepted lengths run from 20 to 64, tried on both sides of each limit. The ids with ../, a
    // dot, a percent sign or a two-byte umlaut are 32 bytes long, so only their characters can
    // cause the refusal.
    struct Kennungsfall {
        std::string kennung;
        bool wohlgeformt;
    } kennungen[] = {
        {std::string(19, 'a'), false},
        {std::string(20, 'a'), true},
        {std::string(64, 'Z'), true},
        {std::string(65, 'Z'), false},
        {"aZ09-_" + std::string(26, 'x'), true},
        {"../" + std::string(29, 'x'), false},
        {std::string(31, 'x') + ".", false},
        {std::string(31, 'x') + "%", false},
        {std::string(30, 'x') + "\xC3\xA4", false},
    };
    for (const auto &f : kennungen)
        EXPECT_EQ(importkennung_wohlgeformt(f.kennung), f.wohlgeformt) << f.kennung;

    // A set drops duplicates, so four entries after four draws show that no id came twice.
    std::set<std::string> gezogen;
    for (int i = 0; i < 4; ++i) {
        auto kennung = importkennung_erzeugen();
        ASSERT_TRUE(kennung);
        EXPECT_EQ(kennung->size(), 32u);
        EXPECT_TRUE(importkennung_wohlgeformt(*kennung)) << *kennung;
        gezogen.insert(*kennung);
    }
    EXPECT_EQ(gezogen.size(), 4u);
}

TEST_F(Importablage, EmpfangIstGesperrtUndHeisstErstVollstaendigNachDerKennung) {
    auto empfang = empfangen(".xlsx");
    // A running reception carries the extra ending .teil, which keeps the half-written file apart
    // from the name of a finished upload.
    const std::string teil = empfang.kennung() + ".xlsx.teil";
    EXPECT_EQ(abgelegt(), std::vector<std::string>{teil});
    ASSERT_TRUE(empfang.schreiben("PK"));
    ASSERT_TRUE(empfang.schreiben(std::string(70'000, 'x')));
    // The start-up clean-up of another program leaves a reception that is still running alone.
    zwischenreste_entfernen(ablage);
    EXPECT_EQ(abgelegt(), std::vector<std::string>{teil});
    EXPECT_EQ(gefunden(empfang.kennung()), std::nullopt);

    // ablegen gives the file its final name: the .teil name is gone, and the id now finds an
    // upload it did not find before.
    auto pfad = empfang.ablegen();
    ASSERT_TRUE(pfad) << pfad.error().anzeige();
    EXPECT_EQ(*pfad, ablage / (empfang.kennung() + ".xlsx"));
    EXPECT_EQ(lies(*pfad), "PK" + std::string(70'000, 'x'));
    EXPECT_EQ(abgelegt(), std::vector<std::string>{empfang.kennung() + ".xlsx"});
    EXPECT_EQ(gefunden(empfang.kennung()), *pfad);

    abgelegten_import_verwerfen(*pfad);
    EXPECT_TRUE(abgelegt().empty());
    EXPECT_EQ(gefunden(empfang.kennung()), std::nullopt);
}

TEST_F(Importablage, AbgebrochenerEmpfangHinterlaesstNichts) {
    auto frueher = empfangen(".csv");
    ASSERT_TRUE(frueher.schreiben("Vorname;Nachname\n"));
    auto gespeichert = frueher.ablegen();
    ASSERT_TRUE(gespeichert);
    {
        // This reception is never stored; its destructor runs at the closing brace and has to take
        // the .teil file with it.
        auto empfang = empfangen(".csv");
        ASSERT_TRUE(empfang.schreiben("halb"));
        EXPECT_EQ(abgelegt().size(), 2u);
    }
    // Only the earlier, complete upload stays, unchanged.
    EXPECT_EQ(abgelegt(), std::vector<std::string>{gespeichert->filename().string()});
    EXPECT_EQ(lies(*gespeichert), "Vorname;Nachname\n");
}

TEST_F(Importablage, NurEineWohlgeformteKennungEinerEchtenDateiFindetEtwas) {
    // The 32-letter ids are well formed, so the refusals of verweis, ordner and teil come from
    // what lies in the folder, not from the id.
    const std::string kennung(32, 'K');
    schreibe(ablage / (kennung + ".xlsm"), "mappe");
    schreibe(datenordner.pfad / "geheim.csv", "fremd");
    const std::string verweis(32, 'V'), ordner(32, 'O'), teil(32, 'T');
    // The link leads to an existing file, so a look-up that followed links would return it.
    fs::create_symlink(datenordner.pfad / "geheim.csv", ablage / (verweis + ".csv"));
    fs::create_directory(ablage / (ordner + ".csv"));
    schreibe(ablage / (teil + ".csv.teil"), "halb");
    struct Fall {
        std::string kennung;
        std::optional<fs::path> datei;
    } faelle[] = {
        {kennung, ablage / (kennung + ".xlsm")}, // the first extension that exists
        {verweis, std::nullopt},                 // a link is no stored upload
        {ordner, std::nullopt},
        {teil, std::nullopt}, // a reception that never finished
        {std::string(32, 'N'), std::nullopt},
        {"../geheim", std::nullopt},
        {"../" + kennung, std::nullopt},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(gefunden(f.kennung), f.datei) << f.kennung;
    }
}

TEST_F(Importablage, OhneOrdnerKeinEmpfang) {
    // A file where the holding folder belongs: it cannot be created.
    schreibe(ablage, "kein Ordner");
    auto empfang = Importempfang::beginnen(datenordner.pfad, ".csv");
    ASSERT_FALSE(empfang);
    EXPECT_EQ(empfang.error().abbruch, Importempfang::Abbruch::Ordner);
    EXPECT_NE(empfang.error().systemtext.find("(os error "), std::string::npos) << empfang.error().systemtext;
    // A well-formed id gets as far as the folder, and a plain file in its place is an error, not
    // an empty result.
    auto datei = abgelegter_import(datenordner.pfad, std::string(32, 'A'));
    ASSERT_FALSE(datei);
    EXPECT_EQ(datei.error().art, DatenFehler::Art::Datei);
    // A malformed id is refused before the folder is looked at.
    EXPECT_EQ(gefunden("kurz"), std::nullopt);
}

TEST_F(Importablage, AufraeumenNimmtNurAlteEchteDateien) {
    // Without a holding folder there is nothing to do, and none is made.
    importablage_aufraeumen(datenordner.pfad);
    EXPECT_FALSE(fs::exists(ablage));

    // One instant serves both the file times and the clean-up call, so the run time of the test
    // cannot shift an age across the limit.
    const auto jetzt = fs::file_time_type::clock::now();
    // The age limit lies between 21,540 seconds, which stays, and 21,601 seconds, which goes;
    // partial files age out like complete ones.
    struct Fall {
        std::string name;
        std::chrono::seconds alter;
        bool bleibt;
    } faelle[] = {
        {"alt.csv", std::chrono::seconds(6 * 3600 + 1), false},
        {"alt.xlsx.teil", std::chrono::hours(30), false},
        {"frisch.csv", std::chrono::seconds(5 * 3600 + 59 * 60), true},
        {"neu.xlsx", std::chrono::seconds(0), true},
    };
    for (const auto &f : faelle) {
        schreibe(ablage / f.name, "x");
        fs::last_write_time(ablage / f.name, jetzt - f.alter);
    }
    fs::create_directory(ablage / "ordner.csv");
    // Seven hours is old enough to go by age, so the folder stays only because it is no regular
    // file.
    fs::last_write_time(ablage / "ordner.csv", jetzt - std::chrono::hours(7));
    schreibe(datenordner.pfad / "ziel.csv", "bleibt");
    // The target is old as well, so a clean-up that read the time through the link would see seven
    // hours and take the link.
    fs::last_write_time(datenordner.pfad / "ziel.csv", jetzt - std::chrono::hours(7));
    fs::create_symlink(datenordner.pfad / "ziel.csv", ablage / "verweis.csv");

    importablage_aufraeumen(datenordner.pfad, jetzt);
    for (const auto &f : faelle)
        EXPECT_EQ(fs::exists(ablage / f.name), f.bleibt) << f.name;
    EXPECT_TRUE(fs::is_directory(ablage / "ordner.csv"));
    EXPECT_TRUE(fs::is_symlink(ablage / "verweis.csv"));
    EXPECT_EQ(lies(datenordner.pfad / "ziel.csv"), "bleibt");
}

} // namespace
} // namespace zuq::daten::importablage_test
