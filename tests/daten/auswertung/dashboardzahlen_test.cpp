// The dashboard's figures, counted from an evaluation held in memory: every field once, so that a certificate kind
// or a squad state counted under another name shows.
#include "daten/auswertung/dashboardzahlen.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zuq::daten {
namespace {

Schueler schueler(std::int64_t id, std::string klasse) {
    Schueler s;
    s.id = id;
    s.klasse = std::move(klasse);
    return s;
}

Riege riege(std::int64_t id, bool abgeschlossen = false) {
    Riege r;
    r.id = id;
    r.abgeschlossen = abgeschlossen;
    return r;
}

Teilnahme teilnahme(std::int64_t riege_id, std::optional<double> leistung = std::nullopt) {
    Teilnahme t;
    t.riege_id = riege_id;
    t.leistung = leistung;
    return t;
}

TEST(Dashboardzahlen, JedesFeld) {
    Veranstaltungsauswertung a;
    // 1 every value (done), 2 some (partly), 3 none at all (open), 4 closed with a value missing (done), 5 only
    // participations without values (open).
    a.tabellen.riegen = {riege(1), riege(2), riege(3), riege(4, true), riege(5)};
    a.tabellen.teilnahmen = {teilnahme(1, 1.0), teilnahme(1, 2.0), teilnahme(2, 1.0), teilnahme(2),
                             teilnahme(4, 1.0), teilnahme(4),      teilnahme(5),      teilnahme(99, 3.0)}; // 99: gone
    a.schueler = {schueler(1, "10a"), schueler(2, "5a"), schueler(3, "5a"), schueler(4, "5a"),
                  schueler(5, "5a"),  schueler(6, "5A"), schueler(7, "5a"), schueler(8, "7c")};
    a.auswertung.eingestuft = {
        {1, 1200, kern::Urkundentyp::ehren},    {2, 900, kern::Urkundentyp::sieger},
        {3, 800, kern::Urkundentyp::teilnahme}, {4, 810, kern::Urkundentyp::teilnahme},
        {77, 1000, kern::Urkundentyp::ehren}, // names no pupil
    };
    a.auswertung.unvollstaendig = {6};
    a.auswertung.ohne_schwellenwert = {5};

    Dashboardzahlen erwartet;
    erwartet.schueler = 8;
    erwartet.riegen = 5;
    erwartet.riegen_fertig = 2;
    erwartet.riegen_teilweise = 1;
    erwartet.riegen_offen = 2;
    erwartet.teilnahmen = 8;
    erwartet.teilnahmen_erfasst = 5;
    erwartet.urkunden = {.ehren = 2, .sieger = 1, .teilnahme = 2, .unvollstaendig = 2};
    // Natural order, "5A" before "5a"; pupil 7 (5a) and class 7c are in no list, so 7c has no row.
    erwartet.klassen = {
        {"5A", 1, {.unvollstaendig = 1}},
        {"5a", 5, {.sieger = 1, .teilnahme = 2, .unvollstaendig = 1}},
        {"10a", 1, {.ehren = 1}},
    };
    const auto zahlen = dashboardzahlen_zaehlen(a);
    EXPECT_EQ(zahlen, erwartet);
    EXPECT_EQ(zahlen.urkunden.eingestuft(), 5u);
    ASSERT_EQ(zahlen.klassen.size(), 3u);
    EXPECT_EQ(zahlen.klassen[1].urkunden.eingestuft(), 3u);
}

} // namespace
} // namespace zuq::daten
