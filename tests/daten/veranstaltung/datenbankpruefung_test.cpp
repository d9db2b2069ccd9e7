/*
 * Tests the checks on encrypted event databases, the take-over of a database from another key, the
 * file-moving helpers and the event statistics. The table-driven tests build small databases in a
 * temporary folder, run one function on each and compare the outcome as text, so success and error
 * share one comparison. The take-over tests share a fixture with the event fest: each puts a
 * database at d, calls uebernehme_datenbank_schluessel and then checks which files exist or which
 * key opens them. Two of them hold a connection open in a second thread, because the take-over has
 * to wait for it.
 */
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "hilfen/prozess.hpp"

#include "daten/speicher/dateiwaechter.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "daten/veranstaltungs_hilfen.hpp"
#include "hilfen/veranstaltungsdaten.hpp"
#include "hilfen/warten.hpp"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <thread>

namespace zuq::daten::datenbankpruefung_test {

using namespace zuq::daten::test;
using namespace std::chrono_literals;

namespace {

// The wrong key: 64 characters, 63 times 'c' and a final 'd'. No database here is encrypted with
// it.
const std::string SCHLUESSEL_C = std::string(63, 'c') + "d";

// An event database with the full schema and `schueler` pupils, encrypted with
// `schluessel`.
void lege_datenbank_an(const fs::path &pfad, const std::string &schluessel, int schueler = 1) {
    auto v = oeffne(pfad, schluessel);
    ASSERT_TRUE(aktualisiere_schema(v, [](std::int64_t) {}));
    // Numbers start at 1: with schueler = 3 the rows are V0 to V2 with nummer 1 to 3, so 98 and 99
    // stay free for the rows the threads add.
    for (int i = 0; i < schueler; ++i)
        ASSERT_TRUE(zuq::test::schueler_einfuegen(
            v, {.vorname = "V" + std::to_string(i), .klasse = "3a", .geburtsjahr = 2015, .nummer = i + 1}));
}

std::int64_t schueler_in(const fs::path &pfad, const std::string &schluessel) {
    auto v = oeffne(pfad, schluessel);
    return *v.ganzzahl_abfrage("SELECT COUNT(*) FROM schueler");
}

// Every file of the folder with its bytes, to show that nothing changed.
std::map<std::string, std::string> bestand(const fs::path &ordner) {
    std::map<std::string, std::string> dateien;
    // Lists one level only. The map sorts by name, so two snapshots compare equal whatever order
    // the file system returns.
    for (const auto &e : fs::directory_iterator(ordner))
        dateien[e.path().filename().string()] = lies(e.path());
    return dateien;
}

TEST(PruefeDatenbank, TabellenSchluesselUndFehlendeDatei) {
    TempOrdner t;
    lege_datenbank_an(t.pfad / "gut.db", SCHLUESSEL_A);
    lege_datenbank_an(t.pfad / "ohne_riege.db", SCHLUESSEL_A);
    {
        auto v = oeffne(t.pfad / "ohne_riege.db");
        ASSERT_TRUE(v.ausfuehren("DROP TABLE teilnahme"));
        ASSERT_TRUE(v.ausfuehren("DROP TABLE riege"));
    }
    struct Fall {
        fs::path pfad;
        std::string schluessel;
        std::string erwartet; // empty: success
    };
    // neu.db does not exist yet. pruefe_datenbank creates it and so complains about missing
    // tables; datenbank_gueltig further down leaves a missing file absent.
    const std::vector<Fall> faelle = {
        {t.pfad / "gut.db", SCHLUESSEL_A, ""},
        {t.pfad / "gut.db", SCHLUESSEL_B, DatenFehler::falscher_schluessel().anzeige()},
        {t.pfad / "ohne_riege.db", SCHLUESSEL_A, "Die Datenbank enthält nicht die erwarteten ZUQ-Tool-Tabellen."},
        {t.pfad / "neu.db", SCHLUESSEL_A, "Die Datenbank enthält nicht die erwarteten ZUQ-Tool-Tabellen."},
    };
    for (const auto &f : faelle) {
        auto ergebnis = pruefe_datenbank(zuq::test::prozess(), f.pfad, f.schluessel);
        EXPECT_EQ(ergebnis ? "" : ergebnis.error().anzeige(), f.erwartet) << f.pfad;
    }
    EXPECT_TRUE(fs::exists(t.pfad / "neu.db"));

    EXPECT_TRUE(datenbank_gueltig(zuq::test::prozess(), t.pfad / "gut.db", SCHLUESSEL_A));
    EXPECT_FALSE(datenbank_gueltig(zuq::test::prozess(), t.pfad / "gut.db", SCHLUESSEL_B));
    EXPECT_FALSE(datenbank_gueltig(zuq::test::prozess(), t.pfad / "fehlt.db", SCHLUESSEL_A));
    EXPECT_FALSE(fs::exists(t.pfad / "fehlt.db"));
}

// At start: a file that opens and holds none or only some of our tables, all empty, is a creation that was
// cut off and gets completed; missing tables beside foreign tables or beside rows are a problem that says so.
TEST(OrdneDatenbankEin, NeuUnvollstaendigUndFremd) {
    TempOrdner t;
    lege_datenbank_an(t.pfad / "gut.db", SCHLUESSEL_A, 0);
    lege_datenbank_an(t.pfad / "gut_mit_fremder.db", SCHLUESSEL_A, 1);
    // Opening creates the database and the temporary connection ends with the statement, so
    // leer.db has no tables.
    oeffne(t.pfad / "leer.db");
    struct Anlage {
        const char *name;
        const char *sql;
    };
    // AUTOINCREMENT in teil_mit_verlauf.db makes SQLite add its internal table sqlite_sequence.
    // That one must not count as foreign, or the file would be refused instead of being completed.
    const std::vector<Anlage> anlagen = {
        {"gut_mit_fremder.db", "CREATE TABLE notizen (x)"},
        {"teil.db", "CREATE TABLE disziplin (id INTEGER); CREATE TABLE schueler (id INTEGER)"},
        {"teil_mit_verlauf.db", "CREATE TABLE disziplin (id INTEGER); CREATE TABLE aenderungsverlauf (id INTEGER "
                                "PRIMARY KEY AUTOINCREMENT)"},
        {"teil_mit_zeilen.db", "CREATE TABLE schueler (id INTEGER); INSERT INTO schueler VALUES (1)"},
        {"nur_fremde.db", "CREATE TABLE kunden (id INTEGER); CREATE TABLE rechnungen (id INTEGER)"},
        {"teil_und_fremde.db", "CREATE TABLE riege (id INTEGER); CREATE TABLE kunden (id INTEGER)"},
    };
    for (const auto &a : anlagen) {
        auto v = oeffne(t.pfad / a.name);
        ASSERT_TRUE(v.stapel(a.sql)) << a.name;
    }
    schreibe(t.pfad / "kein_sqlite.db", std::string(4096, 'x'));

    const std::string fremd = "Die Datenbank enthält Tabellen, die nicht von ZUQ-Tool stammen ({}), und nicht alle "
                              "ZUQ-Tool-Tabellen. Sie ist vermutlich keine Veranstaltungsdatenbank von ZUQ-Tool.";
    // Fills the placeholder in a copy of the template. Callers pass foreign tables alone: for
    // teil_und_fremde.db the message must name kunden but not riege, which is one of our own.
    auto fremd_text = [&](const std::string &liste) {
        std::string text = fremd;
        return text.replace(text.find("{}"), 2, liste);
    };
    struct Fall {
        const char *name;
        std::string schluessel;
        std::string erwartet; // "=<stand>" or the error text
    };
    // A complete set of tables outweighs the rest: gut_mit_fremder.db has a pupil and a foreign
    // table and is still vollstaendig. teil.db appears twice, since under the wrong key its tables
    // cannot be read and the key error is expected.
    const std::vector<Fall> faelle = {
        {"gut.db", SCHLUESSEL_A, "=vollstaendig"},
        {"gut_mit_fremder.db", SCHLUESSEL_A, "=vollstaendig"},
        {"leer.db", SCHLUESSEL_A, "=leer"},
        {"teil.db", SCHLUESSEL_A, "=unvollstaendig"},
        {"teil_mit_verlauf.db", SCHLUESSEL_A, "=unvollstaendig"},
        {"teil_mit_zeilen.db", SCHLUESSEL_A,
         "Die Datenbank enthält nur einen Teil der ZUQ-Tool-Tabellen, und in diesen stehen schon Daten. Sie ist "
         "vermutlich beschädigt."},
        {"nur_fremde.db", SCHLUESSEL_A, fremd_text("kunden, rechnungen")},
        {"teil_und_fremde.db", SCHLUESSEL_A, fremd_text("kunden")},
        {"teil.db", SCHLUESSEL_B, DatenFehler::falscher_schluessel().anzeige()},
        {"kein_sqlite.db", SCHLUESSEL_A, DatenFehler::falscher_schluessel().anzeige()},
    };
    for (const auto &f : faelle) {
        auto stand = ordne_datenbank_ein(zuq::test::prozess(), t.pfad / f.name, f.schluessel);
        std::string text;
        if (!stand)
            text = stand.error().anzeige();
        else if (*stand == Datenbankstand::Vollstaendig)
            text = "=vollstaendig";
        else if (*stand == Datenbankstand::Leer)
            text = "=leer";
        else
            text = "=unvollstaendig";
        EXPECT_EQ(text, f.erwartet) << f.name;
    }
    // The check changes nothing: the completion is the schema upgrade's task.
    auto v = oeffne(t.pfad / "teil.db");
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 2);
}

// Creates the event fest for each take-over test and leaves the database to the test, because the
// key it starts under differs between them.
struct Uebernahme : ::testing::Test {
    Kontext k; // the key in force is SCHLUESSEL (all 'a')
    fs::path ordner, d;
    void SetUp() override {
        ASSERT_TRUE(lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", "Fest"}}, true));
        ordner = k.ordner.pfad / "veranstaltungen" / "fest";
        d = ordner / "zuq.db";
    }
    // Path of the kept old file. Its time stamp is a constant, so comparing it with the returned
    // path needs a context whose clock stands at that moment.
    fs::path kept() const { return ordner / "zuq.db.vor-uebernahme-2026-03-14_09-05-00"; }
};

TEST_F(Uebernahme, VerschluesseltNeuUndBehaeltDieAlteDatei) {
    lege_datenbank_an(d, SCHLUESSEL_B, 3);
    // A leftover of an interrupted attempt must neither stop the take-over nor survive it.
    schreibe(ordner / "zuq.db.uebernahme-tmp", "Rest eines frueheren Versuchs");
    auto a = uebernehme_datenbank_schluessel(k.kontext, "fest", SCHLUESSEL_B);
    ASSERT_TRUE(a) << fehlertext(a);
    EXPECT_EQ(*a, kept());
    EXPECT_EQ(schueler_in(d, k.kontext.schluessel), 3);
    EXPECT_EQ(oeffne_datenbank(zuq::test::prozess(), d, SCHLUESSEL_B).error(), DatenFehler::falscher_schluessel());
    EXPECT_EQ(schueler_in(*a, SCHLUESSEL_B), 3);
    EXPECT_FALSE(fs::exists(ordner / "zuq.db.uebernahme-tmp"));
}

// An unchanged key is no special case: the old file is still kept, and both files hold both pupils
// afterwards.
TEST_F(Uebernahme, MitDemGeltendenSchluesselSelbst) {
    lege_datenbank_an(d, k.kontext.schluessel, 2);
    auto a = uebernehme_datenbank_schluessel(k.kontext, "fest", k.kontext.schluessel);
    ASSERT_TRUE(a) << fehlertext(a);
    EXPECT_EQ(schueler_in(d, k.kontext.schluessel), 2);
    EXPECT_EQ(schueler_in(*a, k.kontext.schluessel), 2);
}

TEST_F(Uebernahme, FalscherSchluesselAendertKeineDatei) {
    lege_datenbank_an(d, SCHLUESSEL_B);
    // Taken before the call, so the comparison catches a changed byte as well as an extra
    // temporary or kept file.
    auto vorher = bestand(ordner);
    EXPECT_EQ(fehlertext(uebernehme_datenbank_schluessel(k.kontext, "fest", SCHLUESSEL_C)),
              "Dieser Schlüssel passt nicht zu dieser Veranstaltung.");
    EXPECT_EQ(bestand(ordner), vorher);

    // ohne-db was never created here, yet the answer speaks of a missing database. Fest, the
    // display name instead of the folder name fest, is not found at all.
    EXPECT_EQ(fehlertext(uebernehme_datenbank_schluessel(k.kontext, "ohne-db", SCHLUESSEL_B)),
              "Diese Veranstaltung hat noch keine Datenbank.");
    EXPECT_EQ(fehlertext(uebernehme_datenbank_schluessel(k.kontext, "Fest", SCHLUESSEL_B)),
              VERANSTALTUNG_NICHT_GEFUNDEN);
}

TEST_F(Uebernahme, WartetAufEineOffeneVerbindungOhneZeilenZuVerlieren) {
    lege_datenbank_an(d, SCHLUESSEL_B, 1);
    std::promise<void> offen;
    // The thread opens the database and signals offen, the take-over starts and blocks, the thread
    // sees it waiting, commits a second pupil and closes by leaving the lambda. Only then can the
    // take-over copy, so both files must count 1 + 1 = 2 pupils.
    std::thread anderer([&] {
        auto v = oeffne(d, SCHLUESSEL_B);
        offen.set_value();
        // Polling for the registered waiter fixes the order; otherwise the row might be committed
        // before the take-over begins, and the test would prove nothing.
        ASSERT_TRUE(zuq::test::warte_bis([&] { return dateiwaechter_wartende(zuq::test::prozess(), d) == 1; }));
        // Committed while the take-over already waits: the copy must contain it.
        ASSERT_TRUE(v.ausfuehren(
            zuq::test::schueler_sql({{.vorname = "Spaet", .klasse = "3a", .geburtsjahr = 2015, .nummer = 99}})));
    });
    offen.get_future().wait();
    auto a = uebernehme_datenbank_schluessel(k.kontext, "fest", SCHLUESSEL_B, zuq::test::WARTE_FRIST);
    // Joined ahead of the ASSERT, because returning with a joinable thread would end the program
    // through std::terminate.
    anderer.join();
    ASSERT_TRUE(a) << fehlertext(a);
    EXPECT_EQ(schueler_in(d, k.kontext.schluessel), 2);
    EXPECT_EQ(schueler_in(*a, SCHLUESSEL_B), 2);
}

TEST_F(Uebernahme, ScheitertSauberWennDieVerbindungOffenBleibt) {
    lege_datenbank_an(d, SCHLUESSEL_B, 1);
    // offen says that the row is committed and the connection still open; fertig lets the thread
    // close it. As fertig is set after the take-over returns, its limit of 200 ms must run out.
    std::promise<void> offen, fertig;
    std::thread anderer([&] {
        auto v = oeffne(d, SCHLUESSEL_B);
        ASSERT_TRUE(v.ausfuehren(
            zuq::test::schueler_sql({{.vorname = "Offen", .klasse = "3a", .geburtsjahr = 2015, .nummer = 98}})));
        offen.set_value();
        fertig.get_future().wait();
    });
    offen.get_future().wait();
    auto a = uebernehme_datenbank_schluessel(k.kontext, "fest", SCHLUESSEL_B, 200ms);
    // Has to come before join: the thread waits for it, and join would never return.
    fertig.set_value();
    anderer.join();
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().art, DatenFehler::Art::Veranstaltung);
    EXPECT_FALSE(fs::exists(kept()));
    EXPECT_FALSE(fs::exists(ordner / "zuq.db.uebernahme-tmp"));
    EXPECT_EQ(schueler_in(d, SCHLUESSEL_B), 2);
}

TEST(Dateipfade, ZusatzNameUndVerschieben) {
    // The suffix is glued to the file name without a new path level, as SQLite names its side
    // files; pfad_mit_dateiname swaps the last part instead.
    EXPECT_EQ(pfad_mit_zusatz("/a/b/zuq.db", "-wal"), fs::path("/a/b/zuq.db-wal"));
    EXPECT_EQ(pfad_mit_dateiname("/a/b/zuq.db", "x.zip"), fs::path("/a/b/x.zip"));

    TempOrdner t;
    schreibe(t.pfad / "von", "inhalt");
    schreibe(t.pfad / "nach", "alt");
    ASSERT_TRUE(verschiebe_datei(t.pfad / "von", t.pfad / "nach"));
    EXPECT_EQ(lies(t.pfad / "nach"), "inhalt");
    EXPECT_FALSE(fs::exists(t.pfad / "von"));
    EXPECT_FALSE(benenne_um(t.pfad / "von", t.pfad / "x"));

    // Across file systems the rename fails and the file is copied and the source
    // deleted.
    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "kein zweites Dateisystem";
    // The process id in the name keeps test runs side by side from sharing the file.
    fs::path fremd = fs::path("/dev/shm") / ("zuq-verschieben-" + std::to_string(getpid()));
    schreibe(fremd, "weit");
    ASSERT_TRUE(verschiebe_datei(fremd, t.pfad / "weit"));
    EXPECT_EQ(lies(t.pfad / "weit"), "weit");
    EXPECT_FALSE(fs::exists(fremd));
}

TEST(Statistik, ZaehltOderGibtNullen) {
    Kontext k;
    ASSERT_TRUE(lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", "Fest"}}, true));
    fs::path d = k.ordner.pfad / "veranstaltungen" / "fest" / "zuq.db";
    const Veranstaltungsstatistik nullen{};
    EXPECT_EQ(*zaehle_veranstaltungsdaten(k.kontext, "fest"), nullen);
    EXPECT_EQ(*zaehle_veranstaltungsdaten(k.kontext, "ohne-ordner"), nullen);
    EXPECT_EQ(fehlertext(zaehle_veranstaltungsdaten(k.kontext, "Fest")), VERANSTALTUNG_NICHT_GEFUNDEN);

    lege_datenbank_an(d, k.kontext.schluessel, 2);
    {
        auto v = oeffne(d, k.kontext.schluessel);
        // Adds 1 disziplin, 1 riege and 2 participations to the 2 pupils; only the first
        // participation is given a leistung here. The counts expected below are 2, 1, 2, 1.
        ASSERT_TRUE(v.stapel(zuq::test::disziplin_sql({{.id = 1,
                                                        .config_key = "sprint",
                                                        .einheit = "s",
                                                        .wertungsrichtung = "niedriger_besser",
                                                        .kennwert = nullptr,
                                                        .altersklasse_von = 8}}) +
                             ";" + zuq::test::riege_sql({{.id = 1, .klasse = "3a", .nummer = 1}}) + ";" +
                             zuq::test::teilnahme_sql({{.leistung = 9.5}, {.schueler_id = 2}})));
    }
    EXPECT_EQ(*zaehle_veranstaltungsdaten(k.kontext, "fest"), (Veranstaltungsstatistik{2, 1, 2, 1}));

    // A database under another key or without tables counts as empty.
    fs::remove(d);
    lege_datenbank_an(d, SCHLUESSEL_B);
    EXPECT_EQ(*zaehle_veranstaltungsdaten(k.kontext, "fest"), nullen);
    fs::remove(d);
    // Opening creates the file under the right key but no schema, so the zeros now come from
    // missing tables and not from the key.
    oeffne(d, k.kontext.schluessel);
    EXPECT_EQ(*zaehle_veranstaltungsdaten(k.kontext, "fest"), nullen);
}

} // namespace
} // namespace zuq::daten::datenbankpruefung_test
