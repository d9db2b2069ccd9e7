/*
 * Tests how the program finds, remembers, copies and locks its data folder. The fixture points the
 * environment into a temporary folder and replaces the folder dialog and the yes/no question by
 * callbacks: a test fills antworten and ja, calls datenordner_bestimmen or datenordner_ermitteln,
 * then reads what was recorded in hinweise and fragen and what the settings file holds. An
 * environment variable beats the settings files, which beat the default folder; an unwritable
 * folder opens the dialog unless the variable named it. The later tests cover copying, database
 * detection, the write-read test and the lock, which needs a forked child.
 */
#include "daten/veranstaltung/datenordner.hpp"

#include "daten/speicher/datenkontext.hpp"
#include "daten/veranstaltungs_hilfen.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <functional>

namespace zuq::daten::datenordner_test {

using namespace zuq::daten::test;

namespace {

// Each test runs in a process of its own (ctest), so the environment may be changed freely; the fixture
// still points every variable into a temporary folder so nothing of the real home is touched.
struct Datenordner : ::testing::Test {
    TempOrdner t;
    std::vector<std::string> hinweise;
    std::vector<std::pair<fs::path, fs::path>> fragen;
    std::vector<std::optional<fs::path>> antworten; // picks of the folder dialog, in order
    bool ja = true;

    // Stands in for the folder dialog: it records the hint and takes the next pick from the front
    // of antworten. An empty list acts like a cancelled dialog, so an unexpected call ends the
    // search instead of repeating it.
    OrdnerWaehlen waehlen = [this](const std::string &hinweis) -> std::optional<fs::path> {
        hinweise.push_back(hinweis);
        if (antworten.empty())
            return std::nullopt;
        auto a = antworten.front();
        antworten.erase(antworten.begin());
        return a;
    };
    JaNeinFragen frage = [this](const fs::path &alt, const fs::path &neu) {
        fragen.emplace_back(alt, neu);
        return ja;
    };

    void SetUp() override {
        // These variables could steer the search away from the folders set below. LOCALAPPDATA and
        // HOME then lead to the first and second settings file, APPDATA to the default data
        // folder.
        unsetenv("ZUQ_DATENORDNER");
        unsetenv("ZUQ_EINSTELLUNGEN");
        unsetenv("USERPROFILE");
        setenv("HOME", (t.pfad / "heim").c_str(), 1);
        setenv("LOCALAPPDATA", (t.pfad / "lokal").c_str(), 1);
        setenv("APPDATA", (t.pfad / "roaming").c_str(), 1);
    }
    fs::path einstellungen1() const { return t.pfad / "lokal" / "ZUQ-Tool" / "einstellungen.json"; }
    fs::path einstellungen2() const { return t.pfad / "heim" / ".zuq-tool" / "einstellungen.json"; }
    // A folder below a plain file can never be created, not even by root.
    fs::path unbeschreibbar() {
        // Writes the plain file datei on each call; some tests call the function for that file
        // alone and ignore the path.
        schreibe(t.pfad / "datei", "x");
        return t.pfad / "datei" / "ZUQ-Tool";
    }
    // An existing folder with content in which the write test fails: its test file name is taken by a folder.
    fs::path alter_ordner_mit_daten() {
        fs::path alt = t.pfad / "alt" / "ZUQ-Tool";
        fs::create_directories(alt / (".schreibtest-" + std::to_string(getpid())));
        schreibe(alt / "veranstaltungen" / "fest" / "zuq.db", "datenbank");
        schreibe(alt / ".db_schluessel", std::string(64, 'a'));
        return alt;
    }
};

TEST_F(Datenordner, ErsterStartNimmtDenStandardordnerOhneFrage) {
    auto ordner = datenordner_bestimmen(waehlen, frage);
    ASSERT_TRUE(ordner) << ordner.error();
    EXPECT_EQ(*ordner, t.pfad / "roaming" / "ZUQ-Tool");
    EXPECT_TRUE(fs::is_directory(*ordner));
    // The write test must leave nothing behind in the new folder. The default folder is not
    // recorded either: no settings file appears.
    EXPECT_TRUE(fs::is_empty(*ordner));
    EXPECT_TRUE(hinweise.empty());
    EXPECT_FALSE(fs::exists(einstellungen1()));
}

TEST_F(Datenordner, UmgebungsvariableGiltAllein) {
    schreibe(einstellungen1(), R"({"datenordner":"/anderswo"})");
    setenv("ZUQ_DATENORDNER", (t.pfad / "fest").c_str(), 1);
    auto ordner = datenordner_bestimmen(waehlen, frage);
    ASSERT_TRUE(ordner);
    EXPECT_EQ(*ordner, t.pfad / "fest");
    EXPECT_EQ(lies(einstellungen1()), R"({"datenordner":"/anderswo"})");

    setenv("ZUQ_DATENORDNER", unbeschreibbar().c_str(), 1);
    ordner = datenordner_bestimmen(waehlen, frage);
    // A folder fixed by the variable that cannot be used is an error at once: no dialog offers a
    // replacement.
    ASSERT_FALSE(ordner);
    EXPECT_EQ(ordner.error(), unbeschreibbar().string() + ": Not a directory");
    EXPECT_TRUE(hinweise.empty());
}

TEST_F(Datenordner, GemerkterOrdnerAusDemErstenBrauchbarenKandidaten) {
    struct Fall {
        const char *erste;
        const char *zweite;
        fs::path erwartet;
    };
    // A blank value leads to the default folder. The number 5 is no path and kaputt is no JSON, so
    // both pass on to the second file, whose value is trimmed: " /tmp/zweite " becomes
    // /tmp/zweite.
    const std::vector<Fall> faelle = {
        {R"({"datenordner":"   "})", nullptr, t.pfad / "roaming" / "ZUQ-Tool"},
        {R"({"datenordner":5})", R"({"datenordner":" /tmp/zweite "})", "/tmp/zweite"},
        {"kaputt", R"({"datenordner":"/tmp/zweite"})", "/tmp/zweite"},
    };
    for (const auto &f : faelle) {
        // Otherwise the second file of one round would still answer in the next.
        fs::remove(einstellungen2());
        schreibe(einstellungen1(), f.erste);
        if (f.zweite)
            schreibe(einstellungen2(), f.zweite);
        auto ordner = datenordner_bestimmen(waehlen, frage);
        ASSERT_TRUE(ordner) << ordner.error();
        EXPECT_EQ(*ordner, f.erwartet) << f.erste;
    }
    fs::path gemerkt = t.pfad / "gemerkt";
    schreibe(einstellungen1(), R"({"datenordner":")" + gemerkt.string() + R"("})");
    EXPECT_EQ(*datenordner_bestimmen(waehlen, frage), gemerkt); // taken as it stands, no "ZUQ-Tool" added
}

// A settings file that is there but broken is moved aside, and the notice says which file it was and which
// folder is used now; the next start no longer finds it.
TEST_F(Datenordner, DefekteEinstellungsdateiWirdAufbewahrtUndGemeldet) {
    const fs::path zweite = t.pfad / "zweite";
    struct Fall {
        const char *name;
        std::function<void(const fs::path &)> erste; // gets the path of the first candidate
        bool mit_zweiter;
        fs::path erwartet;
    };
    // Where a second file is written, its folder must win; in the other cases the default folder
    // follows. For "ein ordner" a non-empty folder sits at the path of the file, so it can be
    // renamed but not read as text.
    const std::vector<Fall> faelle = {
        {"halb geschrieben", [](const fs::path &p) { schreibe(p, R"({"datenordner": "/home/schu)"); }, false,
         t.pfad / "roaming" / "ZUQ-Tool"},
        {"leer", [](const fs::path &p) { schreibe(p, ""); }, true, zweite},
        {"ein ordner", [](const fs::path &p) { fs::create_directories(p / "x"); }, true, zweite},
        {"kein objekt", [](const fs::path &p) { schreibe(p, "[]"); }, false, t.pfad / "roaming" / "ZUQ-Tool"},
    };
    for (const auto &f : faelle) {
        // Also removes the copy kept by the previous round, so the search below can find only the
        // one from this round.
        fs::remove_all(t.pfad / "lokal");
        fs::remove_all(t.pfad / "heim");
        f.erste(einstellungen1());
        if (f.mit_zweiter)
            schreibe(einstellungen2(), R"({"datenordner":")" + zweite.string() + R"("})");
        auto wahl = datenordner_ermitteln(waehlen, frage);
        ASSERT_TRUE(wahl) << wahl.error();
        EXPECT_EQ(wahl->ordner, f.erwartet) << f.name;
        const fs::path kopie =
            einstellungen1().parent_path() / ("einstellungen.json.defekt-" + zeit_dateiname(systemzeit_lokal()));
        // The stamp is taken a moment before; look for any kept copy.
        fs::path gefunden;
        for (const auto &e : fs::directory_iterator(einstellungen1().parent_path()))
            if (e.path().filename().string().starts_with("einstellungen.json.defekt-"))
                gefunden = e.path();
        ASSERT_FALSE(gefunden.empty()) << f.name;
        // The clock may move on between the two stamps, so the names are compared by length alone,
        // which still checks the shape of the stamp.
        EXPECT_EQ(gefunden.filename().string().size(), kopie.filename().string().size()) << f.name;
        EXPECT_FALSE(fs::exists(einstellungen1())) << f.name;
        ASSERT_TRUE(wahl->hinweis) << f.name;
        EXPECT_EQ(*wahl->hinweis, "Die Einstellungsdatei " + einstellungen1().string() +
                                      " war beschädigt oder nicht lesbar und liegt jetzt als " + gefunden.string() +
                                      ". ZUQ-Tool verwendet jetzt den Datenordner " + f.erwartet.string() + ".")
            << f.name;
        // Seen once: the next start finds no broken file and says nothing.
        auto wieder = datenordner_ermitteln(waehlen, frage);
        ASSERT_TRUE(wieder);
        EXPECT_FALSE(wieder->hinweis) << f.name;
        EXPECT_EQ(wieder->ordner, f.erwartet) << f.name;
    }
    // A good file or none at all gives no notice.
    fs::remove_all(t.pfad / "lokal");
    fs::remove_all(t.pfad / "heim");
    EXPECT_FALSE(datenordner_ermitteln(waehlen, frage)->hinweis);
    // A readable object without datenordner is a normal file, not a broken one.
    schreibe(einstellungen1(), R"({"andere":1})");
    EXPECT_FALSE(datenordner_ermitteln(waehlen, frage)->hinweis);
}

// The remembered folder is replaced in one step: a temporary file beside it is renamed over it, so a crash
// while writing leaves the old file whole; other members keep their place.
TEST_F(Datenordner, GemerkterOrdnerWirdAtomarGeschrieben) {
    schreibe(einstellungen1(), R"({"andere": 1, "datenordner": ")" + unbeschreibbar().string() + R"("})");
    struct stat vorher {};
    ASSERT_EQ(::stat(einstellungen1().c_str(), &vorher), 0);
    antworten = {t.pfad / "neu"};
    auto ordner = datenordner_bestimmen(waehlen, frage);
    ASSERT_TRUE(ordner) << ordner.error();
    EXPECT_EQ(lies(einstellungen1()),
              "{\n  \"andere\": 1,\n  \"datenordner\": \"" + (t.pfad / "neu" / "ZUQ-Tool").string() + "\"\n}");
    struct stat nachher {};
    ASSERT_EQ(::stat(einstellungen1().c_str(), &nachher), 0);
    // The temporary file exists while the old one still holds its inode, so the two numbers cannot
    // coincide.
    EXPECT_NE(vorher.st_ino, nachher.st_ino); // a new file took the name, the old one was never truncated
    std::vector<std::string> namen;
    for (const auto &e : fs::directory_iterator(einstellungen1().parent_path()))
        namen.push_back(e.path().filename().string());
    EXPECT_EQ(namen, std::vector<std::string>{"einstellungen.json"});
}

TEST_F(Datenordner, GewaehlterOrdnerBekommtZuqToolUndWirdGemerkt) {
    struct Fall {
        fs::path gewaehlt;
        fs::path erwartet;
    };
    // ZUQ-Tool is added unless the picked folder already bears that name: Daten becomes
    // Daten/ZUQ-Tool, while ZUQ-Tool stays as it is. Case matters, so zuq-tool gets the extra
    // level too.
    const std::vector<Fall> faelle = {
        {t.pfad / "Daten", t.pfad / "Daten" / "ZUQ-Tool"},
        {t.pfad / "ZUQ-Tool", t.pfad / "ZUQ-Tool"},
        {t.pfad / "zuq-tool", t.pfad / "zuq-tool" / "ZUQ-Tool"},
    };
    for (const auto &f : faelle) {
        // Written anew in each round: the round before stored a usable folder, with which no
        // dialog would open.
        schreibe(einstellungen1(), R"({"sprache":"de","datenordner":")" + unbeschreibbar().string() + R"("})");
        hinweise.clear();
        antworten = {f.gewaehlt};
        auto ordner = datenordner_bestimmen(waehlen, frage);
        ASSERT_TRUE(ordner) << ordner.error();
        EXPECT_EQ(*ordner, f.erwartet);
        ASSERT_EQ(hinweise.size(), 1u);
        EXPECT_EQ(hinweise[0],
                  "Das ZUQ-Tool darf im Ordner\n" + unbeschreibbar().string() +
                      "\nkeine Daten speichern (Not a directory). Bitte einen anderen Ordner wählen, z. B. "
                      "in Dokumente.");
        EXPECT_EQ(lies(einstellungen1()),
                  "{\n  \"sprache\": \"de\",\n  \"datenordner\": \"" + f.erwartet.string() + "\"\n}");
    }
}

TEST_F(Datenordner, EinstellungsdateiAusDerUmgebung) {
    fs::path datei = t.pfad / "eigene" / "tief" / "einstellungen.json";
    setenv("ZUQ_EINSTELLUNGEN", datei.c_str(), 1);
    // With ZUQ_EINSTELLUNGEN set, the usual settings files are neither read nor written; otherwise
    // this folder would turn up in the result.
    schreibe(einstellungen1(), R"({"datenordner":"/nicht/gelesen"})");
    EXPECT_EQ(*datenordner_bestimmen(waehlen, frage), t.pfad / "roaming" / "ZUQ-Tool");

    // The default folder now lies below a plain file and cannot be created. The next call is made
    // only to write that file.
    setenv("APPDATA", (t.pfad / "datei").c_str(), 1);
    unbeschreibbar();
    antworten = {t.pfad / "Neu"};
    auto ordner = datenordner_bestimmen(waehlen, frage);
    ASSERT_TRUE(ordner) << ordner.error();
    EXPECT_EQ(lies(datei), "{\n  \"datenordner\": \"" + (t.pfad / "Neu" / "ZUQ-Tool").string() + "\"\n}");
    EXPECT_EQ(lies(einstellungen1()), R"({"datenordner":"/nicht/gelesen"})");
    EXPECT_FALSE(fs::exists(einstellungen2()));
}

TEST_F(Datenordner, AbbruchUndWiederholteWahl) {
    setenv("APPDATA", (t.pfad / "datei").c_str(), 1);
    unbeschreibbar();
    // The default folder fails and opens the first dialog, the pick below datei fails and opens
    // the second, and nullopt cancels it: two hints in all. The error names the last folder tried,
    // with ZUQ-Tool added.
    antworten = {t.pfad / "datei" / "unter-datei", std::nullopt};
    auto ordner = datenordner_bestimmen(waehlen, frage);
    ASSERT_FALSE(ordner);
    EXPECT_EQ(hinweise.size(), 2u);
    EXPECT_EQ(ordner.error(), "Kein beschreibbarer Datenordner: " +
                                  (t.pfad / "datei" / "unter-datei" / "ZUQ-Tool").string() + " (Not a directory)");
    EXPECT_FALSE(fs::exists(einstellungen1()));
}

TEST_F(Datenordner, DatenDesAltenOrdnersWerdenAufWunschKopiert) {
    fs::path alt = alter_ordner_mit_daten();
    schreibe(einstellungen1(), R"({"datenordner":")" + alt.string() + R"("})");
    antworten = {t.pfad / "Neu"};
    auto ordner = datenordner_bestimmen(waehlen, frage);
    ASSERT_TRUE(ordner) << ordner.error();
    fs::path neu = t.pfad / "Neu" / "ZUQ-Tool";
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0], std::make_pair(alt, neu));
    EXPECT_EQ(lies(neu / "veranstaltungen" / "fest" / "zuq.db"), "datenbank");
    EXPECT_EQ(lies(neu / ".db_schluessel"), std::string(64, 'a'));
    // Leftovers of the write test are not data and stay behind. The originals remain in place,
    // since the files are copied and not moved.
    EXPECT_FALSE(fs::exists(neu / (".schreibtest-" + std::to_string(getpid()))));
    EXPECT_TRUE(fs::exists(alt / "veranstaltungen" / "fest" / "zuq.db"));
}

TEST_F(Datenordner, KeineKopieWennAbgelehntOderNeuerOrdnerSchonDatenHat) {
    fs::path alt = alter_ordner_mit_daten();
    fs::path neu = t.pfad / "Neu" / "ZUQ-Tool";
    schreibe(einstellungen1(), R"({"datenordner":")" + alt.string() + R"("})");

    // Declining is no cancellation: a data folder is still returned, only without the old key file
    // in it.
    ja = false;
    antworten = {t.pfad / "Neu"};
    ASSERT_TRUE(datenordner_bestimmen(waehlen, frage));
    EXPECT_EQ(fragen.size(), 1u);
    EXPECT_FALSE(fs::exists(neu / ".db_schluessel"));

    ja = true;
    fragen.clear();
    // The first half stored the new folder, so the old one is entered again. The database written
    // next makes the new folder occupied, and then the question is not even asked.
    schreibe(einstellungen1(), R"({"datenordner":")" + alt.string() + R"("})");
    schreibe(neu / "veranstaltungen" / "eigen" / "zuq.db", "x");
    antworten = {t.pfad / "Neu"};
    ASSERT_TRUE(datenordner_bestimmen(waehlen, frage));
    EXPECT_TRUE(fragen.empty());
    EXPECT_FALSE(fs::exists(neu / ".db_schluessel"));
}

TEST_F(Datenordner, AlterOrdnerNurMitSchreibtestDateienGiltAlsLeer) {
    fs::path alt = t.pfad / "alt";
    // A folder under the test file name of this process makes the write test fail, so the dialog
    // opens. As alt holds nothing but write-test entries, there is nothing to copy and no question
    // follows.
    fs::create_directories(alt / (".schreibtest-" + std::to_string(getpid())));
    schreibe(alt / ".schreibtest-1", "ok");
    EXPECT_FALSE(ordner_hat_inhalt(alt));
    schreibe(einstellungen1(), R"({"datenordner":")" + alt.string() + R"("})");
    antworten = {t.pfad / "Neu"};
    ASSERT_TRUE(datenordner_bestimmen(waehlen, frage));
    EXPECT_TRUE(fragen.empty());
}

TEST(Kopie, PruefungUndVerweise) {
    TempOrdner von, nach, aussen;
    schreibe(aussen.pfad / "geheim.txt", "draussen");
    schreibe(von.pfad / "a.txt", "abc");
    schreibe(von.pfad / "unter" / "b.txt", "defg");
    // Points outside the copied tree. The copy must keep it as a link; following it would pull
    // geheim.txt into the target.
    fs::create_directory_symlink(aussen.pfad, von.pfad / "verweis");
    ASSERT_TRUE(kopiere_und_pruefe(von.pfad, nach.pfad / "ziel"));
    EXPECT_EQ(lies(nach.pfad / "ziel" / "unter" / "b.txt"), "defg");
    EXPECT_TRUE(fs::is_symlink(nach.pfad / "ziel" / "verweis"));

    // A file that was in the target before makes the check fail.
    TempOrdner voll;
    schreibe(voll.pfad / "vorher.txt", "x");
    auto ergebnis = kopiere_und_pruefe(von.pfad, voll.pfad);
    ASSERT_FALSE(ergebnis);
    EXPECT_EQ(ergebnis.error(), "Die kopierten Dateien stimmen nicht mit dem Original ueberein");
    EXPECT_EQ(kopierfehler_text("/a", "/b", ergebnis.error()),
              "Die Dateien konnten nicht von /a nach /b kopiert werden: Die kopierten Dateien stimmen nicht mit dem "
              "Original ueberein");
}

TEST(Kopie, DatenbankVorhanden) {
    TempOrdner t;
    EXPECT_FALSE(datenbank_vorhanden(t.pfad));
    schreibe(t.pfad / "veranstaltungen" / "x" / "veranstaltung.json", "{}");
    EXPECT_FALSE(datenbank_vorhanden(t.pfad));
    // Presence decides, not content: an empty zuq.db is enough, in an event folder or directly in
    // the given one, while an event folder with only its JSON file is not.
    schreibe(t.pfad / "veranstaltungen" / "x" / "zuq.db", "");
    EXPECT_TRUE(datenbank_vorhanden(t.pfad));
    TempOrdner direkt;
    schreibe(direkt.pfad / "zuq.db", "");
    EXPECT_TRUE(datenbank_vorhanden(direkt.pfad));
}

TEST(Schreiblesetest, SchreibtLiestUndLaesstNichtsZurueck) {
    TempOrdner t;
    fs::create_directory(t.pfad / "verstellt");
    // A folder takes the name of the test file, so writing fails with error 21 and the folder must
    // still be there afterwards.
    fs::create_directory(t.pfad / "verstellt" / ".selbsttest.tmp");
    struct Fall {
        fs::path ordner;
        std::optional<std::string> fehler;
    } faelle[] = {
        {t.pfad, std::nullopt},
        {t.pfad / "fehlt", "Schreiben nicht möglich (No such file or directory (os error 2))."},
        {t.pfad / "verstellt", "Schreiben nicht möglich (Is a directory (os error 21))."},
    };
    for (const auto &f : faelle) {
        auto ergebnis = schreiblesetest(f.ordner);
        EXPECT_EQ(ergebnis ? std::nullopt : std::optional<std::string>(ergebnis.error()), f.fehler) << f.ordner;
    }
    EXPECT_FALSE(fs::exists(t.pfad / ".selbsttest.tmp"));
    EXPECT_TRUE(fs::is_directory(t.pfad / "verstellt" / ".selbsttest.tmp"));
}

// The hold on a data folder: a second one is refused with the sentence naming the folder, from this process as
// from another; it ends with its owner, and the hold of a process killed with SIGKILL is gone with it.
TEST(Datenordnersperre, ZweiteWirdAbgelehntBisDieErsteEndet) {
    TempOrdner t;
    const fs::path ordner = t.pfad / "daten";
    const fs::path anderer = t.pfad / "anderer";
    fs::create_directories(ordner);
    fs::create_directories(anderer);
    // True only when a second attempt fails because the folder is held, with the matching text;
    // another error does not count. A lock obtained here would end with the lambda.
    auto belegt = [&] {
        auto zweite = datenordner_sperren(ordner);
        return !zweite && zweite.error().belegt && zweite.error().text == ordner_belegt_text(ordner);
    };
    EXPECT_NE(ordner_belegt_text(ordner).find(ordner.string()), std::string::npos);
    {
        auto erste = datenordner_sperren(ordner);
        ASSERT_TRUE(erste) << erste.error().text;
        EXPECT_TRUE(belegt());
        EXPECT_TRUE(belegt()) << "a refused attempt leaves the hold as it was";
        EXPECT_TRUE(datenordner_sperren(anderer)) << "another folder is free";
        // The hold belongs to the object, not to the place where it was created: after the move
        // verschoben owns it until the block ends.
        Datenordnersperre verschoben = std::move(*erste);
        EXPECT_TRUE(belegt()) << "moved, the hold stays";
        // The lock file alone is no content of a folder (no copy of it is offered).
        EXPECT_FALSE(ordner_hat_inhalt(ordner));
    }
    {
        // Held just for this block, since the child process below must find the folder free.
        auto wieder = datenordner_sperren(ordner);
        EXPECT_TRUE(wieder) << "released with its owner";
    }

    // Through this pipe the child reports '1' or '0' for its attempt, so the parent tries the lock
    // only once the outcome is known.
    int bereit[2];
    ASSERT_EQ(::pipe(bereit), 0);
    const pid_t kind = ::fork();
    ASSERT_GE(kind, 0);
    if (kind == 0) {
        ::close(bereit[0]);
        auto sperre = datenordner_sperren(ordner);
        const char zeichen = sperre ? '1' : '0';
        (void)!::write(bereit[1], &zeichen, 1);
        // Keeps the lock until the signal arrives. Leaving the loop would let the child run on
        // through the parent's part of the test.
        for (;;)
            ::pause();
    }
    ::close(bereit[1]);
    // The parent has closed its own write end, so if the child dies early, read returns 0 and the
    // test fails instead of hanging.
    char zeichen = 0;
    ASSERT_EQ(::read(bereit[0], &zeichen, 1), 1);
    ::close(bereit[0]);
    EXPECT_EQ(zeichen, '1');
    EXPECT_TRUE(belegt()) << "held by another process";
    ::kill(kind, SIGKILL);
    int status = 0;
    // kill may return before the child is gone; waiting for its end makes sure the next attempt
    // does not meet a process still shutting down.
    ASSERT_EQ(::waitpid(kind, &status, 0), kind);
    EXPECT_TRUE(WIFSIGNALED(status));
    auto danach = datenordner_sperren(ordner);
    EXPECT_TRUE(danach) << "a killed program never blocks the next start";
}

} // namespace
} // namespace zuq::daten::datenordner_test
