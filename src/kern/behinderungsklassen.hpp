/*
 * Compile-time table that ties each Behinderungsklasse to its short code and its display text, all
 * held as views of string literals, so nothing is allocated or freed.
 */
#pragma once
// The twelve disability classes with the German descriptions the pupil form offers, in their fixed order.

#include "kern/aufzaehlungen.hpp"

#include <array>
#include <string_view>

namespace zuq::kern {

struct BehinderungsklasseBeschreibung {
    Behinderungsklasse klasse;
    std::string_view code;
    // Already begins with the code, so showing `code` beside it would print the code twice.
    std::string_view beschreibung;
};

// Entries follow the enum's order, so an entry's index equals the number of its `klasse`: index 6
// is B1. Keep both in step when adding a class, and adjust the size 12.
inline constexpr std::array<BehinderungsklasseBeschreibung, 12> BEHINDERUNGSKLASSEN_BESCHREIBUNGEN{{
    {Behinderungsklasse::A1, "A1", "A1 - Leichtbehinderte"},
    {Behinderungsklasse::A2, "A2", "A2 - Beinbehinderte, Gehbehinderte"},
    {Behinderungsklasse::A3, "A3", "A3 - Beinbehinderte, Rollstuhlfahrer"},
    {Behinderungsklasse::A4, "A4", "A4 - Einseitig Arm- und Beinbehinderte"},
    {Behinderungsklasse::A5, "A5", "A5 - Beidseitig Arm- und Beinbehinderte"},
    {Behinderungsklasse::A6, "A6", "A6 - Beidseitig Arm- und Beinbehinderte, Rollstuhlfahrer ohne Fremdantrieb"},
    {Behinderungsklasse::B1, "B1", "B1 - Blind"},
    {Behinderungsklasse::B2, "B2", "B2 - Sehbehindert"},
    {Behinderungsklasse::C1, "C1", "C1 - Gehörlos"},
    {Behinderungsklasse::C2, "C2", "C2 - Schwerhörig"},
    {Behinderungsklasse::D, "D", "D - Förderschwerpunkt geistige Entwicklung"},
    {Behinderungsklasse::E, "E", "E - Kleinwuchs"},
}};

} // namespace zuq::kern
