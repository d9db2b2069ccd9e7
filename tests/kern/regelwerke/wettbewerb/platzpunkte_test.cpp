/*
 * Checks the two steps that come before points are added up: ranking the performances of one
 * discipline and forming the key by which pupils are grouped. Places come back in input order,
 * with an empty place for an empty performance, so callers can match them by index.
 */
#include "kern/regelwerke/wettbewerb/platzpunkte.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace zuq::kern {
namespace {

constexpr auto kein = std::nullopt;
using Plaetze = std::vector<std::optional<std::uint64_t>>;

TEST(Platzierungen, GeteilteRaengeUndLuecken) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Fall {
        std::vector<std::optional<double>> leistungen;
        bool kleiner_ist_besser;
        Plaetze erwartet;
    };
    // A place is one more than the number of strictly better results: with two at 8.7, both 9.1
    // get 1 + 2 = 3. Several NaN take successive places in input order, in either direction.
    const Fall faelle[] = {
        {{9.1, kein, 8.7, 9.1, 8.7}, true, {3, kein, 1, 3, 1}},
        {{9.1, kein, 8.7, 9.1, 8.7}, false, {1, kein, 3, 1, 3}},
        {{8.0, 8.5, kein, 8.5, 9.0}, true, {1, 2, kein, 2, 4}},
        {{3.1, 4.2, 4.2, 2.0}, false, {3, 1, 1, 4}},
        {{}, true, {}},
        {{kein, kein}, false, {kein, kein}},
        // NaN teilt nie einen Platz und steht hinter allen Zahlen.
        {{nan, 1.0, nan}, true, {2, 1, 3}},
        {{nan, 1.0, nan}, false, {2, 1, 3}},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(platzierungen(f.leistungen, f.kleiner_ist_besser), f.erwartet);
    }
}

TEST(Gruppenschluessel, KlasseOderKlassenstufe) {
    struct Fall {
        std::optional<std::string_view> klasse;
        bool jahrgang;
        std::optional<std::string> erwartet;
    };
    // By year, the leading digits count as a number, so "05b" and "5b" meet in group "5". By
    // class, the text is used unchanged, and even an empty one is a group of its own.
    const Fall faelle[] = {
        {"5b", true, "5"},   {"05b", true, "5"},    {"Klasse 5", true, kein}, {kein, true, kein},
        {"5b", false, "5b"}, {" 5b", false, " 5b"}, {kein, false, kein},      {"", false, ""},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(gruppenschluessel(f.klasse, f.jahrgang), f.erwartet) << f.klasse.value_or("<kein>");
    }
}

} // namespace
} // namespace zuq::kern
