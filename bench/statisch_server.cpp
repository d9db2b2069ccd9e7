// schicht: server
// The server for bench/statisch.sh: the server router inside the shipped middleware stack (as the program
// serves it) on 127.0.0.1:<port> with a fresh data folder, until it gets SIGTERM. With "veranstaltung" it
// instead fills a data folder for bench/seiten.sh, which runs the program itself on it: the event "Sportfest",
// active, with the evaluation benchmarks' 2,000 pupils and 10,000 participations, under the key 64 × 'a'.
// skripte/messen does not run it.
#include "daten/speicher/datenkontext.hpp"
#include "server/start/starten.hpp"
#include "server/start/zustand_anlegen.hpp"

#include "benchumgebung.hpp"
#include "veranstaltungsdaten.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

int veranstaltung_anlegen(const std::filesystem::path &ordner) {
    using namespace zuq;
    const std::string schluessel(64, 'a');
    auto kontext = daten::datenkontext_anlegen(ordner, schluessel, daten::systemzeit_lokal);
    auto e = daten::lege_veranstaltung_an(kontext, {{"veranstaltungsname", "Sportfest"}}, true);
    if (!e)
        veranstaltungsdaten::abbruch("Veranstaltung nicht angelegt");
    auto jahr = daten::bestimme_wettkampfjahr(kontext);
    if (!jahr)
        veranstaltungsdaten::abbruch("Wettkampfjahr nicht lesbar");
    auto v = veranstaltungsdaten::pruefe(
        daten::oeffne_datenbank(ordner / "veranstaltungen" / (*e)["id"].get<std::string>() / "zuq.db", schluessel),
        "oeffnen");
    veranstaltungsdaten::auswertungsveranstaltung_anlegen(v, *jahr, 150, 650);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    using namespace zuq;
    if (argc == 3 && std::string_view(argv[1]) == "veranstaltung")
        return veranstaltung_anlegen(argv[2]);
    if (argc < 3) {
        std::puts("bench_statisch_server: Server fuer bench/statisch.sh (Aufruf: bench_statisch_server <port> "
                  "<datenordner> | veranstaltung <datenordner>)");
        return 2;
    }
    sigset_t signale;
    sigemptyset(&signale);
    sigaddset(&signale, SIGTERM);
    sigaddset(&signale, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signale, nullptr);

    const std::filesystem::path ordner = argv[2];
    auto kontext = daten::datenkontext_anlegen(ordner, std::string(64, 'a'), daten::systemzeit_lokal);
    server::Schluesselstand stand;
    stand.schluesseldatei = ordner / ".db_schluessel";
    auto zustand = server::zustand_anlegen(kontext, stand);
    auto server = server::server_binden(zustand, static_cast<std::uint16_t>(std::atoi(argv[1])),
                                        server::server_router(), "127.0.0.1");
    if (!server) {
        std::fprintf(stderr, "bench_statisch_server: %s\n", server.error().message().c_str());
        return 1;
    }
    (*server)->starten();
    int signal = 0;
    sigwait(&signale, &signal);
    (*server)->anhalten();
    return 0;
}
