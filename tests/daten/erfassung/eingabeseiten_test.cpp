// What the entry pages show, below the pages: the squad with its rows, the refusals of its form save in
// their order, and the overview of every squad with status, implausible values and progress.
#include "daten/erfassung/eingabeseiten.hpp"
#include "daten/schueler_hilfen.hpp"
#include "daten/speicher/datenkennung.hpp"

#include <gtest/gtest.h>

namespace zuq::daten::test {
namespace {

struct Eingabeseiten : SchuelerDb {
    std::int64_t sprint = 0, frei = 0, ada = 0, bea = 0, t_ada = 0, t_bea = 0;
    const Veranstaltungseinstellungen wettkampf{.wertungssystem = kern::Wertungssystem::wettkampf};

    // Squad 3: Sprint 50 m (plausible 7.8 to 18.2 s) with Ada and Bea; squad 1: a discipline without
    // rule-set entry with Ada; squad 2: Sprint without rows.
    void SetUp() override {
        SchuelerDb::SetUp();
        sprint = disziplin("Sprint", "sprint", "50m", "W", 9, 12, "sprint_50m_w_9_12");
        frei = disziplin("Frei", "wurf", nullptr, "W", 9, 12, "gibt_es_nicht");
        ada = schueler("Ada", "Berg", "5a", "W", 2015);
        bea = schueler("Bea", "Stein", "5a", "W", 2015);
        const auto r3 = riege(sprint, "5a", nullptr, 3);
        const auto r1 = riege(frei, "5a", nullptr, 1);
        riege(sprint, "5b", nullptr, 2);
        t_bea = teilnahme(bea, r3);
        t_ada = teilnahme(ada, r3, 8.45);
        teilnahme(ada, r1, 500.0);
    }
    Riegenformular formular(std::optional<std::string> kennung, bool fremd) {
        return {{{t_ada, "9,9", "8,4", std::nullopt, std::nullopt}},
                false,
                std::move(kennung),
                fremd,
                "2026-05-04 08:07:06.000001",
                {"2026-05-04 08:07:06", "Hauptrechner"}};
    }
};

TEST_F(Eingabeseiten, RiegeMitZeilenRegelnUndKennung) {
    auto e = riegenerfassung_lesen(v, wettkampf, 3);
    ASSERT_TRUE(e) << e.error().anzeige();
    ASSERT_TRUE(*e);
    EXPECT_EQ((*e)->riege.nummer, 3);
    EXPECT_EQ((*e)->status, Riegenstatus::teilweise);
    EXPECT_EQ((*e)->titel, "Sprint | 50m | 9–12 Jahre | Mädchen | Klasse 5a");
    EXPECT_EQ((*e)->eingabeinfo.nachkommastellen, 1u);
    EXPECT_EQ((*e)->datenkennung, datenkennung_lesen(v).value_or("?"));
    // Sheet order; the stored value as the row's entry shows it.
    ASSERT_EQ((*e)->zeilen.size(), 2u);
    EXPECT_EQ((*e)->zeilen[0].teilnahme.id, t_ada);
    EXPECT_EQ((*e)->zeilen[0].schueler.vorname, "Ada");
    EXPECT_EQ((*e)->zeilen[0].wert_text, "8,4");
    EXPECT_EQ((*e)->zeilen[1].wert_text, "");
    EXPECT_EQ((*e)->zeilen[1].regel.eingabemaske.format, "0,0");

    auto fehlt = riegenerfassung_lesen(v, wettkampf, 99);
    ASSERT_TRUE(fehlt);
    EXPECT_FALSE(*fehlt);
    auto ohne_regel = riegenerfassung_lesen(v, wettkampf, 1);
    ASSERT_FALSE(ohne_regel);
    EXPECT_EQ(ohne_regel.error().art, DatenFehler::Art::Veranstaltung);
}

// Replaced data come first, then a missing squad, then another event; none of them saves anything.
TEST_F(Eingabeseiten, FormularAbbruecheInIhrerReihenfolge) {
    struct Fall {
        std::optional<std::string> kennung;
        std::int64_t nummer;
        bool fremd;
        Riegenabbruch abbruch;
    };
    const Fall faelle[] = {
        {"falsch", 99, true, Riegenabbruch::daten_ersetzt},
        {std::nullopt, 99, true, Riegenabbruch::riege_fehlt},
        {std::nullopt, 3, true, Riegenabbruch::fremde_veranstaltung},
        {"falsch", 3, false, Riegenabbruch::daten_ersetzt},
    };
    for (const auto &f : faelle) {
        auto a = riegenformular_uebernehmen(v, wettkampf, f.nummer, formular(f.kennung, f.fremd));
        ASSERT_TRUE(a) << a.error().anzeige();
        ASSERT_TRUE(std::holds_alternative<Riegenabbruch>(*a)) << f.nummer;
        EXPECT_EQ(std::get<Riegenabbruch>(*a), f.abbruch) << f.nummer;
    }
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme WHERE leistung = 9.9"), 0);

    // Saved: the squad read again shows the new value.
    auto a = riegenformular_uebernehmen(v, wettkampf, 3, formular(datenkennung_lesen(v).value_or(""), false));
    ASSERT_TRUE(a) << a.error().anzeige();
    const auto *gespeichert = std::get_if<GespeicherteRiege>(&*a);
    ASSERT_TRUE(gespeichert);
    EXPECT_EQ(gespeichert->uebernahme.uebernommen, 1);
    ASSERT_TRUE(gespeichert->erfassung && *gespeichert->erfassung);
    EXPECT_EQ((*gespeichert->erfassung)->zeilen[0].wert_text, "9,9");
    EXPECT_TRUE((*gespeichert->erfassung)->zeilen[0].punkte.has_value());
}

TEST_F(Eingabeseiten, UebersichtMitStatusUnplausiblenWertenUndFortschritt) {
    ASSERT_TRUE(v.ausfuehren("UPDATE teilnahme SET leistung = 30 WHERE id = ?1", {t_bea}));
    auto s = riegenuebersicht_lesen(v, kern::Wertungssystem::wettkampf, 99);
    ASSERT_TRUE(s) << s.error().anzeige();
    const auto *u = std::get_if<Riegenuebersicht>(&*s);
    ASSERT_TRUE(u);
    struct Zeile {
        std::int64_t nummer;
        Riegenstatus status;
        bool unplausibel;
    };
    // Squad 1's discipline has no entry, so its 500 goes unchecked; squad 3 holds 30 s.
    const Zeile erwartet[] = {
        {1, Riegenstatus::fertig, false}, {2, Riegenstatus::noch_nichts, false}, {3, Riegenstatus::fertig, true}};
    ASSERT_EQ(u->riegen.size(), std::size(erwartet));
    for (std::size_t i = 0; i < std::size(erwartet); ++i) {
        EXPECT_EQ(u->riegen[i].nummer, erwartet[i].nummer);
        EXPECT_EQ(u->riegen[i].status, erwartet[i].status) << erwartet[i].nummer;
        EXPECT_EQ(u->riegen[i].unplausibel, erwartet[i].unplausibel) << erwartet[i].nummer;
    }
    EXPECT_EQ(u->fertig, 2);

    auto gefunden = riegenuebersicht_lesen(v, kern::Wertungssystem::wettkampf, 2);
    ASSERT_TRUE(gefunden);
    ASSERT_TRUE(std::holds_alternative<GesuchteRiege>(*gefunden));
    EXPECT_EQ(std::get<GesuchteRiege>(*gefunden).nummer, 2);
}

} // namespace
} // namespace zuq::daten::test
