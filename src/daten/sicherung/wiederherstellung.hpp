#pragma once
// Restoring an event from a backup as one operation, from the chosen archive to the event's files: the page
// checks access and the confirmation, calls one of the two restores and answers by the outcome.
//
// Every restore first takes a safety backup of the current state (`sicherung_anlegen` with the reason
// "wiederherstellung", the raw archive allowed): when that fails, nothing changes and the failure goes to the
// console. Then `sicherung_einspielen` puts the archive in place.

#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zuq::daten {

// The restores that change nothing, in the order they are found.
enum class Wiederherstellungsabbruch {
    sicherung_fehlt, // from the list: the name is no listed backup of the event (or a link took its place)
    ohne_sicherung,  // the safety backup could not be taken
};

// The archive was refused: `meldung` is the data layer's sentence (a damaged or foreign archive, a full disk).
struct WiederherstellungAbgelehnt {
    std::string meldung;
};

// The event holds the archive; `hinweise` are what it brought but the event does not take as it stands.
struct WiederherstellungEingespielt {
    std::vector<std::string> hinweise;
};

using Wiederherstellung =
    std::variant<Wiederherstellungsabbruch, WiederherstellungAbgelehnt, WiederherstellungEingespielt>;

// Restores the listed backup `dateiname` of the event: read once without following a link, kept from the
// thinning that the safety backup brings about. Fails when the chosen backup cannot be read, or with a `Wert`
// error of the restore (an unexpected column value, a fault of the program).
Ergebnis<Wiederherstellung> sicherung_aus_liste_wiederherstellen(const Datenkontext &kontext,
                                                                 std::string_view veranstaltungs_id,
                                                                 std::string_view dateiname);

// Restores the uploaded archive `zip` into the event. Fails only with a `Wert` error of the restore.
Ergebnis<Wiederherstellung> hochgeladene_sicherung_wiederherstellen(const Datenkontext &kontext,
                                                                    std::string_view veranstaltungs_id,
                                                                    std::string_view zip);

} // namespace zuq::daten
