// schicht: server
// The helper of bench/seiten.sh and bench/statisch.sh, which run the shipped program themselves. With
// "veranstaltung" it fills a data folder for the program: the event "Sportfest", active, with the evaluation
// benchmarks' 2,000 pupils and 10,000 participations, under the key 64 × 'a'. With "abrufe" it is the sequential
// client: one page of the program against nginx's copy of its bytes, one GET each per round on a fresh connection,
// the order alternating, the first two rounds not counted; it prints "<median> <p99> <median nginx> <p99 nginx>
// <bytes>" (ms) and ends with status 1 when an answer is not 200 or nginx gives other bytes than the program did.
// skripte/messen does not run it.
#include "daten/speicher/datenkontext.hpp"
#include "prozess.hpp"

#include "benchumgebung.hpp"
#include "messhilfen.hpp"
#include "veranstaltungsdaten.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

int veranstaltung_anlegen(const std::filesystem::path &ordner) {
    using namespace zuq;
    const std::string schluessel(64, 'a');
    auto kontext = benchzustand::kontext_anlegen(ordner, schluessel, daten::systemzeit_lokal);
    auto e = daten::lege_veranstaltung_an(kontext, {{"veranstaltungsname", "Sportfest"}}, true);
    if (!e)
        veranstaltungsdaten::abbruch("Veranstaltung nicht angelegt");
    auto jahr = daten::bestimme_wettkampfjahr(kontext);
    if (!jahr)
        veranstaltungsdaten::abbruch("Wettkampfjahr nicht lesbar");
    auto v = veranstaltungsdaten::pruefe(
        daten::oeffne_datenbank(benchzustand::prozess(),
                                ordner / "veranstaltungen" / (*e)["id"].get<std::string>() / "zuq.db", schluessel),
        "oeffnen");
    veranstaltungsdaten::auswertungsveranstaltung_anlegen(v, *jahr, 150, 650);
    return 0;
}

// The body of one GET on a fresh connection; ends the client when the answer is not 200.
std::string abrufen(std::uint16_t port, const std::string &pfad) {
    const std::string antwort = zuq::messung::antwort_holen(port, pfad);
    const auto ende = antwort.find("\r\n\r\n");
    if (antwort.size() < 12 || ende == std::string::npos || std::atoi(antwort.c_str() + 9) != 200)
        veranstaltungsdaten::abbruch(
            fmt::format("GET {} auf Port {}: {}", pfad, port, antwort.substr(0, antwort.find("\r\n"))));
    return antwort.substr(ende + 4);
}

int abrufe_vergleichen(std::uint16_t port, const std::string &pfad, std::uint16_t port_nginx,
                       const std::string &pfad_nginx, int runden) {
    using zuq::messung::anteil;
    std::vector<double> unsere, fremde;
    std::size_t bytes = 0;
    for (int runde = 0; runde < runden + 2; ++runde) {
        for (int i = 0; i < 2; ++i) {
            const bool unser = (i == 0) == (runde % 2 == 0);
            const auto t0 = std::chrono::steady_clock::now();
            const std::string koerper = unser ? abrufen(port, pfad) : abrufen(port_nginx, pfad_nginx);
            const double ms = zuq::messung::ms_seit(t0);
            if (unser)
                bytes = koerper.size();
            else if (bytes != 0 && koerper.size() != bytes)
                veranstaltungsdaten::abbruch(fmt::format("nginx lieferte {} statt {} Bytes", koerper.size(), bytes));
            if (runde >= 2)
                (unser ? unsere : fremde).push_back(ms);
        }
    }
    fmt::print("{:.3f} {:.3f} {:.3f} {:.3f} {}\n", anteil(unsere, 0.5), anteil(unsere, 0.99), anteil(fremde, 0.5),
               anteil(fremde, 0.99), bytes);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    using namespace zuq;
    if (argc == 3 && std::string_view(argv[1]) == "veranstaltung")
        return veranstaltung_anlegen(argv[2]);
    if (argc == 7 && std::string_view(argv[1]) == "abrufe")
        return abrufe_vergleichen(static_cast<std::uint16_t>(std::atoi(argv[2])), argv[3],
                                  static_cast<std::uint16_t>(std::atoi(argv[4])), argv[5], std::atoi(argv[6]));
    std::puts("bench_statisch_server: Hilfe fuer bench/seiten.sh und bench/statisch.sh (Aufruf: bench_statisch_server "
              "veranstaltung <datenordner> | abrufe <port> <pfad> <port nginx> <pfad nginx> <runden>)");
    return 2;
}
