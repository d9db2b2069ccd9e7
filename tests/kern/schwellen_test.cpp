/*
 * Checks that sex and age select the right pair of point thresholds, or none, and that a score is
 * then ranked against that pair.
 */
#include "kern/schwellen.hpp"

#include <gtest/gtest.h>

namespace zuq::kern {
namespace {

using enum Geschlecht;
using enum Urkundentyp;

TEST(Schwellen, ZeileNachAlter) {
    struct Fall {
        Geschlecht geschlecht;
        std::int64_t alter;
        std::optional<Schwellen> erwartet;
    };
    // Below the youngest age there is no row at all, not the nearest one: W 7 gives nullopt
    // although W 8 has thresholds.
    const Fall faelle[] = {
        {W, 8, Schwellen{475, 625}},    {M, 8, Schwellen{450, 575}},    {W, 12, Schwellen{775, 975}},
        {M, 12, Schwellen{750, 975}},   {M, 19, Schwellen{1275, 1550}}, {W, 20, Schwellen{950, 1150}},
        {M, 25, Schwellen{1275, 1550}}, {W, 7, std::nullopt},           {M, -3, std::nullopt},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(schwellen_fuer_alter(f.geschlecht, f.alter), f.erwartet) << f.alter;
    }
}

TEST(Schwellen, MindestensDieSchwelle) {
    struct Fall {
        Geschlecht geschlecht;
        std::int64_t alter, punkte;
        Urkundentyp erwartet;
    };
    // Reaching a threshold is enough: for M 25, 1550 is already ehren, 1549 falls to sieger and
    // 1274 to teilnahme.
    const Fall faelle[] = {
        {M, 25, 1550, ehren}, {M, 25, 1549, sieger}, {M, 25, 1275, sieger}, {M, 25, 1274, teilnahme},
        {W, 12, 975, ehren},  {M, 12, 975, ehren},   {W, 12, 775, sieger},  {W, 12, 774, teilnahme},
    };
    for (const auto &f : faelle) {
        const auto s = schwellen_fuer_alter(f.geschlecht, f.alter);
        // Stops the test here, since *s on an empty optional is undefined.
        ASSERT_TRUE(s);
        EXPECT_EQ(urkundentyp_fuer_punkte(*s, f.punkte), f.erwartet) << f.alter << " " << f.punkte;
    }
}

} // namespace
} // namespace zuq::kern
