#include "app/hauptfunktion.hpp"
#include "kern/regelwerke/konfiguration.hpp"

int main(int argc, char **argv) {
    // Every built-in resource is read at start, so a broken one stops the program here and not in use.
    zuq::kern::eingebaute_regelwerke_laden();
    return zuq::app::hauptfunktion(argc, argv);
}
