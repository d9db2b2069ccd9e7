/*
 * Checks rounding and number output on the shortest decimal text that identifies a double, not on
 * its exact binary value. The rounding therefore gives what a person would expect from the printed
 * number, and the text form never uses an exponent.
 */
#include "kern/runden.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace zuq::kern {
namespace {

TEST(RundeDezimal, EntscheidetAufDemKuerzestenDezimaltext) {
    struct Fall {
        double x;
        std::uint32_t stellen;
        double erwartet;
    };
    // Halves go away from zero, on both sides: 2.675 becomes 2.68 and -2.675 becomes -2.68. A
    // carry may run into the integer part, as in 9.995 to 10.0. Only the first dropped digit
    // decides, so 0.949 gives 0.9.
    const Fall faelle[] = {
        {2.675, 2, 2.68}, // der double liegt knapp unter 2.675
        {2.665, 2, 2.67},
        {2.6749, 2, 2.67},
        {-2.675, 2, -2.68},
        {9.995, 2, 10.0},
        {99.96, 1, 100.0},
        {7.0, 2, 7.0},
        {12.34, 0, 12.0},
        {12.5, 0, 13.0},
        {0.05, 1, 0.1},
        {-0.05, 1, -0.1},
        {0.949, 1, 0.9},
        {1e21, 2, 1e21},
        {0.00000015, 7, 0.0000002},
        {8.700000000000001, 2, 8.7},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(runde_dezimal(f.x, f.stellen), f.erwartet) << f.x << " auf " << f.stellen;
    }
}

TEST(RundeDezimal, UnendlichUndNaNBleiben) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(runde_dezimal(inf, 2), inf);
    EXPECT_EQ(runde_dezimal(-inf, 0), -inf);
    // NaN is unequal to itself, so EXPECT_EQ could not confirm it.
    EXPECT_TRUE(std::isnan(runde_dezimal(std::numeric_limits<double>::quiet_NaN(), 2)));
}

TEST(KuerzesterDezimaltext, OhneExponent) {
    struct Fall {
        double x;
        const char *text;
    };
    // Very large and very small values are padded with zeros, and negative zero keeps its sign.
    const Fall faelle[] = {
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {1.0, "1"},
        {0.2, "0.2"},
        {-2.675, "-2.675"},
        {0.07, "0.07"},
        {-0.0, "-0"},
        {123.456, "123.456"},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(kuerzester_dezimaltext(f.x), f.text);
    }
}

} // namespace
} // namespace zuq::kern
