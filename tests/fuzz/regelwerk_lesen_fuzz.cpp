// quellen: src/kern/json_streng.cpp src/kern/programmfehler.cpp src/kern/regelwerke/konfiguration.cpp
// quellen: src/kern/modell.cpp
// bibliotheken: fmt::fmt nlohmann_json::nlohmann_json
// The strict rule-set reader on arbitrary bytes: it either reads or refuses with a description, never more.
#include "kern/regelwerke/konfiguration.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *daten, std::size_t groesse) {
    const std::string_view text(reinterpret_cast<const char *>(daten), groesse);
    auto regelwerk = zuq::kern::regelwerk_lesen(text);
    if (regelwerk) {
        for (const auto &e : zuq::kern::alle_disziplinen(*regelwerk)) {
            (void)zuq::kern::disziplin_finden(*regelwerk, e.schluessel);
            (void)zuq::kern::eingabehinweis(*e.disziplin);
        }
    } else if (regelwerk.error().empty()) {
        __builtin_trap(); // a refusal always says why
    }
    return 0;
}
