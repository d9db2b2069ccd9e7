// The store of kept pages: found only under its key for the very object it was built from, bounded, the page used
// longest ago out first.
#include "server/rahmen/seitenvorrat.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace seitenvorrat_test {

using namespace zuq::server;

namespace {

GemerkteSeite seite(const std::string &text) {
    return {.bytes = std::make_shared<const std::string>(text)};
}

std::string gefunden(Seitenvorrat &vorrat, const std::string &schluessel, const std::shared_ptr<const void> &g) {
    auto s = vorrat.nachschlagen(schluessel, g);
    return s.bytes ? *s.bytes : "-";
}

TEST(Seitenvorrat, NurUnterDemSchluesselFuerDasselbeObjekt) {
    Seitenvorrat vorrat;
    auto alt = std::make_shared<const int>(1);
    auto gleich = std::make_shared<const int>(1); // equal value, another object: another evaluation
    vorrat.ablegen("a", alt, seite("A"));
    EXPECT_EQ(gefunden(vorrat, "a", alt), "A");
    EXPECT_EQ(gefunden(vorrat, "b", alt), "-");
    EXPECT_EQ(gefunden(vorrat, "a", gleich), "-");
    EXPECT_EQ(gefunden(vorrat, "a", nullptr), "-");

    // Once the object is gone its page never comes back, whatever object is asked for now.
    std::weak_ptr<const int> weg = alt;
    alt.reset();
    ASSERT_TRUE(weg.expired());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(gefunden(vorrat, "a", std::make_shared<const int>(1)), "-");
    // and the next store drops it.
    vorrat.ablegen("b", gleich, seite("B"));
    EXPECT_EQ(vorrat.anzahl(), 1u);
    // The same key for a newer object replaces the page.
    auto neu = std::make_shared<const int>(2);
    vorrat.ablegen("b", neu, seite("B2"));
    EXPECT_EQ(gefunden(vorrat, "b", gleich), "-");
    EXPECT_EQ(gefunden(vorrat, "b", neu), "B2");
    EXPECT_EQ(vorrat.anzahl(), 1u);
}

// The bound counts bytes: pages of one kilobyte (keys of two letters) under a bound of eight and a half such pages.
TEST(Seitenvorrat, HoechstensDieGrenzeInBytesDieAmLaengstenUnbenutzteGehtZuerst) {
    constexpr std::size_t SEITE = 1000, PLAETZE = 8;
    auto g = std::make_shared<const int>(0);
    auto gross = [&](std::size_t i) { return std::string(SEITE, static_cast<char>('a' + i)); };
    std::size_t platz = 0; // what one such page counts
    {
        Seitenvorrat eins;
        eins.ablegen("s0", g, seite(gross(0)));
        platz = eins.belegt();
    }
    ASSERT_GE(platz, SEITE);
    Seitenvorrat vorrat(PLAETZE * platz + platz / 2);
    for (std::size_t i = 0; i < PLAETZE; ++i)
        vorrat.ablegen("s" + std::to_string(i), g, seite(gross(i)));
    ASSERT_EQ(vorrat.anzahl(), PLAETZE);
    EXPECT_EQ(vorrat.belegt(), PLAETZE * platz);
    // s0 used again: now s1 is the one used longest ago.
    ASSERT_EQ(gefunden(vorrat, "s0", g), gross(0));
    vorrat.ablegen("s9", g, seite(gross(9)));
    EXPECT_EQ(vorrat.anzahl(), PLAETZE);
    EXPECT_EQ(gefunden(vorrat, "s1", g), "-");
    EXPECT_EQ(gefunden(vorrat, "s0", g), gross(0));
    EXPECT_EQ(gefunden(vorrat, "s2", g), gross(2));
    EXPECT_EQ(gefunden(vorrat, "s9", g), gross(9));
    // A page of three kilobytes takes the place of the three used longest ago.
    vorrat.ablegen("d3", g, seite(std::string(3 * SEITE, 'x')));
    EXPECT_EQ(vorrat.anzahl(), PLAETZE - 2);
    for (const char *weg : {"s3", "s4", "s5"})
        EXPECT_EQ(gefunden(vorrat, weg, g), "-") << weg;
    for (const char *da : {"s6", "s7", "s9", "s0", "s2"})
        EXPECT_NE(gefunden(vorrat, da, g), "-") << da;
    EXPECT_LE(vorrat.belegt(), PLAETZE * platz + platz / 2);
    // One larger than the whole bound is not kept, and pushes nothing out.
    vorrat.ablegen("r1", g, seite(std::string(PLAETZE * platz + platz, 'y')));
    EXPECT_EQ(gefunden(vorrat, "r1", g), "-");
    EXPECT_EQ(vorrat.anzahl(), PLAETZE - 2);
    vorrat.leeren();
    EXPECT_EQ(vorrat.anzahl(), 0u);
    EXPECT_EQ(vorrat.belegt(), 0u);
    EXPECT_EQ(gefunden(vorrat, "s0", g), "-");
}

} // namespace

} // namespace seitenvorrat_test
