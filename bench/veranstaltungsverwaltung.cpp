// schicht: server
// The administration page through the real server: one event with 2,000 pupils, 66 disciplines and 300
// squads (every pupil in three squads), GET / on fresh loopback connections. Prints median and p99 and
// whether the median stays within 20 ms.
#include "daten/datenbank.hpp"
#include "daten/datenkontext.hpp"
#include "daten/schema.hpp"
#include "daten/veranstaltungen.hpp"
#include "server/start/starten.hpp"
#include "server/start/zustand.hpp"

#include "messhilfen.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zuq;
using Uhr = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int SCHUELER = 2000;
constexpr int DISZIPLINEN = 66;
constexpr int RIEGEN = 300;
constexpr int RUNDEN = 200;
constexpr double ZIEL_MS = 20.0;

using messung::abrufen;
using messung::anteil;
using messung::ms_seit;

bool fuellen(const fs::path &db, const std::string &schluessel) {
    auto v = daten::oeffne_datenbank(db, schluessel);
    if (!v || !daten::aktualisiere_schema(*v, {}))
        return false;
    if (!v->stapel("BEGIN IMMEDIATE"))
        return false;
    static constexpr const char *KATEGORIEN[] = {"SPRINT", "SPRUNG", "WURF", "AUSDAUER"};
    auto d = v->vorbereiten("INSERT INTO disziplin (id, config_key, name, kategorie, einheit, wertungsrichtung, "
                            "kennwert, geschlecht, altersklasse_von, altersklasse_bis) VALUES (?1, 'k' || ?1, "
                            "'Disziplin ' || ?1, ?2, 'meter', 'GROESSER_IST_BESSER', NULL, ?3, 6 + ?1 % 10, 99)");
    if (!d)
        return false;
    for (std::int64_t i = 1; i <= DISZIPLINEN; ++i) {
        d->zuruecksetzen();
        if (!d->binde_alle({i, std::string(KATEGORIEN[i % 4]), std::string(i % 2 ? "W" : "M")}) || !d->ausfuehren())
            return false;
    }
    auto s = v->vorbereiten("INSERT INTO schueler (id, vorname, nachname, klasse, geschlecht, geburtsjahr, divers, "
                            "nummer) VALUES (?1, 'Vorname', 'Nachname' || ?1, '7b', 'W', 2012, 0, ?1)");
    auto r = v->vorbereiten("INSERT INTO riege (id, disziplin_id, klasse, nummer, abgeschlossen) VALUES (?1, 1 + ?1 % "
                            "66, 'R' || ?1, ?1, 0)");
    auto t = v->vorbereiten("INSERT INTO teilnahme (schueler_id, riege_id, leistung) VALUES (?1, ?2, 4.5)");
    if (!s || !r || !t)
        return false;
    for (std::int64_t i = 1; i <= RIEGEN; ++i) {
        r->zuruecksetzen();
        if (!r->binde_alle({i}) || !r->ausfuehren())
            return false;
    }
    for (std::int64_t i = 1; i <= SCHUELER; ++i) {
        s->zuruecksetzen();
        if (!s->binde_alle({i}) || !s->ausfuehren())
            return false;
        for (std::int64_t k = 0; k < 3; ++k) {
            t->zuruecksetzen();
            if (!t->binde_alle({i, 1 + (i + k * 100) % RIEGEN}) || !t->ausfuehren())
                return false;
        }
    }
    return static_cast<bool>(v->stapel("COMMIT"));
}

} // namespace

int main() {
    std::random_device zufall;
    const fs::path ordner = fs::temp_directory_path() / ("zuq-bench-verwaltung-" + std::to_string(zufall()));
    fs::create_directories(ordner);
    const std::string schluessel(64, 'a');
    auto kontext = daten::datenkontext_anlegen(ordner, schluessel, daten::systemzeit_lokal);
    auto e = daten::lege_veranstaltung_an(kontext, {{"veranstaltungsname", "Sportfest"}}, true);
    if (!e || !fuellen(ordner / "veranstaltungen" / (*e)["id"].get<std::string>() / "zuq.db", schluessel)) {
        std::fputs("bench_veranstaltungsverwaltung: Veranstaltung nicht angelegt\n", stderr);
        return 1;
    }

    server::Schluesselstand stand;
    stand.schluesseldatei = ordner / ".db_schluessel";
    auto zustand = server::zustand_anlegen(kontext, stand);
    server::startmeldung_setzen(*zustand, std::nullopt);
    auto server = server::server_binden(zustand, 0, server::server_router(), "127.0.0.1");
    if (!server) {
        std::fprintf(stderr, "bench_veranstaltungsverwaltung: %s\n", server.error().message().c_str());
        return 1;
    }
    (*server)->starten();
    const auto port = (*server)->port();

    std::vector<double> zeiten;
    std::size_t laenge = 0;
    for (int runde = 0; runde < RUNDEN + 5; ++runde) {
        auto t0 = Uhr::now();
        int status = abrufen(port, "/", laenge);
        double ms = ms_seit(t0);
        if (status != 200) {
            std::fprintf(stderr, "bench_veranstaltungsverwaltung: Status %d\n", status);
            return 1;
        }
        if (runde >= 5) // the first rounds warm the page cache and the template environment
            zeiten.push_back(ms);
    }
    (*server)->anhalten();
    server->reset();
    zustand.reset();
    fs::remove_all(ordner);

    const double median = anteil(zeiten, 0.5);
    std::printf("Verwaltungsseite, %d Schueler, %d Disziplinen, %d Riegen, %d Abrufe (%zu Bytes):\n", SCHUELER,
                DISZIPLINEN, RIEGEN, RUNDEN, laenge);
    std::printf("  GET /    Median %8.2f ms   p99 %8.2f ms   Ziel Median <= %.0f ms: %s\n", median,
                anteil(zeiten, 0.99), ZIEL_MS, median <= ZIEL_MS ? "eingehalten" : "UEBERSCHRITTEN");
    return median <= ZIEL_MS ? 0 : 1;
}
