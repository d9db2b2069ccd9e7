// schicht: pdf
// 1,000 participation certificates in one PDF with stamp and signature (a 1,200 × 800 PNG each): time and file
// size. Goals: at most 3 s and 3 MB plus the embedded font subsets (each image and font embedded once).
#include "messhilfen.hpp"
#include "pdf/urkunde.hpp"

#include <cairo.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string bild(int breite, int hoehe, double farbe) {
    cairo_surface_t *flaeche = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, breite, hoehe);
    cairo_t *cr = cairo_create(flaeche);
    cairo_set_source_rgba(cr, 0.1, 0.2, farbe, 0.85);
    cairo_set_line_width(cr, 18);
    cairo_arc(cr, breite / 2.0, hoehe / 2.0, hoehe / 2.4, 0, 2 * M_PI);
    cairo_stroke(cr);
    // A signature-like stroke across the circle.
    cairo_move_to(cr, breite * 0.15, hoehe * 0.6);
    for (int i = 1; i <= 12; ++i)
        cairo_line_to(cr, breite * (0.15 + 0.058 * i), hoehe * (0.6 + 0.12 * std::sin(i * 1.7)));
    cairo_stroke(cr);
    cairo_destroy(cr);
    std::string bytes;
    cairo_surface_write_to_png_stream(
        flaeche,
        [](void *ziel, const unsigned char *daten, unsigned int n) {
            static_cast<std::string *>(ziel)->append(reinterpret_cast<const char *>(daten), n);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(flaeche);
    return bytes;
}

} // namespace

int main(int argc, char **argv) {
    const int anzahl = argc > 1 ? std::atoi(argv[1]) : 1000;
    const auto layout = zuq::pdf::Json::parse(R"({"teilnahme": {
        "seite": {"breite_mm": 145.25, "hoehe_mm": 210},
        "jahr": {"x": 112, "y": 62.5, "groesse": 12, "zentriert": false},
        "streichung_geraetturnen": {"x1": 73, "x2": 96, "y": 81.5},
        "streichung_schwimmen": {"x1": 73, "x2": 96, "y": 92},
        "punkte": {"x": 82, "y": 107, "groesse": 12, "rechtsbuendig": true},
        "name": {"x": 96, "y": 127, "breite_mm": 92, "groesse": 14, "zentriert": true},
        "veranstalter_datum": {"x": 54.5, "y": 184, "groesse": 12, "zentriert": false},
        "schulstempel": {"aktiv": true, "x": 54.5, "y": 205, "breite_mm": 40},
        "unterschrift": {"aktiv": true, "x": 95, "y": 205, "breite_mm": 40},
        "klasse": {"aktiv": true, "x": 135.25, "y": 200, "groesse": 9, "rechtsbuendig": true}}})");
    const std::string stempel = bild(1200, 800, 0.8), unterschrift = bild(1200, 800, 0.3);
    const char *vornamen[] = {"Lea", "Maximilian Benedikt Paul", "Emma Sophie", "Özlem", "Jan-Ole", "Zoë"};
    const char *nachnamen[] = {"Kowalski", "Müller-Schmidt", "Hoffmann", "Yılmaz", "van der Berg", "Nguyễn"};
    std::vector<zuq::pdf::UrkundenEintrag> eintraege;
    for (int i = 0; i < anzahl; ++i) {
        zuq::pdf::UrkundenEintrag e;
        e.typ = "teilnahme";
        e.vorname = vornamen[i % 6];
        e.nachname = nachnamen[(i / 6) % 6];
        e.klasse = fmt::format("{}{}", 5 + i % 6, "abcd"[i % 4]);
        e.punkte = 400 + (i * 37) % 1100;
        eintraege.push_back(std::move(e));
    }
    zuq::pdf::UrkundenPdfDaten daten{layout, "Quarzrat für Sport", "13.06.2026", "26", stempel, unterschrift};
    std::vector<double> zeiten;
    std::size_t groesse = 0;
    for (int lauf = 0; lauf < 3; ++lauf) {
        auto start = std::chrono::steady_clock::now();
        auto pdf = zuq::pdf::urkunde_pdf_erzeugen(eintraege, daten);
        zeiten.push_back(zuq::messung::ms_seit(start));
        if (!pdf || !*pdf) {
            std::fprintf(stderr, "Fehler: %s\n", pdf ? "kein Dokument" : pdf.error().nachricht.c_str());
            return 1;
        }
        groesse = (*pdf)->size();
    }
    std::printf("%d Teilnahmeurkunden mit Stempel und Unterschrift (je 1200x800 PNG, %zu und %zu Byte)\n", anzahl,
                stempel.size(), unterschrift.size());
    std::printf("Zeit: Median %.0f ms, bester Lauf %.0f ms (Ziel <= 3000 ms)\n", zuq::messung::anteil(zeiten, 0.5),
                zuq::messung::anteil(zeiten, 0));
    std::printf("Dateigroesse: %.2f MB (Ziel <= 3 MB plus Schriften)\n", static_cast<double>(groesse) / 1e6);
    return 0;
}
