// schicht: server
// The server for bench/statisch.sh: serves the server router on 127.0.0.1:<port> until it gets
// SIGTERM. Without arguments (as skripte/messen runs every program here) it only says so and ends.
#include "server/rahmen/http/server.hpp"
#include "server/start/starten.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::puts("bench_statisch_server: Server fuer bench/statisch.sh (Aufruf: bench_statisch_server <port>)");
        return 0;
    }
    sigset_t signale;
    sigemptyset(&signale);
    sigaddset(&signale, SIGTERM);
    sigaddset(&signale, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signale, nullptr);

    zuq::server::Zustand zustand;
    zuq::server::http::Einstellungen e;
    e.adresse = "127.0.0.1";
    e.port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    auto router = std::make_shared<const zuq::server::Router>(zuq::server::server_router());
    auto server = zuq::server::http::Server::binden(zuq::server::dienst_bauen(router, {}), zustand, e);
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
