#include "app/hauptfunktion.hpp"
#include "kern/regelwerke/konfiguration.hpp"

namespace {

// Before the static initialisers of the program, so that no thread they might start, nor any later one, lets
// the default action of SIGINT or SIGTERM end the process.
[[gnu::constructor(101)]] void beendesignale_frueh_sperren() {
    zuq::app::beendesignale_sperren();
}

} // namespace

int main(int argc, char **argv) {
    // Every built-in resource is read at start, so a broken one stops the program here and not in use.
    zuq::kern::eingebaute_regelwerke_laden();
    return zuq::app::hauptfunktion(argc, argv);
}
