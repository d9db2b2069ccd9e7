/*
 * Reads two JSON files from the data folder, each under a fixed name, and leaves their
 * interpretation to the matching _aus_json function; pin_kennung builds on pin_datei_lesen and
 * keeps just the salt text.
 */
#include "daten/netzwerk.hpp"

#include "daten/dateien.hpp"

namespace zuq::daten {

bool netzwerkzugriff_lesen(const std::filesystem::path &datenordner) {
    return netzwerkzugriff_aus_json(lies_json_datei(datenordner / NETZWERK_ZUGRIFF_DATEI));
}

std::optional<PinDatei> pin_datei_lesen(const std::filesystem::path &datenordner) {
    return pin_datei_aus_json(lies_json_datei(datenordner / NETZWERK_PIN_DATEI));
}

std::optional<std::string> pin_kennung(const std::filesystem::path &datenordner) {
    auto datei = pin_datei_lesen(datenordner);
    if (!datei)
        return std::nullopt;
    return std::move(datei->salt_text);
}

} // namespace zuq::daten
