// schicht: daten
// riegen_bilden on an event with 2,000 pupils and 66 disciplines under the criteria klasse and geschlecht
// (about 8,000 participations), first from an empty squad table and then again with nothing new. The
// first run is compared with inserting the same squad and participation rows through two prepared
// statements in one transaction on an identical database. Goals: first run at most 3 times that
// baseline; the second run at most 50 ms. Five rounds, each on fresh files; the medians count.
#include "daten/teilnehmer/riegenbildung.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "prozess.hpp"

#include "veranstaltungsdaten.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zuq::daten;

const std::string SCHLUESSEL(64, 'a');

[[noreturn]] void abbruch(const char *wo, const DatenFehler &fehler) {
    fmt::print(stderr, "{}: {}\n", wo, fehler.anzeige());
    std::exit(1);
}

template <class T> T pruefe(Ergebnis<T> ergebnis, const char *wo) {
    if (!ergebnis)
        abbruch(wo, ergebnis.error());
    if constexpr (!std::is_void_v<T>)
        return std::move(*ergebnis);
}

// 66 disciplines: per sex one single-age row per category for the ages 10 to 17, and a high jump for all
// ages that the single-age jumps win against. 2,000 pupils in 80 classes (levels 5 to 12, a to j) whose age
// is level + 5, so each pupil gets exactly four disciplines.
Verbindung lege_veranstaltung_an(const fs::path &datei) {
    auto v = pruefe(oeffne_datenbank(benchzustand::prozess(), datei, SCHLUESSEL), "oeffnen");
    veranstaltungsdaten::disziplinen_je_alter(v);
    veranstaltungsdaten::schueler_nach_stufen(v, 2026, 2000, 80, true, false);
    return v;
}

double ms_seit(std::chrono::steady_clock::time_point beginn) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - beginn).count();
}

struct Runde {
    double erster = 0, zweiter = 0, vergleich = 0;
    std::uint64_t riegen = 0, teilnahmen = 0;
};

Runde runde(const fs::path &ordner) {
    Runde r;
    auto v = lege_veranstaltung_an(ordner / "zuq.db");
    auto vergleich = lege_veranstaltung_an(ordner / "vergleich.db");
    const std::vector<std::string> kriterien = {"klasse", "geschlecht"};
    const KriterienWahl reihenfolge{KriterienWahl::Liste{kriterien}};

    auto beginn = std::chrono::steady_clock::now();
    auto erster =
        pruefe(riegen_bilden(v, kriterien, 2026, reihenfolge, zuq::kern::Wertungssystem::wettkampf), "erster Lauf");
    r.erster = ms_seit(beginn);
    r.riegen = erster.neue_riegen;
    r.teilnahmen = erster.neue_teilnahmen;

    beginn = std::chrono::steady_clock::now();
    auto zweiter =
        pruefe(riegen_bilden(v, kriterien, 2026, reihenfolge, zuq::kern::Wertungssystem::wettkampf), "zweiter Lauf");
    r.zweiter = ms_seit(beginn);
    if (zweiter.neue_riegen != 0 || zweiter.neue_teilnahmen != 0) {
        fmt::print(stderr, "zweiter Lauf hat etwas angelegt\n");
        std::exit(1);
    }

    // The same rows, read back beforehand, written with two prepared statements in one transaction.
    auto riegen = pruefe(riegen_lesen(v), "riegen");
    std::vector<std::pair<std::int64_t, std::int64_t>> paare;
    {
        auto st = pruefe(v.vorbereiten("SELECT schueler_id, riege_id FROM teilnahme ORDER BY id"), "teilnahmen");
        while (pruefe(st.schritt(), "schritt"))
            paare.emplace_back(pruefe(st.ganzzahl(0), "spalte"), pruefe(st.ganzzahl(1), "spalte"));
    }
    beginn = std::chrono::steady_clock::now();
    {
        auto t = pruefe(Transaktion::beginne(vergleich), "begin");
        auto riege = pruefe(vergleich.vorbereiten("INSERT INTO riege (id, disziplin_id, klasse, kriterien, nummer, "
                                                  "abgeschlossen) VALUES (?1, ?2, ?3, ?4, ?5, 0)"),
                            "vorbereiten");
        for (const auto &g : riegen) {
            riege.zuruecksetzen();
            pruefe(riege.binde_alle({g.id, g.disziplin_id, g.klasse, g.kriterien, g.nummer}), "binden");
            pruefe(riege.ausfuehren(), "riege");
        }
        auto teilnahme =
            pruefe(vergleich.vorbereiten(
                       "INSERT INTO teilnahme (schueler_id, riege_id, messmethode) VALUES (?1, ?2, 'MANUELL')"),
                   "vorbereiten");
        for (const auto &[s, g] : paare) {
            teilnahme.zuruecksetzen();
            pruefe(teilnahme.binde_alle({s, g}), "binden");
            pruefe(teilnahme.ausfuehren(), "teilnahme");
        }
        pruefe(t.bestaetige(), "commit");
    }
    r.vergleich = ms_seit(beginn);
    return r;
}

} // namespace

int main() {
    std::vector<Runde> runden;
    for (int i = 0; i < 5; ++i) {
        std::string muster = (fs::temp_directory_path() / "zuq-bench-riegen-XXXXXX").string();
        fs::path ordner = mkdtemp(muster.data());
        runden.push_back(runde(ordner));
        fs::remove_all(ordner);
        const auto &r = runden.back();
        fmt::print("Runde {}: {} Riegen, {} Teilnahmen; erster Lauf {:.1f} ms, zweiter Lauf {:.1f} ms, "
                   "vorbereitete Einfuegungen {:.1f} ms\n",
                   i + 1, r.riegen, r.teilnahmen, r.erster, r.zweiter, r.vergleich);
    }
    auto median = [&](auto feld) {
        std::vector<double> werte;
        for (const auto &r : runden)
            werte.push_back(r.*feld);
        std::sort(werte.begin(), werte.end());
        return werte[werte.size() / 2];
    };
    const double erster = median(&Runde::erster), zweiter = median(&Runde::zweiter),
                 vergleich = median(&Runde::vergleich);
    const bool erster_ok = erster / vergleich <= 3, zweiter_ok = zweiter <= 50;
    fmt::print("Median ueber {} Runden: erster Lauf {:.1f} ms = {:.2f} x Einfuegen ({:.1f} ms; Ziel <= 3: {}), zweiter "
               "Lauf {:.1f} ms (Ziel <= 50: {})\n",
               runden.size(), erster, erster / vergleich, vergleich, erster_ok ? "erreicht" : "VERFEHLT", zweiter,
               zweiter_ok ? "erreicht" : "VERFEHLT");
    return erster_ok && zweiter_ok ? 0 : 1;
}
