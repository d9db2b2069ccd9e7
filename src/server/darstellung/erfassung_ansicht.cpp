/*
 * Turns the entry data of the domain layer into the JSON objects and values that templates read,
 * holding no state, so each function can be called on its own.
 */
#include "server/darstellung/erfassung_ansicht.hpp"

#include <string>

namespace zuq::server {

using daten::Json;

Json eingabemaske_als_wert(const kern::DisziplinKonfiguration &regel) {
    auto felder = daten::eingabefelder_kopieren(regel);
    Json maske = Json::object();
    maske["typ"] = felder.typ;
    maske["format"] = felder.format;
    maske["trennzeichen"] = felder.trennzeichen;
    maske["vorlaufend"] = felder.vorlaufend;
    maske["nachlaufend"] = felder.nachlaufend;
    maske["hinweis"] = felder.hinweis;
    return maske;
}

Json eingabeinfo_als_wert(const daten::Eingabeinfo &info) {
    Json wert = Json::object();
    wert["nachkommastellen"] = info.nachkommastellen;
    wert["anzeige_einheit"] = info.anzeige_einheit;
    wert["hinweis"] = info.hinweis;
    wert["format"] = info.format;
    // An unset bound still gets its key, with null as the value; a bound of 0 counts as set and
    // stays 0.
    wert["plausibel_min"] = info.plausibel_min ? *info.plausibel_min : Json(nullptr);
    wert["plausibel_max"] = info.plausibel_max ? *info.plausibel_max : Json(nullptr);
    return wert;
}

Json auswahl_als_wert(std::string_view text) {
    // The inner braces form a key and value pair, so the result is an object and not an array.
    return Json{{"value", std::string(text)}};
}

Json punkte_als_wert(std::optional<std::int64_t> punkte) {
    // Tests for presence, not for the number: a score of 0 gives 0, not null.
    return punkte ? Json(*punkte) : Json(nullptr);
}

// Writes into the caller's object, replacing both keys if present and leaving its other keys
// alone.
void riegenstatus_eintragen(Json &objekt, daten::Riegenstatus status) {
    objekt["status"] = std::string(daten::riegenstatus_farbe(status));
    objekt["status_text"] = std::string(daten::riegenstatus_text(status));
}

} // namespace zuq::server
