#include "kern/urkundendruck.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace zuq::kern {
namespace {

using Json = UrkundenLayout;

TEST(Urkundenansicht, LiestDasStandardlayoutOhneHinweis) {
    const Urkundenansicht ansicht(standard_urkunden_layout());
    EXPECT_TRUE(ansicht.hinweise().empty());
    const auto *ehren = ansicht.art("ehren");
    ASSERT_TRUE(ehren);
    EXPECT_EQ(ehren->breite_mm, 298.25);
    EXPECT_EQ(ehren->hoehe_mm, 210);
    EXPECT_EQ(ehren->name.text.groesse, 14);
    EXPECT_EQ(ehren->name.breite_mm, 125);
    EXPECT_EQ(ehren->name.text.ausrichtung, Textausrichtung::zentriert);
    EXPECT_EQ(ehren->punkte.ausrichtung, Textausrichtung::rechts);
    EXPECT_EQ(ehren->jahr.ausrichtung, Textausrichtung::links);
    EXPECT_EQ(ehren->streichung_schwimmen.y, 93.5);
    EXPECT_FALSE(ehren->leistungen.aktiv);
    EXPECT_EQ(ehren->leistungen.groesse, 12);
    EXPECT_EQ(ansicht.art("sieger")->streichung_geraetturnen.x1, 71);
    EXPECT_FALSE(ansicht.art("Ehren"));
    EXPECT_FALSE(ansicht.art("gibtsnicht"));
}

// Nothing the drawing reads is 0 because the layout held something else: the built-in value, and a sentence.
TEST(Urkundenansicht, FalscheArtenUndLueckenWerdenZurVorgabe) {
    struct Fall {
        const char *layout;
        double groesse;     // of the participation certificate's name
        double breite_mm;   // its paper
        std::size_t saetze; // how many were replaced
    } faelle[] = {
        {R"({"teilnahme": {"name": {"groesse": "14"}}})", 14, 145.25, 1},
        {R"({"teilnahme": {"name": {"groesse": null}, "seite": {"breite_mm": 0}}})", 14, 145.25, 2},
        {R"({"teilnahme": {"name": {"groesse": true}, "seite": {"breite_mm": 5}}})", 14, 145.25, 2},
        {R"({"teilnahme": {"name": {"groesse": 0}, "seite": true}})", 14, 145.25, 2},
        // Missing members are completed as the loader completes a file: nothing to say.
        {R"({"teilnahme": {"name": {"x": 50}}})", 14, 145.25, 0},
        {R"({})", 14, 145.25, 0},
        {R"({"teilnahme": {"name": {"groesse": 18}, "seite": {"breite_mm": 210}}})", 18, 210, 0},
        {R"([1])", 14, 145.25, 1},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.layout);
        const Urkundenansicht ansicht(Json::parse(f.layout));
        const auto *art = ansicht.art("teilnahme");
        ASSERT_TRUE(art);
        EXPECT_EQ(art->name.text.groesse, f.groesse);
        EXPECT_EQ(art->breite_mm, f.breite_mm);
        EXPECT_EQ(art->hoehe_mm, 210);
        EXPECT_EQ(ansicht.hinweise().size(), f.saetze);
        // The layout the view read is the one it prints, with every kind complete.
        EXPECT_EQ(ansicht.layout()["teilnahme"]["name"]["groesse"].get<double>(), f.groesse);
        EXPECT_TRUE(ansicht.layout()["ehren"].contains("leistungen"));
    }
}

TEST(Urkundenansicht, SchalterNachIhremWahrheitswert) {
    auto layout = standard_urkunden_layout();
    layout["teilnahme"]["klasse"]["aktiv"] = "ja";
    layout["teilnahme"]["schulstempel"]["aktiv"] = 1;
    layout["teilnahme"]["unterschrift"]["aktiv"] = "";
    layout["teilnahme"]["name"]["zentriert"] = false;
    const Urkundenansicht ansicht(layout);
    const auto *art = ansicht.art("teilnahme");
    EXPECT_TRUE(art->klasse.aktiv);
    EXPECT_TRUE(art->schulstempel.aktiv);
    EXPECT_FALSE(art->unterschrift.aktiv);
    EXPECT_EQ(art->name.text.ausrichtung, Textausrichtung::links);
    // A kind without the field prints no performances.
    EXPECT_FALSE(art->leistungen.aktiv);
}

// The print reads a stored picture only for the widest kind that prints its field, as the drawing reads the
// switch: a width below its range prints as the built-in one, a switch off or a field of no kind is nothing.
TEST(Urkundenansicht, GroessteGedruckteBildbreite) {
    struct Fall {
        const char *layout;
        std::optional<double> schulstempel;
        std::optional<double> unterschrift;
    } faelle[] = {
        {"{}", std::nullopt, std::nullopt},
        {R"({"teilnahme": {"schulstempel": {"aktiv": true}}})", 40, std::nullopt},
        {R"({"teilnahme": {"schulstempel": {"aktiv": 1, "breite_mm": 30}},
             "ehren": {"schulstempel": {"aktiv": true, "breite_mm": 65.5}},
             "sieger": {"schulstempel": {"aktiv": false, "breite_mm": 90}}})",
         65.5, std::nullopt},
        {R"({"sieger": {"unterschrift": {"aktiv": "ja", "breite_mm": 2}}})", std::nullopt, 40},
        {R"({"sieger": {"unterschrift": {"aktiv": "", "breite_mm": 50}}})", std::nullopt, std::nullopt},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.layout);
        const Urkundenansicht ansicht(Json::parse(f.layout));
        EXPECT_EQ(groesste_bildbreite_mm(ansicht.layout(), "schulstempel"), f.schulstempel);
        EXPECT_EQ(groesste_bildbreite_mm(ansicht.layout(), "unterschrift"), f.unterschrift);
        // The widest one is the width a kind draws it at.
        if (f.schulstempel) {
            double breiteste = 0;
            for (const auto &typ : URKUNDENTYPEN)
                if (const auto &lage = ansicht.art(typ.schluessel)->schulstempel; bild_gedruckt(lage))
                    breiteste = std::max(breiteste, lage.breite_mm);
            EXPECT_EQ(breiteste, *f.schulstempel);
        }
    }
    // A value that is no layout prints as the built-in one, which prints no picture.
    EXPECT_FALSE(groesste_bildbreite_mm(Json::array(), "schulstempel"));
}

} // namespace
} // namespace zuq::kern
