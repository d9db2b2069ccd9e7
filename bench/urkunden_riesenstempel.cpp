// schicht: server
// Certificate PDFs with a scanned stamp of 100 million pixels (10000 × 10000 RGBA, some 400 kB of PNG) against the
// same PDFs with a stamp of 400 × 300 pixels, through the real server, in one run, round by round: GET
// /urkunden/pdf/typ/teilnahme?klasse=5a (about 25 pages) with the large picture printed, then with the small one at
// the same place and width (the two fields of one event, switched by the layout file), then with both switched off,
// with the picture files in place and moved away. Printed: the upload, the first print after it (the one decode),
// the medians. Goals: large at most 2 times small, because the stamp is decoded once per stored file and kept at
// its print size (40 mm at 300 dpi, 473 × 473 pixels), so every print draws the same few pixels whatever the file
// holds (the kept copy has 1.9 times the pixels of the small stamp, which leaves room above 1); no decode
// after the first print of each file; switched off with the files at most 1.3 times without them, because a
// picture no kind prints is not even read. Status 1 when a goal is missed or a figure is missing.
#include "daten/auswertung/druckbilder.hpp"
#include "kern/urkunden_layout.hpp"

#include "../tests/hilfen/riesenbild.hpp"
#include "benchumgebung.hpp"
#include "messhilfen.hpp"
#include "veranstaltungsdaten.hpp"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace zuq;
using messung::anteil;
using messung::ms_seit;
using veranstaltungsdaten::abbruch;
namespace fs = std::filesystem;

constexpr int RUNDEN = 21;
constexpr double ZIEL_GROSS_ZU_KLEIN = 2.0;
constexpr double ZIEL_AUS_MIT_ZU_OHNE = 1.3;
const std::string PFAD = "/urkunden/pdf/typ/teilnahme?klasse=5a";
const std::string TRENNER = "----zuqBenchStempel";

std::string mehrteil(const std::string &png) {
    return "--" + TRENNER + "\r\nContent-Disposition: form-data; name=\"datei\"; filename=\"stempel.png\"\r\n" +
           "Content-Type: image/png\r\n\r\n" + png + "\r\n--" + TRENNER + "--\r\n";
}

void hochladen(std::uint16_t port, const char *feld, const std::string &png) {
    std::size_t laenge = 0;
    const int status = messung::senden(port, "POST", fmt::format("/urkunden/layout/bild/{}", feld), mehrteil(png),
                                       laenge, "multipart/form-data; boundary=" + TRENNER);
    if (status != 200)
        abbruch(fmt::format("Hochladen {}: Status {}", feld, status));
}

// The layout with the field `an` printed on the participation certificates (40 mm wide, at the stamp's place),
// the other image field off; nothing printed for an empty `an`.
void layout_schreiben(const fs::path &datei, std::string_view an) {
    auto layout = kern::standard_urkunden_layout();
    for (const char *feld : {"schulstempel", "unterschrift"}) {
        auto &f = layout["teilnahme"][feld];
        f["aktiv"] = an == feld;
        f["x"] = 54.5;
        f["y"] = 205;
        f["breite_mm"] = 40;
    }
    std::ofstream(datei) << layout.dump(2);
}

double pdf_ms(std::uint16_t port) {
    std::size_t laenge = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const std::string antwort = messung::antwort_holen(port, PFAD);
    const double ms = ms_seit(t0);
    laenge = antwort.size();
    if (laenge < 13 || std::atoi(antwort.c_str() + 9) != 200 || antwort.find("application/pdf") == std::string::npos)
        abbruch(fmt::format("GET {}: keine PDF ({})", PFAD, antwort.substr(0, 200)));
    return ms;
}

} // namespace

int main() {
    benchumgebung::Umgebung u("zuq-bench-riesenstempel");
    {
        auto v = u.oeffnen();
        veranstaltungsdaten::auswertungsveranstaltung_anlegen(v, u.jahr, 20, 60);
    }
    benchumgebung::Server dienst(u.kontext);
    const auto port = dienst.port();
    const fs::path ordner = u.ordner / "veranstaltungen" / u.id;
    const fs::path layout = ordner / "urkunden_layout.json", beiseite = u.ordner / "beiseite";
    fs::create_directories(beiseite);

    const auto gross = zuq::test::riesen_rgba_png(10000, 10000), klein = zuq::test::riesen_rgba_png(400, 300);
    layout_schreiben(layout, "");
    auto t0 = std::chrono::steady_clock::now();
    hochladen(port, "schulstempel", gross);
    const double hochladen_ms = ms_seit(t0);
    hochladen(port, "unterschrift", klein);
    layout_schreiben(layout, "schulstempel");
    const double erster_ms = pdf_ms(port);
    auto dekodiert = daten::druckbild_zaehler(u.kontext).dekodiert;

    std::vector<double> mit_gross, mit_klein, aus_mit, aus_ohne;
    for (int runde = 0; runde < RUNDEN + 1; ++runde) {
        layout_schreiben(layout, "schulstempel");
        const double g = pdf_ms(port);
        layout_schreiben(layout, "unterschrift");
        const double k = pdf_ms(port);
        layout_schreiben(layout, "");
        const double m = pdf_ms(port);
        // Moved away and back: the same files, as if they had never been uploaded for this one print.
        for (const char *name : {"schulstempel.png", "unterschrift.png"})
            fs::rename(ordner / name, beiseite / name);
        // Written again as before every other print: a new layout file costs its own reading.
        layout_schreiben(layout, "");
        const double o = pdf_ms(port);
        for (const char *name : {"schulstempel.png", "unterschrift.png"})
            fs::rename(beiseite / name, ordner / name);
        if (runde == 0) {
            dekodiert = daten::druckbild_zaehler(u.kontext).dekodiert; // the signature's first print decoded it
            continue;                                                  // warming up
        }
        mit_gross.push_back(g);
        mit_klein.push_back(k);
        aus_mit.push_back(m);
        aus_ohne.push_back(o);
    }
    const auto nachher = daten::druckbild_zaehler(u.kontext).dekodiert;
    dienst.anhalten();

    const double g = anteil(mit_gross, 0.5), k = anteil(mit_klein, 0.5);
    const double m = anteil(aus_mit, 0.5), o = anteil(aus_ohne, 0.5);
    fmt::print("Stempel 10000 x 10000 ({} Bytes) hochgeladen in {:.0f} ms; erster Druck danach {:.0f} ms\n",
               gross.size(), hochladen_ms, erster_ms);
    fmt::print("Dekodiert bis zum ersten Druck jedes Bildes: {}, in den {} Runden danach: {} (Ziel 0)\n", dekodiert,
               RUNDEN, nachher - dekodiert);
    fmt::print("GET {}: Median mit 100-MP-Stempel {:.1f} ms, mit 400 x 300 {:.1f} ms, Verhaeltnis {:.2f}\n", PFAD, g, k,
               g / k);
    fmt::print("  Ziel <= {:.1f}: der Stempel wird einmal je gespeicherter Datei dekodiert und in Druckgroesse "
               "gehalten (40 mm bei 300 dpi: 473 x 473 Pixel), jeder Druck zeichnet dieselben wenigen Pixel; die "
               "gehaltene Kopie hat 1,9-mal so viele Pixel wie der kleine Stempel, daher Luft ueber 1\n",
               ZIEL_GROSS_ZU_KLEIN);
    fmt::print("GET {}: Median ausgeschaltet mit Bilddateien {:.1f} ms, ohne {:.1f} ms, Verhaeltnis {:.2f}\n", PFAD, m,
               o, m / o);
    fmt::print("  Ziel <= {:.1f}: ein Bild, das keine Urkundenart druckt, wird nicht einmal gelesen\n",
               ZIEL_AUS_MIT_ZU_OHNE);
    const bool gross_ok = g / k <= ZIEL_GROSS_ZU_KLEIN, aus_ok = m / o <= ZIEL_AUS_MIT_ZU_OHNE;
    const bool einmal = dekodiert >= 2 && nachher == dekodiert;
    fmt::print("Ergebnis: gross/klein {}, ausgeschaltet {}, einmal dekodiert {}\n", gross_ok ? "erreicht" : "VERFEHLT",
               aus_ok ? "erreicht" : "VERFEHLT", einmal ? "ja" : "NEIN");
    return gross_ok && aus_ok && einmal ? 0 : 1;
}
