#include "app/hauptfunktion.hpp"
#include "kern/regelwerke/konfiguration.hpp"
#include "server/darstellung/endpunkte.hpp"
#include "server/rahmen/statisch.hpp"

int main(int argc, char **argv) {
    // Every built-in resource is read at start, so a broken one stops the program here and not in use
    // (the templates are compiled when the shared state is built).
    zuq::kern::eingebaute_regelwerke_laden();
    zuq::server::endpunkte();
    zuq::server::schrifttabelle();
    return zuq::app::hauptfunktion(argc, argv);
}
