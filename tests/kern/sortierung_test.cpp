/*
 * Checks the two keys behind sorting names and class labels. The folding key maps case, accents
 * and ligatures to one spelling and keeps the source text to break ties. The sort key cuts a text
 * into folded text, digit runs and finally the whole source text, which gives natural order with a
 * definite result for texts that fold alike.
 */
#include "kern/sortierung.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zuq::kern {
namespace {

TEST(Faltschluessel, FaltetGrossKleinUndAkzente) {
    struct Fall {
        const char *text;
        const char *gefaltet;
    };
    const Fall faelle[] = {
        {"Müller", "muller"},
        {"MÜLLER", "muller"},
        {"Muller", "muller"},
        {"Straße", "strasse"},
        {"STRASSE", "strasse"},
        {"\u1E9E", "ss"}, // grosses Eszett
        {"\uFB01x", "fix"},
        {"x\u00B2", "x2"},
        {"\u212A", "k"}, // Kelvinzeichen
        {"\u03A3\u03C2", "\u03C3\u03C3"},
        {"Ren\u00E9e", "renee"},
        {"", ""},
    };
    for (const auto &f : faelle) {
        const auto s = faltschluessel(f.text);
        EXPECT_EQ(s.gefaltet, f.gefaltet) << f.text;
        EXPECT_EQ(s.ausgangstext, f.text);
    }
}

// ASCII and the two-byte characters take a short way around ICU; a text with a three-byte character goes
// through ICU as a whole, and both ways must fold every such character alike.
TEST(Faltschluessel, KurzerWegWieUeberIcu) {
    // Encodes one or two bytes only, so c must stay below 0x800. U+00FC gives 0xC0 | 3 = 0xC3 and
    // 0x80 | 0x3C = 0xBC.
    auto utf8 = [](char32_t c) {
        std::string t;
        if (c < 0x80) {
            t += static_cast<char>(c);
        } else {
            t += static_cast<char>(0xC0 | (c >> 6));
            t += static_cast<char>(0x80 | (c & 0x3F));
        }
        return t;
    };
    const std::string euro = "\u20ac"; // three bytes, folds to itself
    for (char32_t c = 0; c < 0x800; ++c) {
        const std::string zeichen = utf8(c);
        // The appended euro sign forces the ICU way. As it folds to itself, it can simply be added
        // to the short way's result for the comparison.
        EXPECT_EQ(faltschluessel(zeichen + euro).gefaltet, faltschluessel(zeichen).gefaltet + euro)
            << static_cast<std::uint32_t>(c);
    }
    // Combining marks after a letter disappear either way; invalid UTF-8 reads as U+FFFD.
    EXPECT_EQ(faltschluessel("Mu\u0308ller").gefaltet, "muller");
    EXPECT_EQ(faltschluessel("\xC3").gefaltet, "\uFFFD");
    // The bracket is no continuation byte, so only the stray lead byte is replaced and the bracket
    // survives.
    EXPECT_EQ(faltschluessel("a\xC3(").gefaltet, "a\uFFFD(");
}

TEST(Faltschluessel, GleicheFaltungOrdnetNachAusgangstext) {
    // All three spellings fold to "muller", so the bytes of the source text decide: 'u' is 0x75, Ü
    // is C3 9C and ü is C3 BC.
    EXPECT_LT(faltschluessel("Muller"), faltschluessel("MÜLLER"));
    EXPECT_LT(faltschluessel("MÜLLER"), faltschluessel("Müller"));
    EXPECT_LT(faltschluessel("Müller"), faltschluessel("Neumann"));
    EXPECT_EQ(faltschluessel("Straße") <=> faltschluessel("Straße"), std::strong_ordering::equal);
    EXPECT_NE(faltschluessel("Straße"), faltschluessel("STRASSE"));
}

TEST(Sortierschluessel, Teile) {
    const auto s = sortierschluessel("Klasse 007b");
    const std::vector<Sortierteil> erwartet{{Sortierart::Text, "klasse "},
                                            {Sortierart::Zahl, "7"},
                                            {Sortierart::Text, "b"},
                                            {Sortierart::Ganztext, "Klasse 007b"}};
    EXPECT_EQ(s.teile, erwartet);
    // Stripping leading zeros leaves nothing of "000", yet the empty digit run still counts as a
    // number part.
    EXPECT_EQ(sortierschluessel("000").teile,
              (std::vector<Sortierteil>{{Sortierart::Zahl, ""}, {Sortierart::Ganztext, "000"}}));
    EXPECT_EQ(sortierschluessel("").teile, (std::vector<Sortierteil>{{Sortierart::Ganztext, ""}}));
    // Nur ASCII-Ziffern beginnen eine Zahl; die Hochzahl steht gefaltet im Textteil.
    EXPECT_EQ(sortierschluessel("x\u00B2").teile,
              (std::vector<Sortierteil>{{Sortierart::Text, "x2"}, {Sortierart::Ganztext, "x\u00B2"}}));
}

TEST(Sortierschluessel, NatuerlicheReihenfolge) {
    struct Fall {
        const char *vorher;
        const char *nachher;
    };
    // The whole-text part ranks behind text, so "5a" comes before "5" and the empty string comes
    // last. "007" and "7" have equal number parts, and '0' < '7' in the source text decides.
    // Numbers stay digit strings because the 30-digit one would overflow a 64-bit integer.
    const Fall faelle[] = {
        {"Klasse 9", "Klasse 10"},
        {"10b", "10c"},
        {"9c", "10b"},
        {"2", "10"},
        {"5a", "5"},
        {"Klasse 5a", "Klasse 5"},
        {"007", "7"},
        {"z", ""},
        {"99", "123456789012345678901234567890"},
        {"muller 2", "Müller 10"},
        {"STRASSE", "Straße"},
    };
    for (const auto &f : faelle) {
        EXPECT_LT(sortierschluessel(f.vorher), sortierschluessel(f.nachher)) << f.vorher << " < " << f.nachher;
        // Asking the other way round catches a comparison that is not antisymmetric.
        EXPECT_GT(sortierschluessel(f.nachher), sortierschluessel(f.vorher));
    }
    EXPECT_EQ(sortierschluessel("007").teile.front(), sortierschluessel("7").teile.front());
    EXPECT_EQ(sortierschluessel("Straße").teile.front(), sortierschluessel("STRASSE").teile.front());
    EXPECT_EQ(sortierschluessel("Klasse 9") <=> sortierschluessel("Klasse 9"), std::strong_ordering::equal);
}

TEST(Sortierschluessel, SortiertListeUndVerwirft) {
    std::vector<std::string> klassen{"10a", "", "Klasse 10", "9b", "Klasse 9", "10"};
    // The return type is spelled out because a plain lambda would deduce std::string and return a
    // copy.
    sortiere_natuerlich(klassen, [](const std::string &s) -> const std::string & { return s; });
    // Number parts rank before text parts, so the labels starting with a digit precede both
    // "Klasse" entries.
    EXPECT_EQ(klassen, (std::vector<std::string>{"9b", "10a", "10", "Klasse 9", "Klasse 10", ""}));

    auto s = sortierschluessel("Klasse 9");
    verwerfe_sortierschluessel_segmente(s);
    EXPECT_TRUE(s.teile.empty());
}

} // namespace
} // namespace zuq::kern
