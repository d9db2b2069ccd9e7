/*
 * Looks at an event's paths without changing anything: both occupancy tests go through
 * etwas_unter, the folder test asks for the file type, and the name lookup falls back to the given
 * id.
 */
#include "daten/veranstaltung/veranstaltungsbestand.hpp"

#include "daten/speicher/dateien.hpp"
#include "daten/speicher/texte_lesen.hpp"

#include <filesystem>
#include <system_error>

namespace zuq::daten {

namespace {

namespace fs = std::filesystem;

bool etwas_unter(const fs::path &pfad) {
    std::error_code ec;
    // ec is read after the call has set it: a failed look can give a type other than not_found,
    // and only !ec turns that into false.
    return fs::symlink_status(pfad, ec).type() != fs::file_type::not_found && !ec;
}

} // namespace

bool veranstaltungsordner_belegt(const VeranstaltungsPfade &pfade) {
    return etwas_unter(pfade.ordner);
}

bool veranstaltungsordner_vorhanden(const VeranstaltungsPfade &pfade) {
    std::error_code ec;
    return fs::symlink_status(pfade.ordner, ec).type() == fs::file_type::directory;
}

bool veranstaltungsdatenbank_vorhanden(const VeranstaltungsPfade &pfade) {
    return etwas_unter(pfade.datenbank);
}

std::string veranstaltungsname_lesen(const VeranstaltungsPfade &pfade, std::string_view veranstaltungs_id) {
    auto einstellungen = json_datei_lesen(pfade.veranstaltung_json);
    if (!einstellungen || !einstellungen->is_object() || !einstellungen->contains("veranstaltungsname"))
        return std::string(veranstaltungs_id);
    return json_als_text((*einstellungen)["veranstaltungsname"]);
}

} // namespace zuq::daten
