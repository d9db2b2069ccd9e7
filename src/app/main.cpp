#include "app/hauptfunktion.hpp"
#include "kern/regelwerke/konfiguration.hpp"
#include "pdf/schriften.hpp"
#include "server/rahmen/endpunkte.hpp"
#include "server/rahmen/http/server.hpp"

namespace {

// Before the static initialisers of the program, so that no thread they might start, nor any later one, lets
// the default action of SIGINT or SIGTERM end the process.
[[gnu::constructor(101)]] void beendesignale_frueh_sperren() {
    zuq::app::beendesignale_sperren();
}

} // namespace

int main(int argc, char **argv) {
    // Before any thread: another device's idle connections must not exhaust the usual 1,024.
    zuq::server::http::deskriptorgrenze_anheben();
    zuq::server::http::speicherarenen_begrenzen();
    // Every built-in resource is read at start, so a broken one stops the program here and not in use
    // (the templates are compiled when the shared state is built).
    zuq::kern::eingebaute_regelwerke_laden();
    zuq::server::endpunkte();
    zuq::pdf::schriften_pruefen();
    return zuq::app::hauptfunktion(argc, argv);
}
