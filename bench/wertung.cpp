// schicht: daten
// Misst die ganze Wettbewerb-Auswertung einer erzeugten Veranstaltung (2000 Schueler, je 4 Disziplinen):
// erst das Laden der 8.000 Ergebnisse aus der verschluesselten Datenbank (Oeffnen, eine Abfrage ueber
// teilnahme, riege, disziplin und schueler, Aufbau der Teilnehmer), dann die Auswertung selbst, und beides
// zusammen; dazu das Sortieren von 2000 Namen ueber Sortierschluessel. Jede Zahl ist der Median ueber
// wiederholte Laeufe. Ziel: unter 20 ms je Auswertung auf einem Kern.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "kern/regelwerke/wettbewerb/urkunden.hpp"
#include "kern/sortierung.hpp"
#include "prozess.hpp"

#include "veranstaltungsdaten.hpp"

#include <cstdlib>
#include <filesystem>

using namespace zuq::kern;
using Uhr = std::chrono::steady_clock;

namespace {

// Works on a copy, so the caller's timings stay in run order. The run counts in this program (200,
// 30, 50) are even, so the result is the mean of the two middle values, such as sorted elements 14
// and 15 of 30. At least one value is required.
double median(std::vector<double> werte) {
    std::sort(werte.begin(), werte.end());
    const std::size_t n = werte.size();
    return n % 2 ? werte[n / 2] : (werte[n / 2 - 1] + werte[n / 2]) / 2;
}

// Reads the clock anew at each call, so two calls with the same start give slightly different
// spans.
double ms_seit(Uhr::time_point anfang) {
    return std::chrono::duration<double, std::milli>(Uhr::now() - anfang).count();
}

// Draws all values from the caller's generator. The order of draws is part of the result: adding
// or removing one changes every later pupil and also the names that main has sorted from the same
// generator.
std::vector<WettbewerbTeilnehmer> veranstaltung(std::size_t anzahl, std::mt19937 &zufall) {
    // Each pair is a mean and a standard deviation.
    std::normal_distribution<double> sprint(9.0, 0.8), sprung(3.5, 0.5), wurf(25.0, 6.0), ausdauer(240.0, 25.0);
    std::uniform_int_distribution<int> prozent(0, 99);
    const char buchstaben[] = "abcd";
    std::vector<WettbewerbTeilnehmer> teilnehmer;
    teilnehmer.reserve(anzahl);
    for (std::size_t i = 0; i < anzahl; ++i) {
        WettbewerbTeilnehmer t;
        t.schueler_id = static_cast<std::int64_t>(i + 1);
        t.geschlecht = i % 2 == 0 ? Geschlecht::W : Geschlecht::M;
        // Pupils come in pairs of one girl and one boy who share a class. For i = 37, i / 2 is 18
        // and gives year 8, i / 10 is 3 and gives letter d, so the class is 8d. The pattern
        // repeats after 40 pupils, which spreads 2000 of them over 20 classes of 100.
        t.klasse = std::to_string(5 + (i / 2) % 5) + buchstaben[(i / 10) % 4];
        // Gerundet wie eingegeben: so gibt es geteilte Plaetze. Etwa 3 % fehlen, die Haelfte davon
        // in abgeschlossenen Riegen.
        auto wert = [&](double x, double raster) -> std::optional<double> {
            // The draws 0, 1 and 2 out of 0 to 99 make up the 3 %. The measured value has already
            // been drawn as the argument, so a gap does not use fewer values for it.
            if (prozent(zufall) < 3) {
                return std::nullopt;
            }
            // With a step of 0.5, 25.3 becomes 50.6 steps, rounds to 51 and comes back as 25.5.
            // Values on the same step are computed from the same whole number, so they are exactly
            // equal and can tie.
            return std::round(x / raster) * raster;
        };
        // The fields are result, discipline number, whether smaller is better, whether the squad
        // is closed, and category. The braces evaluate from left to right, which fixes the order
        // of the draws. Numbers 1 to 4 serve both sexes here, while the database tells them apart
        // with 1 to 8.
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

// True when the median is under the goal of 20 ms.
bool auswertung_messen(const std::vector<WettbewerbTeilnehmer> &teilnehmer, bool jahrgang) {
    constexpr int laeufe = 200;
    std::size_t eingestuft = 0;
    std::vector<double> ms;
    for (int i = 0; i < laeufe; ++i) {
        const auto anfang = Uhr::now();
        // The returned evaluation is a temporary that is destroyed at the end of this statement,
        // so freeing it counts towards the measured time.
        eingestuft = wettbewerb_auswerten(teilnehmer, {}, jahrgang).eingestuft.size();
        ms.push_back(ms_seit(anfang));
    }
    const double je_lauf = median(ms);
    // The time per pupil is the median turned into microseconds and divided by the number of
    // pupils: 10 ms for 2000 pupils would print as 5 us.
    std::printf("wettbewerb_auswerten (%s): %zu Schueler, %zu eingestuft: Median %.3f ms je Auswertung, %.3f us je "
                "Schueler (%d Laeufe; Ziel unter 20 ms: %s)\n",
                jahrgang ? "jahrgang" : "klasse", teilnehmer.size(), eingestuft, je_lauf,
                je_lauf * 1000.0 / static_cast<double>(teilnehmer.size()), laeufe,
                je_lauf < 20 ? "erreicht" : "VERFEHLT");
    return je_lauf < 20;
}

// ---------------------------------------------------------------------------------------------------------
// The same event in an event database: 8 disciplines (4 categories, 2 sexes), one squad per discipline and
// class, one participation per pupil and category. A squad is closed there for all its pupils at once, so the
// number placed may differ a little from the generated event's.

namespace daten = zuq::daten;

// The database is created with this key and opened with it again in each measured run, so both
// calls have to use the same one.
const std::string SCHLUESSEL(64, 'a');

// Unwraps a result or ends the program with the name of the failed step, so the callers below can
// nest calls without checks of their own. For a result without a value, the if constexpr drops the
// return that would not compile.
template <class T> T pruefe(daten::Ergebnis<T> ergebnis, const char *wo) {
    if (!ergebnis) {
        std::fprintf(stderr, "%s: %s\n", wo, ergebnis.error().anzeige().c_str());
        std::exit(1);
    }
    if constexpr (!std::is_void_v<T>)
        return std::move(*ergebnis);
}

// The order must match that of leistungen in veranstaltung, because datenbank_anlegen derives the
// discipline from the position of a result.
const char *const KATEGORIEN[] = {"SPRINT", "SPRUNG", "WURF", "AUSDAUER"};

// Writes the whole event in one transaction, in the order in which rows refer to each other:
// disciplines, then for each pupil the pupil, the squad and the participation.
void datenbank_anlegen(const std::filesystem::path &datei, const std::vector<WettbewerbTeilnehmer> &teilnehmer) {
    auto v = pruefe(daten::oeffne_datenbank(benchzustand::prozess(), datei, SCHLUESSEL), "oeffnen");
    pruefe(daten::aktualisiere_schema(v, nullptr), "schema");
    auto t = pruefe(daten::Transaktion::beginne(v), "begin");
    // The id is g * 4 + k + 1, so girls get 1 to 4 and boys 5 to 8; g = 1 and k = 2 give id 7 with
    // the key WURF_m. Sprint and endurance, k = 0 and k = 3, are the two where the smaller value
    // wins.
    for (int g = 0; g < 2; ++g)
        for (int k = 0; k < 4; ++k)
            pruefe(v.ausfuehren("INSERT INTO disziplin (id, config_key, name, kategorie, einheit, wertungsrichtung, "
                                "geschlecht, altersklasse_von, altersklasse_bis) VALUES (?1, ?2, ?2, ?3, 'meter', ?4, "
                                "?5, 8, 99)",
                                {g * 4 + k + 1, std::string(KATEGORIEN[k]) + (g ? "_m" : "_w"), KATEGORIEN[k],
                                 (k == 0 || k == 3) ? "KLEINER_IST_BESSER" : "GROESSER_IST_BESSER", g ? "M" : "W"}),
                   "disziplin");
    // OR IGNORE passes over a squad that already exists, so the first pupil of a class in a
    // discipline decides whether the squad is closed, and later pupils join it unchanged.
    auto riege = pruefe(v.vorbereiten("INSERT OR IGNORE INTO riege (disziplin_id, klasse, nummer, abgeschlossen) "
                                      "VALUES (?1, ?2, ?3, ?4)"),
                        "riege");
    veranstaltungsdaten::Befueller befueller(v);
    // The inner SELECT finds the squad by discipline and class, so no squad ids need to be kept in
    // memory. The squad must therefore be inserted before this statement runs.
    auto teilnahme = pruefe(v.vorbereiten("INSERT INTO teilnahme (schueler_id, riege_id, leistung) VALUES (?1, "
                                          "(SELECT id FROM riege WHERE disziplin_id = ?2 AND klasse = ?3), ?4)"),
                            "teilnahme");
    // Counts up with each attempt, including the ignored ones: 8,000 attempts leave 160 squads (8
    // disciplines, 20 classes), whose numbers are distinct but have gaps.
    int riegennummer = 0;
    for (const auto &tn : teilnehmer) {
        const bool m = tn.geschlecht == Geschlecht::M;
        befueller.schueler({.id = tn.schueler_id,
                            .vorname = "V",
                            .nachname = "N" + std::to_string(tn.schueler_id),
                            .klasse = *tn.klasse,
                            .geschlecht = m ? "M" : "W",
                            .nummer = tn.schueler_id});
        for (std::size_t k = 0; k < tn.leistungen.size(); ++k) {
            const auto &l = tn.leistungen[k];
            // The same numbering as in the discipline loop: a boy's third result gives 4 + 2 + 1 =
            // 7.
            const std::int64_t disziplin = (m ? 4 : 0) + static_cast<std::int64_t>(k) + 1;
            pruefe(riege.binde_alle({disziplin, *tn.klasse, ++riegennummer, l.riege_abgeschlossen ? 1 : 0}), "riege");
            pruefe(riege.ausfuehren(), "riege");
            // SQLite takes new bindings only on a statement that has been reset, so the reset has
            // to come before the next pass.
            riege.zuruecksetzen();
            // A missing result is stored as NULL instead of being left out, so each pupil keeps
            // four rows and the loader gets the gap back.
            daten::SqlWert leistung = l.leistung ? daten::SqlWert(*l.leistung) : daten::SqlWert(nullptr);
            pruefe(teilnahme.binde_alle({tn.schueler_id, disziplin, *tn.klasse, leistung}), "teilnahme");
            pruefe(teilnahme.ausfuehren(), "teilnahme");
            teilnahme.zuruecksetzen();
        }
    }
    // Other connections see the rows only after the commit, and each measured load opens one of
    // its own.
    pruefe(t.bestaetige(), "commit");
}

// Text that is none of the first three counts as endurance. That is enough here because the column
// is filled from KATEGORIEN alone.
Kategorie kategorie_von(std::string_view text) {
    return text == "SPRINT"   ? Kategorie::sprint
           : text == "SPRUNG" ? Kategorie::sprung
           : text == "WURF"   ? Kategorie::wurf
                              : Kategorie::ausdauer;
}

// Opens the database and builds the participants from one query, as the evaluation of a page would.
std::vector<WettbewerbTeilnehmer> aus_datenbank_laden(const std::filesystem::path &datei, std::size_t &ergebnisse) {
    auto v = pruefe(daten::oeffne_datenbank(benchzustand::prozess(), datei, SCHLUESSEL), "oeffnen");
    // Sorting by pupil is what the grouping below relies on; without it one pupil could be split
    // into several participants. The discipline id as second key gives the results in the order
    // sprint, jump, throw, endurance.
    auto st = pruefe(v.vorbereiten("SELECT s.id, s.geschlecht, s.klasse, t.leistung, d.id, d.wertungsrichtung, "
                                   "r.abgeschlossen, d.kategorie FROM teilnahme t JOIN riege r ON r.id = t.riege_id "
                                   "JOIN disziplin d ON d.id = r.disziplin_id JOIN schueler s ON s.id = t.schueler_id "
                                   "ORDER BY s.id, d.id"),
                     "abfrage");
    std::vector<WettbewerbTeilnehmer> teilnehmer;
    // Set back on each call, so the caller's count is that of one load and does not add up over
    // the runs.
    ergebnisse = 0;
    while (pruefe(st.schritt(), "schritt")) {
        const auto id = pruefe(st.ganzzahl(0), "id");
        // A new id starts a new participant, and further rows with that id only add results. Rows
        // with the ids 1, 1, 1, 1, 2 start participants at the first and the fifth row.
        if (teilnehmer.empty() || teilnehmer.back().schueler_id != id) {
            WettbewerbTeilnehmer t;
            t.schueler_id = id;
            t.geschlecht = pruefe(st.text(1), "geschlecht") == "M" ? Geschlecht::M : Geschlecht::W;
            t.klasse = pruefe(st.text(2), "klasse");
            teilnehmer.push_back(std::move(t));
        }
        std::optional<double> leistung;
        // The storage class is asked before the number is read, so a missing result stays empty
        // and cannot pass for a measured value.
        if (st.speicherklasse(3) != 5 /* SQLITE_NULL */)
            leistung = pruefe(st.kommazahl(3), "leistung");
        teilnehmer.back().leistungen.push_back(
            {leistung, pruefe(st.ganzzahl(4), "disziplin"), pruefe(st.text(5), "richtung") == "KLEINER_IST_BESSER",
             pruefe(st.wahrheitswert(6), "abgeschlossen"), kategorie_von(pruefe(st.text(7), "kategorie"))});
        ++ergebnisse;
    }
    return teilnehmer;
}

// True when loading and evaluating together stay under the goal of 20 ms.
bool laden_und_auswerten_messen(const std::vector<WettbewerbTeilnehmer> &erzeugt) {
    namespace fs = std::filesystem;
    std::string muster = (fs::temp_directory_path() / "zuq-bench-wertung-XXXXXX").string();
    // Fills in the XXXXXX of the pattern in place, which is why the path objects are made from it
    // only afterwards.
    if (!mkdtemp(muster.data()))
        std::exit(1);
    const fs::path ordner = muster;
    const fs::path datei = ordner / "zuq.db";
    // Filling the database happens once and before the clock starts, so only opening, querying and
    // evaluating are measured.
    datenbank_anlegen(datei, erzeugt);
    constexpr int laeufe = 30;
    std::vector<double> laden, auswerten, zusammen;
    std::size_t ergebnisse = 0, eingestuft = 0;
    for (int i = 0; i < laeufe; ++i) {
        const auto anfang = Uhr::now();
        const auto teilnehmer = aus_datenbank_laden(datei, ergebnisse);
        // This one reading ends the loading and starts the evaluation, so no time falls between
        // the two parts.
        const auto geladen = Uhr::now();
        eingestuft = wettbewerb_auswerten(teilnehmer, {}, false).eingestuft.size();
        laden.push_back(std::chrono::duration<double, std::milli>(geladen - anfang).count());
        auswerten.push_back(ms_seit(geladen));
        zusammen.push_back(ms_seit(anfang));
    }
    // The three medians are taken separately, so the printed sum need not add up. Runs of 1 + 5, 2
    // + 2 and 5 + 1 ms have medians of 2 and 2 for the parts but 6 for the whole. The goal is
    // checked against the median of the whole.
    std::printf("aus der Datenbank: %zu Ergebnisse laden Median %.3f ms + auswerten (klasse, %zu eingestuft) %.3f ms = "
                "%.3f ms je Auswertung (%d Laeufe; Ziel unter 20 ms: %s)\n",
                ergebnisse, median(laden), eingestuft, median(auswerten), median(zusammen), laeufe,
                median(zusammen) < 20 ? "erreicht" : "VERFEHLT");
    fs::remove_all(ordner);
    return median(zusammen) < 20;
}

void namen_sortieren_messen(std::mt19937 &zufall) {
    const std::vector<std::string> nachnamen{
        "Müller",   "Schmidt",    "Schneider", "Fischer", "Weber",   "Meyer",    "Wagner", "Becker",   "Schulz",
        "Hoffmann", "Schäfer",    "Koch",      "Bauer",   "Richter", "Klein",    "Wolf",   "Schröder", "Neumann",
        "Schwarz",  "Zimmermann", "Braun",     "Krüger",  "Hofmann", "Hartmann", "Lange",  "Schmitt",  "Werner",
        "Schmitz",  "Krause",     "Meier",     "Lehmann", "Straße",  "Özdemir",  "Çelik",  "Łukasz",   "Ångström"};
    const std::vector<std::string> vornamen{"Anna", "Ben",   "Clara", "David", "Émile", "Finn", "Greta", "Hannah",
                                            "Ida",  "Jonas", "Lea",   "Mia",   "Noah",  "Paul", "Zoë"};
    // Both bounds are inclusive, hence the size minus one.
    std::uniform_int_distribution<std::size_t> nach(0, nachnamen.size() - 1), vor(0, vornamen.size() - 1);
    std::uniform_int_distribution<int> nummer(1, 40);
    std::vector<std::string> namen;
    // 36 surnames, 15 first names and 40 numbers allow 21,600 different names, so a few of the
    // 2000 may still be equal.
    for (int i = 0; i < 2000; ++i) {
        namen.push_back(nachnamen[nach(zufall)] + ", " + vornamen[vor(zufall)] + " " + std::to_string(nummer(zufall)));
    }
    constexpr int laeufe = 50;
    std::vector<double> schluessel_ms, sortieren_ms, zusammen_ms;
    for (int l = 0; l < laeufe; ++l) {
        const auto a = Uhr::now();
        // Each key is built once and carries the index of its name. Comparisons then need no
        // further key building, and the sorted indexes give the order without moving the names.
        std::vector<std::pair<Sortierschluessel, std::size_t>> schluessel;
        schluessel.reserve(namen.size());
        for (std::size_t i = 0; i < namen.size(); ++i) {
            schluessel.emplace_back(sortierschluessel(namen[i]), i);
        }
        const auto b = Uhr::now();
        // Only the keys are compared; names with equal keys keep their original order because the
        // sort is stable.
        std::stable_sort(schluessel.begin(), schluessel.end(),
                         [](const auto &x, const auto &y) { return x.first < y.first; });
        const auto c = Uhr::now();
        schluessel_ms.push_back(std::chrono::duration<double, std::milli>(b - a).count());
        sortieren_ms.push_back(std::chrono::duration<double, std::milli>(c - b).count());
        zusammen_ms.push_back(std::chrono::duration<double, std::milli>(c - a).count());
    }
    std::printf("sortierschluessel: 2000 Namen: Median %.3f ms Schluessel bauen + %.3f ms sortieren = %.3f ms (%d "
                "Laeufe)\n",
                median(schluessel_ms), median(sortieren_ms), median(zusammen_ms), laeufe);
}

} // namespace

int main() {
    // A fixed seed, so that repeated starts measure the same event.
    std::mt19937 zufall(20240611);
    const auto teilnehmer = veranstaltung(2000, zufall);
    bool ok = auswertung_messen(teilnehmer, false);
    // The call stands to the left of &&, so it runs even after an earlier goal was missed; the
    // other way round the measurement would be skipped. Sorting the names has no goal and does not
    // affect the exit code.
    ok = auswertung_messen(teilnehmer, true) && ok;
    ok = laden_und_auswerten_messen(teilnehmer) && ok;
    namen_sortieren_messen(zufall);
    return ok ? 0 : 1;
}
