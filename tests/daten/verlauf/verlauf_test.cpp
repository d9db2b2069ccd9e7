/*
 * These tests run the change history and the data resets against a real SQLite file in a temporary
 * folder. Each one gets a fresh connection whose schema is brought up to date first, then writes
 * through the functions under test and checks the outcome with direct SQL, so a wrong return value
 * and a wrong table state both show. The central rules are that the history holds at most 2000
 * entries, that its numbers keep rising after it is emptied and restart only after a full reset,
 * and that a failed operation leaves the other data as it was.
 */
#include "daten/verlauf/verlauf.hpp"

#include "daten/hilfen.hpp"
#include "daten/speicher/schema.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <fmt/format.h>

namespace zuq::daten::test {
namespace {

struct Verlauf : ::testing::Test {
    TempOrdner ordner;
    // Must stay below ordner: members are built in order of declaration, so the folder exists
    // before the file is opened, and the connection is destroyed before the folder object.
    Verbindung v = oeffne(ordner.pfad / "zuq.db");
    void SetUp() override { ASSERT_TRUE(aktualisiere_schema(v, nullptr)); }
    // Writes one entry with fixed texts, so entries differ only in their number and the two JSON
    // values. A failed assertion in here leaves only this helper, and the calling test goes on.
    void schreibe(std::optional<Json> davor = std::nullopt, std::optional<Json> danach = std::nullopt) {
        auto r = schreibe_verlaufseintrag(v, "2024-06-18 09:41:07", "ergebnis", "B", "Hauptrechner", davor, danach);
        ASSERT_TRUE(r) << r.error().anzeige();
    }
    // Puts one row with id 1 in each of four tables. The teilnahme row comes last because it
    // refers to the pupil and the riege.
    void fuelle_beispiel() {
        ASSERT_TRUE(v.stapel(
            zuq::test::disziplin_sql({{.id = 1,
                                       .config_key = "k",
                                       .name = "n",
                                       .kategorie = "wurf",
                                       .einheit = "m",
                                       .wertungsrichtung = "groesser_ist_besser",
                                       .kennwert = nullptr,
                                       .altersklasse_von = 8,
                                       .altersklasse_bis = 99}}) +
            ";" +
            zuq::test::schueler_sql(
                {{.id = 1, .vorname = "Anna", .nachname = "Berg", .nur_zwei_disziplinen_moeglich = 1, .nummer = 1}}) +
            ";" + zuq::test::riege_sql({{.id = 1, .nummer = 1, .abgeschlossen = 1}}) + ";" +
            zuq::test::teilnahme_sql({{.id = 1,
                                       .leistung = 12.0,
                                       .punkte = 30,
                                       .platzpunkte = 2,
                                       .gesamtpunktzahl = 32,
                                       .erfasst_am = "2024-06-18 09:41:07"}})));
    }
};

TEST_F(Verlauf, ErsterEintragUndNullStattJsonNull) {
    schreibe();
    schreibe(Json{{"b", 1}, {"a", 2.5}}, Json::object());
    EXPECT_EQ(*zaehle_verlaufseintraege(v), 2);
    EXPECT_EQ(
        *v.ganzzahl_abfrage("SELECT count(*) FROM aenderungsverlauf WHERE id = 1 AND davor IS NULL AND danach IS NULL"),
        1);
    // The stored text keeps keys in the order they were inserted, b before a, so the comparison is
    // exact.
    EXPECT_EQ(text_abfrage(v, "SELECT davor FROM aenderungsverlauf WHERE id = 2"), "{\"b\":1,\"a\":2.5}");
    auto st = v.vorbereiten("SELECT id, zeitpunkt, art, beschreibung, quelle, rueckgaengig_am FROM aenderungsverlauf "
                            "ORDER BY id DESC LIMIT ?1");
    ASSERT_TRUE(st->binde_alle({300}));
    // Sorted by descending id, the first step yields the newer entry, number 2.
    ASSERT_TRUE(*st->schritt());
    EXPECT_EQ(*verlaufseintrag_aus_zeile(*st),
              (Verlaufseintrag{2, "2024-06-18 09:41:07", "ergebnis", "B", "Hauptrechner", std::nullopt}));
}

// The sequence at its end (SQLite answers SQLITE_FULL, which would roll back a whole transaction): inside the
// caller's transaction the entry fails alone, with the reason, and what the caller wrote before and after stays.
TEST_F(Verlauf, ErschoepfteNummernNehmenDieTransaktionNichtMit) {
    schreibe();
    // This is the largest 64-bit integer, so the next automatic number cannot be given. The row
    // already written keeps id 1.
    ASSERT_TRUE(v.stapel("UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = 'aenderungsverlauf'"));
    for (bool in_transaktion : {true, false}) {
        SCOPED_TRACE(in_transaktion);
        // Removes the pupils of the previous pass; otherwise ids 1 and 2 would collide in the
        // second.
        ASSERT_TRUE(v.stapel("DELETE FROM schueler"));
        // Stays empty in the second pass, where each statement commits by itself.
        std::optional<Transaktion> t;
        if (in_transaktion)
            t.emplace(*Transaktion::beginne(v));
        ASSERT_TRUE(v.stapel(zuq::test::schueler_sql({{.id = 1}})));
        auto r = schreibe_verlaufseintrag(v, "2024-06-18 09:41:07", "ergebnis", "B", "Hauptrechner", std::nullopt,
                                          std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), datenfehler_meldung(VERLAUF_NUMMERN_AUFGEBRAUCHT));
        // The failed write must neither end the caller's transaction nor leave one of its own
        // open.
        EXPECT_EQ(v.in_transaktion(), in_transaktion);
        ASSERT_TRUE(v.stapel(zuq::test::schueler_sql({{.id = 2, .vorname = "W"}})));
        if (t) {
            ASSERT_TRUE(t->bestaetige());
        }
        EXPECT_EQ(*v.ganzzahl_abfrage("SELECT COUNT(*) FROM schueler"), 2);
        EXPECT_EQ(*zaehle_verlaufseintraege(v), 1);
    }
}

TEST_F(Verlauf, Der2001teEintragEntferntDenAeltesten) {
    ASSERT_TRUE(v.stapel("BEGIN"));
    for (int i = 0; i < 2000; ++i)
        schreibe();
    ASSERT_TRUE(v.stapel("COMMIT"));
    EXPECT_EQ(*zaehle_verlaufseintraege(v), 2000);
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT min(id) FROM aenderungsverlauf"), 1);
    // The limit drops the oldest entry instead of refusing the new one: ids 1 to 2000 become 2 to
    // 2001.
    schreibe();
    EXPECT_EQ(*zaehle_verlaufseintraege(v), 2000);
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT min(id) FROM aenderungsverlauf"), 2);
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT max(id) FROM aenderungsverlauf"), 2001);
}

TEST_F(Verlauf, LeerenBehaeltDieNummernZuruecksetzenNicht) {
    schreibe();
    schreibe();
    // The result is the number of entries removed, hence 2 and then 0 on the empty history. The
    // next entry still gets number 3.
    EXPECT_EQ(*leere_verlauf(v), 2);
    EXPECT_EQ(*leere_verlauf(v), 0);
    schreibe();
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT max(id) FROM aenderungsverlauf"), 3);
    fuelle_beispiel();
    ASSERT_TRUE(setze_datenbank_zurueck(v));
    // The reset drops the history table itself, and with it the numbering. The next write creates
    // it again and starts at 1.
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT count(*) FROM sqlite_master WHERE name = 'aenderungsverlauf'"), 0);
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT count(*) FROM schueler"), 0);
    // Indexes that SQLite makes itself for constraints have no SQL text, so only explicitly
    // created ones count.
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"), 3);
    EXPECT_EQ(*schema_version_lesen(v), 8);
    schreibe();
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT max(id) FROM aenderungsverlauf"), 1);
}

TEST_F(Verlauf, ZuruecksetzenImFehlerfallLaesstAllesStehen) {
    fuelle_beispiel();
    // Ein Verweis aus einer fremden Tabelle laesst das Verwerfen von schueler scheitern.
    ASSERT_TRUE(v.stapel("CREATE TABLE fremd (s INTEGER REFERENCES schueler (id)); INSERT INTO fremd VALUES (1);"));
    auto r = setze_datenbank_zurueck(v);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().art, DatenFehler::Art::Sqlite);
    EXPECT_FALSE(v.in_transaktion());
    // One row left in each table shows that the whole reset was rolled back, not just the step
    // that failed.
    for (auto tabelle : {"disziplin", "schueler", "riege", "teilnahme"})
        EXPECT_EQ(*v.ganzzahl_abfrage(fmt::format("SELECT count(*) FROM {}", tabelle)), 1) << tabelle;
}

TEST_F(Verlauf, LeistungsdatenLoeschen) {
    EXPECT_EQ(*loesche_leistungsdaten(v), 0);
    fuelle_beispiel();
    schreibe();
    EXPECT_EQ(*loesche_leistungsdaten(v), 1);
    // coalesce reaches 'leer' only if all five result columns are NULL. A NULL messmethode would
    // turn the whole text into NULL, so this also proves that it holds MANUELL.
    EXPECT_EQ(text_abfrage(v, "SELECT coalesce(leistung, punkte, platzpunkte, gesamtpunktzahl, erfasst_am, 'leer') || "
                              "messmethode FROM teilnahme"),
              "leerMANUELL");
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT abgeschlossen FROM riege"), 0);
    EXPECT_EQ(*zaehle_verlaufseintraege(v), 0);
    schreibe();
    // Deleting the results emptied the history but kept its numbering, so the new entry is 2, not
    // 1.
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT max(id) FROM aenderungsverlauf"), 2);
}

TEST_F(Verlauf, Schnappschuesse) {
    EXPECT_EQ(*riegen_schnappschuss(v), Json::parse(R"({"riegen":[],"teilnahmen":[]})"));
    fuelle_beispiel();
    // A second pupil without any teilnahme, whose snapshot must carry an empty array rather than
    // null.
    ASSERT_TRUE(v.stapel(
        zuq::test::schueler_sql({{.id = 2, .vorname = "Ben", .nachname = "Berg", .geschlecht = "M", .nummer = 2}})));
    auto anna = schueler_schnappschuss(v, 1);
    // Two layers are checked: whether the query succeeded, and whether the pupil exists. An
    // unknown id such as 99 is a success with an empty value.
    ASSERT_TRUE(anna && *anna);
    EXPECT_EQ((*anna)->dump(), "{\"schueler\":{\"id\":1,\"vorname\":\"Anna\",\"nachname\":\"Berg\",\"klasse\":\"5a\","
                               "\"geschlecht\":\"W\",\"geburtsjahr\":2014,\"divers\":0,\"behinderungsklasse\":null,"
                               "\"nur_zwei_disziplinen_moeglich\":1,\"nummer\":1},\"teilnahmen\":[{\"id\":1,"
                               "\"schueler_id\":1,\"riege_id\":1,\"leistung\":12.0,\"messmethode\":\"MANUELL\","
                               "\"ohne_sportprothese\":null,\"punkte\":30,\"platzpunkte\":2,\"gesamtpunktzahl\":32,"
                               "\"erfasst_am\":\"2024-06-18 09:41:07\"}]}");
    EXPECT_TRUE((**anna)["teilnahmen"][0]["leistung"].is_number_float());
    EXPECT_EQ((**schueler_schnappschuss(v, 2))["teilnahmen"], Json::array());
    EXPECT_EQ(*schueler_schnappschuss(v, 99), std::nullopt);
    EXPECT_EQ((**ergebnis_schnappschuss(v, 1)).dump(),
              "{\"teilnahme_id\":1,\"leistung\":12.0,\"messmethode\":\"MANUELL\",\"ohne_sportprothese\":null,"
              "\"erfasst_am\":\"2024-06-18 09:41:07\"}");
    EXPECT_EQ(*ergebnis_schnappschuss(v, 7), std::nullopt);
    // Edge cases of the conversion: a repeated column name keeps its first place but takes the
    // last value (a is 3), a blob becomes null, and the invalid byte FF becomes the replacement
    // character U+FFFD.
    auto zeilen = zeilen_als_json(v, "SELECT 1 AS a, -2 AS b, 3 AS a, X'00' AS c, CAST(x'ff' AS TEXT) AS d");
    ASSERT_TRUE(zeilen);
    EXPECT_EQ(zeilen->front().dump(), "{\"a\":3,\"b\":-2,\"c\":null,\"d\":\"\xEF\xBF\xBD\"}");
    // A placeholder without a value is an error, not a silent NULL.
    EXPECT_FALSE(zeilen_als_json(v, "SELECT ?1", {}));
}

} // namespace
} // namespace zuq::daten::test
