/*
 * Turns stored text into a Wertungssystem; the configuration overload passes its field to the text
 * overload, so the fallback is decided once.
 */
#include "daten/wertungssystem.hpp"

#include "kern/modell.hpp"

namespace zuq::daten {

kern::Wertungssystem wertungssystem_lesen(std::string_view gespeichert) {
    return kern::wertungssystem_aus_text(gespeichert).value_or(kern::Wertungssystem::wettkampf);
}

kern::Wertungssystem wertungssystem_lesen(const VeranstaltungsKonfiguration &konfiguration) {
    return wertungssystem_lesen(konfiguration.wertungssystem);
}

} // namespace zuq::daten
