// schicht: server
// The server for bench/statisch.sh: the server router inside the shipped middleware stack (as the program
// serves it) on 127.0.0.1:<port> with a fresh data folder, until it gets SIGTERM. Without arguments (as
// skripte/messen runs every program here) it only says so and ends.
#include "daten/speicher/datenkontext.hpp"
#include "server/start/starten.hpp"
#include "server/start/zustand.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char **argv) {
    using namespace zuq;
    if (argc < 3) {
        std::puts("bench_statisch_server: Server fuer bench/statisch.sh (Aufruf: bench_statisch_server <port> "
                  "<datenordner>)");
        return 0;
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
