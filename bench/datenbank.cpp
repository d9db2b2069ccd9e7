// schicht: daten
// Median der Zeit fuer oeffne_datenbank + eine indizierte Abfrage + Schliessen auf einer Veranstaltung mit
// 2.000 Schuelern (roher Schluessel: keine Schluesselableitung je Oeffnen). Ziel: unter 2 ms.
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "prozess.hpp"

#include "veranstaltungsdaten.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

// Fills one database file in a fresh temporary folder, then times 300 rounds that each open it
// anew, look up one row and close it again. The filling happens once, outside the clock, and both
// phases must use the same path and key. The sorted round times give the median, which alone
// decides the exit status; p90 is just printed.
int main() {
    namespace fs = std::filesystem;
    using namespace zuq::daten;
    std::string muster = (fs::temp_directory_path() / "zuq-bench-datenbank-XXXXXX").string();
    // mkdtemp replaces the trailing X characters inside the buffer it gets, so `muster` has to be
    // a mutable string.
    fs::path ordner = mkdtemp(muster.data());
    const fs::path datei = ordner / "zuq.db";
    const std::string schluessel(64, 'a');
    {
        auto v = oeffne_datenbank(benchzustand::prozess(), datei, schluessel);
        if (!v || !aktualisiere_schema(*v, nullptr))
            return 1;
        // One transaction around all 2,000 inserts means one commit instead of one per pupil.
        auto t = Transaktion::beginne(*v);
        veranstaltungsdaten::Befueller befueller(*v);
        for (int i = 1; i <= 2000; ++i)
            befueller.schueler({.id = i,
                                .vorname = fmt::format("Vorname{}", i),
                                .nachname = fmt::format("Nachname{}", i),
                                .klasse = fmt::format("{}{}", 5 + i % 6, static_cast<char>('a' + i % 4)),
                                .geschlecht = i % 2 ? "W" : "M",
                                .nummer = i});
        if (!t || !t->bestaetige())
            return 1;
    }
    std::vector<double> ms;
    for (int runde = 0; runde < 300; ++runde) {
        auto beginn = std::chrono::steady_clock::now();
        {
            // The inner block ends before the clock is read, so the closing is timed too; `st` is
            // declared after `v` and therefore destroyed first.
            auto v = oeffne_datenbank(benchzustand::prozess(), datei, schluessel);
            if (!v)
                return 1;
            auto st = v->vorbereiten("SELECT id, nachname FROM schueler WHERE nummer = ?1");
            if (!st || !st->binde_alle({1 + runde % 2000}) || !*st->schritt())
                return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - beginn).count());
    }
    std::sort(ms.begin(), ms.end());
    const bool ok = ms[ms.size() / 2] < 2;
    fmt::print("oeffne_datenbank + indizierte Abfrage + Schliessen (2.000 Schueler): Median {:.3f} ms, "
               "p90 {:.3f} ms ueber {} Laeufe (Ziel Median unter 2 ms: {})\n",
               ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.size(), ok ? "erreicht" : "VERFEHLT");
    fs::remove_all(ordner);
    return ok ? 0 : 1;
}
