// schicht: server
// The squad pages through the real server, on one event with 2,000 pupils and 66 disciplines (every pupil
// fits exactly four of them; pupils already numbered).
//  1. GET /riegen with 300 squads and 8,000 members (75 classes of one sex each, squads formed by class),
//     on fresh loopback connections: median and p99; goal median <= 150 ms; against nginx serving the same bytes
//     round by round, and Jinja2 rendering the same template from the same context (seitenvergleich.hpp): goal ours
//     at least 5 times faster.
//  2. POST /veranstaltung/riegen-bilden with klasse and geschlecht from an empty squad table (80 mixed
//     classes as in the model benchmark: 640 squads, 8,000 participations), beside daten::riegen_bilden
//     alone (its own write transaction and numbering of the squads) on the same data in the same run. Before
//     each of the two, untimed, a third connection deletes the squads and folds the log into the file, so
//     both start alike (the server's connection and the model's find the file changed by another and read
//     it anew) and neither pays for folding what the other wrote; the two alternate, and which goes first
//     changes every round. Medians; goal the page within 1.5 times the model. Besides the model the page reads
//     the form and the event, checks for disciplines and for squads by other criteria, looks for pupils without
//     a number, counts squads and pupils for its messages, stores them as flash messages and answers with a
//     redirect, on a fresh loopback connection. Printed beside it: the same request with no criterion, which
//     reads the form and the event, checks for disciplines and redirects with one message.
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/teilnehmer/riegenbildung.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"

#include "benchumgebung.hpp"
#include "messhilfen.hpp"
#include "seitenvergleich.hpp"
#include "veranstaltungsdaten.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace zuq;
using Uhr = std::chrono::steady_clock;

constexpr int SCHUELER = 2000;
constexpr int KLASSEN_DRUCK = 75;  // of one sex each, times four disciplines: 300 squads by class
constexpr int KLASSEN_BILDEN = 80; // mixed, as in the model benchmark: 640 squads by class and sex
constexpr int GET_RUNDEN = 60;
constexpr int BILDEN_RUNDEN = 31;
constexpr double ZIEL_GET_MS = 150.0;
constexpr double ZIEL_FAKTOR = 1.5;

using messung::anteil;
using messung::ms_seit;
using veranstaltungsdaten::abbruch;
using veranstaltungsdaten::pruefe;

using messung::senden;

// Every formation starts from an empty squad table and an empty log: a formation writes far less than the log
// holds before SQLite folds it on its own, so no timed run folds the frames of the others.
void riegen_leeren(daten::Verbindung &v) {
    pruefe(v.stapel("DELETE FROM teilnahme; DELETE FROM riege; PRAGMA wal_checkpoint(RESTART);"), "leeren");
}

} // namespace

int main() {
    benchumgebung::Umgebung u("zuq-bench-riegenseiten");
    auto einstellungen = daten::veranstaltungseinstellungen_lesen(u.kontext);
    if (!einstellungen)
        abbruch("Konfiguration nicht lesbar");
    const auto wertung = einstellungen->wertungssystem;
    auto v = u.oeffnen();
    veranstaltungsdaten::disziplinen_je_alter(v);
    veranstaltungsdaten::schueler_nach_stufen(v, u.jahr, SCHUELER, KLASSEN_DRUCK, false, true);

    // 1. The print view on 300 squads by class.
    const std::vector<std::string> nach_klasse = {"klasse"};
    auto gebildet =
        pruefe(daten::riegen_bilden(v, nach_klasse, u.jahr,
                                    daten::KriterienWahl{daten::KriterienWahl::Liste{nach_klasse}}, wertung),
               "Riegen nach Klasse");

    benchumgebung::Server dienst(u.kontext);
    const auto port = dienst.port();

    seitenvergleich::Nginx nginx(u.ordner / "nginx");
    fmt::print("Gegen nginx (gleiche Bytes) und Jinja2 (gleiche Vorlage, gleicher Kontext):\n");
    seitenvergleich::Abrufvergleich druckansicht;
    const bool jinja_ok = seitenvergleich::seite_vergleichen(dienst.zustand(), port, nginx, u.ordner, "GET /riegen",
                                                             "/riegen", "riegen.html", GET_RUNDEN, 10, &druckansicht);
    const auto &get_zeiten = druckansicht.zuq;
    std::size_t laenge = druckansicht.bytes;
    const std::size_t seitenlaenge = laenge;

    // 2. Forming by klasse and geschlecht, page and model alternating on the same file.
    const std::vector<std::string> kriterien = {"klasse", "geschlecht"};
    const daten::KriterienWahl reihenfolge{daten::KriterienWahl::Liste{kriterien}};
    std::vector<double> post_zeiten, modell_zeiten;
    std::uint64_t neue_riegen = 0, neue_teilnahmen = 0;
    auto leeren = u.oeffnen();
    pruefe(v.stapel("DELETE FROM teilnahme; DELETE FROM riege; DELETE FROM schueler;"), "leeren");
    veranstaltungsdaten::schueler_nach_stufen(v, u.jahr, SCHUELER, KLASSEN_BILDEN, true, true);
    const auto modell_bilden = [&] {
        riegen_leeren(leeren);
        const auto t0 = Uhr::now();
        auto ergebnis = pruefe(daten::riegen_bilden(v, kriterien, u.jahr, reihenfolge, wertung), "riegen_bilden");
        modell_zeiten.push_back(ms_seit(t0));
        neue_riegen = ergebnis.neue_riegen;
        neue_teilnahmen = ergebnis.neue_teilnahmen;
    };
    const auto seite_bilden = [&] {
        riegen_leeren(leeren);
        const auto t0 = Uhr::now();
        int status =
            senden(port, "POST", "/veranstaltung/riegen-bilden", "kriterien=klasse&kriterien=geschlecht", laenge);
        post_zeiten.push_back(ms_seit(t0));
        if (status != 303 && status != 302)
            abbruch(fmt::format("POST /veranstaltung/riegen-bilden: Status {}", status));
        auto riegen = pruefe(leeren.ganzzahl_abfrage("SELECT COUNT(*) FROM riege"), "zaehlen");
        auto teilnahmen = pruefe(leeren.ganzzahl_abfrage("SELECT COUNT(*) FROM teilnahme"), "zaehlen");
        if (static_cast<std::uint64_t>(riegen) != neue_riegen ||
            static_cast<std::uint64_t>(teilnahmen) != neue_teilnahmen)
            abbruch(fmt::format("POST bildete {} Riegen, {} Teilnahmen statt {}, {}", riegen, teilnahmen, neue_riegen,
                                neue_teilnahmen));
    };
    for (int runde = 0; runde < BILDEN_RUNDEN; ++runde) {
        // The model first in the first round: the page's counts are checked against its result.
        if (runde % 2 == 0) {
            modell_bilden();
            seite_bilden();
        } else {
            seite_bilden();
            modell_bilden();
        }
    }

    // The part of the page's time that is no squad work: the request with no criterion stops after the
    // discipline check.
    std::vector<double> ohne_bildung;
    for (int runde = 0; runde < BILDEN_RUNDEN; ++runde) {
        const auto t0 = Uhr::now();
        const int status = senden(port, "POST", "/veranstaltung/riegen-bilden", "", laenge);
        ohne_bildung.push_back(ms_seit(t0));
        if (status != 303 && status != 302)
            abbruch(fmt::format("POST /veranstaltung/riegen-bilden ohne Kriterium: Status {}", status));
    }

    dienst.anhalten();

    const double get_median = anteil(get_zeiten, 0.5);
    const double post_median = anteil(post_zeiten, 0.5), modell_median = anteil(modell_zeiten, 0.5);
    const double faktor = post_median / modell_median;
    const bool get_ok = get_median <= ZIEL_GET_MS, post_ok = faktor <= ZIEL_FAKTOR;
    fmt::print("Riegenseiten, {} Schueler, 66 Disziplinen:\n", SCHUELER);
    fmt::print("  GET /riegen ({} Riegen, {} Teilnahmen, {} Bytes, {} Abrufe): Median {:.2f} ms, p99 {:.2f} ms; "
               "Ziel Median <= {:.0f} ms: {}\n",
               gebildet.neue_riegen, gebildet.neue_teilnahmen, seitenlaenge, GET_RUNDEN, get_median,
               anteil(get_zeiten, 0.99), ZIEL_GET_MS, get_ok ? "eingehalten" : "UEBERSCHRITTEN");
    fmt::print("  POST /veranstaltung/riegen-bilden ({} Riegen, {} Teilnahmen, {} Runden): Median {:.1f} ms "
               "(min {:.1f}); riegen_bilden allein Median {:.1f} ms (min {:.1f}); Seite {:.1f} ms darueber "
               "(dieselbe Anfrage ohne Kriterium: Median {:.2f} ms); {:.2f} x, Ziel <= {:.1f} x: {}\n",
               neue_riegen, neue_teilnahmen, BILDEN_RUNDEN, post_median, anteil(post_zeiten, 0.0), modell_median,
               anteil(modell_zeiten, 0.0), post_median - modell_median, anteil(ohne_bildung, 0.5), faktor, ZIEL_FAKTOR,
               post_ok ? "eingehalten" : "UEBERSCHRITTEN");
    return jinja_ok && get_ok && post_ok ? 0 : 1;
}
