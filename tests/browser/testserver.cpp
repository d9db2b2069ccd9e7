// The server of the browser tests: the real start-up (zustand_anlegen) and the full middleware stack over
// every page route, on 127.0.0.1:<port> with a fresh data folder, until SIGTERM. A third argument names a
// file of SQL statements run once against the active event before the server starts (rows for a page).
// Aufruf: zuq_browser_testserver <port> <datenordner> [sql-datei]
#include "daten/dateien.hpp"
#include "daten/datenkontext.hpp"
#include "daten/schema.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/start/starten.hpp"
#include "server/start/zustand.hpp"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char **argv) {
    using namespace zuq;
    if (argc < 3) {
        std::fputs("Aufruf: zuq_browser_testserver <port> <datenordner>\n", stderr);
        return 2;
    }
    sigset_t signale;
    sigemptyset(&signale);
    sigaddset(&signale, SIGTERM);
    sigaddset(&signale, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signale, nullptr);

    const std::filesystem::path ordner = argv[2];
    std::filesystem::create_directories(ordner);
    auto kontext = daten::datenkontext_anlegen(ordner, std::string(64, 'a'), daten::systemzeit_lokal);
    server::Schluesselstand stand;
    stand.schluesseldatei = ordner / ".db_schluessel";
    auto zustand = server::zustand_anlegen(kontext, stand);
    if (argc > 3) {
        auto sql = daten::lies_datei(argv[3]);
        auto verbindung = server::veranstaltung_oeffnen(zustand->kontext);
        if (!sql || !verbindung || !daten::aktualisiere_schema(*verbindung, {}) || !verbindung->stapel(*sql)) {
            std::fprintf(stderr, "zuq_browser_testserver: Daten aus %s nicht eingespielt\n", argv[3]);
            return 1;
        }
    }
    auto server = server::server_binden(zustand, static_cast<std::uint16_t>(std::atoi(argv[1])),
                                        server::server_router(), "127.0.0.1");
    if (!server) {
        std::fprintf(stderr, "zuq_browser_testserver: %s\n", server.error().message().c_str());
        return 1;
    }
    (*server)->starten();
    int signal = 0;
    sigwait(&signale, &signal);
    (*server)->anhalten();
    return 0;
}
