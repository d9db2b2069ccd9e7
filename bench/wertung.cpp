// schicht: kern
// Misst die ganze Wettbewerb-Auswertung einer erzeugten Veranstaltung (2000 Schueler, je 4 Disziplinen)
// und das Sortieren von 2000 Namen ueber Sortierschluessel. Ziel: unter 20 ms je Auswertung auf einem Kern.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kern/regelwerke/wettbewerb/urkunden.hpp"
#include "kern/sortierung.hpp"

using namespace zuq::kern;
using Uhr = std::chrono::steady_clock;

namespace {

std::vector<WettbewerbTeilnehmer> veranstaltung(std::size_t anzahl, std::mt19937 &zufall) {
    std::normal_distribution<double> sprint(9.0, 0.8), sprung(3.5, 0.5), wurf(25.0, 6.0), ausdauer(240.0, 25.0);
    std::uniform_int_distribution<int> prozent(0, 99);
    const char buchstaben[] = "abcd";
    std::vector<WettbewerbTeilnehmer> teilnehmer;
    teilnehmer.reserve(anzahl);
    for (std::size_t i = 0; i < anzahl; ++i) {
        WettbewerbTeilnehmer t;
        t.schueler_id = static_cast<std::int64_t>(i + 1);
        t.geschlecht = i % 2 == 0 ? Geschlecht::W : Geschlecht::M;
        t.klasse = std::to_string(5 + (i / 2) % 5) + buchstaben[(i / 10) % 4];
        // Gerundet wie eingegeben: so gibt es geteilte Plaetze. Etwa 3 % fehlen, die Haelfte davon
        // in abgeschlossenen Riegen.
        auto wert = [&](double x, double raster) -> std::optional<double> {
            if (prozent(zufall) < 3) {
                return std::nullopt;
            }
            return std::round(x / raster) * raster;
        };
        t.leistungen = {
            {wert(sprint(zufall), 0.1), 1, true, prozent(zufall) < 50, Kategorie::sprint},
            {wert(sprung(zufall), 0.01), 2, false, prozent(zufall) < 50, Kategorie::sprung},
            {wert(wurf(zufall), 0.5), 3, false, prozent(zufall) < 50, Kategorie::wurf},
            {wert(ausdauer(zufall), 1.0), 4, true, prozent(zufall) < 50, Kategorie::ausdauer},
        };
        teilnehmer.push_back(std::move(t));
    }
    return teilnehmer;
}

void auswertung_messen(const std::vector<WettbewerbTeilnehmer> &teilnehmer, bool jahrgang) {
    constexpr int laeufe = 200;
    std::size_t eingestuft = 0;
    const auto anfang = Uhr::now();
    for (int i = 0; i < laeufe; ++i) {
        eingestuft += wettbewerb_auswerten(teilnehmer, {}, jahrgang).eingestuft.size();
    }
    const std::chrono::duration<double, std::milli> dauer = Uhr::now() - anfang;
    const double je_lauf = dauer.count() / laeufe;
    std::printf("wettbewerb_auswerten (%s): %zu Schueler, %zu eingestuft: %.3f ms je Auswertung, %.3f us je Schueler\n",
                jahrgang ? "jahrgang" : "klasse", teilnehmer.size(), eingestuft / laeufe, je_lauf,
                je_lauf * 1000.0 / static_cast<double>(teilnehmer.size()));
}

void namen_sortieren_messen(std::mt19937 &zufall) {
    const std::vector<std::string> nachnamen{
        "Müller",   "Schmidt",    "Schneider", "Fischer", "Weber",   "Meyer",    "Wagner", "Becker",   "Schulz",
        "Hoffmann", "Schäfer",    "Koch",      "Bauer",   "Richter", "Klein",    "Wolf",   "Schröder", "Neumann",
        "Schwarz",  "Zimmermann", "Braun",     "Krüger",  "Hofmann", "Hartmann", "Lange",  "Schmitt",  "Werner",
        "Schmitz",  "Krause",     "Meier",     "Lehmann", "Straße",  "Özdemir",  "Çelik",  "Łukasz",   "Ångström"};
    const std::vector<std::string> vornamen{"Anna", "Ben",   "Clara", "David", "Émile", "Finn", "Greta", "Hannah",
                                            "Ida",  "Jonas", "Lea",   "Mia",   "Noah",  "Paul", "Zoë"};
    std::uniform_int_distribution<std::size_t> nach(0, nachnamen.size() - 1), vor(0, vornamen.size() - 1);
    std::uniform_int_distribution<int> nummer(1, 40);
    std::vector<std::string> namen;
    for (int i = 0; i < 2000; ++i) {
        namen.push_back(nachnamen[nach(zufall)] + ", " + vornamen[vor(zufall)] + " " + std::to_string(nummer(zufall)));
    }
    constexpr int laeufe = 50;
    double schluessel_ms = 0, sortieren_ms = 0;
    for (int l = 0; l < laeufe; ++l) {
        const auto a = Uhr::now();
        std::vector<std::pair<Sortierschluessel, std::size_t>> schluessel;
        schluessel.reserve(namen.size());
        for (std::size_t i = 0; i < namen.size(); ++i) {
            schluessel.emplace_back(sortierschluessel(namen[i]), i);
        }
        const auto b = Uhr::now();
        std::stable_sort(schluessel.begin(), schluessel.end(),
                         [](const auto &x, const auto &y) { return x.first < y.first; });
        const auto c = Uhr::now();
        schluessel_ms += std::chrono::duration<double, std::milli>(b - a).count();
        sortieren_ms += std::chrono::duration<double, std::milli>(c - b).count();
    }
    std::printf("sortierschluessel: 2000 Namen: %.3f ms Schluessel bauen + %.3f ms sortieren = %.3f ms\n",
                schluessel_ms / laeufe, sortieren_ms / laeufe, (schluessel_ms + sortieren_ms) / laeufe);
}

} // namespace

int main() {
    std::mt19937 zufall(20240611);
    const auto teilnehmer = veranstaltung(2000, zufall);
    auswertung_messen(teilnehmer, false);
    auswertung_messen(teilnehmer, true);
    namen_sortieren_messen(zufall);
    return 0;
}
