#include <cstdio>

int main() {
    std::puts("ZUQ-Tool: eingebaute Dateien geladen; der Server folgt in einer spaeteren Ausbaustufe.");
    return 0;
}
