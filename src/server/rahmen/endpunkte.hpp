// The route table and URL building: the one place where endpoint names and paths meet.
//
// `ENDPUNKTE` is read and translated once, on first use, under a once-only guard, and is then
// read by all threads without a lock. `url_bauen` and the template function `url_for` build
// paths from it; nothing else writes paths by hand.
#pragma once

#include "vorlagen/wert.hpp"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::server {

enum class Konverter : std::uint8_t { String, Path, Int };

// A literal (text, never empty) or a placeholder (name and converter).
struct RegelTeil {
    bool platzhalter = false;
    std::string text; // literal text or placeholder name
    Konverter konverter = Konverter::String;
    bool operator==(const RegelTeil &) const = default;
};

// One entry as read from the table file.
struct RegelJson {
    std::string endpunkt;
    std::string regel;
    std::vector<std::string> methoden;
};

// One compiled entry.
struct Regel {
    std::string endpunkt;
    std::string regel;
    std::vector<std::string> methoden;
    std::vector<RegelTeil> teile;
};

// The route table: the built-in file's entries in file order, then the further built-in entries.
// Stops the program when the built-in table does not read or translate.
const std::vector<Regel> &endpunkte();
std::vector<Regel> endpunkte_laden();

// Translates a rule text into its parts; stops the program on a malformed rule.
Regel regel_uebersetzen(const RegelJson &eintrag);

// The error of URL building; it owns copies of the names and values it holds.
struct UrlFehler {
    enum class Art : std::uint8_t { UnbekannterEndpunkt, ZuWenigWerte, KeineGanzzahl };
    Art art;
    std::string name; // endpoint name, or the placeholder name for KeineGanzzahl
    std::string wert; // KeineGanzzahl: the value as given
    // "unbekannter Endpunkt {}", "zu wenig Werte fuer Endpunkt {}", "{} muss eine Ganzzahl sein, nicht {}"
    std::string text() const;
};

// A named argument; an argument without value is dropped.
struct UrlArgument {
    std::string name;
    std::optional<std::string> wert;
};

// The path (and query string) of `endpunkt` with `argumente`: placeholders take the first
// argument of their name, all other arguments go into the query in the given order.
std::expected<std::string, UrlFehler> url_bauen(std::string_view endpunkt, std::span<const UrlArgument> argumente);

// The template function: url_for(endpunkt, **argumente), with `_anchor` as the fragment.
vorlagen::Ergebnis url_for(const vorlagen::Aufruf &aufruf);

// The text of a template value: nullopt for undefined; "None", "True"/"False", the string,
// decimal integers, floats as the engine prints them; other values in their display text.
std::optional<std::string> wert_als_text(const vorlagen::Wert &wert);

// Percent-encoding byte by byte: letters, digits, "-._~" and the ASCII characters of `sicher`
// stay; a space becomes "+" when `leerzeichen_als_plus`; every other byte "%XX" (upper case).
std::string prozent_kodieren(std::string_view text, std::string_view sicher, bool leerzeichen_als_plus);

} // namespace zuq::server
