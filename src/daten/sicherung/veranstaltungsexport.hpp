#pragma once
// The export of one event as one operation: the page checks access, calls veranstaltung_exportieren with the id of
// the path and sends the archive or answers the refusal. The event's name is checked before anything is recorded,
// so a refused export leaves no trace in the guide state; the guide marks the backup only for the active event.

#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"

#include <string>
#include <string_view>
#include <variant>

namespace zuq::daten {

// The refusals before the archive is built, in the order they are found.
enum class Exportabbruch {
    veranstaltung_fehlt,    // no such id, or nothing stands under its folder's name
    einstellungen_unlesbar, // veranstaltung.json is missing or no JSON
    ohne_namen,             // veranstaltung.json holds no string `veranstaltungsname`
};

// The archive (`sicherung_zip_bauen`) and its download name (`backup_dateiname` at the context's clock).
struct Veranstaltungsexport {
    std::string archiv;
    std::string dateiname;
};

using Exportausgang = std::variant<Exportabbruch, Veranstaltungsexport>;

// Exports the event `veranstaltungs_id` and marks "backup_erstellt_am" in the guide when it is the active one.
// Fails when the archive cannot be built or the mark cannot be written (then no archive is given).
Ergebnis<Exportausgang> veranstaltung_exportieren(const Datenkontext &kontext, std::string_view veranstaltungs_id);

} // namespace zuq::daten
