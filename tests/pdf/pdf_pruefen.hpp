#pragma once
// Reads produced PDFs back with poppler-utils and qpdf (installed by ./testen): the document goes to a temp file,
// the tool's standard output comes back as text.
#include "hilfen/dateien.hpp"
#include "hilfen/temp_ordner.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::test {

struct Werkzeugausgabe {
    int status = -1;
    std::string text;
};

// Runs `befehl` on the PDF (its path replaces "{}"). With ZUQ_PDF_ABLAGE=<folder> every document checked is also
// kept there (n.pdf), to look at the pages.
inline Werkzeugausgabe pdf_werkzeug(std::string_view pdf, std::string befehl) {
    TempOrdner ordner("zuq-pdf");
    const auto pfad = ordner.pfad / "d.pdf";
    schreibe(pfad, pdf);
    if (const char *ablage = std::getenv("ZUQ_PDF_ABLAGE")) {
        static int nummer = 0;
        schreibe(std::filesystem::path(ablage) / (std::to_string(++nummer) + ".pdf"), pdf);
    }
    auto stelle = befehl.find("{}");
    befehl.replace(stelle, 2, "'" + pfad.string() + "'");
    befehl += " 2>&1";
    Werkzeugausgabe aus;
    FILE *rohr = ::popen(befehl.c_str(), "r");
    if (!rohr)
        return aus;
    char puffer[4096];
    std::size_t n;
    while ((n = std::fread(puffer, 1, sizeof puffer, rohr)) > 0)
        aus.text.append(puffer, n);
    aus.status = ::pclose(rohr);
    return aus;
}

inline std::string pdf_text(std::string_view pdf) {
    return pdf_werkzeug(pdf, "pdftotext -enc UTF-8 {} -").text;
}

// The text in content order (pdftotext -raw): the columns of a row stay on one line. Poppler extracts U+202F as
// an ordinary space.
inline std::string pdf_text_roh(std::string_view pdf) {
    return pdf_werkzeug(pdf, "pdftotext -raw -enc UTF-8 {} -").text;
}

// The uncompressed document (qpdf's QDF form), to look for marked-content text such as /ActualText.
inline std::string pdf_qdf(std::string_view pdf) {
    return pdf_werkzeug(pdf, "qpdf --qdf --object-streams=disable {} -").text;
}

inline std::vector<std::string> zeilen(std::string_view text) {
    std::vector<std::string> aus;
    std::size_t anfang = 0;
    while (anfang <= text.size()) {
        auto ende = text.find('\n', anfang);
        if (ende == std::string_view::npos)
            ende = text.size();
        aus.emplace_back(text.substr(anfang, ende - anfang));
        anfang = ende + 1;
    }
    return aus;
}

inline std::vector<std::string> woerter_der_zeile(std::string_view zeile) {
    std::vector<std::string> aus;
    std::size_t i = 0;
    while (i < zeile.size()) {
        while (i < zeile.size() && zeile[i] == ' ')
            ++i;
        auto anfang = i;
        while (i < zeile.size() && zeile[i] != ' ')
            ++i;
        if (i > anfang)
            aus.emplace_back(zeile.substr(anfang, i - anfang));
    }
    return aus;
}

// True when pdffonts lists `familie` (PostScript name) as an embedded subset ("ABCDEF+Name ... yes yes").
inline bool eingebettete_teilschrift(std::string_view pdffonts, std::string_view familie) {
    for (const auto &z : zeilen(pdffonts)) {
        auto w = woerter_der_zeile(z);
        if (w.size() < 6 || w[0].size() != 7 + familie.size() || w[0][6] != '+' || w[0].substr(7) != familie)
            continue;
        bool kennung = true;
        for (int i = 0; i < 6; ++i)
            kennung = kennung && w[0][i] >= 'A' && w[0][i] <= 'Z';
        if (kennung && w[w.size() - 5] == "yes" && w[w.size() - 4] == "yes")
            return true;
    }
    return false;
}

// Width and height in points of page `seite`, as pdfinfo reports them ("Page    1 size: 411.732 x 595.276 pts").
inline std::pair<double, double> seitengroesse_pt(std::string_view pdf, int seite = 1) {
    auto info = pdf_werkzeug(pdf, "pdfinfo -f " + std::to_string(seite) + " -l " + std::to_string(seite) + " {}").text;
    auto stelle =
        info.find("Page " + std::string(4 - std::to_string(seite).size(), ' ') + std::to_string(seite) + " size:");
    if (stelle == std::string::npos)
        return {0, 0};
    auto w = woerter_der_zeile(info.substr(stelle, info.find('\n', stelle) - stelle));
    return w.size() >= 6 ? std::pair{std::stod(w[3]), std::stod(w[5])} : std::pair{0.0, 0.0};
}

// Word boxes as pdftotext -bbox reports them.
struct Wortkasten {
    double x_min, x_max;
    std::string text;
    double y_min = 0, y_max = 0;
    int seite = 0; // counted from 1
};
inline std::vector<Wortkasten> wortkaesten(std::string_view pdf) {
    auto html = pdf_werkzeug(pdf, "pdftotext -bbox -enc UTF-8 {} -").text;
    std::vector<Wortkasten> aus;
    auto wert = [&](std::size_t von, std::string_view name) {
        auto a = html.find(std::string(name) + "=\"", von) + name.size() + 2;
        return std::stod(html.substr(a, html.find('"', a) - a));
    };
    int seite = 0;
    auto naechste_seite = html.find("<page ");
    for (auto stelle = html.find("<word "); stelle != std::string::npos; stelle = html.find("<word ", stelle + 1)) {
        while (naechste_seite != std::string::npos && naechste_seite < stelle) {
            ++seite;
            naechste_seite = html.find("<page ", naechste_seite + 1);
        }
        auto text_anfang = html.find('>', stelle) + 1;
        auto text_ende = html.find("</word>", text_anfang);
        aus.push_back({wert(stelle, "xMin"), wert(stelle, "xMax"), html.substr(text_anfang, text_ende - text_anfang),
                       wert(stelle, "yMin"), wert(stelle, "yMax"), seite});
    }
    return aus;
}

// The built-in default layout of a participation and an honour certificate (values as the program ships them).
inline nlohmann::ordered_json standardlayout() {
    return nlohmann::ordered_json::parse(R"({
  "teilnahme": {
    "seite": {"breite_mm": 145.25, "hoehe_mm": 210},
    "jahr": {"x": 112, "y": 62.5, "groesse": 12, "zentriert": false},
    "streichung_geraetturnen": {"x1": 73, "x2": 96, "y": 81.5},
    "streichung_schwimmen": {"x1": 73, "x2": 96, "y": 92},
    "punkte": {"x": 82, "y": 107, "groesse": 12, "rechtsbuendig": true},
    "name": {"x": 96, "y": 127, "breite_mm": 92, "groesse": 14, "zentriert": true},
    "veranstalter_datum": {"x": 54.5, "y": 184, "groesse": 12, "zentriert": false},
    "schulstempel": {"aktiv": false, "x": 54.5, "y": 205, "breite_mm": 40},
    "unterschrift": {"aktiv": false, "x": 95, "y": 205, "breite_mm": 40},
    "klasse": {"aktiv": false, "x": 135.25, "y": 200, "groesse": 9, "rechtsbuendig": true}
  },
  "ehren": {
    "seite": {"breite_mm": 298.25, "hoehe_mm": 210},
    "jahr": {"x": 265.5, "y": 64.5, "groesse": 12, "zentriert": false},
    "streichung_geraetturnen": {"x1": 224, "x2": 249, "y": 83.5},
    "streichung_schwimmen": {"x1": 224, "x2": 249, "y": 93.5},
    "punkte": {"x": 239, "y": 109, "groesse": 12, "rechtsbuendig": true},
    "name": {"x": 248, "y": 131.5, "breite_mm": 125, "groesse": 14, "zentriert": true},
    "veranstalter_datum": {"x": 210, "y": 184, "groesse": 12, "zentriert": false},
    "schulstempel": {"aktiv": false, "x": 210, "y": 205, "breite_mm": 40},
    "unterschrift": {"aktiv": false, "x": 250, "y": 205, "breite_mm": 40},
    "klasse": {"aktiv": false, "x": 288.25, "y": 200, "groesse": 9, "rechtsbuendig": true},
    "leistungen": {"aktiv": false, "x": 30, "y": 180, "groesse": 12, "alle": false}
  }
})");
}

} // namespace zuq::test
