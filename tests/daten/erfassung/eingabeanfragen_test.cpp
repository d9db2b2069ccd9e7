// The entry pages' form posts as one operation each on a real data folder: the form of another event saves nothing,
// a saved form leaves its value, entry time and history source, and the outcome carries what the page shows next.
#include "daten/erfassung/eingabeanfragen.hpp"

#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "daten/veranstaltungs_hilfen.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace zuq::daten::test {
namespace {

// One girls' sprint squad (number 3) with Ada and Bea in the active event of a fresh data folder.
struct Eingabeanfragen : ::testing::Test {
    // Setup, the saves under test and the read-back in stand() all go through k.kontext, so they
    // meet in the same data folder; a second Kontext would see none of the rows.
    Kontext k;
    std::string id;
    std::int64_t ada = 0, bea = 0, t_ada = 0, t_bea = 0;
    // The flag false marks a device other than the main computer, so a save with this source must
    // appear in the history as "Gerät" followed by the address.
    const Anfragequelle geraet{false, "10.0.0.7"};

    // The schema has to be in place before the squad is inserted. A failing ASSERT here makes
    // gtest skip the test body, so no test runs with ids still at 0. The event id is kept because
    // the forms have to name the active event.
    void SetUp() override {
        auto zugang = veranstaltung_zugreifen(k.kontext);
        ASSERT_TRUE(zugang) << fehlertext(zugang);
        id = zugang->id;
        auto &v = zugang->verbindung;
        ASSERT_TRUE(aktualisiere_schema(v, nullptr));
        auto riege = zuq::test::zweierriege_einfuegen(v);
        ASSERT_TRUE(riege) << fehlertext(riege);
        std::tie(ada, bea, t_ada, t_bea) = std::tuple(riege->ada, riege->bea, riege->t_ada, riege->t_bea);
    }

    // The performance travels as text with a decimal comma, just as a form field delivers it;
    // parsing it is part of the save under test.
    Leistungseingabe wert(std::int64_t teilnahme, std::string text) const {
        return {.teilnahme_id = teilnahme, .wert = std::move(text)};
    }

    // What the database holds: the stored values, entry times and history entries.
    struct Stand {
        // An empty optional means the column is NULL, which is how the tests tell "nothing was
        // saved" from a saved value.
        std::optional<double> ada, bea;
        std::optional<std::string> erfasst_bea;
        std::vector<std::string> quellen;
    };
    // Opens the event anew and reads the rows back, so the checks rest on what was stored and not
    // on what a save reported. It uses EXPECT because gtest's ASSERT cannot stand in a function
    // that returns a value.
    Stand stand() {
        Stand s;
        auto zugang = veranstaltung_zugreifen(k.kontext);
        EXPECT_TRUE(zugang) << fehlertext(zugang);
        auto riege = riegenerfassung_lesen(zugang->verbindung, zugang->einstellungen, 3);
        EXPECT_TRUE(riege && *riege);
        for (const auto &zeile : (*riege)->zeilen) {
            if (zeile.teilnahme.id == t_ada)
                s.ada = zeile.teilnahme.leistung;
            if (zeile.teilnahme.id == t_bea) {
                s.bea = zeile.teilnahme.leistung;
                s.erfasst_bea = zeile.teilnahme.erfasst_am;
            }
        }
        // The predicate accepts everything, so an unexpected history entry cannot be hidden by the
        // filter.
        auto verlauf = verlauf_auflisten(zugang->verbindung, 10, [](std::string_view) { return true; });
        EXPECT_TRUE(verlauf);
        for (const auto &eintrag : *verlauf)
            s.quellen.push_back(eintrag.quelle);
        return s;
    }
};

TEST_F(Eingabeanfragen, RiegenformularNurFuerDieAktiveVeranstaltung) {
    struct Fall {
        const char *name;
        std::optional<std::string> veranstaltung;
        bool gespeichert;
    };
    // The order matters: the refused form comes first, while Bea's value is still empty, so an
    // empty value afterwards proves that nothing was written. The two accepted forms post the same
    // "8,4", which makes the second one a save without a change.
    const Fall faelle[] = {
        {"andere Veranstaltung", "andere", false},
        {"keine genannt", std::nullopt, true},
        {"die aktive", id, true},
    };
    for (const auto &f : faelle) {
        Riegeneingabe eingabe;
        // The refused form carries a different number, so a wrongly saved 9.9 could not pass for
        // the 8.4 of the later cases.
        eingabe.felder = {wert(t_bea, f.gespeichert ? "8,4" : "9,9")};
        eingabe.veranstaltungs_id = f.veranstaltung;
        auto ausgang = riegenseite_speichern(k.kontext, 3, eingabe, geraet);
        // The outcome is nested: the outer result holds the opened event and an inner result, and
        // the inner one holds either a Riegenabbruch or the saved squad. A refusal is therefore a
        // success on both result levels.
        ASSERT_TRUE(ausgang) << f.name << ": " << fehlertext(ausgang);
        EXPECT_EQ(ausgang->zugang.id, id) << f.name;
        ASSERT_TRUE(ausgang->ausgang) << f.name << ": " << fehlertext(ausgang->ausgang);
        if (!f.gespeichert) {
            ASSERT_TRUE(std::holds_alternative<Riegenabbruch>(*ausgang->ausgang)) << f.name;
            EXPECT_EQ(std::get<Riegenabbruch>(*ausgang->ausgang), Riegenabbruch::fremde_veranstaltung);
            EXPECT_FALSE(stand().bea) << f.name;
            continue;
        }
        // The squad read after the save is part of the outcome.
        const auto *riege = std::get_if<GespeicherteRiege>(&*ausgang->ausgang);
        ASSERT_TRUE(riege) << f.name;
        // Two conditions in one: the read after the save succeeded, and it found the squad.
        ASSERT_TRUE(riege->erfassung && *riege->erfassung) << f.name;
        const auto &zeilen = (*riege->erfassung)->zeilen;
        const auto zeile = std::find_if(zeilen.begin(), zeilen.end(),
                                        [&](const Erfassungszeile &z) { return z.teilnahme.id == t_bea; });
        ASSERT_NE(zeile, zeilen.end());
        EXPECT_EQ(zeile->wert_text, "8,4") << f.name;
    }
    const auto s = stand();
    EXPECT_EQ(s.bea, 8.4);
    EXPECT_FALSE(s.ada);
    EXPECT_EQ(s.erfasst_bea, "2026-03-14 09:05:00.000000");
    EXPECT_EQ(s.quellen, std::vector<std::string>{"Gerät 10.0.0.7"}); // the second save changed nothing
}

TEST_F(Eingabeanfragen, SchuelerSeiteLiestUndSpeichertNurDenSchuelerDesPfads) {
    auto zugang = veranstaltung_zugreifen(k.kontext);
    ASSERT_TRUE(zugang) << fehlertext(zugang);
    auto gelesen = schuelerergebnisse_lesen(zugang->verbindung, zugang->einstellungen, ada);
    ASSERT_TRUE(gelesen) << fehlertext(gelesen);
    ASSERT_TRUE(*gelesen);
    EXPECT_EQ((*gelesen)->schueler.vorname, "Ada");
    ASSERT_EQ((*gelesen)->erfassung.zeilen.size(), 1u);
    EXPECT_EQ((*gelesen)->erfassung.zeilen[0].zeile.teilnahme.id, t_ada);
    // An unknown pupil is no error: the read succeeds and holds an empty optional.
    auto fehlt = schuelerergebnisse_lesen(zugang->verbindung, zugang->einstellungen, 999);
    ASSERT_TRUE(fehlt) << fehlertext(fehlt);
    EXPECT_FALSE(*fehlt);

    // A pupil who is not there comes before the event the form names; neither saves anything.
    const auto eingaben = [&](std::optional<std::string> veranstaltung) {
        Ergebniseingaben e;
        e.felder = {wert(t_ada, "8,4")};
        e.veranstaltungs_id = std::move(veranstaltung);
        return e;
    };
    // Both reasons to refuse apply here, an unknown pupil and another event. The empty optional,
    // instead of ErgebnisseFremdeVeranstaltung, shows which one is decided first.
    auto ohne = schuelerergebnisse_speichern(k.kontext, 999, eingaben("andere"), geraet);
    ASSERT_TRUE(ohne) << fehlertext(ohne);
    EXPECT_FALSE(*ohne);
    auto fremd = schuelerergebnisse_speichern(k.kontext, ada, eingaben("andere"), geraet);
    ASSERT_TRUE(fremd && *fremd) << fehlertext(fremd);
    EXPECT_TRUE(std::holds_alternative<ErgebnisseFremdeVeranstaltung>(**fremd));
    EXPECT_FALSE(stand().ada);
    // The row of another pupil is no row of this one's page.
    auto fremde_zeile = schuelerergebnisse_speichern(k.kontext, bea, eingaben(id), geraet);
    ASSERT_TRUE(fremde_zeile && *fremde_zeile) << fehlertext(fremde_zeile);
    // A row id that does not belong to the pupil is skipped, not refused: the save succeeds and
    // counts 0 values taken over.
    const auto *nichts = std::get_if<Ergebnis<Uebernahme>>(&**fremde_zeile);
    ASSERT_TRUE(nichts && *nichts);
    EXPECT_EQ((*nichts)->uebernommen, 0);
    EXPECT_FALSE(stand().ada);

    auto gespeichert = schuelerergebnisse_speichern(k.kontext, ada, eingaben(id), geraet);
    ASSERT_TRUE(gespeichert && *gespeichert) << fehlertext(gespeichert);
    const auto *uebernahme = std::get_if<Ergebnis<Uebernahme>>(&**gespeichert);
    ASSERT_TRUE(uebernahme && *uebernahme);
    EXPECT_EQ((*uebernahme)->uebernommen, 1);
    const auto s = stand();
    EXPECT_EQ(s.ada, 8.4);
    // Exactly one entry: the three earlier attempts left neither a value nor a trace in the
    // history.
    EXPECT_EQ(s.quellen, std::vector<std::string>{"Gerät 10.0.0.7"});
}

} // namespace
} // namespace zuq::daten::test
