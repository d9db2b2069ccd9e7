/*
 * Checks how a performance is scored for a disability class: it is multiplied by a factor and the
 * result goes through the ordinary scoring. The factor is found in two steps, from discipline to
 * factor category, then from category, sex and class to a number. The first test covers the whole
 * path, the other two the single steps. A missing entry comes back as an empty optional, so a
 * class without a factor gives no points rather than unadjusted ones.
 */
#include "kern/behinderung.hpp"

#include <gtest/gtest.h>

namespace zuq::kern {
namespace {

using enum Kategorie;
using enum Geschlecht;
using enum Behinderungsklasse;

constexpr auto kein = std::nullopt;

TEST(PunkteMitBehinderung, FaktorUndProthese) {
    const DisziplinMerkmale weit_w{"Weitsprung", kein, sprung, W};
    const DisziplinMerkmale sprint_m{"Sprint", "50m", sprint, M};
    struct Fall {
        Punkteanfrage anfrage;
        std::optional<std::int64_t> erwartet;
    };
    // The prosthesis metre goes in before the multiplication; added afterwards, the first row
    // would be 4.93 m instead of 5.24 m. Rows that expect a result of punkte_berechnen pin the
    // adjusted performance, not the scoring formula.
    const Fall faelle[] = {
        // (3.00 + 1.0) * 1.31 = 5.24 m
        {{3.00, weit_w, 2, false, W, true, B2}, 574},
        // 3.00 * 1.31 = 3.93 m
        {{3.00, weit_w, 2, false, W, false, B2}, 427},
        {{3.00, weit_w, 2, false, W, kein, B2}, 427},
        // Ohne Klasse zaehlt die Prothesenangabe nicht.
        {{3.00, weit_w, 2, false, W, true, kein}, punkte_berechnen(weit_w, 3.00, false)},
        {{kein, weit_w, 2, false, W, kein, kein}, kein},
        {{1.20, {"Hochsprung", kein, sprung, M}, 2, false, M, kein, A3}, kein},
        {{3.00, {"Weitsprung", kein, sprung, W}, 2, false, W, kein, A3}, kein},
        {{200.0, {"Ausdauerlauf", "800m", ausdauer, W}, 0, false, W, kein, E}, kein},
        // 10.0 * 0.87 = 8.7 s, auf seinem Dezimaltext gerundet
        {{10.0, sprint_m, 2, false, M, kein, A2}, punkte_berechnen(sprint_m, 8.7, false)},
        {{10.0, sprint_m, 2, true, M, kein, A2}, punkte_berechnen(sprint_m, 8.7, true)},
        // Ein Sprung ohne "Hochsprung" oder "Weitsprung" im Namen hat keine Faktorkategorie.
        {{8.0, {"Sprint", "50m", sprung, W}, 2, false, W, kein, A1}, kein},
        {{8.0, {"Sprint", "50m", sprung, W}, 2, false, W, kein, kein}, 366},
        {{20.0, {"Wurf", "2kg", wurf, M}, 2, false, M, kein, C1}, kein},
        // Kugelstoss W, Klasse E: 2.0 * 3.25 = 6.5 m
        {{2.0, {"Kugelstoß", "3kg", wurf, W}, 2, false, W, kein, E},
         punkte_berechnen({"Kugelstoß", "3kg", wurf, W}, 6.5, false)},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(punkte_mit_behinderung(f.anfrage), f.erwartet)
            << f.anfrage.disziplin.name << " " << f.anfrage.leistung.value_or(-1);
    }
    // Pins the number itself, since the sprint rows above compare with this same function: 50 /
    // 8.94 is about 5.593, less 3.79 and divided by 0.0069 about 261.3, so 261.
    EXPECT_EQ(punkte_berechnen(sprint_m, 8.7, false), 261); // (50 / 8.94 - 3.79) / 0.0069
}

TEST(Faktorkategorie, NachKategorieNameUndGeraet) {
    struct Fall {
        DisziplinMerkmale disziplin;
        std::optional<Faktorkategorie> erwartet;
    };
    // Jumps go by name, case-sensitive, with "Hochsprung" winning when both names occur. Throws go
    // by the device, whatever the name: "Wurf" with 7,26kg is a shot put, "Kugelstoß" with 80g is
    // not.
    const Fall faelle[] = {
        {{"Lauf", "50m", sprint, W}, Faktorkategorie::sprint},
        {{"Lauf", "800m", ausdauer, W}, Faktorkategorie::ausdauer},
        {{"Hochsprung/Weitsprung", kein, sprung, W}, Faktorkategorie::hochsprung},
        {{"Weitsprung (Zone)", kein, sprung, W}, Faktorkategorie::weitsprung},
        {{"weitsprung", kein, sprung, W}, kein},
        {{"Wurf", "7,26kg", wurf, M}, Faktorkategorie::kugelstoss},
        {{"Kugelstoß", "80g", wurf, M}, Faktorkategorie::andere_wuerfe},
        {{"Kugelstoß", "2kg", wurf, M}, kein},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(faktorkategorie(f.disziplin), f.erwartet) << f.disziplin.name;
    }
}

TEST(Faktortabelle, EintraegeUndLuecken) {
    EXPECT_EQ(behinderungsfaktor(Faktorkategorie::kugelstoss, W, E), 3.25);
    EXPECT_EQ(behinderungsfaktor(Faktorkategorie::weitsprung, W, B2), 1.31);
    EXPECT_EQ(behinderungsfaktor(Faktorkategorie::andere_wuerfe, M, E), 3.69);
    EXPECT_EQ(behinderungsfaktor(Faktorkategorie::sprint, M, A2), 0.87);
    // A gap in the table is empty, not a neutral 1.0.
    EXPECT_EQ(behinderungsfaktor(Faktorkategorie::ausdauer, W, A2), kein);

    for (Geschlecht g : {W, M}) {
        EXPECT_TRUE(disziplin_ohne_faktor({"Hochsprung", kein, sprung, g}, g, A3));
        EXPECT_TRUE(disziplin_ohne_faktor({"Weitsprung", kein, sprung, g}, g, A3));
        EXPECT_TRUE(disziplin_ohne_faktor({"Ausdauerlauf", "800m", ausdauer, g}, g, E));
        EXPECT_FALSE(disziplin_ohne_faktor({"Kugelstoß", "3kg", wurf, g}, g, E));
        // Here the category is already missing, which must count as having no factor too.
        EXPECT_TRUE(disziplin_ohne_faktor({"Dreisprung", kein, sprung, g}, g, A1));
    }
}

} // namespace
} // namespace zuq::kern
