// The server of the browser tests: the real start-up (zustand_anlegen) and the full middleware stack over
// every page route, on 127.0.0.1:<port> with a fresh data folder, until SIGTERM.
// Aufruf: zuq_browser_testserver <port> <datenordner> [<schuelerzahl>]
// With ZUQ_TEST_SQL=<file> the statements of that file run on the active event's database before serving
// (pupils a browser test needs before their pages exist); with a pupil count the active event starts with that
// many pupils (classes 5a, 5b, 6a, 7c in turn).
// With ZUQ_TEST_ADRESSE=<IPv4>[,<IPv4>...] the server listens on those addresses as well, on the same port: a
// browser in another network namespace (tests/browser/anderes_geraet.mjs) reaches it there and counts as
// another device, while 127.0.0.1 stays the main computer.
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/veranstaltungsdaten.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/start/starten.hpp"
#include "server/start/zustand_anlegen.hpp"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
    auto kontext = zuq::test::kontext_anlegen(ordner, std::string(64, 'a'), daten::systemzeit_lokal);
    server::Schluesselstand stand;
    stand.schluesseldatei = ordner / ".db_schluessel";
    auto zustand = server::zustand_anlegen(kontext, stand);
    if (const char *sql_datei = std::getenv("ZUQ_TEST_SQL")) {
        std::ifstream ein(sql_datei, std::ios::binary);
        std::string sql{std::istreambuf_iterator<char>(ein), std::istreambuf_iterator<char>()};
        auto pfade = daten::aktive_veranstaltungspfade(zustand->kontext);
        auto verbindung =
            pfade ? daten::oeffne_datenbank(zuq::test::prozess(), pfade->datenbank, zustand->kontext.schluessel)
                  : daten::Ergebnis<daten::Verbindung>(std::unexpected(pfade.error()));
        auto ok = verbindung ? verbindung->stapel(sql) : daten::Ergebnis<void>(std::unexpected(verbindung.error()));
        if (!ok) {
            std::fprintf(stderr, "zuq_browser_testserver: ZUQ_TEST_SQL: %s\n", ok.error().anzeige().c_str());
            return 1;
        }
    }
    if (argc > 3) {
        auto zugang = daten::veranstaltung_zugreifen(zustand->kontext);
        auto *v = zugang ? &zugang->verbindung : nullptr;
        const char *klassen[] = {"5a", "5b", "6a", "7c"};
        bool gut = v && v->stapel("BEGIN IMMEDIATE");
        for (long i = 0; gut && i < std::atol(argv[3]); ++i)
            gut = static_cast<bool>(zuq::test::schueler_einfuegen(*v, {.vorname = "Vor" + std::to_string(i),
                                                                       .nachname = "Nach" + std::to_string(i),
                                                                       .klasse = klassen[i % 4],
                                                                       .geschlecht = i % 2 ? "M" : "W",
                                                                       .geburtsjahr = 2012}));
        if (!gut || !v->stapel("COMMIT")) {
            std::fputs("zuq_browser_testserver: Schueler nicht angelegt\n", stderr);
            return 1;
        }
    }
    auto server = server::server_binden(zustand, static_cast<std::uint16_t>(std::atoi(argv[1])),
                                        server::server_router(), "127.0.0.1");
    if (!server) {
        std::fprintf(stderr, "zuq_browser_testserver: %s\n", server.error().message().c_str());
        return 1;
    }
    std::vector<std::unique_ptr<server::http::Server>> weitere;
    if (const char *liste = std::getenv("ZUQ_TEST_ADRESSE")) {
        std::string_view rest = liste;
        while (!rest.empty()) {
            const auto komma = rest.find(',');
            const std::string adresse(rest.substr(0, komma));
            rest = komma == std::string_view::npos ? std::string_view{} : rest.substr(komma + 1);
            if (adresse.empty())
                continue;
            auto gebunden = server::server_binden(zustand, (*server)->port(), server::server_router(), adresse);
            if (!gebunden) {
                std::fprintf(stderr, "zuq_browser_testserver: %s: %s\n", adresse.c_str(),
                             gebunden.error().message().c_str());
                return 1;
            }
            weitere.push_back(std::move(*gebunden));
            weitere.back()->starten();
        }
    }
    (*server)->starten();
    int signal = 0;
    sigwait(&signale, &signal);
    for (auto &w : weitere)
        w->anhalten();
    (*server)->anhalten();
    return 0;
}
