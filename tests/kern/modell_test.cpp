/*
 * Pins the text forms of the model's enums and the wording of age and class ranges. Parsing gives
 * an empty optional for an unknown spelling instead of an error, so bad input is compared with
 * std::nullopt. The tests call free functions on literals and share no state.
 */
#include "kern/modell.hpp"

#include <gtest/gtest.h>

namespace zuq::kern {
namespace {

TEST(Aufzaehlungen, NurGanzKleinOderGanzGross) {
    EXPECT_EQ(wertungssystem_aus_text("wettkampf"), Wertungssystem::wettkampf);
    EXPECT_EQ(wertungssystem_aus_text("WETTBEWERB"), Wertungssystem::wettbewerb);
    EXPECT_EQ(wertungssystem_aus_text("Wettkampf"), std::nullopt);
    EXPECT_EQ(vergleichsgruppe_aus_text("KLASSE"), Vergleichsgruppe::klasse);
    EXPECT_EQ(vergleichsgruppe_aus_text("jahrgang"), Vergleichsgruppe::jahrgang);
    EXPECT_EQ(vergleichsgruppe_aus_text("JahrGang"), std::nullopt);
    EXPECT_EQ(kategorie_aus_text("WURF"), Kategorie::wurf);
    EXPECT_EQ(kategorie_aus_text("ausdauer"), Kategorie::ausdauer);
    EXPECT_EQ(messmethode_aus_text("ELEKTRONISCH"), Messmethode::elektronisch);
    EXPECT_EQ(messmethode_aus_text("manuell"), Messmethode::manuell);
    // Neither mixed case nor a blank at either end is tolerated: the parser does not trim, and
    // empty text gives no value.
    for (const char *falsch : {"Sprint", " sprint", "sprint ", ""}) {
        EXPECT_EQ(kategorie_aus_text(falsch), std::nullopt) << '"' << falsch << '"';
    }
    EXPECT_EQ(messmethode_aus_text("Elektronisch"), std::nullopt);
}

TEST(Aufzaehlungen, BehinderungsklasseNurAlsGespeichertesKuerzel) {
    const char *kuerzel[] = {"A1", "A2", "A3", "A4", "A5", "A6", "B1", "B2", "C1", "C2", "D", "E"};
    for (std::size_t i = 0; i < 12; ++i) {
        const auto klasse = behinderungsklasse_aus_text(kuerzel[i]);
        ASSERT_TRUE(klasse) << kuerzel[i];
        // The array order must equal the enum order, since the index is compared with the
        // enumerator's number: "B1" at index 6 must be the enumerator with value 6.
        EXPECT_EQ(static_cast<std::size_t>(*klasse), i);
        EXPECT_EQ(als_text(*klasse), kuerzel[i]);
    }
    for (const char *falsch : {"a1", "e", "A 1", " A1", "", "A7", "F"}) {
        EXPECT_EQ(behinderungsklasse_aus_text(falsch), std::nullopt) << '"' << falsch << '"';
    }
}

TEST(Aufzaehlungen, Texte) {
    EXPECT_EQ(als_text(Wertungssystem::wettbewerb), "wettbewerb");
    EXPECT_EQ(als_text(Vergleichsgruppe::jahrgang), "jahrgang");
    EXPECT_EQ(als_text(Kategorie::ausdauer), "ausdauer");
    EXPECT_EQ(als_text(Messmethode::elektronisch), "ELEKTRONISCH");
    EXPECT_EQ(als_text(Urkundentyp::teilnahme), "teilnahme");
}

TEST(Anzeigetexte, AltersUndKlassenangabe) {
    struct Fall {
        std::int64_t von, bis;
        const char *alter;
        const char *klasse;
    };
    // An upper bound of 99 makes the age open-ended, and this wins over equal bounds: 99 to 99
    // gives "ab 99 Jahren", not "99 Jahre". Class texts give 99 no such meaning.
    const Fall faelle[] = {
        {8, 99, "ab 8 Jahren", "Klassen 8\u201399"},     {12, 12, "12 Jahre", "Klasse 12"},
        {8, 9, "8\u20139 Jahre", "Klassen 8\u20139"},    {99, 99, "ab 99 Jahren", "Klasse 99"},
        {-1, 3, "-1\u20133 Jahre", "Klassen -1\u20133"},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(altersangabe(f.von, f.bis), f.alter);
        EXPECT_EQ(klassenangabe(f.von, f.bis), f.klasse);
    }
    // The literal is split because a hex escape takes every hex digit that follows; unsplit, the 9
    // would join \x93.
    EXPECT_EQ(altersangabe(8, 9), "8\xE2\x80\x93"
                                  "9 Jahre"); // U+2013 als UTF-8
}

} // namespace
} // namespace zuq::kern
