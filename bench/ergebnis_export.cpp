// schicht: server
// The result export and the squad search through the real server, on one event with 2,000 pupils in 120
// classes, five disciplines (one per category and a second sprint), every pupil in all five: 10,000
// participations with results and points, 600 squads (class by discipline).
//  1. GET /ergebnisbericht/export.csv: median and p99; goal median <= 80 ms.
//  2. GET /ergebnisbericht/export.xlsx: median and p99; goal median <= 250 ms.
//  3. GET /erfassung with 600 squads: median and p99; goal median <= 30 ms.
// Beside them, the table alone (the kept evaluation and ergebnistabelle_bilden on it) and the two writers on it, so a
// miss shows where the time goes. Every request on a fresh loopback connection, each against nginx serving the same bytes round by round; the
// squad search also against Jinja2 rendering the same template from the same context (seitenvergleich.hpp), goal ours
// at least 5 times faster, else status 1.
#include "daten/auswertung/ergebnisexport.hpp"
#include "daten/auswertung/veranstaltungsauswertung.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"

#include "benchumgebung.hpp"
#include "messhilfen.hpp"
#include "seitenvergleich.hpp"
#include "veranstaltungsdaten.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zuq;
using Uhr = std::chrono::steady_clock;

// Fills one event database, starts the real server on it and measures the same data at two levels:
// direct calls for the table and its writers, then whole requests over HTTP. The order matters:
// the data is committed before the server starts, and the table is built once before anything is
// timed. All verdicts, the page comparison's as well as the three goals, flow into one flag that
// becomes the exit status; the direct timings are informative only.
constexpr int SCHUELER = 2000;
constexpr int KLASSEN = 120;
// Used for the direct timings and the requests alike. With 30 values the nearest rank puts the
// median at index 15 (0.5 * 29 + 0.5) and p99 at index 29 (0.99 * 29 + 0.5 = 29.21), so the p99
// printed here is simply the slowest run.
constexpr int RUNDEN = 30;
constexpr double ZIEL_CSV_MS = 80.0;
constexpr double ZIEL_XLSX_MS = 250.0;
constexpr double ZIEL_SUCHE_MS = 30.0;

using veranstaltungsdaten::abbruch;
using veranstaltungsdaten::pruefe;

// Writes the whole event in one transaction, which becomes visible to other connections only with
// the commit at the end. Ids are assigned explicitly, so later rows can compute the ids they refer
// to instead of querying them.
void daten_anlegen(daten::Verbindung &v, std::int64_t jahr) {
    pruefe(daten::aktualisiere_schema(v, nullptr), "schema");
    auto t = pruefe(daten::Transaktion::beginne(v), "begin");
    pruefe(
        v.stapel("INSERT INTO disziplin (id, config_key, name, kategorie, einheit, wertungsrichtung, kennwert, "
                 "geschlecht, altersklasse_von, altersklasse_bis) VALUES "
                 "(1, 'sprint_50m_w_9_12', 'Sprint', 'SPRINT', 's', 'KLEINER_IST_BESSER', '50m', 'W', 9, 12), "
                 "(2, 'sprint_100m_w_15_99', 'Sprint', 'SPRINT', 's', 'KLEINER_IST_BESSER', '100m', 'W', 15, 99), "
                 "(3, 'weitsprung_w_9_99', 'Weitsprung', 'SPRUNG', 'm', 'GROESSER_IST_BESSER', NULL, 'W', 9, 99), "
                 "(4, 'ballwurf_200g_w_12_99', 'Ballwurf', 'WURF', 'm', 'GROESSER_IST_BESSER', '200g', 'W', 12, 99), "
                 "(5, 'ausdauer_800m_w_9_99', 'Ausdauerlauf', 'AUSDAUER', 's', 'KLEINER_IST_BESSER', '800m', 'W', 9, "
                 "99);"),
        "disziplinen");
    std::vector<std::string> klassen;
    // Ten letters per level: k = 0 gives "5a", k = 25 gives "7f" and k = 119 gives "16j".
    for (int k = 0; k < KLASSEN; ++k)
        klassen.push_back(fmt::format("{}{}", 5 + k / 10, static_cast<char>('a' + k % 10)));
    int nummer = 0;
    // The ids run class by class, so the squad of class k and discipline d has id k * 5 + d, for
    // example 13 for k = 2, d = 3. The participations below rely on this, so the nesting of the
    // loops and their bounds must not change alone. ?1 serves as both id and number.
    for (int k = 0; k < KLASSEN; ++k)
        for (int d = 1; d <= 5; ++d)
            pruefe(v.ausfuehren("INSERT INTO riege (id, disziplin_id, klasse, kriterien, nummer, abgeschlossen) "
                                "VALUES (?1, ?2, ?3, NULL, ?1, ?4)",
                                {static_cast<std::int64_t>(++nummer), d, klassen[k], std::int64_t{k % 7 == 0}}),
                   "riege");
    // The fixed seed repeats the same scores on every run with the same standard library, which
    // keeps the runs comparable.
    std::mt19937 zufall(42);
    std::uniform_int_distribution<int> punkte(100, 600);
    std::int64_t teilnahme = 0;
    veranstaltungsdaten::Befueller befueller(v);
    for (int i = 0; i < SCHUELER; ++i) {
        // Pupils are dealt out in turn: 2,000 = 16 * 120 + 80, so the first 80 classes get 17
        // pupils and the other 40 get 16.
        const int k = i % KLASSEN;
        // The multipliers scatter the names against the id order, so sorting by name has real work
        // to do. 7919 shares no factor with 2000, so every first name is distinct, while surnames
        // repeat after 997 pupils. The birth year follows the level: k = 25, level 7, gives `jahr`
        // - 12.
        befueller.schueler({.id = static_cast<std::int64_t>(i + 1),
                            .vorname = fmt::format("Vorname{}", (i * 7919) % 2000),
                            .nachname = fmt::format("Nachname{}", (i * 104729) % 997),
                            .klasse = klassen[k],
                            .geschlecht = i % 2 ? "M" : "W",
                            .geburtsjahr = jahr - (10 + k / 10),
                            .nummer = static_cast<std::int64_t>(i + 1)});
        // One result per discipline, in the order of the discipline ids, hence the index d - 1
        // below. For i = 45 these are 8.5, 15.5, 4.75, 26.25 and 245.
        const double leistungen[] = {8.0 + (i % 40) * 0.1, 14.0 + (i % 30) * 0.1, 2.5 + (i % 50) * 0.05,
                                     15.0 + (i % 60) * 0.25, 200.0 + i % 200};
        for (int d = 1; d <= 5; ++d) {
            // Every 25th pupil misses one result, so some squads stay open and some pupils unclassified.
            const bool fehlt = i % 25 == 0 && d == 3;
            // Result and points are both null or both set: 80 rows lack them, 9,920 have them. No
            // score is drawn for a missing result, so changing which ones are missing shifts all
            // scores after it.
            pruefe(v.ausfuehren("INSERT INTO teilnahme (id, schueler_id, riege_id, leistung, punkte) VALUES "
                                "(?1, ?2, ?3, ?4, ?5)",
                                {++teilnahme, static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(k * 5 + d),
                                 fehlt ? daten::SqlWert(nullptr) : daten::SqlWert(leistungen[d - 1]),
                                 fehlt ? daten::SqlWert(nullptr) : daten::SqlWert(std::int64_t{punkte(zufall)})}),
                   "teilnahme");
        }
    }
    pruefe(t.bestaetige(), "commit");
}

struct Messung {
    double median = 0, p99 = 0;
    std::size_t laenge = 0;
};

// Takes the server's own times from the comparison and leaves the peer's aside; `v.zuq` must not
// be empty, because the quantile indexes into it.
Messung messung_aus(const seitenvergleich::Abrufvergleich &v) {
    return {messung::anteil(v.zuq, 0.5), messung::anteil(v.zuq, 0.99), v.bytes};
}

// Times RUNDEN calls one after another on this thread. Whatever `arbeit` builds and drops is also
// freed within the timed span.
template <class Arbeit> double median_ms(Arbeit &&arbeit) {
    std::vector<double> zeiten;
    for (int i = 0; i < RUNDEN; ++i) {
        auto start = Uhr::now();
        arbeit();
        zeiten.push_back(messung::ms_seit(start));
    }
    return messung::anteil(zeiten, 0.5);
}

} // namespace

int main() {
    benchumgebung::Umgebung u("zuq-bench-export");
    {
        auto v = u.oeffnen();
        daten_anlegen(v, u.jahr);
    }
    // Declared after `u`, so the server is destroyed before the environment it runs on.
    benchumgebung::Server dienst(u.kontext);
    const auto port = dienst.port();

    auto verbindung = u.oeffnen();
    // Evaluates through this program's own connection, not through the server. `auswertung` stays
    // held until the table has been formed from it.
    auto tabelle_bauen = [&] {
        auto auswertung = pruefe(daten::veranstaltung_auswerten(u.kontext, verbindung), "auswerten");
        return daten::ergebnistabelle_bilden(*auswertung);
    };
    // This first call is untimed, so an evaluation kept from it is already there when the table is
    // timed below. The same table then feeds both writers, whose figures thus exclude building it.
    const auto tabelle = tabelle_bauen();
    std::size_t zahlen = 0;
    // Counts the cells holding a number; each comparison adds 0 or 1.
    for (const auto &zeile : tabelle.datenzeilen)
        for (const auto &zelle : zeile)
            zahlen += std::holds_alternative<double>(zelle);
    fmt::print("Tabelle: {} Zeilen, {} Spalten, {} Zahlen\n", tabelle.datenzeilen.size(), tabelle.kopfzeile.size(),
               zahlen);
    fmt::print("  Tabelle allein:    Median {:.1f} ms\n", median_ms([&] { (void)tabelle_bauen(); }));
    fmt::print("  csv_datei allein:  Median {:.1f} ms\n", median_ms([&] { (void)daten::csv_datei(tabelle); }));
    fmt::print("  xlsx_datei allein: Median {:.1f} ms\n",
               median_ms([&] { (void)daten::xlsx_datei(tabelle, u.kontext.datenordner); }));

    seitenvergleich::Nginx nginx(u.ordner / "nginx");
    fmt::print("Gegen nginx (gleiche Bytes) und Jinja2 (gleiche Vorlage, gleicher Kontext):\n");
    auto v_csv = seitenvergleich::abrufe_vergleichen(port, "/ergebnisbericht/export.csv", nginx, "export.csv", RUNDEN);
    seitenvergleich::abrufe_drucken("GET /ergebnisbericht/export.csv", v_csv);
    auto v_xlsx =
        seitenvergleich::abrufe_vergleichen(port, "/ergebnisbericht/export.xlsx", nginx, "export.xlsx", RUNDEN);
    seitenvergleich::abrufe_drucken("GET /ergebnisbericht/export.xlsx", v_xlsx);
    seitenvergleich::Abrufvergleich v_suche;
    // `ok` starts with the verdict of the page comparison, and `v_suche` receives the request
    // times through the pointer, so the goal for the search is judged from the same requests
    // without a second series.
    bool ok = seitenvergleich::seite_vergleichen(dienst.zustand(), port, nginx, u.ordner, "GET /erfassung",
                                                 "/erfassung", "erfassung.html", RUNDEN, RUNDEN, &v_suche);
    // Besides choosing the word it lowers `ok`, and a later success never raises it again; a goal
    // counts towards the exit status only if it passes through here. The unrounded median is
    // compared, so 80.04 prints as 80.0 and still misses a goal of 80.
    auto bewertet = [&](double median, double ziel) {
        ok = ok && median <= ziel;
        return median <= ziel ? "erreicht" : "VERFEHLT";
    };

    auto csv = messung_aus(v_csv);
    fmt::print(
        "GET /ergebnisbericht/export.csv  ({} Bytes): Median {:.1f} ms, p99 {:.1f} ms (Ziel Median <= {:.0f} ms: {})\n",
        csv.laenge, csv.median, csv.p99, ZIEL_CSV_MS, bewertet(csv.median, ZIEL_CSV_MS));
    auto xlsx = messung_aus(v_xlsx);
    fmt::print(
        "GET /ergebnisbericht/export.xlsx ({} Bytes): Median {:.1f} ms, p99 {:.1f} ms (Ziel Median <= {:.0f} ms: {})\n",
        xlsx.laenge, xlsx.median, xlsx.p99, ZIEL_XLSX_MS, bewertet(xlsx.median, ZIEL_XLSX_MS));
    auto suche = messung_aus(v_suche);
    fmt::print(
        "GET /erfassung, 600 Riegen       ({} Bytes): Median {:.1f} ms, p99 {:.1f} ms (Ziel Median <= {:.0f} ms: {})\n",
        suche.laenge, suche.median, suche.p99, ZIEL_SUCHE_MS, bewertet(suche.median, ZIEL_SUCHE_MS));

    return ok ? 0 : 1;
}
