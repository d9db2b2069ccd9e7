// schicht: daten
// Analyses a 2,000-row pupil list (about 150 KB) written once in Windows-1252 and once in UTF-8, the
// way an upload is analysed (file read, decoding, delimiter, records, column and row checks), and in
// the same run reads the same files with Python's csv module and the same header recognition
// (bench/schueler_import_csv.py). Prints both times and their ratio, and the delimiter detection on
// hostile quote and comma patterns.
#include "daten/teilnehmer/schueler_import.hpp"
#include "kern/import_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

double analyse_messen(const std::filesystem::path &pfad, std::uint64_t &zeilen, std::uint64_t &gueltig) {
    auto probe = zuq::daten::schueler_import_analysieren(pfad, 2025);
    if (!probe) {
        fmt::print("Fehler: {}\n", probe.error());
        return 0;
    }
    zeilen = probe->gesamt_zeilen;
    gueltig = probe->gueltige_zeilen;
    std::vector<double> zeiten;
    for (int i = 0; i < DURCHLAEUFE; ++i) {
        auto anfang = Uhr::now();
        auto a = zuq::daten::schueler_import_analysieren(pfad, 2025);
        zeiten.push_back(ms(Uhr::now() - anfang));
        if (!a || a->gesamt_zeilen != zeilen)
            return 0;
    }
    std::sort(zeiten.begin(), zeiten.end());
    return zeiten[zeiten.size() / 2];
}

} // namespace

int main() {
    const auto ordner = std::filesystem::temp_directory_path() / "zuq-bench-import";
    std::filesystem::create_directories(ordner);
    const std::string utf8 = liste();
    const auto pfad_utf8 = ordner / "liste_utf8.csv";
    const auto pfad_1252 = ordner / "liste_1252.csv";
    std::ofstream(pfad_utf8, std::ios::binary) << utf8;
    const std::string w1252 = als_1252(utf8);
    std::ofstream(pfad_1252, std::ios::binary) << w1252;

    std::uint64_t zeilen = 0, gueltig = 0;
    const double zeit_1252 = analyse_messen(pfad_1252, zeilen, gueltig);
    // A failed analysis counts 0 ms: it is caught by the comparison below, which then has no finite ratio.
    bool ok = zeit_1252 > 0 && zeit_1252 <= 20;
    fmt::print("Windows-1252: {} Bytes, {} Zeilen, {} gueltig, Median {:.3f} ms (Ziel: hoechstens 20 ms: {})\n",
               w1252.size(), zeilen, gueltig, zeit_1252, zeit_1252 > 0 && zeit_1252 <= 20 ? "erreicht" : "VERFEHLT");
    const double zeit_utf8 = analyse_messen(pfad_utf8, zeilen, gueltig);
    ok = ok && zeit_utf8 > 0 && zeit_utf8 <= 20;
    fmt::print("UTF-8:        {} Bytes, {} Zeilen, {} gueltig, Median {:.3f} ms (Ziel: hoechstens 20 ms: {})\n",
               utf8.size(), zeilen, gueltig, zeit_utf8, zeit_utf8 > 0 && zeit_utf8 <= 20 ? "erreicht" : "VERFEHLT");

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

    std::filesystem::path hier(__FILE__);
    std::string skript =
        hier.is_absolute() ? (hier.parent_path() / "schueler_import_csv.py").string() : "bench/schueler_import_csv.py";
    std::string befehl =
        fmt::format("/usr/bin/python3 '{}' {} '{}' '{}'", skript, DURCHLAEUFE, pfad_1252.string(), pfad_utf8.string());
    FILE *p = popen(befehl.c_str(), "r");
    if (!p)
        return 1;
    char puffer[256];
    std::string ausgabe;
    while (std::fgets(puffer, sizeof puffer, p))
        ausgabe += puffer;
    if (pclose(p) != 0) {
        fmt::print("Python: nicht ausgefuehrt ({})\n", ausgabe);
        return 1;
    }
    double py_1252 = 0, py_utf8 = 0;
    unsigned long s1 = 0, s2 = 0;
    std::sscanf(ausgabe.c_str(), "%lf %lu %lf %lu", &py_1252, &s1, &py_utf8, &s2);
    fmt::print("Python csv (Median):   Windows-1252 {:.3f} ms, UTF-8 {:.3f} ms ({} und {} Datensaetze)\n", py_1252,
               py_utf8, s1, s2);
    const bool verhaeltnis_ok = py_1252 / zeit_1252 >= 10 && py_utf8 / zeit_utf8 >= 10;
    ok = ok && verhaeltnis_ok;
    fmt::print("Verhaeltnis Python / ZUQ: Windows-1252 {:.1f}x, UTF-8 {:.1f}x (Ziel: mindestens 10x: {})\n",
               py_1252 / zeit_1252, py_utf8 / zeit_utf8, verhaeltnis_ok ? "erreicht" : "VERFEHLT");
    if (!std::getenv("ZUQ_BENCH_BEHALTEN"))
        std::filesystem::remove_all(ordner);
    return ok ? 0 : 1;
}
