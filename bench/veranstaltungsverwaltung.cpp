// schicht: server
// The administration page through the real server: one event with 2,000 pupils, 66 disciplines and 300
// squads (every pupil in three squads), GET / on fresh loopback connections. Prints median and p99 and
// whether the median stays within 20 ms; against nginx serving the same bytes round by round, and Jinja2 rendering
// the same template from the same context (seitenvergleich.hpp), goal ours at least 5 times faster.
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "prozess.hpp"

#include "benchumgebung.hpp"
#include "messhilfen.hpp"
#include "seitenvergleich.hpp"
#include "veranstaltungsdaten.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace zuq;
using Uhr = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int SCHUELER = 2000;
// The squad insert in `fuellen` repeats this 66 as a literal in its SQL, so both must change
// together.
constexpr int DISZIPLINEN = 66;
constexpr int RIEGEN = 300;
constexpr int RUNDEN = 200;
constexpr double ZIEL_MS = 20.0;

using messung::abrufen;
using messung::anteil;
using messung::ms_seit;

// Fills the event database over a connection of its own, which closes on return, before `main`
// starts the server. The result is false as soon as a step here fails; a failing pupil row instead
// ends the process inside `Befueller`.
bool fuellen(const fs::path &db, const std::string &schluessel) {
    auto v = daten::oeffne_datenbank(benchzustand::prozess(), db, schluessel);
    if (!v || !daten::aktualisiere_schema(*v, {}))
        return false;
    // One transaction spans all 8,366 rows (66 + 300 + 2,000 + 6,000), which spares a commit per
    // row. An early return leaves it uncommitted, and SQLite rolls it back when the connection
    // closes.
    if (!v->stapel("BEGIN IMMEDIATE"))
        return false;
    static constexpr const char *KATEGORIEN[] = {"SPRINT", "SPRUNG", "WURF", "AUSDAUER"};
    auto d = v->vorbereiten("INSERT INTO disziplin (id, config_key, name, kategorie, einheit, wertungsrichtung, "
                            "kennwert, geschlecht, altersklasse_von, altersklasse_bis) VALUES (?1, 'k' || ?1, "
                            "'Disziplin ' || ?1, ?2, 'meter', 'GROESSER_IST_BESSER', NULL, ?3, 6 + ?1 % 10, 99)");
    if (!d)
        return false;
    // Category and sex both follow from i: odd ids are girls' rows in SPRUNG or AUSDAUER, even ids
    // boys' rows in SPRINT or WURF. The lower age runs from 6 to 15; id 66 gives WURF, M, ages 12
    // to 99.
    for (std::int64_t i = 1; i <= DISZIPLINEN; ++i) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        d->zuruecksetzen();
        if (!d->binde_alle({i, std::string(KATEGORIEN[i % 4]), std::string(i % 2 ? "W" : "M")}) || !d->ausfuehren())
            return false;
    }
    veranstaltungsdaten::Befueller befueller(*v);
    auto r = v->vorbereiten("INSERT INTO riege (id, disziplin_id, klasse, nummer, abgeschlossen) VALUES (?1, 1 + ?1 % "
                            "66, 'R' || ?1, ?1, 0)");
    auto t = v->vorbereiten("INSERT INTO teilnahme (schueler_id, riege_id, leistung) VALUES (?1, ?2, 4.5)");
    if (!r || !t)
        return false;
    // Squads follow the disciplines and precede the participations, so each id a row refers to
    // already exists. Squad 65 belongs to discipline 66, squad 66 to discipline 1.
    for (std::int64_t i = 1; i <= RIEGEN; ++i) {
        r->zuruecksetzen();
        if (!r->binde_alle({i}) || !r->ausfuehren())
            return false;
    }
    for (std::int64_t i = 1; i <= SCHUELER; ++i) {
        befueller.schueler(
            {.id = i, .nachname = "Nachname" + std::to_string(i), .klasse = "7b", .geburtsjahr = 2012, .nummer = i});
        for (std::int64_t k = 0; k < 3; ++k) {
            t->zuruecksetzen();
            // Steps of 100 modulo 300 give three different squads per pupil and exactly 20 pupils
            // per squad. Pupil 250 lands in squads 251, 51 and 151.
            if (!t->binde_alle({i, 1 + (i + k * 100) % RIEGEN}) || !t->ausfuehren())
                return false;
        }
    }
    return static_cast<bool>(v->stapel("COMMIT"));
}

} // namespace

int main() {
    benchumgebung::Umgebung u("zuq-bench-verwaltung");
    if (!fuellen(u.db, u.schluessel))
        veranstaltungsdaten::abbruch("Veranstaltung nicht angelegt");
    benchumgebung::Server dienst(u.kontext);
    const auto port = dienst.port();

    fmt::print("Gegen nginx (gleiche Bytes) und Jinja2 (gleiche Vorlage, gleicher Kontext):\n");
    // Declared outside the block below because the timings are still read after nginx is gone.
    seitenvergleich::Abrufvergleich verwaltung;
    bool jinja_ok = false;
    {
        seitenvergleich::Nginx nginx(u.ordner / "nginx");
        jinja_ok = seitenvergleich::seite_vergleichen(dienst.zustand(), port, nginx, u.ordner, "GET /", "/",
                                                      "verwaltung.html", RUNDEN, 10, &verwaltung);
    }
    const auto &zeiten = verwaltung.zuq;
    const std::size_t laenge = verwaltung.bytes;
    dienst.anhalten();

    const double median = anteil(zeiten, 0.5);
    std::printf("Verwaltungsseite, %d Schueler, %d Disziplinen, %d Riegen, %d Abrufe (%zu Bytes):\n", SCHUELER,
                DISZIPLINEN, RIEGEN, RUNDEN, laenge);
    std::printf("  GET /    Median %8.2f ms   p99 %8.2f ms   Ziel Median <= %.0f ms: %s\n", median,
                anteil(zeiten, 0.99), ZIEL_MS, median <= ZIEL_MS ? "eingehalten" : "UEBERSCHRITTEN");
    // The p99 is only printed; the status depends on the median and the comparison result.
    return jinja_ok && median <= ZIEL_MS ? 0 : 1;
}
