#pragma once
// The built-in font table of the certificates and the fonts of one PDF call.
//
// SCHRIFTARTEN is the one font table of the program: the certificate PDFs embed its faces and the static route
// serves the same bytes under "/static/schriften/". The bytes are compiled into the program.

#include "pdf/fehler.hpp"

#include <array>
#include <expected>
#include <memory>
#include <string_view>

typedef struct _cairo_font_face cairo_font_face_t;
typedef struct FT_FaceRec_ *FT_Face;

namespace zuq::pdf {

// One font family: its key (layout member `schriftart`, "/static/schriften/<key>-regular.ttf"), the name shown
// to users, and its two complete TrueType files (face index 0).
struct Schriftart {
    std::string_view schluessel;
    std::string_view anzeigename;

    std::string_view regulaer() const;
    std::string_view fett() const;
};

// The six families in their fixed order; the first is the default, the last (DejaVu Sans) also the fallback for
// characters the chosen family lacks.
inline constexpr std::array<Schriftart, 6> SCHRIFTARTEN = {{
    {"liberation-sans", "Liberation Sans"},
    {"noto-sans", "Noto Sans"},
    {"open-sans", "Open Sans"},
    {"roboto", "Roboto"},
    {"ibm-plex-sans", "IBM Plex Sans"},
    {"dejavu-sans", "DejaVu Sans"},
}};

inline constexpr std::string_view STANDARDSCHRIFT = "liberation-sans";
inline constexpr std::string_view ERSATZSCHRIFT = "dejavu-sans";

// True when `schluessel` is one of the six keys, byte for byte.
bool ist_bekannte_schriftart(std::string_view schluessel);

// The table entry for `schluessel`; any other text gives the default family.
const Schriftart &schriftart_finden(std::string_view schluessel);

// Reads every built-in font once, so a build that lost one stops at start and not at the first print.
void schriften_pruefen();

// One face of one PDF call: the cairo font face and the FreeType face behind it, made from the built-in TrueType
// bytes in place, or from the call's own copy of other bytes. The copy and the FreeType face live as long as cairo
// keeps the font face (cairo may hold it in its font cache beyond the call).
class Schrift {
public:
    Schrift() = default;
    Schrift(const Schrift &) = delete;
    Schrift &operator=(const Schrift &) = delete;
    Schrift(Schrift &&anderes) noexcept;
    Schrift &operator=(Schrift &&anderes) noexcept;
    ~Schrift();

    cairo_font_face_t *cairo() const { return gesicht_; }
    // The glyph for a Unicode scalar value, 0 when the character map has none.
    unsigned glyph(char32_t zeichen) const;
    // The horizontal advance of a glyph divided by the units per em; 0 for a glyph beyond the face's count.
    float vorschub_em(unsigned glyph) const;
    unsigned einheiten_pro_em() const;

private:
    friend std::expected<Schrift, PdfFehler> schrift_erzeugen(std::string_view ttf, bool kopieren);
    cairo_font_face_t *gesicht_ = nullptr;
    FT_Face ft_ = nullptr;
};

// A face of index 0 from the bytes of a TrueType file; PdfFehler "Schriftart konnte nicht geladen werden" when
// FreeType or cairo refuses it.
std::expected<Schrift, PdfFehler> schrift_aus_daten(std::string_view ttf);
// The same; with `kopieren` false the bytes are read in place and must outlive every use of the face (the
// built-in fonts do: they are part of the program).
std::expected<Schrift, PdfFehler> schrift_erzeugen(std::string_view ttf, bool kopieren);

// The fonts of one PDF call, shared by all its pages: the chosen family and the fallback, each regular and bold.
struct Urkundenschriften {
    Schrift regulaer;
    Schrift fett;
    Schrift ersatz_regulaer;
    Schrift ersatz_fett;
};

// The regular and bold face of the family `schluessel` (any other key: the default), then DejaVu Sans regular
// and bold; the first failure ends it.
std::expected<Urkundenschriften, PdfFehler> schriften_laden(std::string_view schluessel);

} // namespace zuq::pdf
