// Draws the built-in stand-in background scans of the certificate preview (images/urkunden/vorlage-<typ>.jpg):
// a plain certificate frame per kind in the paper size of the default layout, with faint rules where the
// printed fields go. A school replaces them with a scan of its own forms; these only give the preview a paper.
//
//   urkunden_vorlagen_zeichnen <folder>            writes the three files into <folder>
//   urkunden_vorlagen_zeichnen --pruefen <folder>  fails when a file there differs from a fresh drawing

#include "daten/auswertung/bilder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr double PX_JE_MM = 4.0;

struct Farbe {
    std::uint8_t r, g, b;
};

struct Bild {
    std::uint32_t breite, hoehe;
    std::vector<std::uint8_t> rgb;

    Bild(std::uint32_t b, std::uint32_t h, Farbe grund) : breite(b), hoehe(h), rgb(std::size_t{b} * h * 3) {
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            rgb[i] = grund.r;
            rgb[i + 1] = grund.g;
            rgb[i + 2] = grund.b;
        }
    }

    // A rectangle in millimetres, mixed over what is there with `deckung` (0..1).
    void rechteck(double x0, double y0, double x1, double y1, Farbe f, double deckung = 1.0) {
        auto px = [](double mm) { return static_cast<long>(std::lround(mm * PX_JE_MM)); };
        const long ax = std::max(0L, px(x0)), bx = std::min<long>(breite, px(x1));
        const long ay = std::max(0L, px(y0)), by = std::min<long>(hoehe, px(y1));
        for (long y = ay; y < by; ++y)
            for (long x = ax; x < bx; ++x) {
                auto *p = &rgb[(static_cast<std::size_t>(y) * breite + static_cast<std::size_t>(x)) * 3];
                p[0] = static_cast<std::uint8_t>(std::lround(p[0] * (1 - deckung) + f.r * deckung));
                p[1] = static_cast<std::uint8_t>(std::lround(p[1] * (1 - deckung) + f.g * deckung));
                p[2] = static_cast<std::uint8_t>(std::lround(p[2] * (1 - deckung) + f.b * deckung));
            }
    }

    // A frame of `staerke` millimetres whose outer edge lies `abstand` millimetres inside the paper.
    void rahmen(double abstand, double staerke, Farbe f, double b_mm, double h_mm) {
        rechteck(abstand, abstand, b_mm - abstand, abstand + staerke, f);
        rechteck(abstand, h_mm - abstand - staerke, b_mm - abstand, h_mm - abstand, f);
        rechteck(abstand, abstand, abstand + staerke, h_mm - abstand, f);
        rechteck(b_mm - abstand - staerke, abstand, b_mm - abstand, h_mm - abstand, f);
    }

    // A filled ring around (cx, cy).
    void ring(double cx, double cy, double innen, double aussen, Farbe f, double deckung) {
        for (std::uint32_t y = 0; y < hoehe; ++y)
            for (std::uint32_t x = 0; x < breite; ++x) {
                const double dx = (x + 0.5) / PX_JE_MM - cx, dy = (y + 0.5) / PX_JE_MM - cy;
                const double r = std::sqrt(dx * dx + dy * dy);
                if (r >= innen && r <= aussen) {
                    auto *p = &rgb[(std::size_t{y} * breite + x) * 3];
                    p[0] = static_cast<std::uint8_t>(std::lround(p[0] * (1 - deckung) + f.r * deckung));
                    p[1] = static_cast<std::uint8_t>(std::lround(p[1] * (1 - deckung) + f.g * deckung));
                    p[2] = static_cast<std::uint8_t>(std::lround(p[2] * (1 - deckung) + f.b * deckung));
                }
            }
    }
};

struct Vorlage {
    std::string_view typ;
    double b_mm, h_mm;
    Farbe farbe;
    // Where the default layout prints: the year, the two strike lines, points, name and organiser line.
    double jahr_x, jahr_y, streich_x1, streich_x2, streich_y1, streich_y2, punkte_x, punkte_y, name_x, name_y, name_b,
        vd_x, vd_y;
    double links; // left edge of the certificate's text block (the landscape form prints on its right half)
};

constexpr Vorlage VORLAGEN[] = {
    {"teilnahme", 145.25, 210, {0x2e, 0x6d, 0xb4}, 112, 62.5, 73, 96, 81.5, 92, 82, 107, 96, 127, 92, 54.5, 184, 0},
    {"sieger", 145.25, 210, {0xb0, 0x3a, 0x2e}, 112, 62.5, 71, 96, 81.5, 92, 82, 107, 96, 127, 92, 54.5, 184, 0},
    {"ehren",
     298.25,
     210,
     {0xa8, 0x7c, 0x1e},
     265.5,
     64.5,
     224,
     249,
     83.5,
     93.5,
     239,
     109,
     248,
     131.5,
     125,
     210,
     184,
     153},
};

std::string zeichnen(const Vorlage &v) {
    const Farbe papier{0xfb, 0xf8, 0xf0}, grau{0x9a, 0x9a, 0x9a}, text{0x55, 0x55, 0x55};
    Bild bild(static_cast<std::uint32_t>(std::lround(v.b_mm * PX_JE_MM)),
              static_cast<std::uint32_t>(std::lround(v.h_mm * PX_JE_MM)), papier);
    const double l = v.links, b = v.b_mm, h = v.h_mm;
    const double mitte = (l + b) / 2;

    bild.rahmen(5, 2.5, v.farbe, b, h);
    bild.rahmen(9, 0.6, v.farbe, b, h);
    if (l > 0) {
        // The landscape form: a left half with a large seal, the certificate text on the right.
        bild.rechteck(l - 0.4, 14, l + 0.4, h - 14, v.farbe, 0.5);
        bild.ring(l / 2, h / 2, 38, 44, v.farbe, 0.35);
        bild.ring(l / 2, h / 2, 30, 31.5, v.farbe, 0.35);
    }
    // The heading band with a title bar in the kind's colour.
    bild.rechteck(mitte - 45, 20, mitte + 45, 32, v.farbe, 0.85);
    bild.rechteck(mitte - 30, 37, mitte + 30, 40, text, 0.35);
    // "Bundesjugendspiele 20__": a text bar ending at the year's place, the year's line.
    bild.rechteck(l + 22, v.jahr_y - 4, v.jahr_x - 3, v.jahr_y - 0.5, text, 0.35);
    bild.rechteck(v.jahr_x - 1, v.jahr_y + 0.6, v.jahr_x + 12, v.jahr_y + 1.1, grau);
    // The two disciplines a pupil may have strike through, and the points with their line.
    for (double y : {v.streich_y1, v.streich_y2}) {
        bild.rechteck(v.streich_x1 + 2, y - 3.5, v.streich_x2 - 2, y + 0.5, text, 0.3);
        bild.rechteck(l + 22, y - 3.5, v.streich_x1 - 4, y + 0.5, text, 0.2);
    }
    bild.rechteck(v.punkte_x - 18, v.punkte_y + 0.6, v.punkte_x + 1, v.punkte_y + 1.1, grau);
    bild.rechteck(v.punkte_x + 3, v.punkte_y - 3.5, v.punkte_x + 22, v.punkte_y + 0.5, text, 0.3);
    // The name line.
    bild.rechteck(v.name_x - v.name_b / 2, v.name_y + 1.5, v.name_x + v.name_b / 2, v.name_y + 2, grau);
    bild.rechteck(mitte - 25, v.name_y + 6, mitte + 25, v.name_y + 8.5, text, 0.25);
    // Organiser and date, then the two signature lines at the foot.
    bild.rechteck(v.vd_x, v.vd_y + 1.5, v.vd_x + 70, v.vd_y + 2, grau);
    bild.rechteck(v.vd_x, 200, v.vd_x + 35, 200.4, grau);
    bild.rechteck(v.vd_x + 42, 200, v.vd_x + 77, 200.4, grau);

    auto jpeg = zuq::daten::jpeg_kodieren(bild.rgb.data(), bild.breite, bild.hoehe);
    if (!jpeg) {
        std::fprintf(stderr, "JPEG für %s nicht erzeugt\n", std::string(v.typ).c_str());
        std::exit(2);
    }
    return std::move(*jpeg);
}

} // namespace

int main(int argc, char **argv) {
    const bool pruefen = argc == 3 && std::string_view(argv[1]) == "--pruefen";
    if (argc != 2 && !pruefen) {
        std::fprintf(stderr, "Aufruf: %s [--pruefen] <ordner>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path ordner = argv[argc - 1];
    int abweichend = 0;
    for (const auto &v : VORLAGEN) {
        const auto pfad = ordner / ("vorlage-" + std::string(v.typ) + ".jpg");
        const auto bytes = zeichnen(v);
        if (pruefen) {
            std::ifstream ein(pfad, std::ios::binary);
            const std::string vorhanden((std::istreambuf_iterator<char>(ein)), std::istreambuf_iterator<char>());
            if (vorhanden != bytes) {
                std::fprintf(stderr, "%s weicht von der Zeichnung ab\n", pfad.string().c_str());
                ++abweichend;
            }
            continue;
        }
        std::ofstream aus(pfad, std::ios::binary | std::ios::trunc);
        aus.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!aus) {
            std::fprintf(stderr, "%s nicht geschrieben\n", pfad.string().c_str());
            return 1;
        }
    }
    return abweichend == 0 ? 0 : 1;
}
