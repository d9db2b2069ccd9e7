/*
 * Builds cairo font faces from TrueType bytes and answers glyph questions about them.
 * schriften_laden looks up the wanted font and the fallback font and makes a regular and a bold
 * face of each. Behind each face stands a Halter with the FreeType objects, which cairo frees
 * together with the face. A Schrift holds one cairo reference and borrows the FreeType face, so
 * the two pointers are set, moved and cleared together.
 */
#include "pdf/schriften.hpp"

#include "kern/programmfehler.hpp"
#include "schriftdateien.hpp"
#include "text/maskieren.hpp"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <fmt/format.h>

#include <string>

namespace zuq::pdf {

namespace {

// Returns a view of the embedded bytes without a copy. The dereference at the end relies on
// programmfehler not returning.
std::string_view eingebaut(std::string_view schluessel, std::string_view schnitt) {
    auto datei = ressourcen::schriftdateien_finden(fmt::format("{}-{}.ttf", schluessel, schnitt));
    // The table is fixed at build time: a missing file is a build fault.
    if (!datei)
        kern::programmfehler(fmt::format("Schrift fehlt im Programm: {}-{}", schluessel, schnitt));
    return *datei;
}

// Everything a cairo font face needs behind it; freed when cairo drops the face, which may be after the PDF call
// (cairo keeps recently used fonts). Each face has its own FreeType library, so faces of calls on different
// threads share nothing.
struct Halter {
    FT_Library bibliothek = nullptr;
    FT_Face gesicht = nullptr;
    std::string bytes; // the copy, for bytes that are not the program's own
};

// The order is fixed: the face belongs to the library, and FreeType reads from `bytes` until the
// face is gone. The null checks let a half-built holder be freed too.
void halter_freigeben(void *zeiger) {
    auto *halter = static_cast<Halter *>(zeiger);
    if (halter->gesicht)
        FT_Done_Face(halter->gesicht);
    if (halter->bibliothek)
        FT_Done_FreeType(halter->bibliothek);
    delete halter;
}

// Only the address of this object serves as the key, so its content does not matter.
const cairo_user_data_key_t HALTER_SCHLUESSEL{};

} // namespace

std::string_view Schriftart::regulaer() const {
    return eingebaut(schluessel, "regular");
}

std::string_view Schriftart::fett() const {
    return eingebaut(schluessel, "bold");
}

bool ist_bekannte_schriftart(std::string_view schluessel) {
    for (const auto &s : SCHRIFTARTEN)
        if (s.schluessel == schluessel)
            return true;
    return false;
}

// An unknown key silently gives the first font; a caller that must tell the difference asks
// ist_bekannte_schriftart.
const Schriftart &schriftart_finden(std::string_view schluessel) {
    for (const auto &s : SCHRIFTARTEN)
        if (s.schluessel == schluessel)
            return s;
    return SCHRIFTARTEN.front();
}

// The results are thrown away on purpose: the lookup itself reports a missing font file, here for
// all fonts at once instead of at the first print that needs one.
void schriften_pruefen() {
    for (const auto &s : SCHRIFTARTEN) {
        (void)s.regulaer();
        (void)s.fett();
    }
}

Schrift::Schrift(Schrift &&anderes) noexcept : gesicht_(anderes.gesicht_), ft_(anderes.ft_) {
    // The source is emptied so that its destructor does not release the same cairo reference
    // again.
    anderes.gesicht_ = nullptr;
    anderes.ft_ = nullptr;
}

Schrift &Schrift::operator=(Schrift &&anderes) noexcept {
    // Without this check, assigning an object to itself would release the face and then go on
    // using it.
    if (this != &anderes) {
        if (gesicht_)
            cairo_font_face_destroy(gesicht_);
        gesicht_ = anderes.gesicht_;
        ft_ = anderes.ft_;
        anderes.gesicht_ = nullptr;
        anderes.ft_ = nullptr;
    }
    return *this;
}

Schrift::~Schrift() {
    // `ft_` is not freed here, because it belongs to the holder that cairo releases.
    if (gesicht_)
        cairo_font_face_destroy(gesicht_);
}

unsigned Schrift::glyph(char32_t zeichen) const {
    // 0 is FreeType's index for a missing character; an empty Schrift gives the same answer.
    return ft_ ? FT_Get_Char_Index(ft_, zeichen) : 0;
}

float Schrift::vorschub_em(unsigned glyph) const {
    if (!ft_ || glyph >= static_cast<unsigned>(ft_->num_glyphs) || ft_->units_per_EM == 0)
        return 0;
    FT_Fixed vorschub = 0;
    // FT_LOAD_NO_SCALE gives the advance in font units, so no size has to be set on the face. 1139
    // units at 2048 per em give 0.556, which at 12 points is a width of about 6.67 points.
    if (FT_Get_Advance(ft_, glyph, FT_LOAD_NO_SCALE, &vorschub) != 0)
        return 0;
    return static_cast<float>(vorschub) / static_cast<float>(ft_->units_per_EM);
}

unsigned Schrift::einheiten_pro_em() const {
    return ft_ ? ft_->units_per_EM : 0;
}

std::expected<Schrift, PdfFehler> schrift_aus_daten(std::string_view ttf) {
    return schrift_erzeugen(ttf, true);
}

std::expected<Schrift, PdfFehler> schrift_erzeugen(std::string_view ttf, bool kopieren) {
    // This function owns the holder until cairo accepts it as user data; each failure before that
    // has to go through `abgelehnt`, or the holder leaks.
    auto *halter = new Halter{};
    // The built-in fonts are compiled into the program and never change: FreeType reads them in place.
    if (kopieren) {
        halter->bytes.assign(ttf);
        // FreeType does not copy memory fonts, so the view is turned to the holder's own bytes,
        // which live as long as the face.
        ttf = halter->bytes;
    }
    auto abgelehnt = [&] {
        halter_freigeben(halter);
        return std::unexpected(PdfFehler{SCHRIFT_NICHT_GELADEN});
    };
    if (FT_Init_FreeType(&halter->bibliothek) != 0) {
        // Reset so that halter_freigeben does not release a handle that was never created.
        halter->bibliothek = nullptr;
        return abgelehnt();
    }
    if (FT_New_Memory_Face(halter->bibliothek, reinterpret_cast<const FT_Byte *>(ttf.data()),
                           static_cast<FT_Long>(ttf.size()), 0, &halter->gesicht) != 0) {
        halter->gesicht = nullptr;
        return abgelehnt();
    }
    cairo_font_face_t *gesicht = cairo_ft_font_face_create_for_ft_face(halter->gesicht, 0);
    // cairo reports failure through an error object, not a null pointer, so the status has to be
    // asked.
    if (cairo_font_face_status(gesicht) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(gesicht);
        return abgelehnt();
    }
    if (cairo_font_face_set_user_data(gesicht, &HALTER_SCHLUESSEL, halter, halter_freigeben) != CAIRO_STATUS_SUCCESS) {
        // The cairo face goes first because it refers to the FreeType face. As cairo did not take
        // the holder, freeing it afterwards does not free it twice.
        cairo_font_face_destroy(gesicht);
        return abgelehnt();
    }
    Schrift schrift;
    schrift.gesicht_ = gesicht;
    schrift.ft_ = halter->gesicht;
    return schrift;
}

std::expected<Urkundenschriften, PdfFehler> schriften_laden(std::string_view schluessel) {
    // An early return below releases the faces already built, through their destructors.
    const auto &art = schriftart_finden(schluessel);
    const auto &ersatz = schriftart_finden(ERSATZSCHRIFT);
    auto regulaer = schrift_erzeugen(art.regulaer(), false);
    if (!regulaer)
        return std::unexpected(regulaer.error());
    auto fett = schrift_erzeugen(art.fett(), false);
    if (!fett)
        return std::unexpected(fett.error());
    auto ersatz_regulaer = schrift_erzeugen(ersatz.regulaer(), false);
    if (!ersatz_regulaer)
        return std::unexpected(ersatz_regulaer.error());
    auto ersatz_fett = schrift_erzeugen(ersatz.fett(), false);
    if (!ersatz_fett)
        return std::unexpected(ersatz_fett.error());
    return Urkundenschriften{std::move(*regulaer), std::move(*fett), std::move(*ersatz_regulaer),
                             std::move(*ersatz_fett)};
}

std::string pdf_fehler_debug(const PdfFehler &fehler) {
    // Only the message goes into the text; the kind of error is left out.
    return "PdfFehler(" + text::zitat(fehler.nachricht, text::Zitatform::Debug) + ")";
}

} // namespace zuq::pdf
