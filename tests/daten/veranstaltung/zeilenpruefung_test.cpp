// The check of every row of an event database against what the program itself stores: values at the very edges of
// what the entry pages, the import and the scoring write pass; an older schema whose columns the upgrade adds later
// passes; and the bound on points lies far above what scoring gives for any value the result check takes.
#include "daten/veranstaltung/zeilenpruefung.hpp"

#include "daten/hilfen.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/speicher/schnappschuss.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "hilfen/veranstaltungsdaten.hpp"
#include "kern/punkte.hpp"
#include "kern/regelwerke/konfiguration.hpp"
#include "kern/runden.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace zuq::daten::zeilenpruefung_test {
namespace {

using zuq::daten::test::oeffne;
using zuq::daten::test::TempOrdner;

std::string beschrieben(const Ergebnis<std::optional<Zeilenmangel>> &m) {
    if (!m)
        return "<Fehler " + m.error().anzeige() + ">";
    return *m ? zeilenmangel_satz(**m) : "keiner";
}

TEST(Zeilenpruefung, WasDasProgrammSelbstSpeichertGehtDurch) {
    TempOrdner ordner;
    auto v = oeffne(ordner.pfad / "zuq.db");
    ASSERT_TRUE(aktualisiere_schema(v, nullptr));
    const auto *sprint = kern::disziplin_finden(kern::regelwerk_wettkampf(), "sprint_50m_w_9_12");
    ASSERT_NE(sprint, nullptr);
    const auto bereich = kern::plausibelbereich(*sprint).value();
    // A value typed just inside the window, rounded to hundredths (electronic timing) on its way into the database,
    // lands on its edge, which the result check itself would refuse.
    const double gerundet_unten = kern::runde_dezimal(bereich.unten + 0.0049, 2);
    ASSERT_FALSE(bereich.enthaelt(gerundet_unten));
    ASSERT_TRUE(v.stapel(
        zuq::test::disziplin_sql({{.id = 1}}) + ";" + zuq::test::riege_sql({{.id = 1, .nummer = 7}}) + ";" +
        zuq::test::schueler_sql({{.id = 1, .geburtsjahr = -std::numeric_limits<std::int64_t>::max(), .nummer = 1},
                                 {.id = 2, .vorname = "Ben", .behinderungsklasse = "A1", .nummer = 0}}) +
        ";" +
        zuq::test::teilnahme_sql({{.id = 1, .leistung = gerundet_unten, .punkte = 0},
                                  {.id = 2,
                                   .schueler_id = 2,
                                   .leistung = 9.0,
                                   .messmethode = "elektronisch",
                                   .punkte = ZAEHLWERT_HOECHSTENS,
                                   .platzpunkte = 1}})));
    // A result saved with its history entry, and an undone entry whose snapshot nothing writes again.
    auto davor = ergebnis_schnappschuss(v, 1);
    ASSERT_TRUE(v.stapel("UPDATE teilnahme SET leistung = 8.4 WHERE id = 1"));
    ASSERT_TRUE(schreibe_verlaufseintrag(v, "2026-06-18 09:00:00", "ergebnis", "B", "Hauptrechner", **davor,
                                         **ergebnis_schnappschuss(v, 1)));
    ASSERT_TRUE(v.stapel("INSERT INTO aenderungsverlauf (zeitpunkt, art, beschreibung, quelle, davor, danach, "
                         "rueckgaengig_am) VALUES ('t', 'ergebnis', 'B', 'Hauptrechner', "
                         "'{\"teilnahme_id\":1,\"messmethode\":\"LASER\"}', '{}', 'gestern')"));
    ASSERT_TRUE(
        v.ausfuehren("UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'aenderungsverlauf'", {FOLGE_HOECHSTENS}));
    EXPECT_EQ(beschrieben(erster_zeilenmangel(v)), "keiner");

    // One past each edge is found.
    struct Fall {
        std::string sql;
        std::string satz;
    };
    const Fall faelle[] = {
        {fmt::format("UPDATE sqlite_sequence SET seq = {}", FOLGE_HOECHSTENS + 1),
         fmt::format("In der Tabelle „sqlite_sequence“ steht in der Zeile für „aenderungsverlauf“ in der Spalte „seq“ "
                     "ein Wert, den ZUQ-Tool nicht verwenden kann: {}.",
                     FOLGE_HOECHSTENS + 1)},
        {fmt::format("UPDATE teilnahme SET punkte = {} WHERE id = 2", ZAEHLWERT_HOECHSTENS + 1),
         "In der Tabelle „teilnahme“ steht in der Zeile mit der id 2 in der Spalte „punkte“ ein Wert, den ZUQ-Tool "
         "nicht verwenden kann: 1000000001."},
        {"UPDATE teilnahme SET platzpunkte = -1 WHERE id = 2",
         "In der Tabelle „teilnahme“ steht in der Zeile mit der id 2 in der Spalte „platzpunkte“ ein Wert, den "
         "ZUQ-Tool nicht verwenden kann: -1."},
        {"UPDATE teilnahme SET leistung = 0.5 WHERE id = 1",
         "In der Tabelle „teilnahme“ steht in der Zeile mit der id 1 in der Spalte „leistung“ ein Wert, den ZUQ-Tool "
         "nicht verwenden kann: 0.5."},
        {"UPDATE riege SET nummer = -3",
         "In der Tabelle „riege“ steht in der Zeile mit der id 1 in der Spalte „nummer“ ein Wert, den ZUQ-Tool nicht "
         "verwenden kann: -3."},
        {"UPDATE schueler SET geburtsjahr = 'neunzehn' WHERE id = 2",
         "In der Tabelle „schueler“ steht in der Zeile mit der id 2 in der Spalte „geburtsjahr“ ein Wert, den "
         "ZUQ-Tool nicht verwenden kann: \"neunzehn\"."},
        {"UPDATE aenderungsverlauf SET beschreibung = x'00' WHERE id = 1",
         "In der Tabelle „aenderungsverlauf“ steht in der Zeile mit der id 1 in der Spalte „beschreibung“ ein Wert, "
         "den ZUQ-Tool nicht verwenden kann: kein lesbarer Text."},
    };
    for (const auto &f : faelle) {
        ASSERT_TRUE(v.stapel("SAVEPOINT fall; " + f.sql));
        EXPECT_EQ(beschrieben(erster_zeilenmangel(v)), f.satz) << f.sql;
        auto pruefung = pruefe_zeilen(v);
        ASSERT_FALSE(pruefung);
        EXPECT_EQ(pruefung.error(), DatenFehler::veranstaltung(f.satz));
        ASSERT_TRUE(v.stapel("ROLLBACK TO fall; RELEASE fall"));
    }
}

TEST(Zeilenpruefung, AelteresSchemaMitSpaeterNachgetragenenSpalten) {
    TempOrdner ordner;
    auto v = oeffne(ordner.pfad / "zuq.db");
    // The tables of an early version: without the columns the upgrade adds.
    std::string sql;
    for (const auto &t : schema_tabellen()) {
        std::string text(t.create_table);
        for (const auto &n : nachgetragene_spalten()) {
            if (n.tabelle != t.name)
                continue;
            auto anfang = text.find(fmt::format("\t{} ", n.spalte));
            ASSERT_NE(anfang, std::string::npos) << n.spalte;
            text.erase(anfang, text.find('\n', anfang) + 1 - anfang);
        }
        sql += text + ";";
    }
    ASSERT_TRUE(v.stapel(sql));
    ASSERT_TRUE(v.stapel(
        "INSERT INTO disziplin VALUES (1, 'sprint_50m_w_9_12', 'Sprint', 'sprint', 's', 'kleiner_ist_besser', '50m', "
        "'W', 9, 12); INSERT INTO riege VALUES (1, 1, '5a', 1, 0); "
        "INSERT INTO schueler VALUES (1, 'Anna', 'Berg', '5a', 'W', 2015, 0); "
        "INSERT INTO teilnahme VALUES (1, 1, 1, 8.4, 120, NULL, NULL, '2020-06-18 09:00:00')"));
    EXPECT_EQ(beschrieben(erster_zeilenmangel(v)), "keiner");
}

TEST(Zeilenpruefung, PunktegrenzeWeitUeberDerWertung) {
    // Every wettkampf discipline at both ends of its window, by hand and electronic timing: scoring stays far below
    // the bound, with room for any disability factor.
    for (const auto &eintrag : kern::alle_disziplinen(kern::regelwerk_wettkampf())) {
        const auto &d = *eintrag.disziplin;
        const auto bereich = kern::plausibelbereich(d);
        ASSERT_TRUE(bereich) << eintrag.schluessel;
        for (auto geschlecht : d.geschlecht)
            for (double wert : {std::nextafter(bereich->unten, 1e9), std::nextafter(bereich->oben, 0.0)})
                for (bool elektronisch : {false, true}) {
                    std::optional<std::string_view> kennwert;
                    if (d.kennwert)
                        kennwert = *d.kennwert;
                    auto p = kern::punkte_berechnen({d.name, kennwert, d.kategorie, geschlecht}, wert, elektronisch);
                    EXPECT_LT(p.value_or(0), ZAEHLWERT_HOECHSTENS / 1000) << eintrag.schluessel << " " << wert;
                }
    }
}

} // namespace
} // namespace zuq::daten::zeilenpruefung_test
