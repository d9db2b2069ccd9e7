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
#include "daten/speicher/fehler.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"

#include "benchumgebung.hpp"
#include "messhilfen.hpp"
#include "seitenvergleich.hpp"
#include "veranstaltungsdaten.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace zuq;
using Uhr = std::chrono::steady_clock;
using messung::anteil;
using messung::ms_seit;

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
    benchumgebung::Umgebung u("zuq-bench-urkunden");
    {
        auto v = u.oeffnen();
        veranstaltungsdaten::auswertungsveranstaltung_anlegen(v, u.jahr, PUNKTE_VON, PUNKTE_BIS);
    }
    benchumgebung::Server dienst(u.kontext);
    const auto port = dienst.port();

    std::size_t laenge = 0;
    // With a query, so that the remembered filter does not redirect the later rounds.
    const std::string seite = "/urkunden?klasse=&urkundentyp=";
    seitenvergleich::Nginx nginx(u.ordner / "nginx");
    fmt::print("Seiten gegen nginx (gleiche Bytes) und Jinja2 (gleiche Vorlage, gleicher Kontext):\n");
    seitenvergleich::Abrufvergleich v_uebersicht;
    bool ok = seitenvergleich::seite_vergleichen(dienst.zustand(), port, nginx, u.ordner, "GET " + seite, seite,
                                                 "urkunden.html", RUNDEN, RUNDEN, &v_uebersicht);
    const auto &uebersicht = v_uebersicht.zuq;
    laenge = v_uebersicht.bytes;
    auto bewertet = [&](bool erreicht) {
        ok = ok && erreicht;
        return erreicht ? "erreicht" : "VERFEHLT";
    };
    fmt::print("GET {}: {} Bytes, Median {:.1f} ms, p90 {:.1f} ms (Ziel Median <= 100 ms: {})\n", seite, laenge,
               anteil(uebersicht, 0.5), anteil(uebersicht, 0.9), bewertet(anteil(uebersicht, 0.5) <= 100));

    std::size_t teilnahme = 0;
    {
        auto v = u.oeffnen();
        auto schueler = pruefe(daten::schueler_sortiert_lesen(v), "schueler");
        auto a = pruefe(daten::teilnehmer_auswerten(u.kontext, v, kern::Wertungssystem::wettkampf,
                                                    kern::Vergleichsgruppe::klasse, schueler),
                        "auswerten");
        for (const auto &e : a.eingestuft)
            teilnahme += e.urkundentyp == kern::Urkundentyp::teilnahme;
    }
    auto v_alle =
        seitenvergleich::abrufe_vergleichen(port, "/urkunden/pdf/typ/teilnahme", nginx, "teilnahme.pdf", PDF_RUNDEN);
    seitenvergleich::abrufe_drucken("GET /urkunden/pdf/typ/teilnahme", v_alle);
    const auto &alle = v_alle.zuq;
    laenge = v_alle.bytes;
    fmt::print(
        "GET /urkunden/pdf/typ/teilnahme: {} Seiten, {} Bytes, Median {:.0f} ms, max {:.0f} ms (Ziel <= 4000 ms: {})\n",
        teilnahme, laenge, anteil(alle, 0.5), anteil(alle, 1.0), bewertet(anteil(alle, 1.0) <= 4000));

    if (!daten::speichere_veranstaltungskonfiguration(u.kontext, {{"wertungssystem", "wettbewerb"}}))
        abbruch("Wertungssystem nicht gespeichert");
    auto v_einzeln =
        seitenvergleich::abrufe_vergleichen(port, "/urkunden/pdf/schueler/1", nginx, "schueler_1.pdf", RUNDEN);
    seitenvergleich::abrufe_drucken("GET /urkunden/pdf/schueler/1", v_einzeln);
    const auto &einzeln = v_einzeln.zuq;
    laenge = v_einzeln.bytes;
    fmt::print("GET /urkunden/pdf/schueler/1 (wettbewerb): {} Bytes, Median {:.1f} ms, p90 {:.1f} ms "
               "(Ziel Median <= 150 ms: {})\n",
               laenge, anteil(einzeln, 0.5), anteil(einzeln, 0.9), bewertet(anteil(einzeln, 0.5) <= 150));
    dienst.anhalten();
    return ok ? 0 : 1;
}
