// schicht: daten
// Analyses a 2,000-row pupil list (about 150 KB) written once in Windows-1252 and once in UTF-8, the
// way an upload is analysed (file read, decoding, delimiter, records, column and row checks), and in
// the same run reads the same files with Python's csv module and the same header recognition
// (bench/schueler_import_csv.py), the two in turn in five blocks, so that both see the same machine. Prints both
// medians and their ratio, and the delimiter detection on hostile quote and comma patterns. Goals: at most 20 ms
// each, at least 10 times as fast as the peer; status 1 when one is missed.
#include "daten/teilnehmer/schueler_import.hpp"
#include "kern/import_text.hpp"

#include "messhilfen.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int ZEILEN = 2000;
constexpr int DURCHLAEUFE = 50;

using Uhr = std::chrono::steady_clock;

double ms(Uhr::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The list in UTF-8; a few rows carry problems, as real lists do.
std::string liste() {
    const char *vornamen[] = {"Jürgen", "Anna", "Özlem", "Łukasz", "Chloé", "Mats", "Zoë", "Björn"};
    const char *nachnamen[] = {"Müller-Lüdenscheidt", "Berg", "Yılmaz", "Weiß", "Dubois", "Schäfer"};
    const char *geschlechter[] = {"m", "w", "weiblich", "männlich", "Divers (w)", "x"};
    std::string text = "Vorname;Nachname;Klasse;Geschlecht;Geburtsjahr;Behinderungsklasse;Straße;Ort;Telefon\r\n";
    for (int i = 0; i < ZEILEN; ++i) {
        text += fmt::format("{};{};{}{};{};{};{};Hauptstraße {};Würzburg-Heidingsfeld;0931 {}\r\n", vornamen[i % 8],
                            nachnamen[i % 6], 5 + i % 6, static_cast<char>('a' + i % 4), geschlechter[i % 6],
                            2008 + i % 10, i % 50 == 0 ? "B1" : "", 1 + i % 120, 400000 + i * 7);
    }
    return text;
}

// UTF-8 to Windows-1252 for the characters the list uses (all in Latin-1 but for none).
std::string als_1252(const std::string &utf8) {
    std::string aus;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            aus.push_back(static_cast<char>(b));
        } else if ((b & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            unsigned c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
            aus.push_back(c < 0x100 ? static_cast<char>(c) : '?');
        } else {
            while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80)
                ++i;
            aus.push_back('?');
        }
    }
    return aus;
}

constexpr int BLOECKE = 5;

// `DURCHLAEUFE / BLOECKE` analyses of the file, their times appended to `zeiten`; false when one failed or read
// another number of rows than before.
bool analyse_messen(const std::filesystem::path &pfad, std::vector<double> &zeiten, std::uint64_t &zeilen,
                    std::uint64_t &gueltig) {
    for (int i = 0; i < DURCHLAEUFE / BLOECKE; ++i) {
        auto anfang = Uhr::now();
        auto a = zuq::daten::schueler_import_analysieren(pfad, 2025);
        zeiten.push_back(ms(Uhr::now() - anfang));
        if (!a || (zeilen != 0 && a->gesamt_zeilen != zeilen)) {
            fmt::print("Fehler: {}\n", a ? "andere Zeilenzahl" : a.error());
            return false;
        }
        zeilen = a->gesamt_zeilen;
        gueltig = a->gueltige_zeilen;
    }
    return true;
}

// One run of the peer over both files: its times appended per file; false when it could not run.
bool python_messen(const std::string &befehl, std::vector<double> (&zeiten)[2], unsigned long (&saetze)[2]) {
    FILE *p = popen(befehl.c_str(), "r");
    if (!p)
        return false;
    std::string ausgabe;
    char puffer[4096];
    while (std::fgets(puffer, sizeof puffer, p))
        ausgabe += puffer;
    if (pclose(p) != 0) {
        fmt::print("Python: nicht ausgefuehrt ({})\n", ausgabe);
        return false;
    }
    std::istringstream ein(ausgabe);
    for (int datei = 0; datei < 2; ++datei) {
        std::string zeile;
        if (!std::getline(ein, zeile))
            return false;
        std::istringstream werte(zeile);
        werte >> saetze[datei];
        for (double z; werte >> z;)
            zeiten[datei].push_back(z);
    }
    return !zeiten[0].empty() && !zeiten[1].empty();
}

double median(std::vector<double> z) {
    std::sort(z.begin(), z.end());
    return z.empty() ? 0 : z[z.size() / 2];
}

} // namespace

int main() {
    // Ours and the peer (a child process, which inherits the binding) on the same two cores, the most idle ones.
    if (const auto kerne = zuq::messung::auf_zwei_kernen(); !kerne.empty())
        fmt::print("Auf den Prozessoren {}\n", kerne);
    const auto ordner = std::filesystem::temp_directory_path() / "zuq-bench-import";
    std::filesystem::create_directories(ordner);
    const std::string utf8 = liste();
    const auto pfad_utf8 = ordner / "liste_utf8.csv";
    const auto pfad_1252 = ordner / "liste_1252.csv";
    std::ofstream(pfad_utf8, std::ios::binary) << utf8;
    const std::string w1252 = als_1252(utf8);
    std::ofstream(pfad_1252, std::ios::binary) << w1252;

    // The peer from the source tree, wherever the benchmark is started.
    const std::string skript = std::string(ZUQ_QUELLE) + "/bench/schueler_import_csv.py";
    std::string befehl = fmt::format("/usr/bin/python3 '{}' {} '{}' '{}'", skript, DURCHLAEUFE / BLOECKE,
                                     pfad_1252.string(), pfad_utf8.string());

    // Ours and the peer's in turn, block by block: [0] Windows-1252, [1] UTF-8.
    std::vector<double> unsere[2], fremde[2];
    std::uint64_t zeilen[2] = {}, gueltig[2] = {};
    unsigned long saetze[2] = {};
    bool gelaufen = true;
    for (int block = 0; block < BLOECKE && gelaufen; ++block) {
        if (!analyse_messen(pfad_1252, unsere[0], zeilen[0], gueltig[0]) ||
            !analyse_messen(pfad_utf8, unsere[1], zeilen[1], gueltig[1]))
            return 1;
        gelaufen = python_messen(befehl, fremde, saetze);
    }
    const double zeit_1252 = median(unsere[0]), zeit_utf8 = median(unsere[1]);
    bool ok = zeit_1252 <= 20 && zeit_utf8 <= 20;
    fmt::print("Windows-1252: {} Bytes, {} Zeilen, {} gueltig, Median {:.3f} ms (Ziel: hoechstens 20 ms: {})\n",
               w1252.size(), zeilen[0], gueltig[0], zeit_1252, zeit_1252 <= 20 ? "erreicht" : "VERFEHLT");
    fmt::print("UTF-8:        {} Bytes, {} Zeilen, {} gueltig, Median {:.3f} ms (Ziel: hoechstens 20 ms: {})\n",
               utf8.size(), zeilen[1], gueltig[1], zeit_utf8, zeit_utf8 <= 20 ? "erreicht" : "VERFEHLT");

    // Hostile samples for the quote patterns: 2000 characters each.
    const std::string stuecke[] = {"\"", ",", "\",", ",\"", "-\"x", "\",\"\"", ",'\"", "\n\"", ",\"\n"};
    double schlimmste = 0;
    for (const auto &stueck : stuecke) {
        std::string text;
        while (text.size() < 2000)
            text += stueck;
        auto anfang = Uhr::now();
        for (int i = 0; i < 10; ++i)
            (void)zuq::kern::trennzeichen_erkennen(text);
        schlimmste = std::max(schlimmste, ms(Uhr::now() - anfang) / 10);
    }
    fmt::print("Trennzeichen auf 2000 Zeichen aus \" und , (schlimmstes Muster): {:.3f} ms\n", schlimmste);

    if (!gelaufen) {
        fmt::print("Python: kein Vergleich (Ziel VERFEHLT)\n");
        return 1;
    }
    const double py_1252 = median(fremde[0]), py_utf8 = median(fremde[1]);
    fmt::print("Python csv (Median):   Windows-1252 {:.3f} ms, UTF-8 {:.3f} ms ({} und {} Datensaetze)\n", py_1252,
               py_utf8, saetze[0], saetze[1]);
    const bool verhaeltnis_ok = py_1252 / zeit_1252 >= 10 && py_utf8 / zeit_utf8 >= 10;
    ok = ok && verhaeltnis_ok;
    fmt::print("Verhaeltnis Python / ZUQ: Windows-1252 {:.1f}x, UTF-8 {:.1f}x (Ziel: mindestens 10x: {})\n",
               py_1252 / zeit_1252, py_utf8 / zeit_utf8, verhaeltnis_ok ? "erreicht" : "VERFEHLT");
    if (!std::getenv("ZUQ_BENCH_BEHALTEN"))
        std::filesystem::remove_all(ordner);
    return ok ? 0 : 1;
}
