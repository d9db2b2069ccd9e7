/*
 * Translates enumeration values to and from text through constant tables and builds the display
 * texts for age and class ranges. Reading searches a table for an exact match, while writing uses
 * the value itself as the row number. The rows must therefore stand in the numeric order of their
 * enumeration. A value beyond its table makes at() throw std::out_of_range instead of reading past
 * the end.
 */
#include "kern/modell.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace zuq::kern {

namespace {

// Ein Wert mit seiner Schreibung in Klein- und in Grossbuchstaben.
template <typename T> struct Schreibung {
    T wert;
    // Views of string literals, so the texts that als_text returns stay valid for the whole run.
    std::string_view klein;
    std::string_view gross;
};

// Compares bytes with both spellings and converts nothing, so "sprint" and "SPRINT" match but
// "Sprint" gives nullopt.
template <typename T, std::size_t N>
std::optional<T> lies(const std::array<Schreibung<T>, N> &tabelle, std::string_view text) {
    for (const auto &s : tabelle) {
        if (text == s.klein || text == s.gross) {
            return s.wert;
        }
    }
    return std::nullopt;
}

// Row i must hold the enumerator with value i, because als_text indexes this table by value. The
// same holds for the three tables below.
constexpr std::array<Schreibung<Wertungssystem>, 2> WERTUNGSSYSTEME{{
    {Wertungssystem::wettkampf, "wettkampf", "WETTKAMPF"},
    {Wertungssystem::wettbewerb, "wettbewerb", "WETTBEWERB"},
}};
constexpr std::array<Schreibung<Vergleichsgruppe>, 2> VERGLEICHSGRUPPEN{{
    {Vergleichsgruppe::klasse, "klasse", "KLASSE"},
    {Vergleichsgruppe::jahrgang, "jahrgang", "JAHRGANG"},
}};
constexpr std::array<Schreibung<Kategorie>, 4> KATEGORIEN{{
    {Kategorie::sprint, "sprint", "SPRINT"},
    {Kategorie::sprung, "sprung", "SPRUNG"},
    {Kategorie::wurf, "wurf", "WURF"},
    {Kategorie::ausdauer, "ausdauer", "AUSDAUER"},
}};
// als_text returns the upper-case column here, unlike for the other tables of this form.
constexpr std::array<Schreibung<Messmethode>, 2> MESSMETHODEN{{
    {Messmethode::manuell, "manuell", "MANUELL"},
    {Messmethode::elektronisch, "elektronisch", "ELEKTRONISCH"},
}};

// In der Reihenfolge der Aufzaehlung: der Index ist der Wert.
constexpr std::array<std::string_view, 12> BEHINDERUNGSKLASSEN{"A1", "A2", "A3", "A4", "A5", "A6",
                                                               "B1", "B2", "C1", "C2", "D",  "E"};

template <typename T> std::size_t index(T wert) {
    return static_cast<std::size_t>(std::to_underlying(wert));
}

} // namespace

std::optional<Wertungssystem> wertungssystem_aus_text(std::string_view text) {
    return lies(WERTUNGSSYSTEME, text);
}
std::optional<Vergleichsgruppe> vergleichsgruppe_aus_text(std::string_view text) {
    return lies(VERGLEICHSGRUPPEN, text);
}
std::optional<Kategorie> kategorie_aus_text(std::string_view text) {
    return lies(KATEGORIEN, text);
}
std::optional<Messmethode> messmethode_aus_text(std::string_view text) {
    return lies(MESSMETHODEN, text);
}

// The inverse of als_text for this type: the position found is cast back to the enumerator, so
// "B1" at index 6 becomes value 6.
std::optional<Behinderungsklasse> behinderungsklasse_aus_text(std::string_view text) {
    for (std::size_t i = 0; i < BEHINDERUNGSKLASSEN.size(); ++i) {
        if (text == BEHINDERUNGSKLASSEN[i]) {
            return static_cast<Behinderungsklasse>(i);
        }
    }
    return std::nullopt;
}

std::string_view als_text(Wertungssystem wert) {
    return WERTUNGSSYSTEME.at(index(wert)).klein;
}
std::string_view als_text(Vergleichsgruppe wert) {
    return VERGLEICHSGRUPPEN.at(index(wert)).klein;
}
std::string_view als_text(Kategorie wert) {
    return KATEGORIEN.at(index(wert)).klein;
}
std::string_view als_text(Messmethode wert) {
    return MESSMETHODEN.at(index(wert)).gross;
}
std::string_view als_text(Urkundentyp wert) {
    // The array ends with the call, but the returned view points to a literal and not into the
    // array.
    constexpr std::array<std::string_view, 3> texte{"ehren", "sieger", "teilnahme"};
    return texte.at(index(wert));
}
std::string_view als_text(Behinderungsklasse wert) {
    return BEHINDERUNGSKLASSEN.at(index(wert));
}

std::string altersangabe(std::int64_t von, std::int64_t bis) {
    // Tested before equality, so 99 to 99 gives "ab 99 Jahren" and not "99 Jahre".
    if (bis >= 99) {
        return fmt::format("ab {} Jahren", von);
    }
    if (von == bis) {
        return fmt::format("{} Jahre", von);
    }
    return fmt::format("{}\u2013{} Jahre", von, bis);
}

// Has no open upper end as ages do: 5 to 6 gives "Klassen 5–6", and 5 to 99 is written out as
// well.
std::string klassenangabe(std::int64_t von, std::int64_t bis) {
    if (von == bis) {
        return fmt::format("Klasse {}", von);
    }
    return fmt::format("Klassen {}\u2013{}", von, bis);
}

} // namespace zuq::kern
