/*
 * Runs a table of strings through ganzzahl_lesen and compares each optional result with the
 * expected number or nullopt.
 */
#include "text/ascii.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace {

TEST(GanzzahlLesen, NurVorzeichenUndAsciiZiffern) {
    struct Fall {
        std::string_view text;
        std::optional<std::int64_t> wert;
    };
    // The limits come in pairs: 9223372036854775807 and -9223372036854775808 still parse, while
    // one step further out gives nullopt instead of a wrapped or clamped number. Blanks are not
    // trimmed either, so a caller has to strip them first.
    const Fall faelle[] = {
        {"7", 7},
        {"+7", 7},
        {"007", 7},
        {"-3", -3},
        {"0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {" 7", std::nullopt},
        {"7 ", std::nullopt},
        {"1.5", std::nullopt},
        {"1_000", std::nullopt},
        {"abc", std::nullopt},
        {"+-1", std::nullopt},
        {"\xd9\xa3", std::nullopt}, // Arabic-Indic three: a digit, but not ASCII
    };
    for (const auto &f : faelle)
        EXPECT_EQ(zuq::text::ganzzahl_lesen(f.text), f.wert) << f.text;
}

} // namespace
