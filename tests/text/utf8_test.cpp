// The one UTF-8 implementation that every layer now shares: the cases where the former copies could differ.
#include "text/ascii.hpp"
#include "text/utf8.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>

namespace zuq::text {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";

TEST(Utf8, PruefenUndVerlustbehaftetReparieren) {
    struct Fall {
        std::string eingabe;
        bool gueltig;
        std::string repariert;
    } faelle[] = {
        {"", true, ""},
        {"Müller 😀", true, "Müller 😀"},
        {"\xC3", false, FFFD},                                  // cut off at the end
        {"a\xC3(b", false, "a" + FFFD + "(b"},                  // a lead byte without its follower
        {"\xE2\x82", false, FFFD},                              // two bytes of three: one replacement
        {"\xE0\x80\xAF", false, FFFD + FFFD + FFFD},            // overlong: each byte alone
        {"\xED\xA0\x80", false, FFFD + FFFD + FFFD},            // a surrogate
        {"\xF4\x90\x80\x80", false, FFFD + FFFD + FFFD + FFFD}, // above U+10FFFF
        {"\xF0\x9F\x98", false, FFFD},                          // three of four bytes
        {"\xC0\xAF", false, FFFD + FFFD},
        {"\xFF", false, FFFD},
        // ASCII is checked eight bytes at a time: a fault just before, at and after such a block, and a
        // multi-byte sequence across its edge.
        {"abcdefg\xFF", false, "abcdefg" + FFFD},
        {"abcdefgh\xFF", false, "abcdefgh" + FFFD},
        {"abcdefghijklmnop\xC3", false, "abcdefghijklmnop" + FFFD},
        {"abcdefghijklmno\xFFq", false, "abcdefghijklmno" + FFFD + "q"},
        {"abcdefg\xC3\xBC"
         "abcdefgh",
         true, "abcdefgüabcdefgh"},
        {"abcdefgh\xF0\x9F\x98\x80"
         "abcdefgh\xED\xA0\x80",
         false, "abcdefgh😀abcdefgh" + FFFD + FFFD + FFFD},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(ist_utf8(f.eingabe), f.gueltig) << f.eingabe;
        EXPECT_EQ(utf8_verlustbehaftet(f.eingabe), f.repariert) << f.eingabe;
    }
}

// Words of eight bytes with two-byte sequences are taken whole: a sequence, a faulty one and one across a word's
// edge at every place of a word.
TEST(Utf8, ZweiByteFolgenAnJederStelle) {
    struct Fall {
        std::string folge;
        bool gueltig;
    } faelle[] = {
        {"\xC3\xBC", true},                 // ü
        {"\xC3\xBC\xC3\x9F", true},         // üß
        {"\xDF\xBF\xC2\x80", true},         // the highest and the lowest two-byte characters
        {"\xC3", false},                    // a lead without its follower
        {"\xBC", false},                    // a follower without its lead
        {"\xC3\xBC\xBC", false},            // one follower too many
        {"\xC1\xBC", false},                // overlong
        {"\xC0\x80", false},                // overlong NUL
        {"\xC3\xC3\xBC", false},            // a lead before a lead
        {"\xE2\x82\xAC", true},             // €: three bytes, read byte by byte
        {"\xE2\x82\xC3\xBC", false},        // two of three bytes
        {"\xF0\x9F\x98\x80\xC3\xBC", true}, // four bytes, then two
    };
    for (const auto &f : faelle) {
        for (std::size_t vorn = 0; vorn < 17; ++vorn) {
            const std::string text = std::string(vorn, 'a') + f.folge + std::string(17 - vorn, 'b');
            EXPECT_EQ(ist_utf8(text), f.gueltig) << vorn << ": " << f.folge;
            EXPECT_EQ(ist_utf8(std::string(vorn, 'a') + f.folge), f.gueltig) << vorn << " at the end: " << f.folge;
        }
    }
}

TEST(Utf8, OhneLeerraumNachUnicode) {
    struct Fall {
        std::string eingabe;
        std::string erwartet;
    } faelle[] = {
        {" \t\r\n x \n", "x"},
        {"\xC2\xA0Name\xE3\x80\x80", "Name"}, // U+00A0 and U+3000
        {"a b", "a b"},
        {"\xC2\xA0\xC3", "\xC3"}, // an invalid end stays
        {"\xE2\x80\x8B"
         "x",
         "\xE2\x80\x8B"
         "x"}, // U+200B is no White_Space
        {"   ", ""},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(ohne_leerraum(f.eingabe), f.erwartet) << f.eingabe;
    // ASCII is decided without ICU: the same answer as ICU's White_Space.
    for (char32_t c = 0; c < 0x80; ++c)
        EXPECT_EQ(ohne_leerraum(std::string(1, static_cast<char>(c))).empty(), u_isUWhiteSpace(static_cast<UChar32>(c)))
            << static_cast<int>(c);
}

TEST(Ascii, KleinVergleichHex) {
    EXPECT_EQ(ascii_klein("Content-Type: ÄB"), "content-type: Äb");
    EXPECT_TRUE(ascii_gleich("X-ZUQ-Tool", "x-zuq-tool"));
    EXPECT_FALSE(ascii_gleich("x-zuq-tool", "x-zuq-too"));
    EXPECT_FALSE(ascii_gleich("\xC3\x84", "\xC3\xA4")); // Ä and ä differ: only ASCII folds
    EXPECT_EQ(ascii_ohne_leerraum("\v\f a b \r\n"), "a b");
    const std::pair<char, int> hex[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {'\xC3', -1}};
    for (auto [c, w] : hex)
        EXPECT_EQ(hexwert(c), w) << c;
}

} // namespace
} // namespace zuq::text
