#include "kern/schueler_import.hpp"

#include <gtest/gtest.h>

namespace zuq::kern {
namespace {

TEST(Klassenstufe, FuehrendeZiffernNachLeerraum) {
    struct Fall {
        std::optional<std::string_view> klasse;
        std::optional<std::uint32_t> erwartet;
    };
    const Fall faelle[] = {
        {"5a", 5},
        {"  12", 12},
        {" 10b", 10},
        {"07", 7},
        {"\u00A0\u30005c", 5}, // geschuetztes und ideographisches Leerzeichen sind White_Space
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"99999999999", std::nullopt},
        {"a5", std::nullopt},
        {"Klasse 5", std::nullopt},
        {"\u001C5", std::nullopt}, // Trennzeichen, kein White_Space
        {"\uFF15", std::nullopt},  // Vollbreiten-Ziffer
        {"   ", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(klassenstufe(f.klasse), f.erwartet) << f.klasse.value_or("<kein>");
    }
}

} // namespace
} // namespace zuq::kern
