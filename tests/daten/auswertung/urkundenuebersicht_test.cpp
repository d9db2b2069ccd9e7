// The certificate overview built from an evaluation alone: the filters, the pupil order of every list, the missing
// results from the evaluation's own tables, and the classes and class levels the filter offers.
#include "daten/auswertung/urkundenuebersicht.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuq::daten {
namespace {

using kern::Urkundentyp;

// Five pupils in pupil order (ids deliberately not ascending): two graded, two incomplete, one special case.
Veranstaltungsauswertung beispiel() {
    Veranstaltungsauswertung a;
    a.einstellungen.wertungssystem = kern::Wertungssystem::wettkampf;
    auto kind = [&](std::int64_t id, std::string nachname, std::string klasse) {
        Schueler s;
        s.id = id;
        s.nachname = std::move(nachname);
        s.vorname = "V" + std::to_string(id);
        s.klasse = std::move(klasse);
        a.schueler.push_back(s);
    };
    kind(4, "Adler", "5a");
    kind(2, "Berg", "5A");
    kind(9, "Cem", "10b");
    kind(1, "Dorn", "AG");
    kind(7, "Esch", "5a");
    // The evaluation lists in another order than the pupils': the overview restores pupil order.
    a.auswertung.eingestuft = {{7, 1200, Urkundentyp::ehren},
                               {4, 800, Urkundentyp::teilnahme},
                               {9, 1000, Urkundentyp::sieger},
                               {99, 5, Urkundentyp::ehren}};
    a.auswertung.unvollstaendig = {1, 2};
    a.auswertung.sonderfaelle = {{{{std::nullopt, std::string(HINWEIS_ZWEI_DISZIPLINEN)}}, 9}};

    Disziplin sprint;
    sprint.id = 1;
    sprint.name = "Sprint";
    sprint.kategorie = kern::Kategorie::sprint;
    Disziplin sprung;
    sprung.id = 2;
    sprung.name = "Weitsprung";
    sprung.kategorie = kern::Kategorie::sprung;
    a.tabellen.disziplinen = {sprint, sprung};
    for (std::int64_t id : {10, 11}) {
        Riege r;
        r.id = id;
        r.disziplin_id = id - 9;
        a.tabellen.riegen.push_back(r);
    }
    Teilnahme mit;
    mit.id = 1;
    mit.schueler_id = 2;
    mit.riege_id = 10;
    mit.punkte = 300;
    Teilnahme ohne = mit;
    ohne.id = 2;
    ohne.riege_id = 11;
    ohne.punkte.reset();
    a.tabellen.teilnahmen = {mit, ohne};
    return a;
}

std::vector<std::int64_t> ids(const auto &zeilen) {
    std::vector<std::int64_t> v;
    for (const auto &z : zeilen)
        v.push_back(z.schueler->id);
    return v;
}

TEST(Urkundenuebersicht, FilterUndSchuelerreihenfolge) {
    const auto a = beispiel();
    struct Fall {
        const char *was;
        Urkundenfilter filter;
        std::vector<std::int64_t> eingestuft;
        std::vector<std::int64_t> unvollstaendig;
    };
    const std::vector<Fall> faelle = {
        {"alle", {}, {4, 9, 7}, {2, 1}},
        {"Klasse 5a", {"5a", std::nullopt}, {4, 7}, {}},
        {"Klassenstufe 5", {"jahrgang_5", std::nullopt}, {4, 7}, {2}},
        {"nur Ehrenurkunden", {"", Urkundentyp::ehren}, {7}, {2, 1}},
        {"Stufe 10 und Teilnahme", {"jahrgang_10", Urkundentyp::teilnahme}, {}, {}},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.was);
        const auto u = urkundenuebersicht_bilden(a, f.filter);
        EXPECT_EQ(ids(u.eingestuft), f.eingestuft);
        EXPECT_EQ(ids(u.unvollstaendig), f.unvollstaendig);
        // The special cases and the filter's choices do not depend on the filter.
        EXPECT_EQ(ids(u.zu_pruefen), (std::vector<std::int64_t>{9}));
        EXPECT_EQ(u.klassen, (std::vector<std::string>{"5A", "5a", "10b", "AG"}));
        EXPECT_EQ(u.jahrgangsstufen, (std::vector<std::uint32_t>{5, 10}));
    }
}

TEST(Urkundenuebersicht, FehlendesAusDenTabellenDerAuswertung) {
    const auto a = beispiel();
    const auto u = urkundenuebersicht_bilden(a, {});
    ASSERT_EQ(u.unvollstaendig.size(), 2u);
    EXPECT_EQ(u.unvollstaendig[0].fehlend, "Weitsprung, Bereich Wurf/Stoß, Bereich Ausdauer");
    EXPECT_EQ(u.unvollstaendig[1].fehlend, "Alle Daten fehlen");
    ASSERT_EQ(u.eingestuft.size(), 3u);
    EXPECT_EQ(u.eingestuft[0].gesamtpunkte, 800);
    EXPECT_EQ(u.eingestuft[0].urkundentyp, Urkundentyp::teilnahme);
    ASSERT_EQ(u.zu_pruefen.size(), 1u);
    EXPECT_EQ(u.zu_pruefen[0].hinweise->at(0).text, HINWEIS_ZWEI_DISZIPLINEN);
}

} // namespace
} // namespace zuq::daten
