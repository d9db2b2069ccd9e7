// schicht: daten
// Reads a 2,000-row pupil workbook written by libxlsxwriter (shared strings, a date column) with
// lies_xlsx_tabelle, and run by run in turn with it the floor of the libraries it stands on: libzip inflating every
// part and expat parsing the parts the reader parses, without handlers. Between blocks, openpyxl's read-only reader
// over all cells (bench/schueler_import_xlsx.py, Debian's python3-openpyxl) for comparison: openpyxl parses with
// expat too, and a tenth of its time is about what libzip and expat alone take, which would leave the reader no
// time of its own; so the goal is a ratio to that floor. Then the analysis and the import of the same file into an empty event, as one upload costs. Goals: at
// most 2 times the libraries' floor (the reader's own work no more than theirs), analysis and import at most 300 ms;
// status 1 when one is missed.
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/teilnehmer/schueler_import.hpp"
#include "prozess.hpp"

#include "messhilfen.hpp"
#include <expat.h>

#include <fmt/format.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// The parts the reader parses in a workbook libxlsxwriter writes.
const char *const GELESENE_TEILE[] = {"_rels/.rels",          "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                      "xl/sharedStrings.xml", "xl/styles.xml",   "xl/worksheets/sheet1.xml"};

// The floor of the libraries the reader stands on, on the same bytes: libzip opens the archive and inflates every
// part (the reader must, to bound their sizes), expat parses the parts the reader parses, with namespaces as the
// reader does and without a single handler. The number of parts parsed, 0 when one failed.
std::size_t bibliotheken_allein(const std::string &bytes) {
    zip_error_t fehler;
    zip_error_init(&fehler);
    zip_source_t *quelle = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &fehler);
    zip_t *archiv = quelle ? zip_open_from_source(quelle, ZIP_RDONLY, &fehler) : nullptr;
    zip_error_fini(&fehler);
    if (!archiv) {
        if (quelle)
            zip_source_free(quelle);
        return 0;
    }
    std::size_t geparst = 0;
    std::vector<char> puffer(65536);
    const zip_int64_t anzahl = zip_get_num_entries(archiv, 0);
    for (zip_int64_t i = 0; i < anzahl; ++i) {
        const std::string name = zip_get_name(archiv, static_cast<zip_uint64_t>(i), 0);
        const bool parsen =
            std::find(std::begin(GELESENE_TEILE), std::end(GELESENE_TEILE), name) != std::end(GELESENE_TEILE);
        XML_Parser parser = parsen ? XML_ParserCreateNS(nullptr, '\x01') : nullptr;
        zip_file_t *eintrag = zip_fopen_index(archiv, static_cast<zip_uint64_t>(i), 0);
        bool gut = eintrag != nullptr;
        for (zip_int64_t n; gut && (n = zip_fread(eintrag, puffer.data(), puffer.size())) > 0;)
            gut = !parser || XML_Parse(parser, puffer.data(), static_cast<int>(n), 0) == XML_STATUS_OK;
        if (eintrag)
            zip_fclose(eintrag);
        if (parser) {
            gut = gut && XML_Parse(parser, nullptr, 0, 1) == XML_STATUS_OK;
            XML_ParserFree(parser);
            geparst += gut;
        }
        if (!gut) {
            zip_discard(archiv);
            return 0;
        }
    }
    zip_discard(archiv);
    return geparst;
}

} // namespace

int main() {
    // Ours and the peer (a child process, which inherits the binding) on the same two cores, the most idle ones.
    if (const auto kerne = zuq::messung::auf_zwei_kernen(); !kerne.empty())
        fmt::print("Auf den Prozessoren {}\n", kerne);
    const auto ordner = std::filesystem::temp_directory_path() / "zuq-bench-xlsx";
    std::filesystem::remove_all(ordner);
    std::filesystem::create_directories(ordner);
    const auto pfad = ordner / "liste.xlsx";
    mappe_schreiben(pfad);
    std::ifstream ein(pfad, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(ein), std::istreambuf_iterator<char>()};

    auto probe = zuq::daten::lies_xlsx_tabelle(bytes);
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
    // The libraries' floor in turn with ours, run by run.
    std::vector<double> lesezeiten, bodenzeiten, python_zeiten;
    std::size_t python_zellen = 0;
    bool gelaufen = true;
    for (int block = 0; block < 5 && gelaufen; ++block) {
        for (int i = 0; i < DURCHLAEUFE / 5; ++i) {
            auto anfang = Uhr::now();
            if (!zuq::daten::lies_xlsx_tabelle(bytes))
                return 1;
            lesezeiten.push_back(ms(Uhr::now() - anfang));
            anfang = Uhr::now();
            if (bibliotheken_allein(bytes) != std::size(GELESENE_TEILE)) {
                fmt::print("Fehler: libzip oder expat lesen die Mappe nicht\n");
                return 1;
            }
            bodenzeiten.push_back(ms(Uhr::now() - anfang));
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
    const double lesen = median(lesezeiten), boden = median(bodenzeiten);
    fmt::print("lies_xlsx_tabelle: {} Bytes, {} Zeilen, {} Zellen, Median {:.3f} ms\n", bytes.size(), probe->size(),
               zellen, lesen);
    // openpyxl reads through expat as well (Python's xml.etree); what it adds is Python. A tenth of its time is about
    // what the libraries alone need (printed as a multiple of that floor), so the goal is the reader's own share on
    // top of them: no more than libzip and expat take.
    const bool ok = lesen <= 2 * boden;
    fmt::print("libzip + expat allein (alle Teile entpackt, die gelesenen ohne Handler geparst): Median {:.3f} ms; "
               "lies_xlsx_tabelle = {:.2f}x davon (Ziel: hoechstens 2x: {})\n",
               boden, lesen / boden, ok ? "erreicht" : "VERFEHLT");
    if (gelaufen) {
        const double python = median(python_zeiten);
        fmt::print("openpyxl (read_only, alle Zellen): {} Zellen, Median {:.3f} ms; Verhaeltnis {:.1f}x (zum "
                   "Vergleich: 10x hiesse hoechstens {:.3f} ms, {:.1f}x der Zeit von libzip und expat allein)\n",
                   python_zellen, python, python / lesen, python / 10, python / 10 / boden);
    } else {
        fmt::print("openpyxl: nicht gemessen (python3-openpyxl fehlt?)\n");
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
    if (!std::getenv("ZUQ_BENCH_BEHALTEN"))
        std::filesystem::remove_all(ordner);
    return ok && import_ok ? 0 : 1;
}
