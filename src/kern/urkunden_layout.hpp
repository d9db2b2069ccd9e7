#pragma once
// The certificate layout: per certificate kind the paper size and the place of every printed field in
// millimetres from the top-left paper corner, and the font of all certificates.
//
// The layout is held as an order-keeping JSON object, never as a record: members that this program does not
// know survive loading, editing and saving, and integers stay apart from decimals (148 is written as 148,
// 148.0 as 148.0).

#include "kern/aufzaehlungen.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zuq::kern {

using UrkundenLayout = nlohmann::ordered_json;

// A certificate kind as the layout and the pages name it.
struct UrkundentypEintrag {
    Urkundentyp typ;
    std::string_view schluessel;  // the member of the layout and the path parameter
    std::string_view bezeichnung; // shown to the user
};

// The three kinds in the order of the layout, the pages and their lists.
inline constexpr std::array<UrkundentypEintrag, 3> URKUNDENTYPEN = {{
    {Urkundentyp::teilnahme, "teilnahme", "Teilnehmerurkunde"},
    {Urkundentyp::sieger, "sieger", "Siegerurkunde"},
    {Urkundentyp::ehren, "ehren", "Ehrenurkunde"},
}};

// The kind whose key is exactly `schluessel` (byte for byte: "Sieger" is no kind).
std::optional<Urkundentyp> urkundentyp_aus_schluessel(std::string_view schluessel);

// The organiser-and-date line stays at least this far inside the paper, on both sides of both axes.
inline constexpr std::int64_t VERANSTALTER_DATUM_RAND_MM = 10;

// The built-in layout, parsed from its built-in text at every call, so that each caller owns a fresh copy.
UrkundenLayout standard_urkunden_layout();

// Completes a stored layout from `standard` at three levels (kinds, fields, properties): what is missing is
// appended after the stored members in the default's order, stored values win whatever their type, nothing
// is taken away, and a stored kind or field that is not an object is left as it is. `gespeichert` must be an
// object.
void layout_ergaenzen(UrkundenLayout &gespeichert, const UrkundenLayout &standard);

// Keeps `veranstalter_datum` of every kind between 10 mm and the paper size minus 10 mm (at least 10), on x
// with `seite.breite_mm` and on y with `seite.hoehe_mm`. A clamped value is the integer 10 or the bound in its
// own integer or decimal form; a value within stays as it is. Anything that is not a number where a number
// belongs (the layout, a kind, `seite`, a dimension, the coordinate) leaves that part alone; no member is
// created and no other field is touched.
void layout_normalisieren(UrkundenLayout &layout);

} // namespace zuq::kern
