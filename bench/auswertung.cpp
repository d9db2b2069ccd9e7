// schicht: server
// The evaluation and its pages on one event with 2,000 pupils in 80 mixed classes and 10,000 participations with
// results (five disciplines per pupil, squads by class, sex and discipline):
//  1. daten::teilnehmer_auswerten including its four table loads: median; goal <= 30 ms.
//  2. GET /dashboard on fresh loopback connections: median; goal <= 40 ms, and at most 3 times nginx serving the
//     same bytes.
//  3. GET /bestenliste grouped by class with every list (about 14,000 table rows): median; goal <= 300 ms, and at
//     most 10 times nginx serving the same bytes; and what the page costs once the data changed: the page context
//     built and rendered in process, each timed.
// Both pages are fetched while the data stand still, so they are the pages kept as rendered bytes since the last
// change; for comparison each is also fetched once after every change (a result written between two fetches, so
// the evaluation and the page are made anew), not a goal.
// Both pages against their peers (seitenvergleich.hpp): nginx serving the same bytes, round by round, and Jinja2
// rendering the same template from the same context; goal ours at least 5 times faster than Jinja2. The whole
// program, its server and nginx run on the same two cores (messung::auf_zwei_kernen). Any goal missed: status 1.
#include "daten/auswertung/auswertung.hpp"
#include "daten/auswertung/urkunden.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "server/seiten/auswertung.hpp"
#include "vorlagen/umgebung.hpp"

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
constexpr int RUNDEN = 30;
constexpr int SEITEN_RUNDEN = 15;
constexpr int PUNKTE_VON = 150, PUNKTE_BIS = 650;
constexpr double ZIEL_DASHBOARD_MS = 40.0, ZIEL_BESTENLISTE_MS = 300.0;
constexpr double ZIEL_DASHBOARD_NGINX = 3.0, ZIEL_BESTENLISTE_NGINX = 10.0;

// The page fetched after each change of a result: the evaluation is computed afresh for every fetch.
std::vector<double> nach_jeder_aenderung(std::uint16_t port, const std::string &pfad, daten::Verbindung &v,
                                         int runden) {
    std::vector<double> zeiten;
    for (int runde = 0; runde < runden; ++runde) {
        pruefe(v.ausfuehren("UPDATE teilnahme SET punkte = punkte + 1 WHERE id = (SELECT MIN(id) FROM teilnahme)"),
               "schreiben");
        std::size_t laenge = 0;
        auto t0 = Uhr::now();
        const int status = messung::abrufen(port, pfad, laenge);
        zeiten.push_back(ms_seit(t0));
        if (status != 200)
            abbruch(fmt::format("GET {}: Status {}", pfad, status));
    }
    return zeiten;
}

} // namespace

int main() {
    // Before the server and nginx start: both on the same two cores.
    if (const auto kerne = messung::auf_zwei_kernen(); !kerne.empty())
        fmt::print("Auf den Prozessoren {}, der Server wie nginx\n", kerne);
    benchumgebung::Umgebung u("zuq-bench-auswertung");
    {
        auto v = u.oeffnen();
        veranstaltungsdaten::auswertungsveranstaltung_anlegen(v, u.jahr, PUNKTE_VON, PUNKTE_BIS);
    }

    // 1. The evaluation with its loads, and its two halves: the loads alone, the evaluation on loaded tables.
    std::vector<double> auswertung_ms, laden_ms, rechnen_ms;
    std::size_t eingestuft = 0;
    {
        auto v = u.oeffnen();
        auto schueler = pruefe(daten::schueler_sortiert_lesen(v), "schueler");
        for (int runde = 0; runde < RUNDEN + 2; ++runde) {
            auto t0 = Uhr::now();
            auto a = pruefe(daten::teilnehmer_auswerten(u.kontext, v, kern::Wertungssystem::wettkampf,
                                                        kern::Vergleichsgruppe::klasse, schueler),
                            "auswerten");
            const double ms = ms_seit(t0);
            auto t1 = Uhr::now();
            auto tabellen = pruefe(daten::auswertungstabellen_lesen(v), "laden");
            const double l = ms_seit(t1);
            auto t2 = Uhr::now();
            auto b = pruefe(daten::teilnehmer_auswerten(u.kontext, tabellen, kern::Wertungssystem::wettkampf,
                                                        kern::Vergleichsgruppe::klasse, schueler),
                            "auswerten");
            const double r = ms_seit(t2);
            eingestuft = a.eingestuft.size();
            if (a != b)
                abbruch("Auswertung auf geladenen Tabellen weicht ab");
            if (runde >= 2) {
                auswertung_ms.push_back(ms);
                laden_ms.push_back(l);
                rechnen_ms.push_back(r);
            }
        }
    }
    bool ok = anteil(auswertung_ms, 0.5) <= 30;
    fmt::print("teilnehmer_auswerten: {} Schueler, 10000 Teilnahmen, {} eingestuft: Median {:.2f} ms, p90 {:.2f} ms "
               "(Ziel <= 30 ms: {}); davon die vier Tabellen laden {:.2f} ms, auswerten {:.2f} ms\n",
               SCHUELER, eingestuft, anteil(auswertung_ms, 0.5), anteil(auswertung_ms, 0.9),
               ok ? "erreicht" : "VERFEHLT", anteil(laden_ms, 0.5), anteil(rechnen_ms, 0.5));

    benchumgebung::Server dienst(u.kontext);
    const auto port = dienst.port();

    // 2. The dashboard, against nginx and Jinja2.
    seitenvergleich::Nginx nginx(u.ordner / "nginx");
    fmt::print("Seiten gegen nginx (gleiche Bytes) und Jinja2 (gleiche Vorlage, gleicher Kontext):\n");
    seitenvergleich::Abrufvergleich dashboard;
    ok = seitenvergleich::seite_vergleichen(dienst.zustand(), port, nginx, u.ordner, "GET /dashboard", "/dashboard",
                                            "dashboard.html", RUNDEN, RUNDEN, &dashboard) &&
         ok;
    std::size_t laenge = dashboard.bytes;
    const double dashboard_median = anteil(dashboard.zuq, 0.5);
    const double dashboard_faktor = dashboard_median / anteil(dashboard.nginx, 0.5);
    const bool dashboard_ok = dashboard_median <= ZIEL_DASHBOARD_MS && dashboard_faktor <= ZIEL_DASHBOARD_NGINX;
    fmt::print("GET /dashboard: {} Bytes, Median {:.2f} ms, p90 {:.2f} ms, {:.1f} x nginx (Ziel Median <= {:.0f} ms "
               "und <= {:.0f} x nginx): {}\n",
               laenge, dashboard_median, anteil(dashboard.zuq, 0.9), dashboard_faktor, ZIEL_DASHBOARD_MS,
               ZIEL_DASHBOARD_NGINX, dashboard_ok ? "eingehalten" : "VERFEHLT");
    ok = dashboard_ok && ok;

    // 3. The best list grouped by class, all lists.
    const std::string pfad = "/bestenliste?gruppierung=klasse";
    seitenvergleich::Abrufvergleich vergleich;
    ok = seitenvergleich::seite_vergleichen(dienst.zustand(), port, nginx, u.ordner, "GET " + pfad, pfad,
                                            "bestenliste.html", SEITEN_RUNDEN, 3, &vergleich) &&
         ok;
    const auto &liste = vergleich.zuq;
    laenge = vergleich.bytes;
    const double liste_median = anteil(liste, 0.5);

    std::vector<double> kontext_ms, rendern_ms;
    std::string seite;
    const vorlagen::Wert basis(vorlagen::Abbildung{
        {"veranstaltung", vorlagen::Abbildung{{"veranstaltungsname", "Sportfest"}}},
        {"version", "0.38.0"},
        {"netzwerk_ip", nullptr},
        {"netzwerkzugriff_erlaubt", false},
        {"cloud_sync_hinweis", nullptr},
        {"ist_hauptrechner", true},
        {"testdaten_markiert", false},
        {"request", vorlagen::Abbildung{{"path", "/bestenliste"},
                                        {"environ", vorlagen::Abbildung{{"SERVER_PORT", std::int64_t{8765}}}}}},
        {"get_flashed_messages", vorlagen::Funktion([](const vorlagen::Aufruf &) -> vorlagen::Ergebnis {
             return vorlagen::Wert(vorlagen::Liste{});
         })},
    });
    for (int runde = 0; runde < SEITEN_RUNDEN + 2; ++runde) {
        auto t0 = Uhr::now();
        auto v = u.oeffnen();
        auto k = server::seiten::bestenliste_seitenkontext(u.kontext, std::move(v), "klasse", false, false);
        if (!k)
            abbruch(k.error());
        auto t1 = Uhr::now();
        const vorlagen::Wert schichten[] = {basis, *k};
        auto text = dienst.zustand().umgebung.rendern("bestenliste.html", std::span<const vorlagen::Wert>(schichten));
        const double r = ms_seit(t1);
        if (!text)
            abbruch(text.error().ausfuehrlich());
        if (runde >= 2) {
            kontext_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            rendern_ms.push_back(r);
        }
        seite = std::move(*text);
    }
    std::size_t zeilen = 0;
    for (auto p = seite.find("<tr>"); p != std::string::npos; p = seite.find("<tr>", p + 4))
        ++zeilen;
    const double rendern = anteil(rendern_ms, 0.5);
    const double liste_faktor = liste_median / anteil(vergleich.nginx, 0.5);
    const bool liste_ok = liste_median <= ZIEL_BESTENLISTE_MS && liste_faktor <= ZIEL_BESTENLISTE_NGINX;
    fmt::print("GET {}: {} Bytes, {} Tabellenzeilen, Median {:.1f} ms, p90 {:.1f} ms, {:.1f} x nginx (Ziel Median <= "
               "{:.0f} ms und <= {:.0f} x nginx): {}\n",
               pfad, laenge, zeilen, liste_median, anteil(liste, 0.9), liste_faktor, ZIEL_BESTENLISTE_MS,
               ZIEL_BESTENLISTE_NGINX, liste_ok ? "eingehalten" : "VERFEHLT");
    ok = liste_ok && ok;
    fmt::print("  im Prozess: Kontext (Laden, Auswerten, Listen) Median {:.1f} ms, Rendern Median {:.1f} ms: so viel "
               "kostet die Seite nach einer Aenderung, die gemerkte Seite das {:.0f}-fache weniger\n",
               anteil(kontext_ms, 0.5), rendern, rendern / liste_median);

    // For comparison: every fetch after a change, so each computes the evaluation afresh.
    {
        auto v = u.oeffnen();
        const auto d = nach_jeder_aenderung(port, "/dashboard", v, RUNDEN);
        const auto b = nach_jeder_aenderung(port, pfad, v, SEITEN_RUNDEN);
        fmt::print("Nach jeder Aenderung eines Ergebnisses (kein Ziel): GET /dashboard Median {:.2f} ms, GET {} Median "
                   "{:.1f} ms\n",
                   anteil(d, 0.5), pfad, anteil(b, 0.5));
    }

    dienst.anhalten();
    return ok ? 0 : 1;
}
