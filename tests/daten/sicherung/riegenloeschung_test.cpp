// Deleting every squad of the active event after its backup, on real SQLCipher files: without the backup nothing is
// deleted; with it the squads go, the backup lies beside the event and the test data marker is gone.
#include "daten/sicherung/riegenloeschung.hpp"

#include "daten/erfassung/testdaten.hpp"
#include "daten/sicherung/sicherung.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "daten/veranstaltungs_hilfen.hpp"
#include "hilfen/fehlerausgabe.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <variant>

namespace zuq::daten::test {
namespace {

// The active event with one discipline, two squads and a pupil in each, and the test data marker.
struct MitRiegen : Kontext {
    std::string id;
    fs::path datenbank;
    MitRiegen() {
        auto eintrag = lege_veranstaltung_an(kontext, {{"veranstaltungsname", "Sportfest"}}, true);
        if (!eintrag)
            throw std::runtime_error(eintrag.error().anzeige());
        id = (*eintrag)["id"].get<std::string>();
        auto angaben = veranstaltung_lesen(kontext);
        if (!angaben)
            throw std::runtime_error(angaben.error().anzeige());
        datenbank = angaben->pfade.datenbank;
        auto v = oeffne(datenbank);
        if (!aktualisiere_schema(v, nullptr) ||
            !v.stapel(zuq::test::disziplin_sql({{.id = 1}}) + ";" +
                      zuq::test::riege_sql({{.id = 1, .klasse = "5a"}, {.id = 2, .klasse = "5b"}}) + ";" +
                      zuq::test::schueler_sql({{.id = 1}, {.id = 2, .klasse = "5b"}}) + ";" +
                      zuq::test::teilnahme_sql({{.id = 1}, {.id = 2, .schueler_id = 2, .riege_id = 2}})))
            throw std::runtime_error("Testdaten");
        markiere_testdaten(*angaben);
    }
    std::int64_t zahl(const char *sql) { return oeffne(datenbank).ganzzahl_abfrage(sql).value_or(-1); }
    bool markiert() { return fs::exists(testdaten_markierung_pfad(veranstaltung_lesen(kontext)->pfade)); }
};

TEST(AlleRiegenLoeschen, OhneSicherungBleibtAllesStehen) {
    MitRiegen e;
    // A file where the backup folder belongs: no backup can be written there.
    auto ordner = sicherungsordner(e.kontext, e.id);
    ASSERT_TRUE(ordner);
    zuq::test::schreibe(*ordner, "kein Ordner");
    testing::internal::CaptureStderr();
    auto ausgang = alle_riegen_loeschen(e.kontext, {true, std::nullopt});
    const auto fehlerausgabe = zuq::test::gefangene_fehlerausgabe();
    EXPECT_TRUE(std::holds_alternative<RiegenOhneSicherung>(ausgang));
    EXPECT_EQ(fehlerausgabe.find("Sicherung vor Aktion 'riegen-loeschen' fehlgeschlagen: "), 0u) << fehlerausgabe;
    EXPECT_EQ(e.zahl("SELECT COUNT(*) FROM riege"), 2);
    EXPECT_EQ(e.zahl("SELECT COUNT(*) FROM teilnahme"), 2);
    EXPECT_TRUE(e.markiert());
}

TEST(AlleRiegenLoeschen, NachDerSicherungGehenRiegenUndMarkierung) {
    MitRiegen e;
    auto ausgang = alle_riegen_loeschen(e.kontext, {true, std::nullopt});
    ASSERT_TRUE(std::holds_alternative<RiegenLoeschung>(ausgang));
    EXPECT_EQ(std::get<RiegenLoeschung>(ausgang).anzahl, 2);
    int sicherungen = 0;
    for (const auto &datei : fs::directory_iterator(*sicherungsordner(e.kontext, e.id)))
        sicherungen += datei.path().filename().string().starts_with("vor-aktion_riegen-loeschen_");
    EXPECT_EQ(sicherungen, 1);
    EXPECT_EQ(e.zahl("SELECT COUNT(*) FROM riege"), 0);
    EXPECT_EQ(e.zahl("SELECT COUNT(*) FROM teilnahme"), 0);
    EXPECT_EQ(e.zahl("SELECT COUNT(*) FROM schueler"), 2);
    EXPECT_EQ(e.zahl("SELECT COUNT(*) FROM aenderungsverlauf WHERE art = 'riegen_loeschen' AND zeitpunkt = "
                     "'2026-03-14 09:05:00' AND quelle = 'Hauptrechner'"),
              1);
    EXPECT_FALSE(e.markiert());
}

} // namespace
} // namespace zuq::daten::test
