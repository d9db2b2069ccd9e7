/*
 * Gives the stored scoring system one reading, with a fallback, and puts that reading into the
 * settings handed to pages.
 */
#include "daten/veranstaltung/wertungssystem.hpp"

#include "kern/modell.hpp"

namespace zuq::daten {

kern::Wertungssystem wertungssystem_lesen(std::string_view gespeichert) {
    return kern::wertungssystem_aus_text(gespeichert).value_or(kern::Wertungssystem::wettkampf);
}

kern::Wertungssystem wertungssystem_lesen(const VeranstaltungsKonfiguration &konfiguration) {
    return wertungssystem_lesen(konfiguration.wertungssystem);
}

Json konfiguration_fuer_seiten(const VeranstaltungsKonfiguration &konfiguration) {
    Json json = konfiguration_als_json(konfiguration);
    // Overwrites the text as stored, so an unrecognised one reaches the pages as the text of
    // `wettkampf`; the other seven fields stay as read.
    json["wertungssystem"] = kern::als_text(wertungssystem_lesen(konfiguration));
    return json;
}

} // namespace zuq::daten
