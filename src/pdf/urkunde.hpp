#pragma once
// The certificate PDF: one page per certificate, drawn over pre-printed certificate forms.

#include "kern/urkundendruck.hpp"
#include "pdf/fehler.hpp"
#include "pdf/schriften.hpp"
#include "pdf/zeichnen.hpp"

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::pdf {

// One certificate page; the data layer builds them, so the record lives below both.
using UrkundenEintrag = kern::UrkundenEintrag;

// A stamp or signature as a call gets it: nothing; the PNG file, decoded by the call; its pixels, decoded and
// scaled to their print size beforehand (what the certificate routes hand over); or, for a stored file that
// cannot be printed, the sentence that says why. It only refers to the caller's data.
class Bildeingabe {
public:
    Bildeingabe() = default;
    template <class T>
    requires std::constructible_from < std::optional<std::string_view>,
    const T & > Bildeingabe(const T &png) : png_(std::optional<std::string_view>(png)) {}
    Bildeingabe(Bildpixel pixel) : pixel_(pixel) {}
    static Bildeingabe unlesbar(std::string_view satz) {
        Bildeingabe e;
        e.unlesbar_ = satz;
        return e;
    }

    const std::optional<std::string_view> &png() const { return png_; }
    const std::optional<Bildpixel> &pixel() const { return pixel_; }
    const std::optional<std::string_view> &unlesbar() const { return unlesbar_; }
    // The image of the call, or none.
    std::optional<Bild> laden() const { return pixel_ ? bild_aus_pixeln(*pixel_) : bild_aus_png(png_); }

private:
    std::optional<std::string_view> png_;
    std::optional<Bildpixel> pixel_;
    std::optional<std::string_view> unlesbar_;
};

// What every page of one call shares; it only refers to the caller's data. No text is checked or trimmed.
struct UrkundenPdfDaten {
    // The whole certificate layout with its optional `schriftart`, read into a kern::Urkundenansicht once per
    // document.
    const Json &layout;
    std::string_view veranstalter;
    std::string_view datum;
    std::string_view jahr;
    Bildeingabe schulstempel;
    Bildeingabe unterschrift;
    // Asked before the first and every further page: true ends the document with PDF_ABGEBROCHEN (the client
    // went away). Unset, the document is always finished.
    std::function<bool()> abgebrochen = {};
};

// One row of the performance block: "Sprint 50 m: 8,1 s" → "Sprint 50 m:", "8,1", "s".
struct Leistungszeile {
    std::string bezeichnung;
    std::optional<std::string> wert;
    std::string einheit;
};
Leistungszeile leistungszeile_bilden(std::string_view text);

// The first names after the first shortened to their initial and a point, then the surname:
// "Maximilian Benedikt Paul" "Müller-Schmidt" → "Maximilian B. P. Müller-Schmidt".
std::string kurzname_bilden(std::string_view vorname, std::string_view nachname);

// The size a line is drawn at when it does not fit at `groesse`: the first of groesse − 0.5, groesse − 1, …
// at which `passt`, tried while the size before was above 7 points, else 7 points itself; `nicht_darunter`
// keeps every size tried at 7 or above (7.2 then tries 7, not 6.7). A width grows with the size (the advances
// times the size), so `passt` holds from some step on and the first such step is found by bisection: 200
// points cost nine measurements, a stray 1e20 some seventy, never one per half point.
double verkleinerte_groesse(double groesse, bool nicht_darunter, const std::function<bool(double)> &passt);

// The least a name is squeezed horizontally to fit its box at KLEINSTE_SCHRIFTGROESSE_PT; narrower it would no
// longer be read, so what does not fit then is cut with an ellipsis instead.
inline constexpr double KLEINSTE_STAUCHUNG = 0.6;

// Draws the texts and lines of one certificate on the current page: year, strike lines, points, the name
// (shortened, made smaller down to 7 points, squeezed to at most KLEINSTE_STAUCHUNG and finally cut with "…",
// always inside its box), the organiser line "veranstalter, datum"
// (made smaller, then the organiser shortened with "…", so that the date is printed whole and inside the
// paper), class and performances. Stamp and signature are the caller's.
void zeichne_urkunde(Dokument &seite, const kern::Urkundenart &art, const UrkundenEintrag &eintrag,
                     std::string_view veranstalter, std::string_view datum, std::string_view jahr);

// One page per entry in list order; no document at all for an empty list. The layout is read into its typed
// view once, so every value it had to replace prints as the default (the loader has named them to the editor).
// Fails as a whole with a sentence of Art::layout naming the kind and the field when an entry's kind is none of
// the three or its paper cannot be begun; with a sentence of Art::bild when
// one entry's kind prints the stamp or signature (switched on, with a width) but that image is missing, over
// the picture limits or no readable PNG; with PDF_ABGEBROCHEN (Art::abgebrochen) when `abgebrochen` says so.
std::expected<std::optional<std::string>, PdfFehler> urkunde_pdf_erzeugen(std::span<const UrkundenEintrag> eintraege,
                                                                          const UrkundenPdfDaten &daten);

// The refusal of a kind whose paper cannot be begun (Art::layout), naming the kind and the paper size.
PdfFehler papierformat_fehler(const kern::Urkundenart &art);

// The PDF of exactly this certificate.
std::expected<std::string, PdfFehler> einzelurkunde_pdf_erzeugen(const UrkundenEintrag &eintrag,
                                                                 const UrkundenPdfDaten &daten);

// Stamp and signature of a page, over everything else, when the field is on and has a width.
void bilder_zeichnen(Dokument &seite, const kern::Urkundenart &art, const std::optional<Bild> &schulstempel,
                     const std::optional<Bild> &unterschrift);

} // namespace zuq::pdf
