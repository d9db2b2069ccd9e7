// schicht: server
// How the pupil list grows with the school: GET /schueler (the whole list) through the real server on two events
// that differ only in size, 2,000 and 20,000 pupils in 80 mixed classes, numbered, with the 66 single-age
// disciplines. Both servers run side by side and are fetched in turn, round by round on fresh loopback connections,
// so both see the same machine; the medians count. Goal: the larger list at most 13 times the smaller one (the data
// grow 10 times; n log n gives about 13), else status 1.
#include "daten/speicher/fehler.hpp"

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
    return ok ? 0 : 1;
}
