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
    return {std::make_shared<const std::string>(text), false};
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

TEST(Seitenvorrat, HoechstensHoechstzahlDieAmLaengstenUnbenutzteGehtZuerst) {
    Seitenvorrat vorrat;
    auto g = std::make_shared<const int>(0);
    for (std::size_t i = 0; i < Seitenvorrat::HOECHSTZAHL; ++i)
        vorrat.ablegen("s" + std::to_string(i), g, seite(std::to_string(i)));
    // s0 used again: now s1 is the one used longest ago.
    ASSERT_EQ(gefunden(vorrat, "s0", g), "0");
    vorrat.ablegen("neu", g, seite("neu"));
    EXPECT_EQ(vorrat.anzahl(), Seitenvorrat::HOECHSTZAHL);
    EXPECT_EQ(gefunden(vorrat, "s1", g), "-");
    EXPECT_EQ(gefunden(vorrat, "s0", g), "0");
    EXPECT_EQ(gefunden(vorrat, "s2", g), "2");
    EXPECT_EQ(gefunden(vorrat, "neu", g), "neu");
    vorrat.leeren();
    EXPECT_EQ(vorrat.anzahl(), 0u);
    EXPECT_EQ(gefunden(vorrat, "s0", g), "-");
}

} // namespace

} // namespace seitenvorrat_test
