// The autosave of one row as one operation on a real data folder: its refusals come in the order the page
// scripts rely on, the value lands at the row's pupil, and the answer shows what the page shows after a reload.
#include "daten/erfassung/autosave.hpp"

#include "daten/erfassung/eingabeseiten.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "daten/veranstaltungs_hilfen.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace zuq::daten::test {
namespace {

// One girls' sprint squad (number 3) with Ada and Bea in the active event of a fresh data folder.
struct AutosaveOperation : ::testing::Test {
    Kontext k;
    std::string id, kennung;
    // ada and bea are pupil ids, t_ada and t_bea the ids of their participation rows. An order
    // names the row, a pupil's page the pupil, so the two must not be mixed up.
    std::int64_t ada = 0, bea = 0, t_ada = 0, t_bea = 0;

    void SetUp() override {
        auto zugang = veranstaltung_zugreifen(k.kontext);
        ASSERT_TRUE(zugang) << fehlertext(zugang);
        id = zugang->id;
        auto &v = zugang->verbindung;
        // The tables must be up to date before the squad is inserted.
        ASSERT_TRUE(aktualisiere_schema(v, nullptr));
        auto riege = zuq::test::zweierriege_einfuegen(v);
        ASSERT_TRUE(riege) << fehlertext(riege);
        std::tie(ada, bea, t_ada, t_bea) = std::tuple(riege->ada, riege->bea, riege->t_ada, riege->t_bea);
        // Identifies the data the page was loaded from. An order that carries a different one is
        // refused as meant for replaced data.
        auto gelesen = zugang->datenkennung();
        ASSERT_TRUE(gelesen) << fehlertext(gelesen);
        kennung = *gelesen;
    }

    // Gives an order that passes the checks as it stands: the right event, the current data
    // identifier and an existing row. Tests change only what they are about. The pupil id, the
    // expected pupil and the address stay unset and are not required.
    Autosaveauftrag auftrag(std::int64_t teilnahme, std::string wert) const {
        Autosaveauftrag a;
        a.veranstaltungs_id = id;
        a.teilnahme_id = teilnahme;
        a.eingabe.wert = std::move(wert);
        a.eingabe.datenkennung = kennung;
        return a;
    }
};

TEST_F(AutosaveOperation, AblehnungenInDerReihenfolgeDerSeiten) {
    struct Fall {
        const char *name;
        Autosaveseite seite;
        Autosaveauftrag auftrag;
        Autosaveabbruch erwartet;
    };
    // Each case starts from a fresh valid order for Ada, so changes do not carry over from one
    // case to the next.
    const auto mit = [&](auto aendern) {
        auto a = auftrag(t_ada, "8,4");
        aendern(a);
        return a;
    };
    // Each case also breaks every rule after its own, so only the order makes it the first reason.
    const auto alles_falsch = [&](Autosaveauftrag &a) {
        a.veranstaltungs_id = "andere";
        a.eingabe.datenkennung = "fremd";
        a.typen_gueltig = false;
        a.teilnahme_id = std::nullopt;
    };
    // The order is event, data identifier, squad or pupil, types, row. Each case repairs just what
    // is checked before its own reason: the second restores only the event and so reaches the data
    // check. Setting the event or the identifier to nullopt also gets past its check, since only a
    // differing value is refused. Squad 99 and pupil 999 do not exist. The last case is complete
    // and its row exists, but it belongs to Bea while the page is Ada's.
    const std::vector<Fall> faelle = {
        {"andere Veranstaltung", Riegenseite{99}, mit(alles_falsch), Autosaveabbruch::fremde_veranstaltung},
        {"ersetzte Daten", Riegenseite{99}, mit([&](auto &a) { alles_falsch(a), a.veranstaltungs_id = id; }),
         Autosaveabbruch::daten_ersetzt},
        {"keine Riege", Riegenseite{99},
         mit([&](auto &a) { alles_falsch(a), a.veranstaltungs_id = std::nullopt, a.eingabe.datenkennung = kennung; }),
         Autosaveabbruch::riege_fehlt},
        {"kein Schueler", Schuelerseite{999},
         mit([&](auto &a) { alles_falsch(a), a.veranstaltungs_id = id, a.eingabe.datenkennung = std::nullopt; }),
         Autosaveabbruch::schueler_fehlt},
        {"ersetzte Daten vor der Riege", Riegenseite{3},
         mit([&](auto &a) { alles_falsch(a), a.veranstaltungs_id = id; }), Autosaveabbruch::daten_ersetzt},
        {"falscher Typ bei gleichen Daten", Riegenseite{3},
         mit([&](auto &a) { alles_falsch(a), a.veranstaltungs_id = id, a.eingabe.datenkennung = kennung; }),
         Autosaveabbruch::ungueltig},
        {"keine Zeile genannt", Schuelerseite{ada}, mit([&](auto &a) { a.teilnahme_id = std::nullopt; }),
         Autosaveabbruch::ohne_zeile},
        {"Zeile eines anderen Schuelers", Schuelerseite{ada}, auftrag(t_bea, "8,4"), Autosaveabbruch::ohne_zeile},
    };
    for (const auto &f : faelle) {
        auto ausgang = autosave_speichern(k.kontext, f.seite, f.auftrag);
        // A refusal is a regular value inside the result. The outer check fails only on a real
        // error, such as one from the database.
        ASSERT_TRUE(ausgang) << f.name << ": " << fehlertext(ausgang);
        ASSERT_TRUE(std::holds_alternative<Autosaveabbruch>(*ausgang)) << f.name;
        EXPECT_EQ(std::get<Autosaveabbruch>(*ausgang), f.erwartet) << f.name;
    }
    // Nothing of it was written.
    auto zugang = veranstaltung_zugreifen(k.kontext);
    ASSERT_TRUE(zugang);
    auto riege = riegenerfassung_lesen(zugang->verbindung, zugang->einstellungen, 3);
    // The first part says that reading worked, the second that squad 3 was found.
    ASSERT_TRUE(riege && *riege);
    for (const auto &zeile : (*riege)->zeilen)
        EXPECT_FALSE(zeile.teilnahme.leistung) << zeile.schueler.vorname;
    // A refused order must leave no trace in the history either, not just no value in the rows.
    EXPECT_EQ(zaehle_verlaufseintraege(zugang->verbindung), 0);
}

TEST_F(AutosaveOperation, WertLandetBeimSchuelerUndAntwortZeigtDieSeite) {
    auto a = auftrag(t_bea, "8,4");
    a.schueler_id = bea;
    // Start number and name as the page showed them; they fit the row, so the order goes through.
    a.eingabe.schueler = {12, "Stein, Bea"};
    a.adresse = "10.0.0.7";
    auto ausgang = autosave_speichern(k.kontext, Riegenseite{3}, a);
    ASSERT_TRUE(ausgang) << fehlertext(ausgang);
    ASSERT_TRUE(std::holds_alternative<Ergebnisausgang>(*ausgang));
    const auto &ergebnis = std::get<Ergebnisausgang>(*ausgang);
    ASSERT_TRUE(std::holds_alternative<GespeicherteZeile>(ergebnis));
    const auto &gespeichert = std::get<GespeicherteZeile>(ergebnis);
    EXPECT_EQ(gespeichert.teilnahme.id, t_bea);
    // An exact time can be expected only with a fixed clock in the test context.
    EXPECT_EQ(gespeichert.teilnahme.erfasst_am, "2026-03-14 09:05:00.000000");

    auto zugang = veranstaltung_zugreifen(k.kontext);
    ASSERT_TRUE(zugang);
    auto riege = riegenerfassung_lesen(zugang->verbindung, zugang->einstellungen, 3);
    ASSERT_TRUE(riege && *riege);
    // Read anew from the database. Ada's row must still be empty, and for Bea the text and the
    // points in the answer must equal what the squad page now shows.
    for (const auto &zeile : (*riege)->zeilen) {
        if (zeile.teilnahme.id != t_bea) {
            EXPECT_FALSE(zeile.teilnahme.leistung);
            continue;
        }
        EXPECT_EQ(zeile.teilnahme.schueler_id, bea);
        EXPECT_EQ(gespeichert.formatiert, zeile.wert_text);
        EXPECT_EQ(gespeichert.punkte, zeile.punkte);
    }
    // The filter lets everything through, so a size of 1 means that one save wrote exactly one
    // entry. The device address from the order becomes its source.
    auto verlauf = verlauf_auflisten(zugang->verbindung, 10, [](std::string_view) { return true; });
    ASSERT_TRUE(verlauf && verlauf->size() == 1);
    EXPECT_EQ(verlauf->front().quelle, "Gerät 10.0.0.7");

    // The pupil's page clears a blank together with its points; the squad page would check it as typed.
    auto leer = auftrag(t_bea, " ");
    // The order still carries the data identifier from SetUp. It is accepted after the first save,
    // so saving a value does not change the identifier.
    auto geleert = autosave_speichern(k.kontext, Schuelerseite{bea}, leer);
    ASSERT_TRUE(geleert && std::holds_alternative<Ergebnisausgang>(*geleert));
    const auto &nachher = std::get<Ergebnisausgang>(*geleert);
    ASSERT_TRUE(std::holds_alternative<GespeicherteZeile>(nachher));
    EXPECT_FALSE(std::get<GespeicherteZeile>(nachher).teilnahme.leistung);
    EXPECT_FALSE(std::get<GespeicherteZeile>(nachher).punkte);
}

TEST_F(AutosaveOperation, AndereAktiveVeranstaltungOeffnetDieGenannteNicht) {
    // The new event becomes the active one, while the order below still names the first.
    auto zweite = lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", "Herbstfest"}}, true);
    ASSERT_TRUE(zweite) << fehlertext(zweite);
    auto ausgang = autosave_speichern(k.kontext, Riegenseite{3}, auftrag(t_ada, "8,4"));
    ASSERT_TRUE(ausgang) << fehlertext(ausgang);
    ASSERT_TRUE(std::holds_alternative<Autosaveabbruch>(*ausgang));
    // The operation refuses instead of opening the named event, although that event still exists.
    EXPECT_EQ(std::get<Autosaveabbruch>(*ausgang), Autosaveabbruch::fremde_veranstaltung);
    // Switches back, because access goes to the active event and it is the first one's history
    // that must be empty.
    ASSERT_TRUE(setze_aktive_veranstaltung(k.kontext, id));
    auto zugang = veranstaltung_zugreifen(k.kontext);
    ASSERT_TRUE(zugang);
    EXPECT_EQ(zaehle_verlaufseintraege(zugang->verbindung), 0);
}

} // namespace
} // namespace zuq::daten::test
