// quellen: src/kern/runden.cpp src/kern/sortierung.cpp src/kern/schueler_import.cpp src/text/*.cpp
// quellen: src/kern/import_text.cpp src/kern/suchmuster.cpp src/kern/programmfehler.cpp
// quellen: src/kern/regelwerke/wettbewerb/*
// bibliotheken: fmt::fmt ICU::uc ICU::i18n ICU::data PkgConfig::PCRE2
// Beliebige Bytes als Text fuer die Schluessel und als double fuer Runden und Urkundenanzahl.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "kern/regelwerke/wettbewerb/urkunden.hpp"
#include "kern/runden.hpp"
#include "kern/schueler_import.hpp"
#include "kern/sortierung.hpp"

// The same bytes serve twice: first whole, as text for the key functions, then, from nine bytes
// on, as a number with its rounding places. A broken property traps; calls whose result is dropped
// are only there to run. Shorter inputs end after the text half.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *daten, std::size_t groesse) {
    using namespace zuq::kern;
    const std::string_view text(reinterpret_cast<const char *>(daten), groesse);
    const auto s = sortierschluessel(text);
    // Even empty input needs a last part, and empty() must come first because back() needs one.
    if (s.teile.empty() || s.teile.back().art != Sortierart::Ganztext || (s <=> s) != 0) {
        __builtin_trap();
    }
    const auto f = faltschluessel(text);
    if (f.ausgangstext != text) {
        __builtin_trap();
    }
    (void)klassenstufe(text);

    if (groesse >= sizeof(double) + 1) {
        double x;
        std::memcpy(&x, daten, sizeof x);
        // The ninth byte gives 0 to 39 places: 45 becomes 5.
        const auto stellen = static_cast<std::uint32_t>(daten[sizeof x] % 40);
        const std::string dezimal = kuerzester_dezimaltext(x);
        // NaN never equals itself, so the read-back comparison holds only for finite values.
        if (std::isfinite(x)) {
            double zurueck = 0;
            std::from_chars(dezimal.data(), dezimal.data() + dezimal.size(), zurueck);
            if (zurueck != x || dezimal.find('e') != std::string::npos) {
                __builtin_trap();
            }
            const double gerundet = runde_dezimal(x, stellen);
            if (std::fabs(gerundet - x) > std::pow(10.0, -static_cast<double>(stellen)) * std::fabs(x) + 1.0) {
                __builtin_trap();
            }
        }
        (void)urkundenanzahl(groesse, x);
    }
    return 0;
}
