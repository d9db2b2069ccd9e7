// zustand_anlegen on real SQLCipher files in temporary data folders.
#include "hilfen/prozess.hpp"
#include "kern/version.hpp"
#include "server/start/zustand_anlegen.hpp"
#include <fmt/format.h>

#include "daten/hilfen.hpp"
#include "daten/speicher/fehler.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/dateien.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace zuq::server {
namespace {

namespace fs = std::filesystem;
using daten::test::SCHLUESSEL_A;
using daten::test::SCHLUESSEL_B;

// The clock stands still at 14 March 2026, 09:05, so nothing here depends on the day of the run.
// The key is the one the start will try on every database; a test makes a file unreadable by
// creating it under the other key.
daten::Datenkontext kontext_fuer(const fs::path &ordner, const std::string &schluessel = SCHLUESSEL_A) {
    return zuq::test::kontext_anlegen(ordner, schluessel, [] { return daten::lokale_zeit(2026, 3, 14, 9, 5, 0); });
}

// The plain case: a key file that is neither missing nor overridden by the environment. Tests of
// the other cases change the returned copy.
Schluesselstand stand_fuer(const fs::path &ordner) {
    Schluesselstand stand;
    stand.schluesseldatei = ordner / ".db_schluessel";
    return stand;
}

using zuq::test::lies;
using zuq::test::schreibe;

// Makes the event's entry but not its zuq.db; that file comes from datenbank_anlegen or from the
// start itself. With `aktivieren` the new event becomes the active one.
std::string veranstaltung_anlegen(const daten::Datenkontext &kontext, const std::string &name, bool aktivieren) {
    auto eintrag = daten::lege_veranstaltung_an(kontext, {{"veranstaltungsname", name}}, aktivieren);
    // Throws because the gtest ASSERT macros can only be used in functions that return void, and
    // this one returns the id.
    if (!eintrag)
        throw std::runtime_error(eintrag.error().anzeige());
    return (*eintrag)["id"].get<std::string>();
}

// A database of the event with schema version 8 (or `version`) under `schluessel`.
void datenbank_anlegen(const daten::Datenkontext &kontext, const std::string &id, const std::string &schluessel,
                       std::int64_t version = daten::SCHEMA_VERSION) {
    auto pfade = daten::veranstaltungspfade(kontext, id);
    ASSERT_TRUE(pfade);
    auto v = daten::test::oeffne(pfade->datenbank, schluessel);
    // The tables are always built in the current form first. Another `version` then only
    // overwrites the stored number, so a file marked 9 still has the tables of version 8.
    ASSERT_TRUE(daten::aktualisiere_schema(v, [](std::int64_t) {}));
    if (version != daten::SCHEMA_VERSION)
        ASSERT_TRUE(daten::setze_schema_version(v, version));
}

TEST(ZustandAnlegen, GesunderStartOhneMeldungMitSelbsttestUndProtokoll) {
    daten::test::TempOrdner ordner;
    auto kontext = kontext_fuer(ordner.pfad);
    auto id = veranstaltung_anlegen(kontext, "Sportfest", true);
    auto zustand = zustand_anlegen(kontext, stand_fuer(ordner.pfad));
    EXPECT_FALSE(zustand->datenbank_problem);
    // Asserted before the rows are used by index: row 1 is the one on the database schema, row 2
    // the one counting entries. With fewer rows the accesses below would run past the end.
    ASSERT_EQ(zustand->selbsttest_beim_start.size(), 6u);
    EXPECT_EQ(zustand->selbsttest_beim_start[1].text, "Schema-Version 8, 0 Teilnehmer.");
    EXPECT_EQ(zustand->selbsttest_beim_start[2].text, "0 Einträge.");
    // On a healthy start only a feature this build lacks may fail its row, and it says so; the start-up
    // message then names exactly those rows.
    std::vector<std::string> probleme;
    // Collects the failed rows as "name: text", the same form the start-up message uses, so that
    // the expected message can be built from them and the test holds with or without failed rows.
    for (const auto &zeile : zustand->selbsttest_beim_start)
        if (!zeile.ok) {
            EXPECT_NE(zeile.text.find("noch nicht eingebaut"), std::string::npos) << zeile.name << ": " << zeile.text;
            probleme.push_back(fmt::format("{}: {}", zeile.name, zeile.text));
        }
    auto meldung = startmeldung_kopie(*zustand);
    // Without a failed row there must be no message at all, not an empty one.
    if (probleme.empty()) {
        EXPECT_FALSE(meldung);
    } else {
        ASSERT_TRUE(meldung);
        EXPECT_EQ(*meldung, fmt::format("Der Selbsttest beim Start hat Probleme gefunden - {} Unter „Selbsttest“ im "
                                        "Menü lässt er sich wiederholen.",
                                        fmt::join(probleme, " ")));
    }
    // Creating the event left no database behind, so this file was made by the start.
    EXPECT_TRUE(fs::exists(ordner.pfad / "veranstaltungen" / id / "zuq.db"));
    const auto log = lies(ordner.pfad / "protokoll" / "zuq-tool.log");
    EXPECT_NE(log.find(fmt::format("INFO [zuq_tool] Start: ZUQ-Tool v{} (", kern::PROGRAMMVERSION)), std::string::npos)
        << log;
    EXPECT_NE(log.find("INFO [zuq_tool] Startdauer: Datenbank "), std::string::npos) << log;
    if (!probleme.empty())
        EXPECT_NE(lies(ordner.pfad / "protokoll" / "error.log").find("Fehler beim Programmstart"), std::string::npos);
    EXPECT_FALSE(zustand->cloud_sync_hinweis);
    // The key notice is prepared even when the database opened; a healthy start does not leave it
    // empty.
    EXPECT_EQ(zustand->schluessel_hinweis.find("<p>Vermutlich passt der aktuelle Datenbank-Schlüssel (<code>"), 0u);
}

TEST(ZustandAnlegen, EinRueckfallAufDieNeuesteAndereVeranstaltung) {
    daten::test::TempOrdner ordner;
    auto kontext = kontext_fuer(ordner.pfad);
    // The event to fall back on is created first and not activated. The active one then gets a
    // database under key B, which the context with key A cannot open.
    auto zweite = veranstaltung_anlegen(kontext, "Zweites Fest", false);
    auto erste = veranstaltung_anlegen(kontext, "Erstes Fest", true);
    datenbank_anlegen(kontext, erste, SCHLUESSEL_B);

    auto zustand = zustand_anlegen(kontext, stand_fuer(ordner.pfad));
    EXPECT_FALSE(zustand->datenbank_problem);
    // The switch is stored, not just held in memory: the active id read back through the context
    // is now the other event.
    EXPECT_EQ(daten::aktive_veranstaltung_id(kontext).value_or(""), zweite);
    // The fallback event had no database either; switching to it created one under the current
    // key.
    EXPECT_TRUE(fs::exists(ordner.pfad / "veranstaltungen" / zweite / "zuq.db"));
    auto meldung = startmeldung_kopie(*zustand);
    ASSERT_TRUE(meldung);
    EXPECT_EQ(meldung->find("Die zuletzt aktive Veranstaltung konnte nicht geöffnet werden ("), 0u) << *meldung;
    EXPECT_NE(meldung->find("ZUQ-Tool wurde deshalb automatisch zu einer anderen Veranstaltung gewechselt."),
              std::string::npos);
    EXPECT_TRUE(zustand->selbsttest_beim_start.empty()); // no self-test after a switch
    const auto bericht = lies(ordner.pfad / "protokoll" / "error.log");
    EXPECT_NE(bericht.find("Fehler beim Programmstart"), std::string::npos);
    // The report contains the id of the event switched to, so the log shows where the program
    // ended up.
    EXPECT_NE(bericht.find(zweite), std::string::npos);
}

TEST(ZustandAnlegen, OhneKandidatenDatenbankproblem) {
    daten::test::TempOrdner ordner;
    auto kontext = kontext_fuer(ordner.pfad);
    auto einzige = veranstaltung_anlegen(kontext, "Fest", true);
    // The only event is unreadable, so there is nothing to switch to and the start must report a
    // database problem instead of going on.
    datenbank_anlegen(kontext, einzige, SCHLUESSEL_B);
    auto zustand = zustand_anlegen(kontext, stand_fuer(ordner.pfad));
    EXPECT_TRUE(zustand->datenbank_problem);
    auto meldung = startmeldung_kopie(*zustand).value_or("");
    EXPECT_EQ(meldung.find("Die aktive Veranstaltung konnte nicht geöffnet werden ("), 0u) << meldung;
    EXPECT_NE(meldung.find("es gibt keine andere Veranstaltung"), std::string::npos);
}

// A first start cut off while the tables were made: the next start completes the file and opens the event,
// whatever part of the tables it holds.
TEST(ZustandAnlegen, AbgebrochenesAnlegenWirdVervollstaendigt) {
    // As an interrupted creation leaves it: the first n tables of the schema, each made whole, no rows.
    for (std::size_t n = 0; n < daten::schema_tabellen().size(); ++n) {
        // A fresh folder for each n, so no round sees tables of an earlier one. With n = 0 no
        // table is made at all; the largest n leaves out just the last table.
        daten::test::TempOrdner ordner;
        auto kontext = kontext_fuer(ordner.pfad);
        auto id = veranstaltung_anlegen(kontext, "Fest", true);
        const fs::path datei = ordner.pfad / "veranstaltungen" / id / "zuq.db";
        {
            // The inner block closes this connection before the start opens the same file, as it
            // would be after a program that was cut off.
            auto v = daten::test::oeffne(datei);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_TRUE(v.stapel(daten::schema_tabellen()[i].create_table));
            }
        }
        auto zustand = zustand_anlegen(kontext, stand_fuer(ordner.pfad));
        EXPECT_FALSE(zustand->datenbank_problem) << n;
        // Only the self-test may speak; the event opened.
        const auto meldung = startmeldung_kopie(*zustand).value_or("");
        EXPECT_EQ(meldung.find("konnte nicht geöffnet werden"), std::string::npos) << n << ": " << meldung;
        // The self-test ran, which also shows that no switch to another event took place, since a
        // switch leaves these rows empty.
        EXPECT_FALSE(zustand->selbsttest_beim_start.empty()) << n;
        EXPECT_TRUE(daten::datenbank_gueltig(zuq::test::prozess(), datei, SCHLUESSEL_A)) << n;
        // No version was stored by the interrupted creation above, so the number read here was
        // written by the start when it completed the tables.
        auto v = daten::test::oeffne(datei);
        EXPECT_EQ(*daten::schema_version_lesen(v), daten::SCHEMA_VERSION) << n;
    }
}

// Only a file that does not open with the key is blamed on the key; foreign tables are named as such, and the
// key notice, which would send the user after the key, stays off the problem page.
TEST(ZustandAnlegen, FremdeTabellenSindKeinSchluesselproblem) {
    daten::test::TempOrdner ordner;
    auto kontext = kontext_fuer(ordner.pfad);
    auto id = veranstaltung_anlegen(kontext, "Fest", true);
    {
        // Opened with the default key and left without a single table of the program. The file is
        // therefore readable, and its content is the only reason to refuse it.
        auto v = daten::test::oeffne(ordner.pfad / "veranstaltungen" / id / "zuq.db");
        ASSERT_TRUE(v.stapel("CREATE TABLE kunden (id INTEGER)"));
    }
    auto zustand = zustand_anlegen(kontext, stand_fuer(ordner.pfad));
    EXPECT_TRUE(zustand->datenbank_problem);
    // The whole text is compared: it must name the foreign table, kunden, and must not mention the
    // key.
    EXPECT_EQ(startmeldung_kopie(*zustand).value_or(""),
              "Die aktive Veranstaltung konnte nicht geöffnet werden (Die Datenbank enthält Tabellen, die nicht von "
              "ZUQ-Tool stammen (kunden), und nicht alle ZUQ-Tool-Tabellen. Sie ist vermutlich keine "
              "Veranstaltungsdatenbank von ZUQ-Tool.), und es gibt keine andere Veranstaltung, zu der automatisch "
              "gewechselt werden könnte.");
    EXPECT_EQ(zustand->schluessel_hinweis, "");
}

// A notice of the steps before the state opens the start-up message and is reported with it.
TEST(ZustandAnlegen, VorabMeldungOeffnetDieStartmeldung) {
    daten::test::TempOrdner ordner;
    auto kontext = kontext_fuer(ordner.pfad);
    veranstaltung_anlegen(kontext, "Fest", true);
    // The third argument carries the earlier notice. It is no database problem, so the event still
    // opens and the self-test still runs.
    auto zustand = zustand_anlegen(kontext, stand_fuer(ordner.pfad), "Die Einstellungsdatei x war beschädigt.");
    EXPECT_FALSE(zustand->datenbank_problem);
    EXPECT_EQ(startmeldung_kopie(*zustand).value_or("").find("Die Einstellungsdatei x war beschädigt."), 0u);
    EXPECT_FALSE(zustand->selbsttest_beim_start.empty());
    EXPECT_NE(lies(ordner.pfad / "protokoll" / "error.log").find("Die Einstellungsdatei x war beschädigt."),
              std::string::npos);
}

TEST(ZustandAnlegen, OhneSchluesseldateiEntstehtKeineDatenbankUnterDemWegwerfschluessel) {
    daten::test::TempOrdner ordner;
    auto kontext = kontext_fuer(ordner.pfad, SCHLUESSEL_B); // the throw-away key of this start
    // This event has no database and would be a natural candidate to fall back on. Switching to it
    // would create a database under the throw-away key, which could not be opened once the real
    // key file is back.
    auto ohne_datenbank = veranstaltung_anlegen(kontext, "Neues Fest", false);
    auto alte = veranstaltung_anlegen(kontext, "Altes Fest", true);
    datenbank_anlegen(kontext, alte, SCHLUESSEL_A);
    auto stand = stand_fuer(ordner.pfad);
    // Marks the key file as missing; this is what holds back the fallback that another test
    // expects when a database does not open.
    stand.fehlende_schluesseldatei = stand.schluesseldatei;

    auto zustand = zustand_anlegen(kontext, stand);
    EXPECT_TRUE(zustand->datenbank_problem);
    EXPECT_FALSE(fs::exists(ordner.pfad / "veranstaltungen" / ohne_datenbank / "zuq.db"));
    // The active event stays the old one, so it can open again at a later start with the right
    // key.
    EXPECT_EQ(daten::aktive_veranstaltung_id(kontext).value_or(""), alte);
    // The old database is still valid under its own key A: the failed start under key B did not
    // replace or re-encrypt it.
    EXPECT_TRUE(daten::datenbank_gueltig(zuq::test::prozess(), ordner.pfad / "veranstaltungen" / alte / "zuq.db",
                                         SCHLUESSEL_A));
    EXPECT_EQ(zustand->schluessel_hinweis.find("<p><strong>Die Schlüsseldatei fehlt oder ist leer:</strong>"), 0u);
    EXPECT_NE(lies(ordner.pfad / "protokoll" / "error.log").find("Die Schlüsseldatei fehlt oder ist leer ("),
              std::string::npos);
}

TEST(ZustandAnlegen, NetzwerkzugriffNurWennDieDateiEsSagt) {
    struct Fall {
        std::optional<std::string> datei;
        bool erlaubt;
    };
    // The stored value is judged by truthiness, not by meaning: 0 counts as no, while the text
    // "nein" is a non-empty string and counts as yes. A file that is absent or not valid JSON
    // keeps network access off.
    const Fall faelle[] = {
        {std::nullopt, false},
        {R"({"erlaubt": 0})", false},
        {R"({"erlaubt": "nein"})", true},
        {R"({"erlaubt": true})", true},
        {"kaputt", false},
    };
    for (const auto &f : faelle) {
        daten::test::TempOrdner ordner;
        auto kontext = kontext_fuer(ordner.pfad);
        if (f.datei)
            schreibe(ordner.pfad / "netzwerk_zugriff.json", *f.datei);
        auto zustand = zustand_anlegen(kontext, stand_fuer(ordner.pfad));
        EXPECT_EQ(zustand->netzwerkzugriff_erlaubt.load(), f.erlaubt) << f.datei.value_or("(keine Datei)");
    }
}

TEST(ZustandAnlegen, CloudOrdnerGibtWarnung) {
    daten::test::TempOrdner basis;
    // The service name is two levels above the data folder, so the check has to look at the whole
    // path and not just at the last folder.
    auto ordner = basis.pfad / "OneDrive" / "Dokumente" / "ZUQ-Tool";
    fs::create_directories(ordner);
    auto zustand = zustand_anlegen(kontext_fuer(ordner), stand_fuer(ordner));
    ASSERT_TRUE(zustand->cloud_sync_hinweis);
    EXPECT_EQ(zustand->cloud_sync_hinweis->find(
                  "Der Datenordner scheint innerhalb eines von OneDrive synchronisierten Ordners zu liegen."),
              0u);
}

TEST(ZustandAnlegen, NeueresSchemaImSelbsttest) {
    daten::test::TempOrdner ordner;
    auto kontext = kontext_fuer(ordner.pfad);
    auto id = veranstaltung_anlegen(kontext, "Fest", true);
    // One above the current version 8, as if a newer program had written the file. Only the number
    // differs.
    datenbank_anlegen(kontext, id, SCHLUESSEL_A, 9);
    auto zustand = zustand_anlegen(kontext, stand_fuer(ordner.pfad));
    // A newer version does not stop the event from opening and causes no switch; it shows up as a
    // failed self-test row and, through that row, in the start-up message.
    EXPECT_FALSE(zustand->datenbank_problem);
    ASSERT_EQ(zustand->selbsttest_beim_start.size(), 6u);
    EXPECT_FALSE(zustand->selbsttest_beim_start[1].ok);
    EXPECT_EQ(zustand->selbsttest_beim_start[1].text, "Schema-Version 9 statt 8.");
    // The message puts the row's name before its text, here "Datenbank lesbar und konsistent".
    // Searched anywhere in the message because other rows may have failed too.
    EXPECT_NE(
        startmeldung_kopie(*zustand).value_or("").find("Datenbank lesbar und konsistent: Schema-Version 9 statt 8."),
        std::string::npos);
}

} // namespace
} // namespace zuq::server
