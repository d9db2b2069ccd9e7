// schicht: daten
// The pupil operations on an event with 2,000 pupils in 80 classes and about 8,000 participations (four
// disciplines each, squads by class and sex): loading and sorting all pupils against the bare SELECT of the
// same rows, one pupil's participations, the re-formation after one new pupil is saved, and numbering.
// Goals: loading and sorting at most 2 times the bare SELECT; one pupil's participations at most 2 ms; the
// re-formation at most 150 ms. Loading is measured against the SELECT in turn, as medians of many rounds; each other
// figure is the best of several repetitions on the same files.
#include "daten/teilnehmer/schueler.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/teilnehmer/riegenbildung.hpp"
#include "daten/teilnehmer/schueler_riegen.hpp"
#include "prozess.hpp"

#include "veranstaltungsdaten.hpp"

#include "messhilfen.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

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

double ms_seit(std::chrono::steady_clock::time_point beginn) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - beginn).count();
}

double median(std::vector<double> werte) {
    std::sort(werte.begin(), werte.end());
    return werte[werte.size() / 2];
}

// The best of `n` runs of `arbeit`, in milliseconds.
template <class Arbeit> double bestzeit(int n, Arbeit &&arbeit) {
    double beste = 1e300;
    for (int i = 0; i < n; ++i) {
        auto beginn = std::chrono::steady_clock::now();
        arbeit();
        beste = std::min(beste, ms_seit(beginn));
    }
    return beste;
}

const char *const NACHNAMEN[] = {"Müller", "Schmidt", "Özdemir", "Weiß",     "Becker", "Hoffmann", "Schäfer",
                                 "Koch",   "Bauer",   "Richter", "Klein",    "Wolf",   "Schröder", "Neumann",
                                 "Braun",  "Krüger",  "Hofmann", "Hartmann", "Lange",  "Schmitt"};
const char *const VORNAMEN[] = {"Anna", "Ben", "Clara", "David", "Emil",  "Frieda", "Jonas",
                                "Lea",  "Mia", "Noah",  "Ole",   "Paula", "Ümit",   "Zoë"};

Verbindung lege_veranstaltung_an(const fs::path &datei) {
    auto v = pruefe(oeffne_datenbank(benchzustand::prozess(), datei, SCHLUESSEL), "oeffnen");
    pruefe(aktualisiere_schema(v, nullptr), "schema");
    auto t = pruefe(Transaktion::beginne(v), "begin");
    const char *kategorien[] = {"SPRINT", "SPRUNG", "WURF", "AUSDAUER"};
    const char *namen[] = {"Sprint", "Weitsprung", "Ballwurf", "Ausdauerlauf"};
    for (const char *g : {"W", "M"})
        for (int k = 0; k < 4; ++k)
            for (int alter = 10; alter <= 17; ++alter)
                pruefe(v.ausfuehren("INSERT INTO disziplin (config_key, name, kategorie, einheit, wertungsrichtung, "
                                    "geschlecht, altersklasse_von, altersklasse_bis, kennwert) VALUES "
                                    "(?1, ?2, ?3, 'meter', 'GROESSER_IST_BESSER', ?4, ?5, ?5, NULL)",
                                    {fmt::format("{}_{}_{}", namen[k], g, alter), namen[k], kategorien[k], g, alter}),
                       "disziplin");
    veranstaltungsdaten::Befueller befueller(v);
    for (int i = 0; i < 2000; ++i) {
        int klasse = i % 80;
        int stufe = 5 + klasse / 10;
        befueller.schueler({.vorname = fmt::format("{} {}", VORNAMEN[(i * 7) % 14], i),
                            .nachname = NACHNAMEN[(i * 13) % 20],
                            .klasse = fmt::format("{}{}", stufe, static_cast<char>('a' + klasse % 10)),
                            .geschlecht = (i / 80) % 2 ? "W" : "M",
                            .geburtsjahr = 2026 - (stufe + 5)});
    }
    pruefe(t.bestaetige(), "commit");
    const std::vector<std::string> kriterien = {"klasse", "geschlecht"};
    pruefe(riegen_bilden(v, kriterien, 2026, KriterienWahl{KriterienWahl::Liste{kriterien}},
                         zuq::kern::Wertungssystem::wettkampf),
           "riegen");
    return v;
}

} // namespace

int main() {
    // Ours and the floor on the same two cores, the most idle ones.
    if (const auto kerne = zuq::messung::auf_zwei_kernen(); !kerne.empty())
        fmt::print("Auf den Prozessoren {}\n", kerne);
    bool ok = true;
    std::string muster = (fs::temp_directory_path() / "zuq-bench-XXXXXX").string();
    const fs::path ordner = mkdtemp(muster.data());
    {
        auto v = lege_veranstaltung_an(ordner / "zuq.db");
        const auto teilnahmen = pruefe(v.ganzzahl_abfrage("SELECT COUNT(*) FROM teilnahme"), "zaehlen");
        const auto riegen = pruefe(v.ganzzahl_abfrage("SELECT COUNT(*) FROM riege"), "zaehlen");
        fmt::print("2000 Schueler, {} Riegen, {} Teilnahmen\n", riegen, teilnahmen);

        // The bare SELECT: every column of every row read by index into a plain record, texts copied, without
        // names, storage-class or UTF-8 checks.
        struct Zeile {
            std::int64_t zahlen[6];
            std::string texte[4];
        };
        std::size_t bytes = 0;
        const auto roh_lauf = [&] {
            std::vector<Zeile> zeilen;
            auto st = pruefe(v.vorbereiten("SELECT * FROM schueler ORDER BY id"), "vorbereiten");
            while (pruefe(st.schritt(), "schritt")) {
                Zeile z{};
                int zahl = 0, text = 0;
                for (int i = 0; i < st.spaltenanzahl(); ++i) {
                    sqlite3_stmt *s = st.roh();
                    if (sqlite3_column_type(s, i) == SQLITE_TEXT && text < 4)
                        z.texte[text++].assign(reinterpret_cast<const char *>(sqlite3_column_text(s, i)),
                                               static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
                    else if (zahl < 6)
                        z.zahlen[zahl++] = sqlite3_column_int64(s, i);
                }
                zeilen.push_back(std::move(z));
            }
            bytes += zeilen.size();
        };
        std::size_t anzahl = 0;
        // The three in turn, round by round, so that a busy moment of the machine meets all three alike; the
        // medians of the rounds.
        std::vector<double> roh_zeiten, laden_zeiten, sortier_zeiten;
        for (int runde = 0; runde < 41; ++runde) {
            roh_zeiten.push_back(bestzeit(1, roh_lauf));
            laden_zeiten.push_back(bestzeit(1, [&] { anzahl = pruefe(schueler_lesen(v), "laden").size(); }));
            sortier_zeiten.push_back(bestzeit(1, [&] {
                auto s = pruefe(schueler_lesen(v), "laden");
                sortiere_schueler(s);
                anzahl = s.size();
            }));
        }
        const double roh = median(roh_zeiten), laden = median(laden_zeiten), laden_sortieren = median(sortier_zeiten);
        ok = laden_sortieren / roh <= 2;
        fmt::print(
            "schueler_lesen {:.2f} ms, mit sortiere_schueler {:.2f} ms = {:.2f} x SELECT ({:.2f} ms; Ziel <= 2: {})"
            " [{} Zeilen, Mediane aus 41 Runden im Wechsel]\n",
            laden, laden_sortieren, laden_sortieren / roh, roh, ok ? "erreicht" : "VERFEHLT", anzahl);

        // One pupil's participations, for pupils spread over the table.
        double schlechteste = 0;
        for (std::int64_t id : {1, 500, 1000, 1500, 2000}) {
            std::size_t n = 0;
            const double t = bestzeit(20, [&] { n = pruefe(teilnahmen_des_schuelers(v, id), "teilnahmen").size(); });
            schlechteste = std::max(schlechteste, t);
            if (n != 4) {
                fmt::print(stderr, "Schueler {} hat {} Teilnahmen\n", id, n);
                return 1;
            }
        }
        const double finden = bestzeit(20, [&] { pruefe(finde_schueler(v, 1234), "finden"); });
        ok = ok && schlechteste <= 2;
        fmt::print("teilnahmen_des_schuelers {:.3f} ms (langsamster von 5; Ziel <= 2: {}), finde_schueler {:.3f} ms\n",
                   schlechteste, schlechteste <= 2 ? "erreicht" : "VERFEHLT", finden);

        // Saving one new pupil: insert, then the full re-formation with the criteria last used.
        double einordnen = 1e300;
        for (int i = 0; i < 5; ++i) {
            veranstaltungsdaten::Befueller(v).schueler(
                {.vorname = fmt::format("Neu{}", i), .nachname = "Neu", .klasse = "7c"});
            auto beginn = std::chrono::steady_clock::now();
            auto e = pruefe(
                ordne_in_riegen_ein(v, {.wertungssystem = zuq::kern::Wertungssystem::wettkampf, .wettkampfjahr = 2026}),
                "einordnen");
            einordnen = std::min(einordnen, ms_seit(beginn));
            if (!e || e->neue_teilnahmen != 4) {
                fmt::print(stderr, "Einordnen hat nicht 4 Teilnahmen angelegt\n");
                return 1;
            }
        }
        ok = ok && einordnen <= 150;
        fmt::print("ordne_in_riegen_ein nach einem neuen Schueler {:.1f} ms (Ziel <= 150: {})\n", einordnen,
                   einordnen <= 150 ? "erreicht" : "VERFEHLT");

        // Numbering everybody, then only the newest pupil.
        double alle = 1e300, einer = 1e300;
        for (int i = 0; i < 5; ++i) {
            pruefe(v.stapel("UPDATE schueler SET nummer = 0"), "zuruecksetzen");
            auto beginn = std::chrono::steady_clock::now();
            const auto n = pruefe(nummeriere_schueler(v), "nummerieren");
            alle = std::min(alle, ms_seit(beginn));
            pruefe(v.stapel("UPDATE schueler SET nummer = 0 WHERE id = (SELECT MAX(id) FROM schueler)"), "einer");
            beginn = std::chrono::steady_clock::now();
            const auto m = pruefe(nummeriere_schueler(v), "nummerieren");
            einer = std::min(einer, ms_seit(beginn));
            if (n != 2005 || m != 1) {
                fmt::print(stderr, "nummeriert: {} und {}\n", n, m);
                return 1;
            }
        }
        fmt::print("nummeriere_schueler alle 2005 {:.1f} ms, ein neuer {:.1f} ms\n", alle, einer);
        if (bytes == 0)
            return 1;
    }
    fs::remove_all(ordner);
    return ok ? 0 : 1;
}
