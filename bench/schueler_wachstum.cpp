// schicht: server
// How the pupil pages grow with the school, through the real server on two events that differ only in size, 2,000
// and 20,000 pupils in 80 mixed classes with the 66 single-age disciplines:
//  1. GET /schueler (the whole list), pupils numbered;
//  2. POST /veranstaltung/riegen-bilden by klasse and geschlecht from an empty squad table, the pupils without numbers
//     (so the run numbers them too, as after an import): every pupil gets four participations. Squads and numbers are
//     cleared before every round, outside the time.
// Both servers run side by side and are asked in turn, round by round on fresh loopback connections, so both see the
// same machine; the medians count. Goal for each: the larger at most 13 times the smaller (the data grow 10 times;
// n log n gives about 13), else status 1.
#include "daten/speicher/datenbank.hpp"

#include "benchumgebung.hpp"
#include "messhilfen.hpp"
#include "veranstaltungsdaten.hpp"

#include <fmt/format.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zuq;
using messung::anteil;
using veranstaltungsdaten::abbruch;

constexpr int KLEIN = 2000, GROSS = 20000;
constexpr int KLASSEN = 80;
constexpr int RUNDEN = 15;
constexpr int BILDEN_RUNDEN = 5;
constexpr double ZIEL_FAKTOR = 13.0;

// CPU time of the whole process (the server's threads and the fetching one) in ms: on a busy machine it shows the
// work done apart from the waiting for a core.
double cpu_ms() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

struct Schule {
    explicit Schule(int schueler) : umgebung("zuq-bench-schuelerwachstum") {
        auto v = umgebung.oeffnen();
        veranstaltungsdaten::disziplinen_je_alter(v);
        veranstaltungsdaten::schueler_nach_stufen(v, umgebung.jahr, schueler, KLASSEN, true, true);
    }
    benchumgebung::Umgebung umgebung;
};

// Squads and participations gone, every pupil unnumbered: the state a formation right after an import starts from.
void vor_der_bildung(const Schule &schule) {
    auto v = schule.umgebung.oeffnen();
    veranstaltungsdaten::pruefe(v.stapel("DELETE FROM teilnahme; DELETE FROM riege; UPDATE schueler SET nummer = 0;"),
                                "leeren");
}

struct Wachstum {
    double klein = 0, gross = 0;
    bool ok() const { return gross <= ZIEL_FAKTOR * klein; }
};

Wachstum bildung_messen(const Schule &klein, const Schule &gross, std::uint16_t port_klein, std::uint16_t port_gross) {
    std::vector<double> ms_klein, ms_gross;
    std::int64_t teilnahmen_klein = 0, teilnahmen_gross = 0;
    for (int runde = 0; runde < BILDEN_RUNDEN + 1; ++runde) {
        for (int i = 0; i < 2; ++i) {
            const bool kleine = (i == 0) == (runde % 2 == 0);
            const Schule &schule = kleine ? klein : gross;
            vor_der_bildung(schule);
            std::size_t laenge = 0;
            auto t0 = std::chrono::steady_clock::now();
            const int status = messung::senden(kleine ? port_klein : port_gross, "POST", "/veranstaltung/riegen-bilden",
                                               "kriterien=klasse&kriterien=geschlecht", laenge);
            const double ms = messung::ms_seit(t0);
            if (status != 302 && status != 303)
                abbruch(fmt::format("POST /veranstaltung/riegen-bilden: Status {}", status));
            auto v = schule.umgebung.oeffnen();
            const auto teilnahmen =
                veranstaltungsdaten::pruefe(v.ganzzahl_abfrage("SELECT COUNT(*) FROM teilnahme"), "zaehlen");
            const auto ohne_nummer = veranstaltungsdaten::pruefe(
                v.ganzzahl_abfrage("SELECT COUNT(*) FROM schueler WHERE nummer = 0"), "zaehlen");
            if (teilnahmen != 4 * (kleine ? KLEIN : GROSS) || ohne_nummer != 0)
                abbruch(fmt::format("POST bildete {} Teilnahmen, {} Schueler ohne Nummer", teilnahmen, ohne_nummer));
            if (runde < 1)
                continue;
            (kleine ? ms_klein : ms_gross).push_back(ms);
            (kleine ? teilnahmen_klein : teilnahmen_gross) = teilnahmen;
        }
    }
    const Wachstum w{anteil(ms_klein, 0.5), anteil(ms_gross, 0.5)};
    fmt::print("POST /veranstaltung/riegen-bilden (klasse, geschlecht; mit Nummerierung), abwechselnd, {} Runden je "
               "Groesse:\n",
               BILDEN_RUNDEN);
    fmt::print("  {} Schueler ({} Teilnahmen): Median {:.1f} ms, min {:.1f} ms\n", KLEIN, teilnahmen_klein, w.klein,
               anteil(ms_klein, 0.0));
    fmt::print("  {} Schueler ({} Teilnahmen): Median {:.1f} ms, min {:.1f} ms\n", GROSS, teilnahmen_gross, w.gross,
               anteil(ms_gross, 0.0));
    fmt::print("  Wachstum x{:.1f} bei x{} Daten; Ziel <= x{:.0f}: {}\n", w.gross / w.klein, GROSS / KLEIN, ZIEL_FAKTOR,
               w.ok() ? "eingehalten" : "VERFEHLT");
    return w;
}

} // namespace

int main() {
    Schule klein(KLEIN), gross(GROSS);
    benchumgebung::Server dienst_klein(klein.umgebung.kontext), dienst_gross(gross.umgebung.kontext);

    std::vector<double> ms_klein, ms_gross, cpu_klein, cpu_gross;
    std::size_t bytes_klein = 0, bytes_gross = 0;
    for (int runde = 0; runde < RUNDEN + 2; ++runde) {
        for (int i = 0; i < 2; ++i) {
            const bool kleine = (i == 0) == (runde % 2 == 0);
            std::size_t laenge = 0;
            const double c0 = cpu_ms();
            auto t0 = std::chrono::steady_clock::now();
            const int status =
                messung::abrufen(kleine ? dienst_klein.port() : dienst_gross.port(), "/schueler", laenge);
            const double ms = messung::ms_seit(t0);
            const double cpu = cpu_ms() - c0;
            if (status != 200)
                abbruch(fmt::format("GET /schueler: Status {}", status));
            if (runde < 2)
                continue;
            (kleine ? ms_klein : ms_gross).push_back(ms);
            (kleine ? cpu_klein : cpu_gross).push_back(cpu);
            (kleine ? bytes_klein : bytes_gross) = laenge;
        }
    }
    const double a = anteil(ms_klein, 0.5), b = anteil(ms_gross, 0.5);
    const bool ok = b <= ZIEL_FAKTOR * a;
    fmt::print("GET /schueler, abwechselnd, {} Runden je Groesse:\n", RUNDEN);
    fmt::print("  {} Schueler ({} Bytes): Median {:.2f} ms, p90 {:.2f} ms, Rechenzeit Median {:.2f} ms\n", KLEIN,
               bytes_klein, a, anteil(ms_klein, 0.9), anteil(cpu_klein, 0.5));
    fmt::print("  {} Schueler ({} Bytes): Median {:.2f} ms, p90 {:.2f} ms, Rechenzeit Median {:.2f} ms\n", GROSS,
               bytes_gross, b, anteil(ms_gross, 0.9), anteil(cpu_gross, 0.5));
    fmt::print("  Wachstum x{:.1f} bei x{} Daten; Ziel <= x{:.0f}: {}\n", b / a, GROSS / KLEIN, ZIEL_FAKTOR,
               ok ? "eingehalten" : "VERFEHLT");
    const Wachstum bildung = bildung_messen(klein, gross, dienst_klein.port(), dienst_gross.port());
    return ok && bildung.ok() ? 0 : 1;
}
