/*
 * Checks the conversion between results and points in both directions. punkte_berechnen finds a
 * formula row from the discipline's traits and returns points or an empty optional;
 * leistung_fuer_punkte goes the other way and returns a rounded result or an error text. The last
 * test joins both: what the inverse finds is fed back and must give the points asked for.
 * Addition, row lookup and rounding are also tested alone.
 */
#include "kern/punkte.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace zuq::kern {
namespace {

using enum Kategorie;
using enum Geschlecht;

constexpr auto kein = std::nullopt;
// NaN fails every ordered comparison, so a check such as leistung <= 0 does not catch it; the rows
// that use it show what happens past such a check.
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(PunkteBerechnen, Formeln) {
    struct Fall {
        DisziplinMerkmale disziplin;
        double leistung;
        bool elektronisch;
        std::optional<std::int64_t> erwartet;
    };
    // Hand timing adds 0.24 s here: 8.0 becomes 8.24 and gives 366, while the electronic row
    // divides by 8.0 itself: (50 / 8.0 - 3.648) / 0.0066 = 394.2, cut to 394. In the last rows an
    // unknown discipline still gives 0 for 0.0 or -1.0, but NaN gets as far as the missing formula
    // and gives no value.
    const Fall faelle[] = {
        // (50 / 8.24 - 3.648) / 0.0066 = 366.66...
        {{"Sprint", "50m", sprint, W}, 8.0, false, 366},
        {{"Sprint", "50m", sprint, W}, 8.0, true, 394},
        {{"Weitsprung", kein, sprung, M}, 4.00, false, 388},
        {{"Weitsprung", kein, sprung, W}, 4.00, false, 435},
        {{"Weitsprung", "4m", sprung, M}, 4.00, false, kein},
        {{"Ausdauerlauf", "800m", ausdauer, M}, 200.0, false, 260},
        {{"Ausdauerlauf", "800m", ausdauer, W}, 200.0, false, 305}, // die W-Zeile, nicht die erste
        // Das Geraet findet die Zeile, der eigene Name zaehlt nicht.
        {{"Wurf", "80g", wurf, W}, 30.0, false, 395},
        {{"Kugelstoß", "5kg", wurf, W}, 8.0, false, kein},
        {{"Kugelstoß", "7,26kg", wurf, M}, 10.0, false, 469},
        // Teile am "/" werden getrimmt; ohne "/" wird nicht getrimmt.
        {{"Sprint / Weitsprung", "50m", sprint, W}, 8.0, false, 366},
        {{" Sprint", "50m", sprint, W}, 8.0, false, kein},
        {{"Sprint", "30m", sprint, W}, 5.0, false, kein},
        // Keine Leistung ist 0 Punkte, auch ohne Formel; zu schwach ebenso.
        {{"Unbekannt", kein, sprung, W}, 0.0, false, 0},
        {{"Unbekannt", kein, sprung, W}, -1.0, false, 0},
        {{"Sprint", "50m", sprint, W}, 60.0, false, 0},
        {{"Sprint", "50m", sprint, W}, nan, false, 0},
        {{"Unbekannt", kein, sprung, W}, nan, false, kein},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(punkte_berechnen(f.disziplin, f.leistung, f.elektronisch), f.erwartet)
            << f.disziplin.name << " " << f.disziplin.kennwert.value_or("-") << " " << f.leistung;
    }
}

TEST(PunkteAddieren, KapptAmRandStattUeberzulaufen) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    struct Fall {
        std::int64_t a, b, summe;
    };
    // Only a sum outside the range is clamped: min + max is -1 and must come back unchanged, so a
    // large operand alone is no reason to clamp.
    const Fall faelle[] = {{2, 3, 5},      {max, 1, max},  {max, max, max}, {max - 1, 1, max},
                           {min, -1, min}, {min, max, -1}, {-5, 3, -2}};
    for (const auto &f : faelle)
        EXPECT_EQ(punkte_addieren(f.a, f.b), f.summe) << f.a << " + " << f.b;
}

TEST(PunkteBerechnen, WurfdisziplinFuerGeraet) {
    EXPECT_EQ(wurfdisziplin_fuer_geraet("80g"), "Schlagballwurf");
    EXPECT_EQ(wurfdisziplin_fuer_geraet("200g"), "Ballwurf");
    EXPECT_EQ(wurfdisziplin_fuer_geraet("1kg"), "Schleuderball");
    EXPECT_EQ(wurfdisziplin_fuer_geraet("7,26kg"), "Kugelstoß");
    EXPECT_EQ(wurfdisziplin_fuer_geraet("7.26kg"), kein);
    EXPECT_EQ(wurfdisziplin_fuer_geraet(kein), kein);
    EXPECT_FALSE(sprung_wurf_zeile("Dreisprung", kein, W));
    ASSERT_TRUE(sprung_wurf_zeile("Hochsprung", kein, M));
    EXPECT_EQ(sprung_wurf_zeile("Hochsprung", kein, M)->a, 0.841);
}

TEST(RundeAufStellen, KorrektGerundetMitGeraderZifferBeiExakterMitte) {
    struct Fall {
        std::int32_t stellen;
        double x, erwartet;
    };
    // A tie goes to the even digit: 0.125 is exact in binary and gives 0.12, while 0.375 gives
    // 0.38. Negative places count as 0: rounding 2.5 to tens would give 0, but 2.0 is expected.
    const Fall faelle[] = {
        {2, 0.125, 0.12},  {2, 0.375, 0.38}, {0, 2.5, 2.0},
        {0, 3.5, 4.0},     {2, 2.675, 2.67}, // exakter Wert liegt unter der Mitte, anders als runde_dezimal
        {2, 2.9533, 2.95}, {-1, 2.5, 2.0},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(runde_auf_stellen(f.stellen, f.x), f.erwartet) << f.x << " auf " << f.stellen;
    }
}

TEST(LeistungFuerPunkte, FindetLeistungOderSagtWarum) {
    const DisziplinMerkmale weit_w{"Weitsprung", kein, sprung, W};
    EXPECT_EQ(leistung_fuer_punkte(weit_w, 300, 2), 2.95);

    const DisziplinMerkmale sprint_30{"Sprint", "30m", sprint, W};
    // The message names the discipline and not the distance; the throw below likewise reports Wurf
    // rather than 2kg.
    EXPECT_EQ(leistung_fuer_punkte(sprint_30, 300, 2), std::unexpected("Keine Formel fur Sprint bekannt."));
    EXPECT_EQ(leistung_fuer_punkte({"Sprint", kein, sprint, W}, 300, 2),
              std::unexpected("Keine Formel fur Sprint bekannt."));
    EXPECT_EQ(leistung_fuer_punkte({"Wurf", "2kg", wurf, W}, 300, 2),
              std::unexpected("Keine Formel fur Wurf bekannt."));

    // In ganzen Metern springt der Weitsprung von 154 auf 306 Punkte.
    EXPECT_EQ(leistung_fuer_punkte(weit_w, 300, 0),
              std::unexpected("300 Punkte sind bei Weitsprung mit der aktuellen Eingabegenauigkeit nicht exakt "
                              "erreichbar."));
}

TEST(LeistungFuerPunkte, TrifftDiePunkteInJederDisziplin) {
    struct Fall {
        DisziplinMerkmale disziplin;
        std::int32_t stellen;
    };
    const Fall faelle[] = {
        {{"Sprint", "50m", sprint, M}, 2},          {{"Sprint", "100m", sprint, W}, 2},
        {{"Ausdauerlauf", "800m", ausdauer, W}, 0}, {{"Ausdauerlauf", "3000m", ausdauer, M}, 1},
        {{"Hochsprung", kein, sprung, M}, 2},       {{"Kugelstoß", "4kg", wurf, W}, 2},
        {{"Schleuderball", "1kg", wurf, M}, 2},     {{"Sprint / Lauf", "75m", sprint, M}, 2},
    };
    int unerreichbar = 0;
    for (const auto &f : faelle) {
        for (std::int64_t p : {100, 250, 400}) {
            // Grobe Stufen koennen eine Punktzahl ueberspringen; dann sagt es der Fehlertext.
            const auto x = leistung_fuer_punkte(f.disziplin, p, f.stellen);
            if (x) {
                EXPECT_EQ(punkte_berechnen(f.disziplin, *x, false), p) << f.disziplin.name << " " << *x;
                // Rounding again must change nothing, which shows that the result already has no
                // more places than allowed.
                EXPECT_EQ(runde_auf_stellen(f.stellen, *x), *x);
            } else {
                EXPECT_NE(x.error().find("nicht exakt erreichbar"), std::string::npos) << x.error();
                ++unerreichbar;
            }
        }
    }
    // Eight disciplines with three point values make 24 cases, of which at most five may be
    // unreachable. Without this bound, a function that failed with that text every time would
    // pass.
    EXPECT_LT(unerreichbar, 6);
    // Die gefundene Zeit ist eine Handzeit: elektronisch gestoppt bringt sie mehr.
    const DisziplinMerkmale lauf{"Sprint", "50m", sprint, M};
    const auto zeit = leistung_fuer_punkte(lauf, 400, 2);
    ASSERT_TRUE(zeit);
    // An empty optional compares less than any number, so a missing value fails here too.
    EXPECT_GT(punkte_berechnen(lauf, *zeit, true), 400);
}

} // namespace
} // namespace zuq::kern
