/*
 * Checks how places turn into certificates. Pupils are grouped by sex and by class or year, the
 * best place of each of the four categories is summed, and the lowest sum ranks first. The share
 * of each certificate is then rounded up to a count of ranks. Pupils who cannot be ranked are
 * returned by id in a second list. The helpers build pupils whose places are known in advance, so
 * the expected sums can be worked out by hand.
 */
#include "kern/regelwerke/wettbewerb/urkunden.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace zuq::kern {
namespace {

using enum Urkundentyp;
using enum Geschlecht;
constexpr auto kein = std::nullopt;

TEST(Urkundenanzahl, ExaktAufDemDezimaltext) {
    struct Fall {
        std::uint64_t n;
        double anteil;
        std::int64_t erwartet;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are rounded up towards positive infinity: 7 * 0.2 = 1.4 gives 2, while 10 * -0.25
    // = -2.5 gives -2. Even a tiny positive share yields one certificate. NaN and infinity give 0,
    // and finite products beyond the signed 64-bit range stop at its maximum.
    const Fall faelle[] = {
        {7, 0.2, 2},
        {10, 0.2, 2},
        {100, 0.07, 7}, // 100 * 0.07 ist als double 7.000000000000001
        {10, 0.5, 5},
        {3, 0.5, 2},
        {0, 0.2, 0},
        {5, 1.0, 5},
        {10, -0.25, -2},
        {3, 1e-30, 1},
        {10, std::numeric_limits<double>::quiet_NaN(), 0},
        {10, inf, 0},
        {std::numeric_limits<std::uint64_t>::max(), 1.0, std::numeric_limits<std::int64_t>::max()},
        {2, 1e300, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(urkundenanzahl(f.n, f.anteil), f.erwartet) << f.n << " * " << f.anteil;
    }
}

// Vier Disziplinen, eine je Kategorie: 1 Sprint, 2 Sprung, 3 Wurf, 4 Ausdauer.
struct Werte {
    // An empty value means that the pupil has no result in that discipline.
    std::optional<double> sprint, sprung, wurf, ausdauer;
};

WettbewerbTeilnehmer schueler(std::int64_t id, std::optional<std::string> klasse, Geschlecht g, Werte w,
                              bool ausdauer_abgeschlossen = false) {
    // The two flags of each entry say whether smaller is better and whether the squad is finished.
    // Only endurance takes the second from the caller; a missing result elsewhere always counts as
    // still open.
    return {{
                {w.sprint, 1, true, false, Kategorie::sprint},
                {w.sprung, 2, false, false, Kategorie::sprung},
                {w.wurf, 3, false, false, Kategorie::wurf},
                {w.ausdauer, 4, true, ausdauer_abgeschlossen, Kategorie::ausdauer},
            },
            std::move(klasse),
            id,
            g};
}

// Schueler i ist in jeder Disziplin auf Platz i (Summe 4 * i).
Werte auf_platz(int i) {
    // Times grow with i and distances shrink, so a larger i is worse in all four. For i = 1 the
    // values are 9.0, 4.9, 39.0 and 201.0.
    return {8.0 + i, 5.0 - 0.1 * i, 40.0 - i, 200.0 + i};
}

TEST(WettbewerbAuswerten, UrkundenNachAnteilen) {
    std::vector<WettbewerbTeilnehmer> teilnehmer;
    for (int i = 1; i <= 10; ++i) {
        teilnehmer.push_back(schueler(i, "5a", W, auf_platz(i)));
    }
    // With empty settings the shares 0.2 and 0.5 and a minimum of 1 apply: 10 * 0.2 = 2 and 10 *
    // 0.5 = 5.
    const auto ergebnis = wettbewerb_auswerten(teilnehmer, {}, false);
    // E = max(2, 1), S = max(5, 1): Raenge 1-2 ehren, 3-7 sieger, 8-10 teilnahme.
    const std::vector<Einstufung> erwartet{{1, 4, ehren},      {2, 8, ehren},      {3, 12, sieger}, {4, 16, sieger},
                                           {5, 20, sieger},    {6, 24, sieger},    {7, 28, sieger}, {8, 32, teilnahme},
                                           {9, 36, teilnahme}, {10, 40, teilnahme}};
    EXPECT_EQ(ergebnis.eingestuft, erwartet);
    EXPECT_TRUE(ergebnis.nicht_eingestuft.empty());
}

TEST(WettbewerbAuswerten, GleichstandAufRangZwei) {
    std::vector<WettbewerbTeilnehmer> teilnehmer;
    for (int i = 1; i <= 10; ++i) {
        // Pupil 3 gets the very values of pupil 2, so they tie in every discipline. The tie gives
        // three ehren instead of two and leaves one sieger fewer, since the limits are ranks and
        // not head counts.
        teilnehmer.push_back(schueler(i, "5a", W, auf_platz(i == 3 ? 2 : i)));
    }
    const auto ergebnis = wettbewerb_auswerten(teilnehmer, {}, false);
    // Plaetze 1, 2, 2, 4, ...: Summen 4, 8, 8, 16, ...; beide auf Rang 2 bekommen ehren,
    // Rang 4 bis 7 sieger.
    const std::vector<Einstufung> erwartet{{1, 4, ehren},      {2, 8, ehren},      {3, 8, ehren},   {4, 16, sieger},
                                           {5, 20, sieger},    {6, 24, sieger},    {7, 28, sieger}, {8, 32, teilnahme},
                                           {9, 36, teilnahme}, {10, 40, teilnahme}};
    EXPECT_EQ(ergebnis.eingestuft, erwartet);
}

TEST(WettbewerbAuswerten, AbgeschlosseneRiegeOhneErgebnisZaehltAlsLetzterPlatz) {
    const std::vector<WettbewerbTeilnehmer> teilnehmer{
        // A: Plaetze 1, 1, 1 und in der abgeschlossenen Ausdauerriege ohne Ergebnis d = 3.
        schueler(1, "6b", M, {8.0, 4.0, 30.0, kein}, true),
        // B: Ausdauerriege noch offen: nicht eingestuft.
        schueler(2, "6b", M, {8.5, 3.0, 20.0, kein}, false),
        // C: Plaetze 3, 2, 2, 1.
        schueler(3, "6b", M, {9.0, 3.5, 25.0, 200.0}),
        // D: gar keine Leistung, obwohl abgeschlossen: nicht eingestuft, zaehlt nicht zu d.
        schueler(4, "6b", M, {kein, kein, kein, kein}, true),
    };
    // B is not ranked but still takes up places: C is third in the sprint behind A and B. A has 1
    // + 1 + 1 + 3 = 6, C has 3 + 2 + 2 + 1 = 8.
    const auto ergebnis = wettbewerb_auswerten(teilnehmer, {}, false);
    // n = 2: E = max(1, 1), S = max(1, 1).
    EXPECT_EQ(ergebnis.eingestuft, (std::vector<Einstufung>{{1, 6, ehren}, {3, 8, sieger}}));
    // The order is part of the check and does not follow the ids.
    EXPECT_EQ(ergebnis.nicht_eingestuft, (std::vector<std::int64_t>{4, 2}));
}

TEST(WettbewerbAuswerten, VergleichsgruppeJahrgangFasstParallelklassenZusammen) {
    const std::vector<WettbewerbTeilnehmer> teilnehmer{
        schueler(1, "5a", W, auf_platz(2)),     schueler(2, "5b", W, auf_platz(1)), schueler(3, "5a", M, auf_platz(3)),
        schueler(4, "Lehrer", W, auf_platz(1)), schueler(5, kein, W, auf_platz(1)),
    };
    // 5a and 5b merge into year 5, still split by sex, so pupil 1 falls behind pupil 2. "Lehrer"
    // has no leading digits and therefore no year. Groups appear in the order of their first
    // pupil, and ranks are sorted within each group.
    const auto jahrgang = wettbewerb_auswerten(teilnehmer, {}, true);
    EXPECT_EQ(jahrgang.eingestuft, (std::vector<Einstufung>{{2, 4, ehren}, {1, 8, sieger}, {3, 4, ehren}}));
    EXPECT_EQ(jahrgang.nicht_eingestuft, (std::vector<std::int64_t>{4, 5}));

    // By class, "Lehrer" is a valid group, and each ranked pupil is alone in theirs with 4 * 1 =
    // 4. Only the pupil without a class is left out.
    const auto klasse = wettbewerb_auswerten(teilnehmer, {}, false);
    EXPECT_EQ(klasse.eingestuft, (std::vector<Einstufung>{{1, 4, ehren}, {2, 4, ehren}, {3, 4, ehren}, {4, 4, ehren}}));
    EXPECT_EQ(klasse.nicht_eingestuft, (std::vector<std::int64_t>{5}));
}

TEST(WettbewerbAuswerten, BesterPlatzJeKategorieZaehlt) {
    auto a = schueler(1, "7", W, {9.0, 4.0, 30.0, 200.0});
    auto b = schueler(2, "7", W, {8.0, 3.0, 20.0, 210.0});
    // Ein zweiter Sprint (Disziplin 5), in dem A gewinnt.
    a.leistungen.push_back({7.0, 5, true, false, Kategorie::sprint});
    b.leistungen.push_back({7.5, 5, true, false, Kategorie::sprint});
    // Each share gives 2 * 0.5 = 1 certificate, and the minimum of 0 does not raise it.
    const auto ergebnis = wettbewerb_auswerten(
        {a, b}, {.ehren_prozent = 0.5, .sieger_prozent = 0.5, .min_ehrenurkunden = 0, .min_siegerurkunden = 0}, false);
    // A: Sprint min(2, 1) = 1, dann 1, 1, 1 = 4; B: 1 + 2 + 2 + 2 = 7.
    EXPECT_EQ(ergebnis.eingestuft, (std::vector<Einstufung>{{1, 4, ehren}, {2, 7, sieger}}));
}

TEST(WettbewerbAuswerten, EinzelnerSchuelerUndLeereListe) {
    // 1 * 0.2 is rounded up to 1, so a pupil alone in a group gets ehren.
    const auto einer = wettbewerb_auswerten({schueler(9, "8c", M, auf_platz(1))}, {}, false);
    EXPECT_EQ(einer.eingestuft, (std::vector<Einstufung>{{9, 4, ehren}}));
    const auto leer = wettbewerb_auswerten({}, {}, true);
    EXPECT_TRUE(leer.eingestuft.empty());
    EXPECT_TRUE(leer.nicht_eingestuft.empty());
}

} // namespace
} // namespace zuq::kern
