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
#include <string>
#include <string_view>
#include <vector>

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
// The display name of the kind `schluessel` ("Teilnehmerurkunde"); another key is returned as it is.
std::string_view urkundentyp_bezeichnung(std::string_view schluessel);

// The organiser-and-date line stays at least this far inside the paper, on both sides of both axes.
inline constexpr std::int64_t VERANSTALTER_DATUM_RAND_MM = 10;

// The built-in layout, parsed from its built-in text at every call, so that each caller owns a fresh copy.
UrkundenLayout standard_urkunden_layout();

// Completes a stored layout from `standard` at three levels (kinds, fields, properties): what is missing is
// appended after the stored members in the default's order, stored values win whatever their type, nothing
// is taken away, and a stored kind or field that is not an object is left as it is. `gespeichert` must be an
// object.
void layout_ergaenzen(UrkundenLayout &gespeichert, const UrkundenLayout &standard);

// The range a layout number must lie in to be drawn: font sizes, paper sizes, positions and widths that a
// certificate form can have, with room to spare. Outside it a value only costs time (a name shrunk from 1e20 pt),
// breaks the drawing (a coordinate cairo cannot hold) or prints nothing anybody can read (a name of 0 pt, a paper
// of 0 mm), so no reader takes it as it stands.
struct Layoutgrenze {
    std::int64_t kleinster;
    std::int64_t groesster;
    std::string_view einheit; // "mm" or "pt"
};

// The smallest size the drawing shrinks a line to that does not fit (name, organiser line); below it a text on a
// printed certificate is no longer read, so no field is set smaller in the first place.
inline constexpr std::int64_t KLEINSTE_SCHRIFTGROESSE_PT = 7;
inline constexpr Layoutgrenze SCHRIFTGROESSE_GRENZE{KLEINSTE_SCHRIFTGROESSE_PT, 200, "pt"};
// Below 50 mm no printer feeds a sheet (the smallest media of office printers are index cards of 76 × 127 mm),
// and the fields could not keep their margins: 10 mm of the organiser line on both sides, 5 mm and a box of at
// least 10 mm for the name.
inline constexpr Layoutgrenze PAPIER_GRENZE{50, 2000, "mm"};
inline constexpr Layoutgrenze POSITION_GRENZE{-2000, 2000, "mm"};
// The name's box, stamp and signature: narrower than the least room the drawing gives a name, a field prints as
// a smear.
inline constexpr Layoutgrenze BREITE_GRENZE{10, 2000, "mm"};

// The range of property `eigenschaft` of field `feld` (any kind): `groesse`; `breite_mm` and `hoehe_mm` of
// `seite`; `x`, `y`, `x1`, `x2`; `breite_mm` of every other field. None for every other property: the drawing
// reads no other number.
std::optional<Layoutgrenze> layoutgrenze(std::string_view feld, std::string_view eigenschaft);

// "<Urkunde>, <Feld>, <Eigenschaft>: „<text>“ ist keine endliche Zahl; der bisherige Wert bleibt." and
// "…: „<getippt>“ liegt nicht zwischen <kleinster> und <groesster> <einheit>; der bisherige Wert bleibt.", the
// editor's refusals of a typed value (a long text cut after 24 bytes with "…"). The kind, field and property
// are named as the editor shows them.
std::string layoutwert_keine_zahl(std::string_view typ, std::string_view feld, std::string_view eigenschaft,
                                  std::string_view text);
// None when `wert` lies within the property's range (or the property has none). Without `getippt` the number
// is shown with a decimal comma, unquoted.
std::optional<std::string> layoutwert_pruefen(std::string_view typ, std::string_view feld, std::string_view eigenschaft,
                                              double wert, std::string_view getippt = {});

// Makes a layout printable and says what it changed, one sentence each, "<Urkunde>, <Feld>, <Eigenschaft>: …":
//  - a kind of the built-in layout, or one of its fields, that is no object becomes the built-in one ("… ist
//    kein Objekt …");
//  - a property of such a field that is a number in the built-in layout but something else here (the text "14",
//    null, true) becomes the built-in value ("… ist keine Zahl und wird als … gedruckt.");
//  - a number of a bounded property (layoutgrenze) below its range becomes the built-in value of that property
//    (of the same field in another kind when the kind's own has none, else the lower bound), one above it (or
//    NaN) the upper bound as an integer ("… lag nicht zwischen … und wird als … gedruckt.").
// Then keeps `veranstalter_datum` of every kind between 10 mm and the paper size minus 10 mm (at least 10), on
// x with `seite.breite_mm` and on y with `seite.hoehe_mm` (no sentence: that is the line's rule, not a fault
// of the file). A clamped value is the integer 10 or the bound in its own integer or decimal form; a value
// within stays as it is. A layout that is no object, a kind the built-in layout lacks and properties the drawing
// does not read are left alone; no missing member is created (that is layout_ergaenzen's).
std::vector<std::string> layout_normalisieren(UrkundenLayout &layout);

} // namespace zuq::kern
