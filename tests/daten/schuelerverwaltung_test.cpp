/*
 * Checks that deleting a pupil, removing one squad assignment and deleting the squads write a
 * history entry when they change something and none when they fail or find nothing. The tests
 * share a fixture holding one pupil with one result in one squad. They call the operation with a
 * fixed source and time, then read the tables and the history back with SQL, so entries can be
 * compared as exact text.
 */
#include "daten/schuelerverwaltung.hpp"

#include "daten/riegenstand.hpp"
#include "daten/schema.hpp"
#include "daten/schueler_hilfen.hpp"
#include "daten/verlauf.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zuq::daten::test {
namespace {

struct Schuelerpflege : SchuelerDb {
    const Verlaufsquelle quelle{"2026-05-04 08:07:06", "Hauptrechner"};
    std::int64_t d = 0, r = 0, ada = 0, t = 0;
    // The base class prepares first. The rows then follow their dependencies: the squad needs the
    // discipline's id, the participation those of pupil and squad.
    void SetUp() override {
        SchuelerDb::SetUp();
        d = disziplin("Sprint", "SPRINT", "50m", "W", 5, 6);
        r = riege(d, "5a", nullptr, 1);
        ada = schueler("Ada", "Berg", "5a", "W", 2015);
        t = teilnahme(ada, r, 8.4);
    }
    // The id must belong to an existing pupil, since the result is unwrapped twice: once for the
    // query, once for the pupil found.
    Schueler geladen(std::int64_t id) {
        auto s = finde_schueler(v, id);
        EXPECT_TRUE(s && *s);
        return **s;
    }
};

TEST_F(Schuelerpflege, LoeschenMitSchnappschussInDerTransaktion) {
    ASSERT_TRUE(schueler_loeschen(v, geladen(ada), quelle));
    EXPECT_FALSE(v.in_transaktion());
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM schueler"), 0);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 0);
    EXPECT_EQ(text_abfrage(v, "SELECT art || '|' || beschreibung || '|' || quelle || '|' || zeitpunkt FROM "
                              "aenderungsverlauf"),
              "schueler_loeschen|Berg, Ada (5a) gelöscht|Hauptrechner|2026-05-04 08:07:06");
    EXPECT_EQ(text_abfrage(v, "SELECT json_extract(davor, '$.schueler.vorname') FROM aenderungsverlauf"), "Ada");
}

TEST_F(Schuelerpflege, LoeschenScheitertGanz) {
    // The deletion fails after the snapshot was taken: no pupil is gone and no entry claims it.
    ASSERT_TRUE(v.stapel("CREATE TRIGGER verweigern BEFORE DELETE ON schueler BEGIN SELECT RAISE(ABORT, 'nein'); "
                         "END"));
    auto r1 = schueler_loeschen(v, geladen(ada), quelle);
    ASSERT_FALSE(r1);
    // The failed call must also have ended its own transaction, otherwise the counts below would
    // read a state not yet rolled back.
    EXPECT_FALSE(v.in_transaktion());
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 1);
    EXPECT_EQ(zaehle_verlaufseintraege(v).value(), 0);
}

TEST_F(Schuelerpflege, TeilnahmeEntfernen) {
    const auto bea = schueler("Bea", "Stein", "5a", "W", 2015);
    // Another pupil's participation is not found and stays.
    auto fremd = teilnahme_entfernen(v, bea, t, quelle);
    ASSERT_TRUE(fremd) << fremd.error().anzeige();
    EXPECT_FALSE(fremd->entfernt);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 1);

    auto weg = teilnahme_entfernen(v, ada, t, quelle);
    ASSERT_TRUE(weg) << weg.error().anzeige();
    EXPECT_TRUE(weg->entfernt);
    // True because the fixture entered 8.4 for this participation.
    EXPECT_TRUE(weg->mit_ergebnis);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 0);
    EXPECT_EQ(text_abfrage(v, "SELECT beschreibung FROM aenderungsverlauf"),
              "Berg, Ada (5a): Riegen-Zuordnung Sprint entfernt");

    // Gone already: nothing removed, no second entry.
    auto nochmal = teilnahme_entfernen(v, ada, t, quelle);
    ASSERT_TRUE(nochmal);
    EXPECT_FALSE(nochmal->entfernt);
    EXPECT_EQ(zaehle_verlaufseintraege(v).value(), 1);
}

TEST_F(Schuelerpflege, RiegenLoeschenSchreibtDenEintragInDerTransaktion) {
    auto geloescht = riegen_loeschen(v, quelle);
    ASSERT_TRUE(geloescht) << geloescht.error().anzeige();
    EXPECT_EQ(geloescht->anzahl, 1);
    // The number in brackets counts squads, the array length counts the participations saved in
    // the snapshot; both are 1 here.
    EXPECT_EQ(text_abfrage(v, "SELECT beschreibung || '|' || json_array_length(davor, '$.teilnahmen') FROM "
                              "aenderungsverlauf"),
              "Alle Riegen gelöscht (1)|1");
    // Nothing left: 0 and no entry.
    auto leer = riegen_loeschen(v, quelle);
    ASSERT_TRUE(leer);
    EXPECT_EQ(leer->anzahl, 0);
    EXPECT_EQ(zaehle_verlaufseintraege(v).value(), 1);
    EXPECT_EQ(riegenstand_zaehlen(v), (Riegenstand{0, 1, 1}));
}

} // namespace
} // namespace zuq::daten::test
