/*
 * Checks the strict JSON reader, which returns a tree of nodes or an error with a description. The
 * tree keeps what an ordinary JSON object loses: repeated keys, the spelling of numbers and the
 * byte offset of each key and value. The later tests cover what is refused, including nesting that
 * is too deep.
 */
#include "kern/json_streng.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zuq::kern {
namespace {

using Art = JsonKnoten::Art;

TEST(JsonStreng, BehaeltWiederholteSchluesselInTextfolge) {
    auto baum = lies_json_streng(R"({"b": 1, "a": 2, "b": 3})");
    ASSERT_TRUE(baum) << baum.error().beschreibung;
    ASSERT_EQ(baum->kinder.size(), 3u);
    EXPECT_EQ(baum->kinder[0].schluessel, "b");
    EXPECT_EQ(baum->kinder[1].schluessel, "a");
    EXPECT_EQ(baum->kinder[2].schluessel, "b");
    EXPECT_EQ(baum->kinder[2].vorzeichenlos, 3u);
}

TEST(JsonStreng, ZahlenBehaltenIhreSchreibweise) {
    struct Fall {
        const char *text;
        Art art;
        const char *geschrieben; // only for Art::gleitkomma
    };
    // The last number is 2^64, one more than an unsigned 64-bit integer holds, so it becomes a
    // gleitkomma node whose text keeps every digit.
    const Fall faelle[] = {
        {"638", Art::vorzeichenlos, ""},   {"-1", Art::ganzzahl, ""},
        {"12.0", Art::gleitkomma, "12.0"}, {"1e0", Art::gleitkomma, "1e0"},
        {"1.0", Art::gleitkomma, "1.0"},   {"18446744073709551616", Art::gleitkomma, "18446744073709551616"},
    };
    for (const auto &f : faelle) {
        auto baum = lies_json_streng(f.text);
        ASSERT_TRUE(baum) << f.text;
        EXPECT_EQ(baum->art, f.art) << f.text;
        if (f.art == Art::gleitkomma) {
            EXPECT_EQ(baum->text, f.geschrieben);
        }
    }
}

TEST(JsonStreng, StellenZeigenAufDenAnfangDesWerts) {
    // CR LF line ends, as the built-in texts may have them.
    const std::string text = "{\r\n  \"a\": [1, 22,\r\n  \"x\"],\r\n\t\"b\": {\"c\": null}\r\n}";
    auto baum = lies_json_streng(text);
    ASSERT_TRUE(baum) << baum.error().beschreibung;
    const auto &a = baum->kinder[0];
    EXPECT_EQ(text.substr(a.schluessel_stelle, 3), "\"a\"");
    EXPECT_EQ(text[a.stelle], '[');
    EXPECT_EQ(text.substr(a.kinder[1].stelle, 2), "22");
    EXPECT_EQ(text[a.kinder[2].stelle], '"');
    EXPECT_EQ(stelle_beschreiben(text, a.kinder[2].stelle), "Zeile 3, Spalte 3");
    const auto &c = baum->kinder[1].kinder[0];
    EXPECT_EQ(text.substr(c.stelle, 4), "null");
    EXPECT_EQ(text.substr(c.schluessel_stelle, 3), "\"c\"");
}

TEST(JsonStreng, LehntAbWasKeinJsonTextIst) {
    // The last text starts with a byte order mark, which this reader refuses although lies_json
    // skips it.
    const char *faelle[] = {
        "",          " \r\n", "{} x",     "{\"a\": 1,}", "// Kommentar\n{}",
        "{\"a\" 1}", "[1 2]", "{'a': 1}", "\"\xff\"",    "\xEF\xBB\xBF{}",
    };
    for (const char *text : faelle) {
        auto baum = lies_json_streng(text);
        EXPECT_FALSE(baum) << text;
    }
}

TEST(JsonStreng, BegrenztDieTiefe) {
    // Both texts are well formed, so only the depth can decide: 300 levels are refused with a
    // message about nesting, 100 are read.
    const std::string tief = std::string(300, '[') + std::string(300, ']');
    auto baum = lies_json_streng(tief);
    ASSERT_FALSE(baum);
    EXPECT_NE(baum.error().beschreibung.find("verschachtelt"), std::string::npos);
    EXPECT_TRUE(lies_json_streng(std::string(100, '[') + std::string(100, ']')));
}

} // namespace
} // namespace zuq::kern
