#include "daten/erfassung/schuelerverwaltung.hpp"

#include "daten/erfassung/erfassung.hpp"
#include "daten/erfassung/riegenstand.hpp"
#include "daten/schueler_hilfen.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/teilnehmer/schueler_riegen.hpp"
#include "daten/verlauf/verlauf.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zuq::daten::test {
namespace {

struct Schuelerpflege : SchuelerDb {
    const Verlaufsquelle quelle{"2026-05-04 08:07:06", "Hauptrechner"};
    std::int64_t d = 0, r = 0, ada = 0, t = 0;
    void SetUp() override {
        SchuelerDb::SetUp();
        d = disziplin("Sprint", "SPRINT", "50m", "W", 5, 6);
        r = riege(d, "5a", nullptr, 1);
        ada = schueler("Ada", "Berg", "5a", "W", 2015);
        t = teilnahme(ada, r, 8.4);
    }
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

// ---------------------------------------------------------------------------------------------------------
// Update

// The scoring kind of an event whose settings hold `system`.
Wertungsart art(std::string_view system) {
    VeranstaltungsKonfiguration k;
    k.wertungssystem = std::string(system);
    k.sprint_messgenauigkeit = "zehntel";
    return wertungsart_aus_konfiguration(k);
}

Schuelerdaten daten_von(const Schueler &s) {
    return {s.vorname,
            s.nachname,
            s.klasse,
            s.geburtsjahr,
            s.geschlecht,
            s.divers,
            s.nur_zwei_disziplinen_moeglich,
            s.behinderungsklasse};
}

TEST_F(SchuelerDb, AktualisierenEntferntNurErgebnisloseUnpassende) {
    // Keys of the rule set: the disability class set below needs the entries for the recomputation.
    for (const char *g : {"W", "M"}) {
        const bool m = g[0] == 'M';
        disziplin("Sprint", "SPRINT", "50m", g, 8, 99, m ? "sprint_50m_m_9_12" : "sprint_50m_w_9_12");
        disziplin("Weitsprung", "SPRUNG", nullptr, g, 8, 99, m ? "weitsprung_m_9_99" : "weitsprung_w_9_99");
        disziplin("Ballwurf", "WURF", "200g", g, 8, 99, m ? "ballwurf_200g_m_11_99" : "ballwurf_200g_w_12_99");
        disziplin("Ausdauerlauf", "AUSDAUER", "800m", g, 8, 99, m ? "ausdauer_800m_m_10_99" : "ausdauer_800m_w_9_99");
    }
    const auto id = schueler("Ada", "Berg", "5a", "W", 2015);
    bilden({"klasse"}, 2025);
    ASSERT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 4);
    ASSERT_TRUE(v.stapel("UPDATE teilnahme SET leistung = 9.5 WHERE id = (SELECT MIN(id) FROM teilnahme)"));
    const Schueler vorher = *finde_schueler(v, id).value();

    // Only the first name: everything still fits.
    auto daten = daten_von(vorher);
    daten.vorname = "Ida";
    EXPECT_EQ(aktualisiere_schueler(v, id, daten, 2025, art("wettkampf")).value(), 0u);
    EXPECT_EQ(finde_schueler(v, id).value()->vorname, "Ida");

    // Another sex: the three without result go, the one with a result stays.
    daten.geschlecht = kern::Geschlecht::M;
    daten.behinderungsklasse = kern::Behinderungsklasse::B2;
    daten.nur_zwei_disziplinen_moeglich = true;
    EXPECT_EQ(aktualisiere_schueler(v, id, daten, 2025, art("wettkampf")).value(), 3u);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme WHERE leistung IS NOT NULL"), 1);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 1);
    const Schueler nachher = *finde_schueler(v, id).value();
    EXPECT_EQ(daten_von(nachher), daten);
    EXPECT_EQ(nachher.nummer, vorher.nummer);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM schueler WHERE geschlecht = 'M' AND behinderungsklasse = 'B2'"), 1);
    EXPECT_FALSE(v.in_transaktion());

    // An id without a pupil: nothing.
    EXPECT_EQ(aktualisiere_schueler(v, 999, daten, 2025, art("wettkampf")).value(), 0u);
}

TEST_F(SchuelerDb, AktualisierenNachRegeln) {
    struct Fall {
        const char *was;
        std::string system;
        std::vector<std::string> kriterien;
        Schuelerdaten aenderung;
        std::uint64_t entfernt;
    };
    const Schuelerdaten basis{"Ada", "Berg", "5a", 2014, kern::Geschlecht::W, false, std::nullopt, std::nullopt};
    auto mit = [&](auto aendern) {
        Schuelerdaten d = basis;
        aendern(d);
        return d;
    };
    const std::vector<Fall> faelle = {
        {"12 statt 11", "wettkampf", {"klasse"}, mit([](Schuelerdaten &d) { d.geburtsjahr = 2013; }), 1},
        {"10 statt 11", "wettkampf", {"klasse"}, mit([](Schuelerdaten &d) { d.geburtsjahr = 2015; }), 0},
        {"andere Klasse", "wettkampf", {"klasse"}, mit([](Schuelerdaten &d) { d.klasse = "5b"; }), 1},
        {"Jahrgang in der Riege",
         "wettkampf",
         {"klasse", "altersklasse"},
         mit([](Schuelerdaten &d) { d.geburtsjahr = 2015; }),
         1},
        {"Klassenstufe 6 ueber 5", "wettbewerb", {"geschlecht"}, mit([](Schuelerdaten &d) { d.klasse = "6a"; }), 1},
        {"WETTBEWERB wie wettbewerb", "WETTBEWERB", {"geschlecht"}, mit([](Schuelerdaten &d) { d.klasse = "6a"; }), 1},
        {"ohne Klassenstufe", "wettbewerb", {"geschlecht"}, mit([](Schuelerdaten &d) { d.klasse = "Vorklasse"; }), 1},
        {"ohne Faktor unter wettkampf",
         "wettkampf",
         {"klasse"},
         mit([](Schuelerdaten &d) { d.behinderungsklasse = kern::Behinderungsklasse::A2; }),
         1},
        {"Behinderung zaehlt unter wettbewerb nicht",
         "wettbewerb",
         {"geschlecht"},
         mit([](Schuelerdaten &d) { d.behinderungsklasse = kern::Behinderungsklasse::A2; }),
         0},
    };
    for (const auto &f : faelle) {
        ASSERT_TRUE(v.stapel("DELETE FROM teilnahme; DELETE FROM riege; DELETE FROM schueler; DELETE FROM disziplin"));
        // Age 11 in 2025, class level 5: a run for ages 10..11, or for level 5 alone; A2 has no factor for it.
        const bool wettbewerb = f.system != "wettkampf";
        const auto d = disziplin("Ausdauerlauf", "AUSDAUER", "800m", "W", wettbewerb ? 5 : 10, wettbewerb ? 5 : 11);
        const auto id = schueler(basis.vorname, basis.nachname, basis.klasse, "W", basis.geburtsjahr);
        Schueler s = *finde_schueler(v, id).value();
        teilnahme(id, riege(d, riegenbeschreibung_fuer_schueler(s, f.kriterien, 2025), kriterientext(f.kriterien)));
        auto r = aktualisiere_schueler(v, id, f.aenderung, 2025, art(f.system));
        ASSERT_TRUE(r) << f.was << ": " << r.error().anzeige();
        EXPECT_EQ(*r, f.entfernt) << f.was;
        EXPECT_EQ(finde_schueler(v, id).value()->klasse, f.aenderung.klasse) << f.was;
    }
}

TEST_F(SchuelerDb, AktualisierenOhneKriterienEntferntNichts) {
    // A key of the rule set: the disability class set below needs the entry for the recomputation.
    const auto d = disziplin("Sprint", "SPRINT", "50m", "W", 8, 99, "sprint_50m_w_9_12");
    const auto id = schueler("Ada", "Berg", "5a", "W", 2014);
    teilnahme(id, riege(d, "5a", nullptr));
    teilnahme(id, riege(d, "5a - w", nullptr));
    Schuelerdaten neu{"Ada", "Berg", "7c", 2001, kern::Geschlecht::M, true, false, kern::Behinderungsklasse::A3};
    EXPECT_EQ(aktualisiere_schueler(v, id, neu, 2025, art("wettkampf")).value(), 0u);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 2);
    EXPECT_EQ(daten_von(*finde_schueler(v, id).value()), neu);

    // A stored list that does not parse fails the whole update; the row stays as it was.
    riege(d, "neu", "[\"klasse\", 3]");
    neu.vorname = "Ida";
    auto fehler = aktualisiere_schueler(v, id, neu, 2025, art("wettkampf"));
    ASSERT_FALSE(fehler);
    EXPECT_EQ(fehler.error().anzeige(), R"(Unerwarteter Wert "[\"klasse\", 3]" in riege.kriterien)");
    EXPECT_FALSE(v.in_transaktion());
    EXPECT_EQ(finde_schueler(v, id).value()->vorname, "Ada");
}

} // namespace
} // namespace zuq::daten::test
