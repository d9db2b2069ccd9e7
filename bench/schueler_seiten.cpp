// schicht: server
// The pupil pages through the real server, on one event with 2,000 pupils in 80 mixed classes and 66
// disciplines (every pupil fits exactly four), squads formed by klasse and geschlecht, pupils numbered.
//  1. GET /schueler (the whole list) on fresh loopback connections: median and p99; goal median <= 60 ms; against
//     nginx serving the same bytes round by round, and Jinja2 rendering the same template from the same context
//     (seitenvergleich.hpp): goal ours at least 5 times faster. The unchanged list is the page kept as its bytes
//     for the data version, so its median goal is at most 3 times nginx's median over the same rounds. What the
//     page costs once the data changed is the in-process render of that context, printed beside it.
//  2. POST /schueler/neu with squads formed: insert, re-formation, numbering and history entry; goal median
//     <= 200 ms.
//  3. POST /schueler/riegen-vorschau with a complete pupil: goal median <= 5 ms.
#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/speicher/fehler.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/teilnehmer/riegenbildung.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "server/darstellung/seite_rendern.hpp"

#include "benchumgebung.hpp"
#include "messhilfen.hpp"
#include "seitenvergleich.hpp"
#include "veranstaltungsdaten.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace zuq;
using Uhr = std::chrono::steady_clock;

constexpr int SCHUELER = 2000;
constexpr int KLASSEN = 80;
constexpr int GET_RUNDEN = 40;
constexpr int NEU_RUNDEN = 30;
constexpr int VORSCHAU_RUNDEN = 200;
constexpr int AUFWAERMEN = 3;
constexpr double ZIEL_GET_MS = 60.0;
constexpr double ZIEL_GET_NGINX = 3.0;
constexpr double ZIEL_NEU_MS = 200.0;
constexpr double ZIEL_VORSCHAU_MS = 5.0;

using messung::anteil;
using messung::ms_seit;
using messung::senden;
using veranstaltungsdaten::abbruch;
using veranstaltungsdaten::pruefe;

void zeile(const char *was, const std::vector<double> &zeiten, double ziel, const std::string &zusatz) {
    const double median = anteil(zeiten, 0.5);
    fmt::print("  {}: Median {:.2f} ms, p99 {:.2f} ms ({} Runden{}); Ziel Median <= {:.0f} ms: {}\n", was, median,
               anteil(zeiten, 0.99), zeiten.size(), zusatz, ziel, median <= ziel ? "eingehalten" : "UEBERSCHRITTEN");
}

} // namespace

int main() {
    benchumgebung::Umgebung u("zuq-bench-schuelerseiten");
    auto einstellungen = daten::veranstaltungseinstellungen_lesen(u.kontext);
    if (!einstellungen)
        abbruch("Konfiguration nicht lesbar");
    auto v = u.oeffnen();
    veranstaltungsdaten::disziplinen_je_alter(v);
    veranstaltungsdaten::schueler_nach_stufen(v, u.jahr, SCHUELER, KLASSEN, true, true);
    const std::vector<std::string> kriterien = {"klasse", "geschlecht"};
    auto gebildet =
        pruefe(daten::riegen_bilden(v, kriterien, u.jahr, daten::KriterienWahl{daten::KriterienWahl::Liste{kriterien}},
                                    einstellungen->wertungssystem),
               "Riegen");

    benchumgebung::Server dienst(u.kontext);
    const auto port = dienst.port();
    std::size_t laenge = 0;

    // 1. The overview against its peers; its render alone is the share of the template engine.
    seitenvergleich::Nginx nginx(u.ordner / "nginx");
    fmt::print("Gegen nginx (gleiche Bytes) und Jinja2 (gleiche Vorlage, gleicher Kontext):\n");
    seitenvergleich::Abrufvergleich uebersicht;
    seitenvergleich::Rendervergleich render;
    const bool jinja_ok =
        seitenvergleich::seite_vergleichen(dienst.zustand(), port, nginx, u.ordner, "GET /schueler", "/schueler",
                                           "schueler.html", GET_RUNDEN, 10, &uebersicht, &render);
    const auto &get_zeiten = uebersicht.zuq;
    const std::size_t html = render.zuq_bytes;
    laenge = uebersicht.bytes;
    const std::size_t seitenlaenge = laenge;

    // 2. New pupils into the formed squads.
    std::vector<double> neu_zeiten;
    const auto vorher = pruefe(v.ganzzahl_abfrage("SELECT COUNT(*) FROM teilnahme"), "zaehlen");
    for (int runde = 0; runde < NEU_RUNDEN + AUFWAERMEN; ++runde) {
        const std::string koerper = fmt::format("vorname=Neu{}&nachname=Messung&klasse=7c&geschlecht={}&geburtsjahr={}",
                                                runde, runde % 2 ? "m" : "w", u.jahr - 12);
        auto t0 = Uhr::now();
        int status = senden(port, "POST", "/schueler/neu", koerper, laenge);
        double ms = ms_seit(t0);
        if (status != 302)
            abbruch(fmt::format("POST /schueler/neu: Status {}", status));
        if (runde >= AUFWAERMEN)
            neu_zeiten.push_back(ms);
    }
    const auto nachher = pruefe(v.ganzzahl_abfrage("SELECT COUNT(*) FROM teilnahme"), "zaehlen");
    if (nachher - vorher != 4 * (NEU_RUNDEN + AUFWAERMEN))
        abbruch(fmt::format("{} neue Teilnahmen statt {}", nachher - vorher, 4 * (NEU_RUNDEN + AUFWAERMEN)));

    // 3. The squad preview of a complete pupil.
    std::vector<double> vorschau_zeiten;
    const std::string vorschau =
        fmt::format(R"({{"geschlecht": "w", "klasse": "7c", "geburtsjahr": "{}", "vorname": "Lea"}})", u.jahr - 12);
    for (int runde = 0; runde < VORSCHAU_RUNDEN + AUFWAERMEN; ++runde) {
        auto t0 = Uhr::now();
        int status = senden(port, "POST", "/schueler/riegen-vorschau", vorschau, laenge, "application/json");
        double ms = ms_seit(t0);
        if (status != 200)
            abbruch(fmt::format("POST /schueler/riegen-vorschau: Status {}", status));
        if (runde >= AUFWAERMEN)
            vorschau_zeiten.push_back(ms);
    }

    dienst.anhalten();

    const double get_median = anteil(get_zeiten, 0.5), render_median = render.zuq_ms;
    fmt::print("Schuelerseiten, {} Schueler, {} Riegen, {} Teilnahmen:\n", SCHUELER, gebildet.neue_riegen,
               gebildet.neue_teilnahmen);
    zeile("GET /schueler", get_zeiten, ZIEL_GET_MS, fmt::format(", {} Bytes", seitenlaenge));
    const double nginx_faktor = get_median / anteil(uebersicht.nginx, 0.5);
    const bool nginx_ok = nginx_faktor <= ZIEL_GET_NGINX;
    fmt::print(
        "    unveraendert: {:.1f} x nginx mit denselben Bytes (Mediane, Runde um Runde im Wechsel); Ziel <= {:.0f} "
        "x: {}\n",
        nginx_faktor, ZIEL_GET_NGINX, nginx_ok ? "eingehalten" : "UEBERSCHRITTEN");
    fmt::print(
        "    nach einer Aenderung neu gerendert (schueler.html mit Basiskontext, {} Bytes HTML): Median {:.2f} ms, "
        "{:.1f}-mal der behaltene Abruf\n",
        html, render_median, render_median / get_median);
    zeile("POST /schueler/neu mit Neubildung", neu_zeiten, ZIEL_NEU_MS, "");
    zeile("POST /schueler/riegen-vorschau", vorschau_zeiten, ZIEL_VORSCHAU_MS, "");
    const bool ok = jinja_ok && nginx_ok && get_median <= ZIEL_GET_MS && anteil(neu_zeiten, 0.5) <= ZIEL_NEU_MS &&
                    anteil(vorschau_zeiten, 0.5) <= ZIEL_VORSCHAU_MS;
    return ok ? 0 : 1;
}
