#include "kern/json_lesen.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zuq::kern {
namespace {

std::string listen(std::size_t tiefe) {
    return std::string(tiefe, '[') + std::string(tiefe, ']');
}

std::string objekte(std::size_t tiefe) {
    std::string text;
    for (std::size_t i = 0; i < tiefe; ++i)
        text += R"({"a":)";
    text += "1";
    return text + std::string(tiefe, '}');
}

// Both readers draw the line at the same depth, for arrays, objects and a mix of them, deep inside a member
// as at the top; and what is too deep is refused, never cut off.
TEST(JsonLesen, BegrenztDieTiefeWieDerStrengeLeser) {
    struct Fall {
        std::string text;
        bool gelesen;
    };
    const std::string gemischt = R"({"x": [)" + objekte(JSON_HOECHSTE_TIEFE - 2) + "]}";
    const Fall faelle[] = {
        {listen(JSON_HOECHSTE_TIEFE), true},
        {listen(JSON_HOECHSTE_TIEFE + 1), false},
        {objekte(JSON_HOECHSTE_TIEFE), true},
        {objekte(JSON_HOECHSTE_TIEFE + 1), false},
        {gemischt, true},
        {R"({"x": [)" + objekte(JSON_HOECHSTE_TIEFE - 1) + "]}", false},
        {R"({"teilnahme_id": 1, "wert": )" + listen(200'000) + "}", false},
        {std::string(200'000, '['), false},
    };
    for (const auto &f : faelle) {
        const auto kurz = f.text.substr(0, 40);
        EXPECT_EQ(lies_json(f.text).has_value(), f.gelesen) << kurz;
        EXPECT_EQ(lies_json_streng(f.text).has_value(), f.gelesen) << kurz;
    }
    EXPECT_EQ(lies_json(gemischt), nlohmann::ordered_json::parse(gemischt));
    EXPECT_FALSE(lies_json(listen(3), 2));
}

TEST(JsonLesen, LiestGanzenTextOderNichts) {
    struct Fall {
        std::string text;
        bool gelesen;
    };
    const Fall faelle[] = {
        {R"({"b": 1, "a": [true, null, "x", 1.5, -2, 18446744073709551615]})", true},
        {"\xEF\xBB\xBF{}", true}, // skipped as by nlohmann's parse; formats that forbid it check before
        {" \r\n\t{} ", true},
        {"", false},
        {"{} x", false},
        {"{\"a\": 1,}", false},
        {"// Kommentar\n{}", false},
        {"[1 2]", false},
        {"\"\xff\"", false},
        {"[1e400]", false},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(lies_json(f.text).has_value(), f.gelesen) << f.text;
    // Repeated keys: the last value counts, at the place of the first.
    EXPECT_EQ(lies_json(R"({"a": 1, "b": 2, "a": 3})")->dump(), R"({"a":3,"b":2})");
}

} // namespace
} // namespace zuq::kern
