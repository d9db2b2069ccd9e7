#pragma once
// What a certificate print reads: the record of one certificate and the layout as typed numbers.
//
// The layout file is JSON that a school, a backup or an older version wrote; the drawing must not meet a text
// where it expects a size, nor a size it cannot print. `Urkundenansicht` reads the layout once, in its
// constructor: completed from the built-in layout and normalised (layout_normalisieren, which names every value
// it had to replace), and then every number the drawing uses taken into a record with its type and range fixed.
// Nothing reads the JSON while a page is drawn.

#include "kern/urkunden_layout.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::kern {

// One certificate page. `typ` picks the kind's layout ("ehren", "sieger", "teilnahme").
struct UrkundenEintrag {
    std::string typ;
    std::string vorname;
    std::string nachname;
    std::string klasse;
    std::vector<std::string> gewertete_leistungen;
    std::vector<std::string> alle_leistungen;
    std::int64_t punkte = 0;
};

enum class Textausrichtung { links, zentriert, rechts };

// A text on its baseline at (x, y) millimetres, `groesse` points.
struct Textlage {
    double x = 0;
    double y = 0;
    double groesse = 0;
    Textausrichtung ausrichtung = Textausrichtung::links;
};

// The pupil's name: its box is `breite_mm` wide around the anchor the alignment gives.
struct Namenslage {
    Textlage text;
    double breite_mm = 0;
};

struct Strichlage {
    double x1 = 0;
    double x2 = 0;
    double y = 0;
};

// Stamp or signature: lower left corner at (x, y), `breite_mm` wide.
struct Bildlage {
    bool aktiv = false;
    double x = 0;
    double y = 0;
    double breite_mm = 0;
};

// Whether a stamp or signature field prints on its kind's pages: switched on and with a width.
bool bild_gedruckt(const Bildlage &feld);

// Class and performance block, printed only when switched on; `alle` lists every performance.
struct Wahlfeldlage {
    bool aktiv = false;
    bool alle = false;
    double x = 0;
    double y = 0;
    double groesse = 0;
};

// The layout of one certificate kind as the drawing reads it. Every size lies in its range
// (kern::layoutgrenze): the paper at least 50 mm each way, every font size at least KLEINSTE_SCHRIFTGROESSE_PT,
// the name's box and the images at least 10 mm wide.
struct Urkundenart {
    std::string_view typ; // the kind's key, one of URKUNDENTYPEN
    double breite_mm = 0;
    double hoehe_mm = 0;
    Textlage jahr;
    Strichlage streichung_geraetturnen;
    Strichlage streichung_schwimmen;
    Textlage punkte;
    Namenslage name;
    Textlage veranstalter_datum;
    Bildlage schulstempel;
    Bildlage unterschrift;
    Wahlfeldlage klasse;
    Wahlfeldlage leistungen; // off for a kind without the field
};

// A switch of the layout: on for true, a number other than 0 or a non-empty text; off for everything else.
bool layoutschalter(const UrkundenLayout &feld, std::string_view schluessel);

// The largest width in millimetres at which any certificate kind of `layout` prints the image field `schluessel`
// ("schulstempel", "unterschrift"), read as the drawing reads it; none when no kind prints it (its picture is then
// not needed at all). `layout` is completed and normalised (urkunden_layout_lesen, Urkundenansicht::layout); one
// that is no object is the built-in one, as for the drawing.
std::optional<double> groesste_bildbreite_mm(const UrkundenLayout &layout, std::string_view schluessel);

class Urkundenansicht {
public:
    // Any JSON value: a layout that is no object prints as the built-in one, with a sentence saying so.
    explicit Urkundenansicht(const UrkundenLayout &layout);

    // The kind `typ`; none for a key that is no certificate kind.
    const Urkundenart *art(std::string_view typ) const;
    // The layout the records were read from: completed and normalised.
    const UrkundenLayout &layout() const { return layout_; }
    // What had to be replaced to make the layout printable; empty for a layout loaded from its file, which was
    // normalised on loading already.
    const std::vector<std::string> &hinweise() const { return hinweise_; }

private:
    UrkundenLayout layout_;
    std::array<Urkundenart, URKUNDENTYPEN.size()> arten_;
    std::vector<std::string> hinweise_;
};

} // namespace zuq::kern
