// An encrypted event database with the current schema and writers for the rows of the pupil tests.
#pragma once

#include "daten/hilfen.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/teilnehmer/riegenbildung.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zuq::daten::test {

// The writers return the id of the new row, and a test chains them: a discipline id goes into
// `riege`, then a pupil id and that group id into `teilnahme`. Member order matters: `ordner` is
// built before `v` opens its file there, and `v` is destroyed before `ordner`.
struct SchuelerDb : ::testing::Test {
    TempOrdner ordner;
    // Opens with the default SCHLUESSEL_A. A failure throws while the fixture is being
    // constructed, before SetUp runs.
    Verbindung v = oeffne(ordner.pfad / "zuq.db");
    // If this assertion fails, GoogleTest skips the test body, so no test runs on a database
    // without its schema.
    void SetUp() override { ASSERT_TRUE(aktualisiere_schema(v, nullptr)); }

    std::int64_t disziplin(std::string name, std::string kategorie, SqlWert kennwert, std::string geschlecht,
                           std::int64_t von, std::int64_t bis, std::string config_key = {}) {
        // The counter keeps generated keys apart when name and gender repeat: two calls for
        // "Weitsprung" and "W" on a new fixture give "Weitsprung_W_1" and "Weitsprung_W_2". A key
        // passed in is used unchanged and leaves the counter alone.
        if (config_key.empty())
            config_key = name + "_" + geschlecht + "_" + std::to_string(++zaehler);
        auto r = zuq::test::disziplin_einfuegen(v, {.config_key = config_key,
                                                    .name = name,
                                                    .kategorie = kategorie,
                                                    .einheit = "meter",
                                                    .wertungsrichtung = "GROESSER_IST_BESSER",
                                                    .kennwert = kennwert,
                                                    .geschlecht = geschlecht,
                                                    .altersklasse_von = von,
                                                    .altersklasse_bis = bis});
        // EXPECT_TRUE, because ASSERT_TRUE cannot be used in a function that returns a value. The
        // error is read only when the check fails. After a failed insert the function still
        // returns an id, which then does not belong to a new row.
        EXPECT_TRUE(r) << r.error().anzeige();
        // Read this before anything else is inserted through `v`, since it refers to the
        // connection's latest insert.
        return v.letzte_zeilen_id();
    }
    std::int64_t schueler(std::string vorname, std::string nachname, std::string klasse, std::string geschlecht,
                          std::int64_t geburtsjahr, SqlWert behinderung = nullptr, std::int64_t nummer = 0) {
        auto r = zuq::test::schueler_einfuegen(v, {.vorname = vorname,
                                                   .nachname = nachname,
                                                   .klasse = klasse,
                                                   .geschlecht = geschlecht,
                                                   .geburtsjahr = geburtsjahr,
                                                   .behinderungsklasse = behinderung,
                                                   .nummer = nummer});
        EXPECT_TRUE(r) << r.error().anzeige();
        return v.letzte_zeilen_id();
    }
    std::int64_t riege(std::int64_t disziplin_id, std::string klasse, SqlWert kriterien, std::int64_t nummer = 0) {
        auto r = zuq::test::riege_einfuegen(
            v, {.disziplin_id = disziplin_id, .klasse = klasse, .kriterien = kriterien, .nummer = nummer});
        EXPECT_TRUE(r) << r.error().anzeige();
        return v.letzte_zeilen_id();
    }
    std::int64_t teilnahme(std::int64_t schueler_id, std::int64_t riege_id, SqlWert leistung = nullptr) {
        auto r =
            zuq::test::teilnahme_einfuegen(v, {.schueler_id = schueler_id, .riege_id = riege_id, .leistung = leistung});
        EXPECT_TRUE(r) << r.error().anzeige();
        return v.letzte_zeilen_id();
    }
    void bilden(std::vector<std::string> kriterien, std::int64_t jahr, std::string system = "wettkampf") {
        // The same criteria go in twice, as the plain list and as the recorded choice, so the two
        // cannot disagree in these tests.
        auto r = riegen_bilden(v, kriterien, jahr, KriterienWahl{KriterienWahl::Liste{kriterien}},
                               lies_wertungssystem(system));
        // This leaves only `bilden` on failure; the calling test continues with whatever groups
        // exist.
        ASSERT_TRUE(r) << r.error().anzeige();
    }
    std::int64_t zahl(std::string_view sql) {
        auto r = v.ganzzahl_abfrage(sql);
        EXPECT_TRUE(r) << r.error().anzeige();
        // The failure is already recorded above, and -1 merely gives the caller a value that no
        // row count can equal.
        return r ? *r : -1;
    }
    // Starts at 0 for each test, because GoogleTest builds a new fixture object every time.
    int zaehler = 0;
};

} // namespace zuq::daten::test
