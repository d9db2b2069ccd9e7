/*
 * Runs the database connection, its copying and the guard on its file against real encrypted
 * files. The first tests fix what opening sets up and which kind of error a wrong key, a foreign
 * file or a missing folder gives. Then come copies between keys, the wording of errors, typed
 * access to columns and transactions. The last part shows how an exclusive lock on a file and open
 * connections wait for each other, across threads as well.
 */
#include "daten/speicher/datenbank.hpp"
#include "hilfen/prozess.hpp"

#include "daten/hilfen.hpp"
#include "daten/speicher/dateiwaechter.hpp"
#include "hilfen/warten.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

namespace zuq::daten::test::datenbank_test {

using namespace std::chrono_literals;

namespace {

// The same sentence is expected for an encrypted database with another key, an unencrypted one and
// a plain text file.
const std::string FALSCH = "Die Datenbank laesst sich mit diesem Schluessel nicht oeffnen (falscher Schluessel oder "
                           "keine ZUQ-Tool-Datenbank).";

// The waiting time is in milliseconds. SQLite keeps it and foreign_keys per connection, so opening
// has to set them each time. The empty sqlite_master shows that opening alone creates no tables.
TEST(Datenbank, NeueDateiOeffnetMitWalUndWartezeit) {
    TempOrdner ordner;
    auto datei = ordner.pfad / "zuq.db";
    auto v = oeffne(datei);
    EXPECT_TRUE(fs::exists(datei));
    EXPECT_EQ(text_abfrage(v, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(text_abfrage(v, "PRAGMA busy_timeout"), "5000");
    EXPECT_EQ(text_abfrage(v, "PRAGMA foreign_keys"), "1");
    EXPECT_EQ(text_abfrage(v, "SELECT count(*) FROM sqlite_master"), "0");
}

TEST(Datenbank, FremdeDateienGebenFalscherSchluessel) {
    TempOrdner ordner;
    auto verschluesselt = ordner.pfad / "a.db";
    {
        auto v = oeffne(verschluesselt, SCHLUESSEL_A);
        // Makes sure the file holds content written under key A before key B is tried on it.
        ASSERT_TRUE(v.stapel("CREATE TABLE t(x)"));
    }
    auto klar = ordner.pfad / "klar.db";
    {
        // Goes past the program's own opening to SQLite itself, without a key, so the file is an
        // ordinary unencrypted database.
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(klar.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    auto text = ordner.pfad / "text.db";
    std::ofstream(text) << "Das ist keine Datenbank, sondern eine Einkaufsliste mit viel Text darin.\n";

    struct Fall {
        fs::path datei;
        std::string schluessel;
    };
    for (const Fall &f : {Fall{verschluesselt, SCHLUESSEL_B}, Fall{klar, SCHLUESSEL_A}, Fall{text, SCHLUESSEL_A}}) {
        auto v = oeffne_datenbank(zuq::test::prozess(), f.datei, f.schluessel);
        // Has to be fatal: error() may only be asked for when there is no value.
        ASSERT_FALSE(v) << f.datei;
        EXPECT_EQ(v.error().art, DatenFehler::Art::FalscherSchluessel);
        EXPECT_EQ(fehler_als_text(v.error()), FALSCH);
    }
}

// SQLite creates a missing file but not a missing folder. The message must name the path and must
// not blame the key.
TEST(Datenbank, FehlenderOrdnerNenntPfad) {
    TempOrdner ordner;
    auto datei = ordner.pfad / "gibt-es-nicht" / "zuq.db";
    auto v = oeffne_datenbank(zuq::test::prozess(), datei, SCHLUESSEL_A);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().art, DatenFehler::Art::Datentraeger);
    EXPECT_EQ(v.error().anzeige(),
              "Die Datenbankdatei lässt sich nicht öffnen (unable to open database file: " + datei.string() +
                  "). Bitte prüfen, ob der Datenordner erreichbar ist und beschrieben werden darf.");
}

// A key has to be 64 hexadecimal digits. The cases miss that by length (63, 65, 0), by a quote as
// the 64th character, by two quotes after 62 digits, and by the letter g.
TEST(Datenbank, SchluesselAndererFormWirdVorDemOeffnenAbgewiesen) {
    TempOrdner ordner;
    auto datei = ordner.pfad / "zuq.db";
    for (std::string schluessel : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "'",
                                   std::string(62, 'a') + "\"'", std::string(64, 'g'), std::string()}) {
        auto v = oeffne_datenbank(zuq::test::prozess(), datei, schluessel);
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error().art, DatenFehler::Art::Schluessel);
        // The message must not repeat the key. An empty text is found in any string, so for the
        // empty key a character is searched that the message should not contain.
        EXPECT_EQ(v.error().text.find(schluessel.empty() ? "\x01" : schluessel), std::string::npos);
    }
    // Opening would have created the file, so its absence shows that the keys were refused
    // earlier.
    EXPECT_FALSE(fs::exists(datei));
    // Grossbuchstaben sind erlaubt.
    EXPECT_TRUE(oeffne_datenbank(zuq::test::prozess(), datei, SCHLUESSEL_B));
}

TEST(Datenbank, KopieUeberZweiSchluesselOeffnetNurMitDemNeuen) {
    TempOrdner ordner;
    auto quelle = ordner.pfad / "quelle.db";
    auto ziel = ordner.pfad / "ziel.db";
    {
        // 3000 rows of 200 characters are 600,000 bytes, which at 4096 bytes a page already makes
        // about 146 pages.
        auto v = oeffne(quelle, SCHLUESSEL_A);
        // Mehr als 100 Seiten, damit die Kopie mehrere Schritte braucht.
        ASSERT_TRUE(v.stapel("CREATE TABLE t(x TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
                             "WHERE i < 3000) INSERT INTO t SELECT printf('%0200d', i) FROM n;"));
    }
    // The key of the source comes first, then that of the target.
    auto r = kopiere_datenbank(zuq::test::prozess(), quelle, ziel, SCHLUESSEL_A, SCHLUESSEL_B);
    ASSERT_TRUE(r) << r.error().anzeige();
    {
        auto v = oeffne(ziel, SCHLUESSEL_B);
        EXPECT_EQ(text_abfrage(v, "SELECT count(*) FROM t"), "3000");
    }
    // The target must have been encrypted anew; copied pages still under the old key would open
    // here.
    auto alt = oeffne_datenbank(zuq::test::prozess(), ziel, SCHLUESSEL_A);
    ASSERT_FALSE(alt);
    EXPECT_EQ(alt.error().art, DatenFehler::Art::FalscherSchluessel);
    // Ein vorhandenes Ziel muss mit seinem Schluessel aufgehen.
    auto falsch = kopiere_datenbank(zuq::test::prozess(), quelle, ziel, SCHLUESSEL_A, SCHLUESSEL_A);
    ASSERT_FALSE(falsch);
    EXPECT_EQ(falsch.error().art, DatenFehler::Art::FalscherSchluessel);
}

// The target is held by another connection for the whole time, so the copy must end with an error
// and leave the target as it was.
TEST(Datenbank, KopieGegenDauerhafteSperreGibtAuf) {
    TempOrdner ordner;
    auto quelle = ordner.pfad / "quelle.db";
    auto ziel = ordner.pfad / "ziel.db";
    {
        auto v = oeffne(quelle);
        ASSERT_TRUE(v.stapel("CREATE TABLE t(x); INSERT INTO t VALUES (1);"));
    }
    auto halter = oeffne(ziel);
    ASSERT_TRUE(halter.stapel("CREATE TABLE alt(y); INSERT INTO alt VALUES (7);"));
    // Takes the write lock and keeps it, as no COMMIT follows. 7 is committed, 8 is not.
    ASSERT_TRUE(halter.stapel("BEGIN IMMEDIATE; INSERT INTO alt VALUES (8);"));
    // Ohne Grenze der Wiederholungen kaeme die Kopie nie zurueck.
    auto ergebnis = std::async(std::launch::async, [&] {
        return kopiere_datenbank(zuq::test::prozess(), quelle, ziel, SCHLUESSEL_A, SCHLUESSEL_A);
    });
    // A generous upper limit for the retries, not the time they are expected to take.
    ASSERT_EQ(ergebnis.wait_for(std::chrono::seconds(400)), std::future_status::ready);
    auto r = ergebnis.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().anzeige(), "Datenbankfehler: database is locked");
    // Only now is the lock given up. 8 disappears with it, and 7 alone in the old table shows that
    // nothing of the copy got in.
    ASSERT_TRUE(halter.stapel("ROLLBACK"));
    EXPECT_EQ(text_abfrage(halter, "SELECT group_concat(y) FROM alt"), "7");
}

// Compares the full wording, since these sentences are what users get to read.
TEST(Datenbank, FehlerTexte) {
    struct Fall {
        DatenFehler fehler;
        std::string anzeige;
    };
    const Fall faelle[] = {
        {DatenFehler::sqlite("database is locked"), "Datenbankfehler: database is locked"},
        {DatenFehler::datei_errno(2), "Dateifehler: No such file or directory (os error 2)"},
        // A disk that is full, failing or read-only is named as such, never as a wrong key.
        {DatenFehler::datei_errno(ENOSPC),
         "Auf dem Datenträger ist kein Platz mehr frei. Bitte dort Platz schaffen (nicht mehr benötigte Dateien "
         "löschen) und es dann erneut versuchen; bereits Gespeichertes bleibt erhalten. (No space left on device (os "
         "error 28))"},
        {DatenFehler::datei_errno(EIO), "Der Datenträger meldet einen Lese- oder Schreibfehler (Input/output error (os "
                                        "error 5)). Bitte prüfen, ob er noch angeschlossen und in Ordnung ist, und es "
                                        "dann erneut versuchen."},
        {DatenFehler::datei_errno(EROFS), "Der Datenträger ist schreibgeschützt (Read-only file system (os error 30)). "
                                          "Bitte Schreibzugriff herstellen und es dann erneut versuchen."},
        {DatenFehler::schluessel("Satz."), "Satz."},
        {datenfehler_meldung("Eine Meldung."), "Eine Meldung."},
        {DatenFehler::wert("disziplin.wertungsrichtung", "klein"),
         "Unerwarteter Wert \"klein\" in disziplin.wertungsrichtung"},
        {DatenFehler::wert("disziplin.geschlecht", "a\"b\\c\td\re\nf" + std::string(1, '\0') + "\x01\x7f\xc2\x85\xff"),
         "Unerwarteter Wert \"a\\\"b\\\\c\\td\\re\\nf\\0\\u{1}\\u{7f}\\u{85}\xEF\xBF\xBD\" in disziplin.geschlecht"},
        {DatenFehler::wert("disziplin.geschlecht", "\xC3\xA4"),
         "Unerwarteter Wert \"\xC3\xA4\" in disziplin.geschlecht"},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(fehler_als_text(f.fehler), f.anzeige);
    EXPECT_EQ(datenfehler_meldung("x").art, DatenFehler::Art::Veranstaltung);
}

// Each accessor accepts only its own storage class and converts nothing: the number 1 is no text,
// 'x' is no integer, and NULL passes only through optionaler_text.
TEST(Datenbank, SpaltenNachNamenMitSpeicherklassen) {
    TempOrdner ordner;
    auto v = oeffne(ordner.pfad / "zuq.db");
    auto st = v.vorbereiten("SELECT 1 AS g, 'x' AS t, NULL AS n, 2.5 AS k");
    ASSERT_TRUE(st);
    ASSERT_TRUE(*st->schritt());
    EXPECT_EQ(*st->ganzzahl("g"), 1);
    EXPECT_EQ(*st->text("t"), "x");
    EXPECT_EQ(*st->optionaler_text("n"), std::nullopt);
    EXPECT_EQ(*st->kommazahl("k"), 2.5);
    EXPECT_EQ(st->ganzzahl("t").error().art, DatenFehler::Art::Sqlite);
    EXPECT_FALSE(st->text("n"));
    EXPECT_FALSE(st->text("g"));
    EXPECT_EQ(st->ganzzahl("fehlt").error().text, "Invalid column name: fehlt");
    // No row is an error here, not a zero.
    EXPECT_EQ(v.ganzzahl_abfrage("SELECT 1 WHERE 0").error().text, "Query returned no rows");
    // Two values for one parameter are refused instead of the second being dropped.
    EXPECT_FALSE(v.ausfuehren("SELECT ?1", {1, 2}));
    // Only one statement can be prepared at a time; several go through stapel.
    EXPECT_FALSE(v.vorbereiten("SELECT 1; SELECT 2"));
}

TEST(Datenbank, GanzzahlenAllerZeilenInIhrerFolge) {
    TempOrdner ordner;
    auto v = oeffne(ordner.pfad / "zuq.db");
    // The ids are inserted as 3, 1, 2, so a result in the right order must come from ORDER BY and
    // not from the insertion.
    ASSERT_TRUE(v.stapel("CREATE TABLE t (id INTEGER PRIMARY KEY, g INTEGER, n INTEGER); "
                         "INSERT INTO t (id, g, n) VALUES (3, 1, NULL), (1, 1, 5), (2, 2, NULL)"));
    EXPECT_EQ(*v.ganzzahlen_abfrage("SELECT id FROM t WHERE g = ?1 ORDER BY id DESC", {1}),
              (std::vector<std::int64_t>{3, 1}));
    EXPECT_EQ(*v.ganzzahlen_abfrage("SELECT id FROM t WHERE g = 9"), std::vector<std::int64_t>{});
    // By id, n is 5, NULL, NULL. The first row is readable, the second makes the whole query fail.
    EXPECT_FALSE(v.ganzzahlen_abfrage("SELECT n FROM t ORDER BY id")); // NULL is no id
    // One statement run for several bindings collects into one list.
    auto st = v.vorbereiten("SELECT id FROM t WHERE g = ?1 ORDER BY id");
    ASSERT_TRUE(st);
    std::vector<std::int64_t> ids;
    // g = 2 adds 2, then g = 1 adds 1 and 3, which gives 2, 1, 3: the list is extended, not
    // replaced.
    for (std::int64_t g : {2, 1}) {
        // SQLite refuses new values for a statement that has been stepped and not reset.
        st->zuruecksetzen();
        ASSERT_TRUE(st->binde_alle({g}));
        ASSERT_TRUE(st->ganzzahlen_anhaengen(ids));
    }
    EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 1, 3}));
}

// The closing brace decides: a Transaktion destroyed without bestaetige takes its insertion back,
// so the count is 0 after the first block and 1 after the second.
TEST(Datenbank, TransaktionRolltOhneBestaetigungZurueck) {
    TempOrdner ordner;
    auto v = oeffne(ordner.pfad / "zuq.db");
    ASSERT_TRUE(v.stapel("CREATE TABLE t(x)"));
    {
        auto t = Transaktion::beginne(v);
        ASSERT_TRUE(t);
        ASSERT_TRUE(v.ausfuehren("INSERT INTO t VALUES (?1)", {1}));
    }
    EXPECT_FALSE(v.in_transaktion());
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT count(*) FROM t"), 0);
    {
        auto t = Transaktion::beginne(v);
        ASSERT_TRUE(v.ausfuehren("INSERT INTO t VALUES (?1)", {1}));
        ASSERT_TRUE(t->bestaetige());
    }
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT count(*) FROM t"), 1);
}

// --- Dateiwaechter

TEST(Dateiwaechter, ExklusivWartetAufOffeneVerbindungUndGelingtNachDemSchliessen) {
    // The connection sits in an optional so that it can be closed in the middle of the test.
    TempOrdner ordner;
    auto datei = ordner.pfad / "zuq.db";
    std::optional<Verbindung> v = oeffne(datei);
    // The lock must be refused in the connection's own thread just as in another one.
    for (bool anderer_thread : {false, true}) {
        auto beginn = std::chrono::steady_clock::now();
        // The detour over "." spells the path differently. The guard must still see the same file.
        auto versuch = [&] { return sperre_datei_exklusiv(zuq::test::prozess(), ordner.pfad / "." / "zuq.db", 150ms); };
        auto r = anderer_thread ? std::async(std::launch::async, versuch).get() : versuch();
        // The refusal may come only after the full waiting time, not at once.
        EXPECT_GE(std::chrono::steady_clock::now() - beginn, 150ms);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().art, DatenFehler::Art::Veranstaltung);
        EXPECT_EQ(r.error().anzeige(), "Die Datenbank ist noch in Benutzung und kann gerade nicht ersetzt werden. "
                                       "Bitte in einigen Sekunden erneut versuchen.");
    }
    // Das misslungene Warten hat die Verbindung nicht beschaedigt; neue Verbindungen gehen wieder auf.
    EXPECT_TRUE(oeffne_datenbank(zuq::test::prozess(), datei, SCHLUESSEL_A));
    // With the last connection gone, the same request must succeed within the same 150 ms.
    v.reset();
    auto r = sperre_datei_exklusiv(zuq::test::prozess(), datei, 150ms);
    ASSERT_TRUE(r) << r.error().anzeige();
}

TEST(Dateiwaechter, OeffnenWartetAufDasErsetzen) {
    TempOrdner ordner;
    auto datei = ordner.pfad / "zuq.db";
    // Taken before the file exists; the guard goes by the path.
    auto sperre = sperre_datei_exklusiv(zuq::test::prozess(), datei);
    ASSERT_TRUE(sperre);
    // Der Inhaber selbst darf die Datei oeffnen, etwa um sie zu pruefen.
    EXPECT_TRUE(oeffne_datenbank(zuq::test::prozess(), datei, SCHLUESSEL_A));
    // Ordered by a flag, not by a measured time: a late-starting thread must not make the test pass or fail.
    std::atomic<bool> freigegeben{false};
    auto anderer = std::async(std::launch::async, [&] {
        auto v = oeffne_datenbank(zuq::test::prozess(), datei, SCHLUESSEL_A);
        // The flag is read after the opening has returned, so true means that the opening ended
        // after the release had begun.
        return std::pair{v.has_value(), freigegeben.load()};
    });
    // Waits until the other thread is really counted as waiting. Without this the lock could be
    // gone before that thread arrives, and nothing would have been tested.
    ASSERT_TRUE(zuq::test::warte_bis([&] { return dateiwaechter_wartende(zuq::test::prozess(), datei) == 1; }));
    // Must be set before the lock goes. The other way round, the thread could open the file and
    // still read false. The lock then ends with the small block below, into which it is moved.
    freigegeben = true;
    { auto weg = std::move(*sperre); }
    auto [geoeffnet, erst_nach_freigabe] = anderer.get();
    EXPECT_TRUE(geoeffnet);
    EXPECT_TRUE(erst_nach_freigabe);
}

} // namespace
} // namespace zuq::daten::test::datenbank_test
