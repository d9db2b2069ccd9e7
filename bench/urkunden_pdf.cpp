// schicht: pdf
// 2,000 participation certificates in one PDF with stamp and signature (a 1,200 × 800 PNG each), against pycairo
// drawing the same pages with the same fonts and pictures (bench/urkunden_pycairo.py, Debian's python3-cairo), in
// turn, round by round: time and file size of each. Goal: our median at most 1.3 times pycairo's; status 1 when
// it is missed or the peer cannot run.
// Aufruf: bench_urkunden_pdf [seiten, Vorgabe 2000] [runden, Vorgabe 7]
#include "messhilfen.hpp"
#include "pdf/urkunde.hpp"

#include <cairo.h>
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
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

// One document drawn by the peer: its time in ms (measured by itself) and its size; nothing when it failed.
bool pycairo_lauf(const std::string &befehl, double &ms, std::size_t &bytes) {
    FILE *p = ::popen(befehl.c_str(), "r");
    if (!p)
        return false;
    char zeile[256] = {};
    const bool gelesen = std::fgets(zeile, sizeof zeile, p) != nullptr;
    const int status = ::pclose(p);
    return gelesen && status == 0 && std::sscanf(zeile, "%lf %zu", &ms, &bytes) == 2;
}

int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    const int anzahl = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int runden = argc > 2 ? std::atoi(argv[2]) : 7;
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
    // Only characters Liberation Sans has: the peer's font has no fallback, so both draw with the same two faces.
    const char *nachnamen[] = {"Kowalski", "Müller-Schmidt", "Hoffmann", "Yılmaz", "van der Berg", "Nguyen"};
    std::vector<zuq::pdf::UrkundenEintrag> eintraege;
    std::string tsv;
    for (int i = 0; i < anzahl; ++i) {
        zuq::pdf::UrkundenEintrag e;
        e.typ = "teilnahme";
        e.vorname = vornamen[i % 6];
        e.nachname = nachnamen[(i / 6) % 6];
        e.klasse = fmt::format("{}{}", 5 + i % 6, "abcd"[i % 4]);
        e.punkte = 400 + (i * 37) % 1100;
        tsv += fmt::format("{}\t{}\t{}\t{}\n", e.vorname, e.nachname, e.klasse, e.punkte);
        eintraege.push_back(std::move(e));
    }
    // The peer reads the same entries and pictures from files.
    const fs::path ordner =
        fs::temp_directory_path() / fmt::format("zuq-bench-urkunden-pdf-{}", std::random_device{}());
    fs::create_directories(ordner);
    std::ofstream(ordner / "eintraege.tsv", std::ios::binary) << tsv;
    std::ofstream(ordner / "stempel.png", std::ios::binary) << stempel;
    std::ofstream(ordner / "unterschrift.png", std::ios::binary) << unterschrift;
    const std::string befehl = fmt::format("/usr/bin/python3 '{}/bench/urkunden_pycairo.py' '{}' '{}' '{}'", ZUQ_QUELLE,
                                           (ordner / "eintraege.tsv").string(), (ordner / "stempel.png").string(),
                                           (ordner / "unterschrift.png").string());

    zuq::pdf::UrkundenPdfDaten daten{layout, "Quarzrat für Sport", "13.06.2026", "26", stempel, unterschrift};
    std::vector<double> zeiten, peer;
    std::size_t groesse = 0, peer_groesse = 0;
    bool peer_ok = true;
    auto unser_lauf = [&]() {
        auto start = std::chrono::steady_clock::now();
        auto pdf = zuq::pdf::urkunde_pdf_erzeugen(eintraege, daten);
        const double ms = zuq::messung::ms_seit(start);
        if (!pdf || !*pdf) {
            std::fprintf(stderr, "Fehler: %s\n", pdf ? "kein Dokument" : pdf.error().nachricht.c_str());
            std::exit(1);
        }
        groesse = (*pdf)->size();
        return ms;
    };
    (void)unser_lauf(); // warm-up: the first run also reads the fonts into the processor caches
    for (int lauf = 0; lauf < runden; ++lauf) {
        // The order alternates, so that neither always runs right after the other.
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == (lauf % 2 == 0)) {
                zeiten.push_back(unser_lauf());
            } else {
                double ms = 0;
                if (pycairo_lauf(befehl, ms, peer_groesse))
                    peer.push_back(ms);
                else
                    peer_ok = false;
            }
        }
    }
    fs::remove_all(ordner);
    std::printf("%d Teilnahmeurkunden mit Stempel und Unterschrift (je 1200x800 PNG, %zu und %zu Byte), %d Runden\n",
                anzahl, stempel.size(), unterschrift.size(), runden);
    if (!peer_ok || peer.empty()) {
        std::printf("pycairo: nicht ausgefuehrt (python3-cairo, skripte/einrichten --tests): Ziel VERFEHLT\n");
        return 1;
    }
    const double unser = zuq::messung::anteil(zeiten, 0.5), ihr = zuq::messung::anteil(peer, 0.5);
    std::printf("ZUQ:     Median %.0f ms, bester Lauf %.0f ms, %.2f MB\n", unser, zuq::messung::anteil(zeiten, 0),
                static_cast<double>(groesse) / 1e6);
    std::printf("pycairo: Median %.0f ms, bester Lauf %.0f ms, %.2f MB\n", ihr, zuq::messung::anteil(peer, 0),
                static_cast<double>(peer_groesse) / 1e6);
    const bool ok = unser <= 1.3 * ihr;
    std::printf("ZUQ / pycairo: %.2f (Ziel <= 1,3: %s)\n", unser / ihr, ok ? "erreicht" : "VERFEHLT");

    // Sizes that make every name and organiser line shrink: the largest the layout allows, and a stray value that
    // never passed the bounds. The fitting is a bounded bisection, so neither may cost much more than the normal
    // print.
    bool gross_ok = true;
    for (double schriftgroesse : {200.0, 1e20}) {
        auto gross = layout;
        gross["teilnahme"]["name"]["groesse"] = schriftgroesse;
        gross["teilnahme"]["veranstalter_datum"]["groesse"] = schriftgroesse;
        zuq::pdf::UrkundenPdfDaten gross_daten{gross, "Quarzrat für Sport", "13.06.2026", "26", stempel, unterschrift};
        std::vector<double> gross_zeiten;
        for (int lauf = 0; lauf < runden; ++lauf) {
            auto start = std::chrono::steady_clock::now();
            auto pdf = zuq::pdf::urkunde_pdf_erzeugen(eintraege, gross_daten);
            gross_zeiten.push_back(zuq::messung::ms_seit(start));
            if (!pdf || !*pdf) {
                std::fprintf(stderr, "Fehler: %s\n", pdf ? "kein Dokument" : pdf.error().nachricht.c_str());
                return 1;
            }
        }
        const double median = zuq::messung::anteil(gross_zeiten, 0.5);
        const bool erreicht = median <= 2 * unser;
        gross_ok = gross_ok && erreicht;
        std::printf("Schriftgroesse %g: Median %.0f ms (Ziel <= 2 x normal: %s)\n", schriftgroesse, median,
                    erreicht ? "erreicht" : "VERFEHLT");
    }
    return ok && gross_ok ? 0 : 1;
}
