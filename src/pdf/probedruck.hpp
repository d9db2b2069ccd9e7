#pragma once
// The test print of one certificate kind: a page in the kind's paper size with a small millimetre grid around
// every field, red markers with each field's key and position, the stamp and signature (or a placeholder frame),
// optionally a whole sample certificate, and two lines of explanation. A school prints it on its pre-printed
// form to check the stored positions; the self-test prints one to prove that PDF output works.

#include "pdf/fehler.hpp"
#include "pdf/urkunde.hpp"
#include "pdf/zeichnen.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zuq::pdf {

// One of the five built-in sample pupils; all share the class "7b" and the performance texts below.
struct Beispielschueler {
    std::string_view vorname;
    std::string_view nachname;
    std::int64_t punkte;
};

inline constexpr std::array<Beispielschueler, 5> Beispieldatensatz = {{
    {"Vev", "Rezevider", 812},
    {"Leon Alexander", "Hoffmann", 1045},
    {"Emma Sophie Marie", "Kowalski", 925},
    {"Maximilian Benedikt Paul", "Müller-Schmidt", 1170},
    {"Rezo-Zaza Voduroviv Dudizurad", "von der Revoz", 1085},
}};

// The certificate of sample `index` modulo 5, with its class and both performance lists.
UrkundenEintrag beispiel_eintrag(std::uint64_t index);

// The test print of kind `typ` (its layout object under `daten.layout`), with the sample at `beispiel_index`
// modulo 5 when given. Fails like the certificates: font, page size (also for a kind without layout), writer.
std::expected<std::string, PdfFehler> probedruck_pdf_erzeugen(std::string_view typ, const UrkundenPdfDaten &daten,
                                                              std::optional<std::uint64_t> beispiel_index);

// A box on the paper, in millimetres.
struct Kasten {
    double x_von, x_bis, y_von, y_bis;
};

// Grid lines every 5 mm (every 10 mm stronger) in absolute paper coordinates over `kasten`, clipped to the page
// of breite × hoehe millimetres, and the frame of the clipped box; nothing when the box lies off the page.
void mm_raster_zeichnen(Dokument &seite, double breite_mm, double hoehe_mm, const Kasten &kasten);

// The text of a property in a marker label: a whole floating number without decimals ("105"), other numbers as
// their JSON text ("22.5"), other values as JSON, a missing property as an empty text.
std::string feldwert_text(const Json &feld, std::string_view schluessel);

// The clock of the data context (local wall-clock time); the self-test print dates itself with it. An empty
// function stands for the system clock.
using Uhr = std::function<std::chrono::local_time<std::chrono::nanoseconds>()>;

// Today's date of `jetzt`, written "%d.%m.%Y".
std::string datum_heute(const Uhr &jetzt);

// The byte count of a test print of "teilnahme" with `layout` (its `schriftart` selects the font), organiser
// "Selbsttest", today's date, year "00", no images and sample 0; or the German problem: the PdfFehler in its
// debug form, or "Das erzeugte PDF ist unbrauchbar." for a document that does not look like one.
std::expected<std::size_t, std::string> selbsttest_probedruck(const Json &layout, const Uhr &jetzt);

// The self-test's judgement of a produced document: at least 1000 bytes beginning with "%PDF".
std::expected<std::size_t, std::string> probedruck_beurteilen(const std::expected<std::string, PdfFehler> &pdf);

inline constexpr std::string_view PDF_UNBRAUCHBAR = "Das erzeugte PDF ist unbrauchbar.";

} // namespace zuq::pdf
