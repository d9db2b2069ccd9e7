// schicht: daten
// Reads a 2,000-row pupil workbook written by libxlsxwriter (shared strings, a date column) with
// xlsx_tabelle_lesen, and in the same run with openpyxl's read-only reader over all cells
// (bench/schueler_import_xlsx.py, Debian's python3-openpyxl), the two in turn in five blocks; prints both
// medians and their ratio. Then the analysis and the import of the same file into an empty event, as one upload
// costs. Goals: at least 10 times as fast as openpyxl, analysis and import at most 300 ms; status 1 when one is
// missed or the peer cannot run.
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/teilnehmer/schueler_import.hpp"
#include "prozess.hpp"

#include <fmt/format.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int ZEILEN = 2000;
constexpr int DURCHLAEUFE = 30;

using Uhr = std::chrono::steady_clock;

double ms(Uhr::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void mappe_schreiben(const std::filesystem::path &pfad) {
    const char *vornamen[] = {"Jürgen", "Anna", "Özlem", "Łukasz", "Chloé", "Mats", "Zoë", "Björn"};
    const char *nachnamen[] = {"Müller-Lüdenscheidt", "Berg", "Yılmaz", "Weiß", "Dubois", "Schäfer"};
    const char *geschlechter[] = {"m", "w", "weiblich", "männlich", "Divers (w)", "x"};
    lxw_workbook *mappe = workbook_new(pfad.c_str());
    lxw_worksheet *blatt = workbook_add_worksheet(mappe, "Schueler");
    lxw_format *datum = workbook_add_format(mappe);
    format_set_num_format(datum, "dd.mm.yyyy");
    const char *kopf[] = {"Vorname", "Nachname", "Klasse", "Geschlecht", "Geburtsdatum", "Behinderung", "Ort"};
    for (lxw_col_t s = 0; s < 7; ++s)
        worksheet_write_string(blatt, 0, s, kopf[s], nullptr);
    for (int i = 0; i < ZEILEN; ++i) {
        const auto r = static_cast<lxw_row_t>(i + 1);
        worksheet_write_string(blatt, r, 0, vornamen[i % 8], nullptr);
        worksheet_write_string(blatt, r, 1, fmt::format("{}{}", nachnamen[i % 6], i).c_str(), nullptr);
        worksheet_write_string(blatt, r, 2, fmt::format("{}{}", 5 + i % 6, static_cast<char>('a' + i % 4)).c_str(),
                               nullptr);
        worksheet_write_string(blatt, r, 3, geschlechter[i % 6], nullptr);
        worksheet_write_number(blatt, r, 4, 39448 + (i * 37) % 3650, datum); // 2008 bis 2017
        if (i % 50 == 0)
            worksheet_write_string(blatt, r, 5, "B1", nullptr);
        worksheet_write_string(blatt, r, 6, "Würzburg-Heidingsfeld", nullptr);
    }
    workbook_close(mappe);
}

} // namespace

int main() {
    const auto ordner = std::filesystem::temp_directory_path() / "zuq-bench-xlsx";
    std::filesystem::remove_all(ordner);
    std::filesystem::create_directories(ordner);
    const auto pfad = ordner / "liste.xlsx";
    mappe_schreiben(pfad);
    std::ifstream ein(pfad, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(ein), std::istreambuf_iterator<char>()};

    auto probe = zuq::daten::xlsx_tabelle_lesen(bytes);
    if (!probe) {
        fmt::print("Fehler: {} ({})\n", probe.error().meldung, probe.error().einzelheiten);
        return 1;
    }
    std::size_t zellen = 0;
    for (const auto &zeile : *probe)
        zellen += zeile.size();
    auto median = [](std::vector<double> z) {
        std::sort(z.begin(), z.end());
        return z[z.size() / 2];
    };
    // The peer from the source tree, wherever the benchmark is started.
    const std::string skript = std::string(ZUQ_QUELLE) + "/bench/schueler_import_xlsx.py";
    const std::string befehl = fmt::format("/usr/bin/python3 '{}' 2 '{}'", skript, pfad.string());
    // Ours and the peer's in turn, block by block; without the peer there is no ratio: that counts as a miss.
    std::vector<double> lesezeiten, python_zeiten;
    std::size_t python_zellen = 0;
    bool gelaufen = true;
    for (int block = 0; block < 5 && gelaufen; ++block) {
        for (int i = 0; i < DURCHLAEUFE / 5; ++i) {
            auto anfang = Uhr::now();
            if (!zuq::daten::xlsx_tabelle_lesen(bytes))
                return 1;
            lesezeiten.push_back(ms(Uhr::now() - anfang));
        }
        gelaufen = false;
        if (FILE *p = popen(befehl.c_str(), "r")) {
            std::string ausgabe;
            char zeile[4096];
            while (fgets(zeile, sizeof zeile, p))
                ausgabe += zeile;
            const bool beendet = pclose(p) == 0;
            std::istringstream werte(ausgabe);
            werte >> python_zellen;
            const auto vorher = python_zeiten.size();
            for (double z; werte >> z;)
                python_zeiten.push_back(z);
            gelaufen = beendet && python_zeiten.size() > vorher;
        }
    }
    const double lesen = median(lesezeiten);
    fmt::print("xlsx_tabelle_lesen: {} Bytes, {} Zeilen, {} Zellen, Median {:.3f} ms\n", bytes.size(), probe->size(),
               zellen, lesen);
    bool ok = false;
    if (gelaufen) {
        const double python = median(python_zeiten);
        ok = python / lesen >= 10;
        fmt::print("openpyxl (read_only, alle Zellen): {} Zellen, Median {:.3f} ms; Verhaeltnis {:.1f}x "
                   "(Ziel: mindestens 10x: {})\n",
                   python_zellen, python, python / lesen, ok ? "erreicht" : "VERFEHLT");
    } else {
        fmt::print("openpyxl: nicht gemessen (python3-openpyxl fehlt?): Ziel VERFEHLT\n");
    }

    // Analysis and import of the same upload into an empty event.
    std::vector<double> importzeiten;
    constexpr int IMPORTE = 5;
    for (int i = 0; i < IMPORTE; ++i) {
        const auto db = ordner / fmt::format("zuq{}.db", i);
        auto v = zuq::daten::oeffne_datenbank(benchzustand::prozess(), db, std::string(64, 'a'));
        if (!v || !zuq::daten::aktualisiere_schema(*v, nullptr))
            return 1;
        auto anfang = Uhr::now();
        auto analyse = zuq::daten::schueler_import_analysieren(pfad, 2025);
        auto ausgang = zuq::daten::schueler_importieren(*v, pfad, {}, 2025);
        importzeiten.push_back(ms(Uhr::now() - anfang));
        if (!analyse || !ausgang) {
            fmt::print("Fehler beim Import\n");
            return 1;
        }
        if (i == 0)
            fmt::print("Analyse: {} Zeilen, {} gueltig; Import: {} importiert, {} fehlerhaft\n", analyse->gesamt_zeilen,
                       analyse->gueltige_zeilen, ausgang->ergebnis.importiert,
                       ausgang->ergebnis.fehlgeschlagene_zeilen.size());
    }
    const bool import_ok = median(importzeiten) <= 300;
    fmt::print("Analyse + Import in eine leere Veranstaltung: Median {:.3f} ms (Ziel: hoechstens 300 ms: {})\n",
               median(importzeiten), import_ok ? "erreicht" : "VERFEHLT");
    std::filesystem::remove_all(ordner);
    return ok && import_ok ? 0 : 1;
}
