/*
 * Ties each kern::Behinderungsklasse value to its code and its display text in one table fixed at
 * compile time.
 */
#pragma once
// The twelve disability classes with the German descriptions the pupil form offers, in their fixed order.

#include "kern/aufzaehlungen.hpp"

#include <array>
#include <string_view>

namespace zuq::server {

struct BehinderungsklasseBeschreibung {
    kern::Behinderungsklasse klasse;
    std::string_view code;
    // Begins with the code, so the text can be shown alone; a changed code has to be changed in
    // both strings.
    std::string_view beschreibung;
};

// With the size fixed at 12, a thirteenth entry fails to compile, but a removed one leaves a last
// entry with empty texts. The views point at string literals and stay valid for the whole run.
inline constexpr std::array<BehinderungsklasseBeschreibung, 12> BEHINDERUNGSKLASSEN_BESCHREIBUNGEN{{
    {kern::Behinderungsklasse::A1, "A1", "A1 - Leichtbehinderte"},
    {kern::Behinderungsklasse::A2, "A2", "A2 - Beinbehinderte, Gehbehinderte"},
    {kern::Behinderungsklasse::A3, "A3", "A3 - Beinbehinderte, Rollstuhlfahrer"},
    {kern::Behinderungsklasse::A4, "A4", "A4 - Einseitig Arm- und Beinbehinderte"},
    {kern::Behinderungsklasse::A5, "A5", "A5 - Beidseitig Arm- und Beinbehinderte"},
    {kern::Behinderungsklasse::A6, "A6", "A6 - Beidseitig Arm- und Beinbehinderte, Rollstuhlfahrer ohne Fremdantrieb"},
    {kern::Behinderungsklasse::B1, "B1", "B1 - Blind"},
    {kern::Behinderungsklasse::B2, "B2", "B2 - Sehbehindert"},
    {kern::Behinderungsklasse::C1, "C1", "C1 - Gehörlos"},
    {kern::Behinderungsklasse::C2, "C2", "C2 - Schwerhörig"},
    {kern::Behinderungsklasse::D, "D", "D - Förderschwerpunkt geistige Entwicklung"},
    {kern::Behinderungsklasse::E, "E", "E - Kleinwuchs"},
}};

} // namespace zuq::server
