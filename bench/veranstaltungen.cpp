// schicht: server
// The event list through the real server: 30 events with 2,000 pupils each, GET /veranstaltungen on fresh
// loopback connections. Beside it, in the same run, what the page cannot avoid: opening each event's
// database once and counting its data (zaehle_veranstaltungsdaten for all 30). Prints median and p99 of
// both and whether the page stays within twice the cost of those opens and counts. Then the page against its peers
// (seitenvergleich.hpp): nginx serving the same bytes round by round, and Jinja2 rendering the same template from the
// same context, goal ours at least 5 times faster. Status 1 when a ratio goal fails.
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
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

constexpr int VERANSTALTUNGEN = 30;
constexpr int SCHUELER = 2000;
constexpr int RUNDEN = 60;

using messung::abrufen;
using messung::anteil;
using messung::ms_seit;

bool fuellen(const fs::path &db, const std::string &schluessel) {
    auto v = daten::oeffne_datenbank(benchzustand::prozess(), db, schluessel);
    if (!v || !daten::aktualisiere_schema(*v, {}))
        return false;
    if (!v->stapel("BEGIN IMMEDIATE"))
        return false;
    veranstaltungsdaten::Befueller befueller(*v);
    for (std::int64_t i = 1; i <= SCHUELER; ++i)
        befueller.schueler(
            {.id = i, .nachname = "Nachname" + std::to_string(i), .klasse = "7b", .geburtsjahr = 2012, .nummer = i});
    return static_cast<bool>(v->stapel("COMMIT"));
}

} // namespace

int main() {
    const benchumgebung::Tempordner temp("zuq-bench-veranstaltungen");
    const fs::path &ordner = temp.pfad();
    const std::string schluessel(64, 'a');
    auto kontext = benchzustand::kontext_anlegen(ordner, schluessel, daten::systemzeit_lokal);
    std::vector<std::string> ids;
    for (int i = 1; i <= VERANSTALTUNGEN; ++i) {
        auto e =
            daten::lege_veranstaltung_an(kontext, {{"veranstaltungsname", "Sportfest " + std::to_string(i)}}, i == 1);
        if (!e || !fuellen(ordner / "veranstaltungen" / (*e)["id"].get<std::string>() / "zuq.db", schluessel)) {
            std::fprintf(stderr, "bench_veranstaltungen: Veranstaltung %d nicht angelegt\n", i);
            return 1;
        }
        ids.push_back((*e)["id"].get<std::string>());
    }
    benchumgebung::Server dienst(kontext);
    const auto port = dienst.port();

    std::vector<double> seite, zaehlen;
    std::size_t laenge = 0;
    for (int runde = 0; runde < RUNDEN + 3; ++runde) {
        // The two measurements alternate, so both see the same state of caches and disk.
        auto t0 = Uhr::now();
        std::int64_t summe = 0;
        for (const auto &id : ids)
            summe += daten::zaehle_veranstaltungsdaten(kontext, id)
                         .value_or(daten::Veranstaltungsstatistik{})
                         .anzahl_schueler;
        double z = ms_seit(t0);
        if (summe != std::int64_t{VERANSTALTUNGEN} * SCHUELER) {
            std::fprintf(stderr, "bench_veranstaltungen: %lld Schueler gezaehlt\n", static_cast<long long>(summe));
            return 1;
        }
        auto t1 = Uhr::now();
        int status = abrufen(port, "/veranstaltungen", laenge);
        double s = ms_seit(t1);
        if (status != 200) {
            std::fprintf(stderr, "bench_veranstaltungen: Status %d\n", status);
            return 1;
        }
        if (runde >= 3) { // the first rounds warm the page cache and the template environment
            zaehlen.push_back(z);
            seite.push_back(s);
        }
    }
    fmt::print("Gegen nginx (gleiche Bytes) und Jinja2 (gleiche Vorlage, gleicher Kontext):\n");
    bool jinja_ok = false;
    {
        seitenvergleich::Nginx nginx(ordner / "nginx");
        jinja_ok = seitenvergleich::seite_vergleichen(dienst.zustand(), port, nginx, ordner, "GET /veranstaltungen",
                                                      "/veranstaltungen", "veranstaltungen.html", RUNDEN, 10);
    }
    dienst.anhalten();

    double grenze = 2.0 * anteil(zaehlen, 0.5);
    std::printf("Veranstaltungsliste, %d Veranstaltungen mit je %d Schuelern, %d Abrufe (%zu Bytes):\n",
                VERANSTALTUNGEN, SCHUELER, RUNDEN, laenge);
    std::printf("  GET /veranstaltungen        Median %8.2f ms   p99 %8.2f ms\n", anteil(seite, 0.5),
                anteil(seite, 0.99));
    std::printf("  nur Oeffnen und Zaehlen     Median %8.2f ms   p99 %8.2f ms\n", anteil(zaehlen, 0.5),
                anteil(zaehlen, 0.99));
    std::printf("  Seite / Zaehlen (Median)    %.2f  (Grenze 2.00): %s\n", anteil(seite, 0.5) / anteil(zaehlen, 0.5),
                anteil(seite, 0.5) <= grenze ? "eingehalten" : "UEBERSCHRITTEN");
    return jinja_ok && anteil(seite, 0.5) <= grenze ? 0 : 1;
}
