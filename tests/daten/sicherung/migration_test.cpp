// The schema upgrade of an event on real SQLCipher files: the backup before it, and an upgrade that goes on
// when that backup cannot be written.
#include "daten/sicherung/migration.hpp"

#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltungs_hilfen.hpp"
#include "hilfen/fehlerausgabe.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace zuq::daten::test {
namespace {

// Throws on failure because it returns a value, and the ASSERT macros of GoogleTest work only in
// functions returning void.
std::string veranstaltung_anlegen(const Datenkontext &kontext, const std::string &name, bool aktivieren) {
    auto eintrag = lege_veranstaltung_an(kontext, {{"veranstaltungsname", name}}, aktivieren);
    if (!eintrag)
        throw std::runtime_error(eintrag.error().anzeige());
    return (*eintrag)["id"].get<std::string>();
}

// A database of the event with schema version `version`.
void datenbank_anlegen(const Datenkontext &kontext, const std::string &id, std::int64_t version) {
    auto pfade = veranstaltungspfade(kontext, id);
    ASSERT_TRUE(pfade);
    auto v = oeffne(pfade->datenbank, SCHLUESSEL_A);
    // The tables are first built by the regular upgrade, then only the stored version number is
    // set back. An event at version 7 therefore has tables the upgrade has already been through.
    ASSERT_TRUE(aktualisiere_schema(v, [](std::int64_t) {}));
    ASSERT_TRUE(setze_schema_version(v, version));
}

TEST(VeranstaltungMigrieren, FehlgeschlageneSicherungHaeltDieAktualisierungNichtAuf) {
    Kontext k;
    const auto &kontext = k.kontext;
    auto id = veranstaltung_anlegen(kontext, "Altes Fest", true);
    datenbank_anlegen(kontext, id, 7);
    {
        // The block closes this connection before the migration opens the file. The pupil is
        // needed because an event without pupils gets no backup, so there would be no failure to
        // observe.
        auto pfade = veranstaltungspfade(kontext, id);
        auto v = oeffne(pfade->datenbank);
        auto st = v.vorbereiten(
            zuq::test::schueler_sql({{.vorname = "A", .nachname = "B", .geburtsjahr = 2012, .nummer = 1}}));
        ASSERT_TRUE(st);
        ASSERT_TRUE(st->ausfuehren());
    }
    // The backup folder's place is taken by a file: the migration backup cannot be written.
    zuq::test::schreibe(*sicherungsordner(kontext, id), "kein Ordner");
    testing::internal::CaptureStderr();
    auto ergebnis = veranstaltung_migrieren(kontext, id);
    const auto fehlerausgabe = zuq::test::gefangene_fehlerausgabe();
    ASSERT_TRUE(ergebnis) << ergebnis.error().anzeige();
    // Position 0 means the message starts the captured output, so nothing else was printed before
    // it.
    EXPECT_EQ(fehlerausgabe.find("Sicherung vor der Migration von " + id + " fehlgeschlagen: Dateifehler: "), 0u)
        << fehlerausgabe;
    auto pfade = veranstaltungspfade(kontext, id);
    auto v = oeffne(pfade->datenbank);
    // A version that cannot be read becomes 0 and fails the comparison instead of being unwrapped.
    EXPECT_EQ(schema_version_lesen(v).value_or(0), SCHEMA_VERSION);
}

TEST(VeranstaltungMigrieren, AelteresSchemaMitSchuelernWirdVorherGesichert) {
    struct Fall {
        bool mit_schueler;
        size_t sicherungen;
    } faelle[] = {{true, 1}, {false, 0}};
    // A new context per case keeps the backup of the first case out of the count of the second.
    for (const auto &f : faelle) {
        Kontext k;
        const auto &kontext = k.kontext;
        auto id = veranstaltung_anlegen(kontext, "Altes Fest", true);
        datenbank_anlegen(kontext, id, 7);
        if (f.mit_schueler) {
            auto v = oeffne(veranstaltungspfade(kontext, id)->datenbank);
            ASSERT_TRUE(v.ausfuehren(
                zuq::test::schueler_sql({{.vorname = "A", .nachname = "B", .geburtsjahr = 2012, .nummer = 1}})));
        }
        ASSERT_TRUE(veranstaltung_migrieren(kontext, id));
        std::vector<std::string> namen;
        std::error_code ec;
        // With the error code, a backup folder that does not exist gives an empty loop instead of
        // an exception. The case without pupils relies on this to count 0.
        for (const auto &e : std::filesystem::directory_iterator(*sicherungsordner(kontext, id), ec))
            namen.push_back(e.path().filename().string());
        // Must be an ASSERT, because the check below reads the first name.
        ASSERT_EQ(namen.size(), f.sicherungen);
        if (f.sicherungen) {
            EXPECT_TRUE(namen[0].starts_with("vor-aktion_migration_")) << namen[0];
        }
    }
}

} // namespace
} // namespace zuq::daten::test
