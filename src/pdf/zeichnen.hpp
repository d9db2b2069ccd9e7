#pragma once
// The PDF document and its drawing primitives: pages in millimetre sizes, text with font fallback and
// alignment, lines, rectangles, a filled dot, PNG images, and the rules for reading layout values.
//
// The drawing space of a page has its origin at the top-left corner, x to the right and y downwards, in
// points. Layout positions are millimetres; texts stand on their baseline. A draw that would leave cairo in its
// sticky error state (a font size of 0, a scale of 0, a coordinate that is not finite) is skipped instead: one
// broken field must not cost the whole document.

#include "kern/urkundendruck.hpp"
#include "pdf/fehler.hpp"
#include "pdf/schriften.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace zuq::pdf {

using Json = nlohmann::ordered_json;

// 72/25.4 in single precision; millimetres are narrowed to single precision before they are multiplied.
inline constexpr float PT_PRO_MM = 2.8346457f;
// The same factor widened, for the computations that run in double precision.
inline constexpr double PT_PRO_MM_DOPPELT = static_cast<double>(PT_PRO_MM);

inline float mm_zu_pt(double mm) {
    return static_cast<float>(mm) * PT_PRO_MM;
}

using Ausrichtung = kern::Textausrichtung;
enum class Schnitt { regulaer, fett };

// --- Reading layout values -----------------------------------------------------------------------------------
// The certificate itself reads the typed kern::Urkundenansicht; these serve the test print's labels, which show
// the stored values as they stand.

// The layout object of the kind `typ`; an empty object when it is missing or not an object.
const Json &art_lesen(const Json &layout, std::string_view typ);
// The field `schluessel` of a kind's layout object; an empty object when the field is missing or `art` is no
// object. A field that is not an object is returned as it is (its properties then read as missing).
const Json &feld_lesen(const Json &art, std::string_view schluessel);
// A number property as a double; `standard` when missing or not a number.
double zahl_lesen(const Json &feld, std::string_view schluessel, double standard = 0);
// A switch: on for true, a number other than 0 or a non-empty text; off for everything else and when missing.
bool schalter_lesen(const Json &feld, std::string_view schluessel);
bool hat_eigenschaft(const Json &feld, std::string_view schluessel);
// `rechtsbuendig` on: rechts; else a present `zentriert` decides; else `standard`.
Ausrichtung ausrichtung_lesen(const Json &feld, Ausrichtung standard);

struct Seitengroesse {
    double breite_mm = 0;
    double hoehe_mm = 0;
};
// `breite_mm` and `hoehe_mm` of the field `seite`, each 0 when missing or not a number.
Seitengroesse seitengroesse_mm(const Json &art);

// The font key of a layout: its `schriftart` when that is a text naming a table entry, else the default.
std::string_view schriftart_waehlen(const Json &layout);

// --- Colours and strokes -------------------------------------------------------------------------------------

struct Farbe {
    double rot = 0, gruen = 0, blau = 0;
};
// "#" and six hexadecimal digits; none for anything else.
std::optional<Farbe> farbe_aus_hex(std::string_view text);

struct Strich {
    Farbe farbe;
    double breite = 1;
    std::optional<std::array<double, 2>> muster; // on, off in points
};
// A stroke of a built-in colour text (a broken one is a programming error).
Strich strich_erzeugen(std::string_view farbe, double breite, std::optional<std::array<double, 2>> muster = {});

struct Fuellung {
    Farbe farbe;
};
Fuellung fuellung_erzeugen(std::string_view farbe);

// --- Text layout ---------------------------------------------------------------------------------------------

struct Glyphe {
    unsigned id = 0;
    std::size_t anfang = 0; // byte range of its character in the run's text
    std::size_t laenge = 0;
    float vorschub_em = 0;
};

struct Textlauf {
    std::string text;
    bool ersatz = false; // drawn from DejaVu Sans instead of the chosen family
    std::vector<Glyphe> glyphen;
};

// One glyph per Unicode scalar value, no kerning or ligatures: the main face's glyph, else (U+202F) its space,
// else the fallback's glyph, else (U+202F) the fallback's space, else glyph 0 of the main face. U+202F always
// advances one sixth of an em. A new run starts wherever the face changes. Invalid UTF-8 is replaced first.
std::vector<Textlauf> textlaeufe_bilden(std::string_view text, Schnitt schnitt, const Urkundenschriften &schriften);

// --- Images --------------------------------------------------------------------------------------------------

// A decoded PNG, one cairo surface for the whole document, so that every page refers to one image object.
class Bild {
public:
    Bild(cairo_surface_t *flaeche, int breite, int hoehe) : flaeche_(flaeche), breite_(breite), hoehe_(hoehe) {}
    Bild(const Bild &) = delete;
    Bild &operator=(const Bild &) = delete;
    Bild(Bild &&anderes) noexcept;
    Bild &operator=(Bild &&anderes) noexcept;
    ~Bild();

    cairo_surface_t *flaeche() const { return flaeche_; }
    int breite() const { return breite_; }
    int hoehe() const { return hoehe_; }

private:
    cairo_surface_t *flaeche_;
    int breite_;
    int hoehe_;
};

// No image for absent bytes, bytes that are not a decodable PNG, a width or height of 0, or a picture over the
// limits of kern/bildkopf.hpp (checked from its header, before anything is decoded); never an error.
std::optional<Bild> bild_aus_png(std::optional<std::string_view> bytes);

// Pixels already decoded: 8-bit RGBA, straight alpha, row by row from the top, `breite` × `hoehe` × 4 bytes.
struct Bildpixel {
    std::uint32_t breite = 0;
    std::uint32_t hoehe = 0;
    std::span<const std::uint8_t> rgba;
};

// The image of these pixels; none for a side of 0, a side beyond cairo's limit or too few bytes.
std::optional<Bild> bild_aus_pixeln(const Bildpixel &pixel);

// --- Document and page ---------------------------------------------------------------------------------------

// One PDF document in memory. Drawing acts on the page begun last; the drawing state (current stroke and fill)
// starts empty on every page.
class Dokument {
public:
    explicit Dokument(const Urkundenschriften &schriften);
    Dokument(const Dokument &) = delete;
    Dokument &operator=(const Dokument &) = delete;
    ~Dokument();

    // A page of breite × PT_PRO_MM by hoehe × PT_PRO_MM points; "ungueltiges Papierformat" unless both are
    // greater than 0 and finite.
    std::expected<void, PdfFehler> seite_beginnen(double breite_mm, double hoehe_mm);
    void seite_beenden();
    // Finishes the document; "PDF konnte nicht erzeugt werden: " and cairo's text when the writer failed.
    std::expected<std::string, PdfFehler> abschliessen();

    void strich_setzen(std::optional<Strich> strich) { strich_ = std::move(strich); }
    void fuellung_setzen(std::optional<Fuellung> fuellung) { fuellung_ = std::move(fuellung); }

    double textbreite(std::string_view text, Schnitt schnitt, double groesse) const;
    // One line at pen x (points) after alignment, baseline y in millimetres; filled with the current fill
    // (black when there is none), the stroke cleared.
    void text_zeichnen(double x_pt, double y_mm, std::string_view text, Schnitt schnitt, double groesse,
                       Ausrichtung ausrichtung);
    // The text centred on x_pt and squeezed horizontally by `faktor` (the name that does not fit its box).
    void text_gestaucht_zeichnen(double x_pt, double y_mm, std::string_view text, Schnitt schnitt, double groesse,
                                 double faktor);
    // At the field's `x`, `y` and `groesse`, with its alignment.
    void feldtext_zeichnen(const kern::Textlage &feld, std::string_view text, Schnitt schnitt);
    // With the current stroke, the fill cleared.
    void linie_zeichnen(double x1, double y1, double x2, double y2);
    // The closed path (x, y+h) → (x+w, y+h) → (x+w, y) → (x, y), filled (stroke cleared) or stroked (fill
    // cleared).
    void rechteck_zeichnen(double x, double y, double breite, double hoehe, bool gefuellt);
    // A dot of four cubic arcs around (x, y), filled with the current fill, no stroke.
    void punkt_zeichnen(double x, double y, double radius);
    // The image with its lower left corner at the field's (x, y) in a box of breite × hoehe millimetres.
    void bild_zeichnen(const Bild &bild, const Json &feld, double breite_mm, double hoehe_mm);
    // The same with the corner (x, y) in millimetres.
    void bild_zeichnen(const Bild &bild, double x_mm, double y_mm, double breite_mm, double hoehe_mm);

private:
    void laeufe_zeichnen(double x, double y, std::span<const Textlauf> laeufe, Schnitt schnitt, double groesse);
    void fuellfarbe_setzen();

    const Urkundenschriften &schriften_;
    std::string bytes_;
    cairo_surface_t *flaeche_ = nullptr;
    cairo_t *cr_ = nullptr;
    std::optional<Strich> strich_;
    std::optional<Fuellung> fuellung_;
    // Buffers of the text drawing, kept from text to text and page to page.
    struct Puffer;
    std::unique_ptr<Puffer> puffer_;
};

} // namespace zuq::pdf
