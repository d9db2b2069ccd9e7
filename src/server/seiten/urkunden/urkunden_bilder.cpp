/*
 * Maps the two image fields to their keys and to their paths in the event's folder, reads a stored
 * image through bild_pfad, and builds the path of a kind's background scan. It keeps no state.
 */
#include "server/seiten/urkunden/urkunden_bilder.hpp"

#include "daten/speicher/dateien.hpp"
#include "kern/modell.hpp"

#include <fmt/format.h>

namespace zuq::server::seiten {

std::optional<Bildfeld> bildfeld_aus_schluessel(std::string_view schluessel) {
    if (schluessel == "schulstempel")
        return Bildfeld::schulstempel;
    if (schluessel == "unterschrift")
        return Bildfeld::unterschrift;
    return std::nullopt;
}

std::string_view als_text(Bildfeld feld) {
    // The test has two outcomes, here as in bild_pfad: a third enumerator would come out as
    // "unterschrift" in both until they are extended.
    return feld == Bildfeld::schulstempel ? "schulstempel" : "unterschrift";
}

std::filesystem::path bild_pfad(const daten::VeranstaltungsPfade &pfade, Bildfeld feld) {
    return feld == Bildfeld::schulstempel ? pfade.schulstempel_png : pfade.unterschrift_png;
}

std::optional<std::string> bild_lesen(const daten::VeranstaltungsPfade &pfade, Bildfeld feld) {
    auto bytes = daten::lies_datei(bild_pfad(pfade, feld));
    if (!bytes)
        return std::nullopt;
    // Moved out of the local result, so a large image is not copied.
    return std::move(*bytes);
}

std::filesystem::path vorlage_pfad(const daten::VeranstaltungsPfade &pfade, kern::Urkundentyp typ) {
    return pfade.ordner / fmt::format("urkunden_vorlage_{}.jpg", kern::als_text(typ));
}

} // namespace zuq::server::seiten
