// The undo of a history entry as one operation on a real data folder: a page of another event is refused before
// anything is opened, the undo is stamped with the context's clock and followed by the scores' recomputation, and
// a follow-up that fails after the commit leaves the undo standing and says so.
#include "daten/erfassung/verlaufsruecknahme.hpp"

#include "daten/speicher/schema.hpp"
#include "daten/speicher/schnappschuss.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "daten/veranstaltungs_hilfen.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zuq::daten::test {
namespace {

// One girl in the 50 m sprint with 7.5 s and a stale score of 1, then saved to 9.0 s with its history entry.
struct VerlaufsruecknahmeOperation : ::testing::Test {
    Kontext k;
    std::string id;
    std::int64_t teilnahme = 0, eintrag = 0;

    void SetUp() override {
        auto zugang = veranstaltung_zugreifen(k.kontext);
        ASSERT_TRUE(zugang) << fehlertext(zugang);
        id = zugang->id;
        auto &v = zugang->verbindung;
        ASSERT_TRUE(aktualisiere_schema(v, nullptr));
        auto d = zuq::test::disziplin_einfuegen(v, {});
        auto r = zuq::test::riege_einfuegen(v, {.nummer = 1});
        auto s = zuq::test::schueler_einfuegen(v, {.vorname = "Ada", .nachname = "Berg", .nummer = 1});
        ASSERT_TRUE(d && r && s);
        auto t = zuq::test::teilnahme_einfuegen(v, {.schueler_id = *s,
                                                    .riege_id = *r,
                                                    .leistung = 7.5,
                                                    .punkte = 1,
                                                    .gesamtpunktzahl = 1,
                                                    .erfasst_am = "2026-03-14 08:00:00.000000"});
        ASSERT_TRUE(t) << fehlertext(t);
        teilnahme = *t;
        auto davor = ergebnis_schnappschuss(v, teilnahme);
        ASSERT_TRUE(davor && *davor);
        ASSERT_TRUE(v.ausfuehren("UPDATE teilnahme SET leistung = 9.0 WHERE id = ?1", {teilnahme}));
        auto danach = ergebnis_schnappschuss(v, teilnahme);
        ASSERT_TRUE(danach && *danach);
        ASSERT_TRUE(
            schreibe_verlaufseintrag(v, "2026-03-14 09:00:00", "ergebnis", "Sprint", "Hauptrechner", *davor, *danach));
        auto neu = v.ganzzahl_abfrage("SELECT MAX(id) FROM aenderungsverlauf");
        ASSERT_TRUE(neu);
        eintrag = *neu;
    }

    std::string text(const std::string &sql) {
        auto zugang = veranstaltung_zugreifen(k.kontext);
        if (!zugang)
            return "<" + zugang.error().anzeige() + ">";
        return text_abfrage(zugang->verbindung, "SELECT CAST((" + sql + ") AS TEXT)");
    }
    std::string markiert() {
        return text(
            fmt::format("SELECT IFNULL(rueckgaengig_am, 'offen') FROM aenderungsverlauf WHERE id = {}", eintrag));
    }
    std::string ergebnis() {
        return text(
            fmt::format("SELECT leistung || '/' || IFNULL(punkte, 'null') FROM teilnahme WHERE id = {}", teilnahme));
    }
};

std::string ruecknahme_beschrieben(const Ergebnis<Ruecknahmeausgang> &ausgang) {
    if (!ausgang)
        return "<Fehler " + ausgang.error().anzeige() + ">";
    if (std::holds_alternative<FremdeRuecknahme>(*ausgang))
        return "fremd";
    if (auto *abgelehnt = std::get_if<Abgelehnt>(&*ausgang))
        return "abgelehnt: " + abgelehnt->rueckmeldung;
    const auto &z = std::get<Zurueckgenommen>(*ausgang);
    return z.rueckmeldung + (z.folgefehler ? " / " + z.folgefehler->anzeige() : "");
}

TEST_F(VerlaufsruecknahmeOperation, AusgaengeInDerReihenfolgeDerSeite) {
    struct Fall {
        const char *name;
        std::int64_t eintrag;
        std::optional<std::string> veranstaltung;
        bool hauptrechner;
        std::string erwartet;
        std::string markiert;
    };
    const Fall faelle[] = {
        // Another event's page: its entry numbers are not this event's, whatever they would name here.
        {"andere Veranstaltung", eintrag, "andere", true, "fremd", "offen"},
        {"kein solcher Eintrag", eintrag + 1, id, true, "abgelehnt: Diesen Eintrag gibt es nicht (mehr).", "offen"},
        // A device may undo results; the page need not name its event.
        {"Ergebnis vom Tablet", eintrag, std::nullopt, false, "Ergebnis zurückgesetzt.", "2026-03-14 09:05:00"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        Ruecknahmeauftrag auftrag;
        auftrag.eintrag_id = f.eintrag;
        auftrag.veranstaltungs_id = f.veranstaltung;
        auftrag.vom_hauptrechner = f.hauptrechner;
        auftrag.adresse = "192.168.1.20";
        EXPECT_EQ(ruecknahme_beschrieben(verlaufseintrag_zuruecknehmen(k.kontext, auftrag)), f.erwartet);
        EXPECT_EQ(markiert(), f.markiert);
    }
    // The old value is back, and its squad's scores were recomputed after the commit: the stale 1 is gone.
    const auto nachher = ergebnis();
    EXPECT_EQ(nachher.substr(0, 4), "7.5/") << nachher;
    EXPECT_NE(nachher, "7.5/1");
}

TEST_F(VerlaufsruecknahmeOperation, ScheiterndeFolgearbeitLaesstDieRuecknahmeStehen) {
    {
        // Any change of a participation once the entry is marked, that is after the undo's commit: the
        // recomputation of the scores.
        auto zugang = veranstaltung_zugreifen(k.kontext);
        ASSERT_TRUE(zugang) << fehlertext(zugang);
        ASSERT_TRUE(zugang->verbindung.stapel(fmt::format(
            "CREATE TRIGGER folgearbeit_sperren BEFORE UPDATE ON teilnahme WHEN (SELECT rueckgaengig_am FROM "
            "aenderungsverlauf WHERE id = {}) IS NOT NULL BEGIN SELECT RAISE(ABORT, 'Punkte gesperrt'); END",
            eintrag)));
    }
    Ruecknahmeauftrag auftrag;
    auftrag.eintrag_id = eintrag;
    auftrag.veranstaltungs_id = id;
    auftrag.vom_hauptrechner = true;
    auto ausgang = verlaufseintrag_zuruecknehmen(k.kontext, auftrag);
    ASSERT_TRUE(ausgang) << fehlertext(ausgang);
    ASSERT_TRUE(std::holds_alternative<Zurueckgenommen>(*ausgang)) << ruecknahme_beschrieben(ausgang);
    const auto &z = std::get<Zurueckgenommen>(*ausgang);
    EXPECT_EQ(z.rueckmeldung, "Ergebnis zurückgesetzt.");
    ASSERT_TRUE(z.folgefehler);
    EXPECT_NE(z.folgefehler->anzeige().find("Punkte gesperrt"), std::string::npos) << z.folgefehler->anzeige();
    EXPECT_EQ(markiert(), "2026-03-14 09:05:00");
    EXPECT_EQ(ergebnis(), "7.5/1");
}

} // namespace
} // namespace zuq::daten::test
