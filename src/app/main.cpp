#include "kern/regelwerke/konfiguration.hpp"

#include <cstdio>

int main() {
    // Every built-in resource is read at start, so a broken one stops the program here and not in use.
    zuq::kern::eingebaute_regelwerke_laden();
    std::puts("ZUQ-Tool: eingebaute Dateien geladen; der Server folgt in einer spaeteren Ausbaustufe.");
    return 0;
}
