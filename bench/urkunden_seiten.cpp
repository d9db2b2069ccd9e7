// schicht: server
// The certificate pages on one event with 2,000 pupils in 80 mixed classes and 10,000 participations with results:
//  1. GET /urkunden (evaluation, completeness, rendering): median; goal <= 100 ms.
//  2. GET /urkunden/pdf/typ/teilnahme, every Teilnahmeurkunde of the event in one PDF: median; goal <= 4 s.
//  3. GET /urkunden/pdf/schueler/<id> under wettbewerb, which ranks the whole comparison group: median;
//     goal <= 150 ms.
// Each against nginx serving the same bytes, round by round; the overview also against Jinja2 rendering the same
// template from the same context (seitenvergleich.hpp), goal ours at least 5 times faster, else status 1.
#include "daten/auswertung/auswertung.hpp"
#include "daten/auswertung/urkunden.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "server/start/starten.hpp"
#include "server/start/zustand.hpp"

#include "messhilfen.hpp"
#include "seitenvergleich.hpp"
#include "veranstaltungsdaten.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zuq;
using Uhr = std::chrono::steady_clock;
using messung::anteil;
using messung::ms_seit;
namespace fs = std::filesystem;

using veranstaltungsdaten::abbruch;
using veranstaltungsdaten::KLASSEN;
using veranstaltungsdaten::pruefe;
using veranstaltungsdaten::SCHUELER;
constexpr int RUNDEN = 15;
constexpr int PDF_RUNDEN = 3;
// Low points: nearly every pupil gets a Teilnehmerurkunde, so the PDF by kind holds about 2,000 pages.
constexpr int PUNKTE_VON = 20, PUNKTE_BIS = 60;

} // namespace

int main() {
    std::random_device zufall;
    const fs::path ordner = fs::temp_directory_path() / ("zuq-bench-urkunden-" + std::to_string(zufall()));
    fs::create_directories(ordner);
    struct Aufraeumen {
        fs::path ordner;
        ~Aufraeumen() {
            std::error_code e;
            fs::remove_all(ordner, e);
        }
    } aufraeumen{ordner};
    const std::string schluessel(64, 'a');
    auto kontext = daten::datenkontext_anlegen(ordner, schluessel, daten::systemzeit_lokal);
    auto e = daten::lege_veranstaltung_an(kontext, {{"veranstaltungsname", "Sportfest"}}, true);
    if (!e)
        abbruch("Veranstaltung nicht angelegt");
    const fs::path db = ordner / "veranstaltungen" / (*e)["id"].get<std::string>() / "zuq.db";
    auto jahr = daten::bestimme_wettkampfjahr(kontext);
    if (!jahr)
        abbruch("Wettkampfjahr nicht lesbar");
    {
        auto v = pruefe(daten::oeffne_datenbank(db, schluessel), "oeffnen");
        veranstaltungsdaten::auswertungsveranstaltung_anlegen(v, *jahr, PUNKTE_VON, PUNKTE_BIS);
    }

    server::Schluesselstand stand;
    stand.schluesseldatei = ordner / ".db_schluessel";
    auto zustand = server::zustand_anlegen(kontext, stand);
    server::startmeldung_setzen(*zustand, std::nullopt);
    auto server = server::server_binden(zustand, 0, server::server_router(), "127.0.0.1");
    if (!server)
        abbruch(server.error().message());
    (*server)->starten();
    const auto port = (*server)->port();

    std::size_t laenge = 0;
    // With a query, so that the remembered filter does not redirect the later rounds.
    const std::string seite = "/urkunden?klasse=&urkundentyp=";
    seitenvergleich::Nginx nginx(ordner / "nginx");
    fmt::print("Seiten gegen nginx (gleiche Bytes) und Jinja2 (gleiche Vorlage, gleicher Kontext):\n");
    seitenvergleich::Abrufvergleich v_uebersicht;
    const bool ok = seitenvergleich::seite_vergleichen(*zustand, port, nginx, ordner, "GET " + seite, seite,
                                                       "urkunden.html", RUNDEN, RUNDEN, &v_uebersicht);
    const auto &uebersicht = v_uebersicht.zuq;
    laenge = v_uebersicht.bytes;
    fmt::print("GET {}: {} Bytes, Median {:.1f} ms, p90 {:.1f} ms (Ziel Median <= 100 ms)\n", seite, laenge,
               anteil(uebersicht, 0.5), anteil(uebersicht, 0.9));

    std::size_t teilnahme = 0;
    {
        auto v = pruefe(daten::oeffne_datenbank(db, schluessel), "oeffnen");
        auto schueler = pruefe(daten::lade_schueler_sortiert(v), "schueler");
        auto a = pruefe(daten::teilnehmer_auswerten(kontext, v, false, false, schueler), "auswerten");
        for (const auto &e : a.eingestuft)
            teilnahme += e.urkundentyp == kern::Urkundentyp::teilnahme;
    }
    auto v_alle =
        seitenvergleich::abrufe_vergleichen(port, "/urkunden/pdf/typ/teilnahme", nginx, "teilnahme.pdf", PDF_RUNDEN);
    seitenvergleich::abrufe_drucken("GET /urkunden/pdf/typ/teilnahme", v_alle);
    const auto &alle = v_alle.zuq;
    laenge = v_alle.bytes;
    fmt::print(
        "GET /urkunden/pdf/typ/teilnahme: {} Seiten, {} Bytes, Median {:.0f} ms, max {:.0f} ms (Ziel <= 4000 ms)\n",
        teilnahme, laenge, anteil(alle, 0.5), anteil(alle, 1.0));

    if (!daten::speichere_veranstaltungskonfiguration(kontext, {{"wertungssystem", "wettbewerb"}}))
        abbruch("Wertungssystem nicht gespeichert");
    auto v_einzeln =
        seitenvergleich::abrufe_vergleichen(port, "/urkunden/pdf/schueler/1", nginx, "schueler_1.pdf", RUNDEN);
    seitenvergleich::abrufe_drucken("GET /urkunden/pdf/schueler/1", v_einzeln);
    const auto &einzeln = v_einzeln.zuq;
    laenge = v_einzeln.bytes;
    fmt::print("GET /urkunden/pdf/schueler/1 (wettbewerb): {} Bytes, Median {:.1f} ms, p90 {:.1f} ms "
               "(Ziel Median <= 150 ms)\n",
               laenge, anteil(einzeln, 0.5), anteil(einzeln, 0.9));
    (*server)->anhalten();
    return ok ? 0 : 1;
}
