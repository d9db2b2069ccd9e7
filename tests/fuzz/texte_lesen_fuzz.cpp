// quellen: src/daten/speicher/texte_lesen.cpp src/kern/suchmuster.cpp src/text/*.cpp src/kern/programmfehler.cpp
// quellen: src/kern/json_lesen.cpp
// bibliotheken: nlohmann_json::nlohmann_json PkgConfig::PCRE2 ICU::uc
// Arbitrary bytes through the text readers of the data layer: integers, dates, white space and JSON.
// Each either reads or refuses; what reads must survive its own written form unchanged.
#include "daten/speicher/texte_lesen.hpp"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *daten, size_t groesse) {
    using namespace zuq::daten;
    std::string_view text(reinterpret_cast<const char *>(daten), groesse);

    if (auto zahl = lies_ganzzahl_wie_int(text)) {
        if (lies_ganzzahl_wie_int(std::to_string(*zahl)) != zahl)
            std::abort();
    }
    if (auto datum = lies_datum(text)) {
        if (!datum->ok())
            std::abort();
    }
    std::string getrimmt = trimme_leerraum(text);
    if (getrimmt.size() > text.size() || trimme_leerraum(getrimmt) != getrimmt)
        std::abort();

    if (auto wert = lies_json_text(text)) {
        auto wieder = lies_json_text(json_schreibform(*wert));
        // A text with invalid UTF-8 cannot come out of the reader, so the written form reads back.
        if (!wieder || *wieder != *wert)
            std::abort();
        (void)json_als_text(*wert);
    }
    return 0;
}
