// schicht: server
// The server for bench/seiten.sh: the full middleware stack over the server router plus one page that
// renders a template extending base.html, on 127.0.0.1:<port> with a fresh data folder, until SIGTERM.
// Without arguments (as skripte/messen runs every program here) it only says so and ends.
#include "daten/datenkontext.hpp"
#include "server/darstellung/seite_rendern.hpp"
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
        std::puts(
            "bench_seiten_server: Server fuer bench/seiten.sh (Aufruf: bench_seiten_server <port> <datenordner>)");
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
    // The start-up message would be flashed into the first session; the benchmark wants plain pages.
    startmeldung_setzen(*zustand, std::nullopt);
    auto r =
        zustand->umgebung.vorlage_hinzufuegen("bench_basis.html", "{% extends \"base.html\" %}"
                                                                  "{% block content %}<p>Messseite</p>{% endblock %}");
    if (!r)
        return 1;

    server::Router router = server::server_router();
    router.hinzufuegen("GET", "/bench/basis", "bench.basis", [](server::Zustand &z, server::Anfrage &a) {
        auto antwort = server::rendere_antwort(z, a, "bench_basis.html", vorlagen::Wert(vorlagen::Abbildung{}));
        return antwort ? std::move(*antwort) : server::text_antwort(500, antwort.error());
    });
    auto server =
        server::server_binden(zustand, static_cast<std::uint16_t>(std::atoi(argv[1])), std::move(router), "127.0.0.1");
    if (!server) {
        std::fprintf(stderr, "bench_seiten_server: %s\n", server.error().message().c_str());
        return 1;
    }
    (*server)->starten();
    int signal = 0;
    sigwait(&signale, &signal);
    (*server)->anhalten();
    return 0;
}
