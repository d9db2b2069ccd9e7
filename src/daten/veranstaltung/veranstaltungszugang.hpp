#pragma once
// The event a request works on, as one value: made once at the top of a handler and handed down to every data
// operation and to the page it renders, so that nothing on the request's way reads aktiv.json again and one
// request never mixes two events, whatever the main computer switches meanwhile.
//
// Invariants:
//  1. Every part belongs to the one event that was active when the value was made: the id, its paths, its stored
//     settings and their typed reading, and (for the access) the connection to its database. No part is looked up
//     again later; a handler that changes the settings reads them anew for the same id (einstellungen_auffrischen).
//  2. The connection of a Veranstaltungszugang comes from the file's pool (hole_datenbank) and goes back to it with
//     the value. While it is held, the file guard keeps the file from being replaced, so whatever replaces, removes
//     or re-keys the event's database never runs while the handler holds an access to it.
//  3. The data version is read right after the connection is borrowed, before anything is read through it: what is
//     computed from the data under that version is never newer than the version says (datenstand.hpp).
//  4. The data identity is read through the connection the first time it is asked for and then kept; a page that
//     never needs it costs no query for it.
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zuq::daten {

// What a handler needs of the active event without its database: for pages that only show or change its files
// (layout, images, settings) and for the base context of every page.
struct Veranstaltungsangaben {
    std::string id;
    VeranstaltungsPfade pfade;
    VeranstaltungsKonfiguration konfiguration; // the stored texts, as templates show them
    Veranstaltungseinstellungen einstellungen; // their one reading, by which handlers and operations decide
};

// The active event with the connection to its database.
struct Veranstaltungszugang : Veranstaltungsangaben {
    Verbindung verbindung;
    std::uint64_t datenstand = 0; // of the database file when the connection was borrowed (invariant 3)

    // The identity of the event's data (datenkennung.hpp), read once (invariant 4).
    Ergebnis<std::string> datenkennung();

    Veranstaltungszugang(Veranstaltungsangaben angaben, Verbindung verbindung, std::uint64_t datenstand);

private:
    std::optional<std::string> datenkennung_;
};

// Whether a page, form or save that names the event it belongs to (`genannt`; none or empty: it names none) is of
// another event than the one the request works on, `id` (read before its database is opened; none: it could not be
// read, which counts as another). Every entry page, the autosave and the history pages ask this one question, so a
// page left open across an event switch is refused the same way everywhere.
bool andere_veranstaltung(const std::string *id, std::optional<std::string_view> genannt);
inline bool andere_veranstaltung(const Veranstaltungsangaben &veranstaltung, std::optional<std::string_view> genannt) {
    return andere_veranstaltung(&veranstaltung.id, genannt);
}
inline bool andere_veranstaltung(const Ergebnis<Veranstaltungsangaben> &veranstaltung,
                                 std::optional<std::string_view> genannt) {
    return andere_veranstaltung(veranstaltung ? &veranstaltung->id : nullptr, genannt);
}

// The active event as it stands now (aktive_veranstaltung_id settles aktiv.json first): its id, paths and settings.
Ergebnis<Veranstaltungsangaben> veranstaltung_lesen(const Datenkontext &kontext);

// The same with a connection to its database from the file's pool (with the context's key) and the file's data
// version. Fails with the data error of whichever step failed; nothing stays borrowed then.
Ergebnis<Veranstaltungszugang> veranstaltung_zugreifen(const Datenkontext &kontext);
// The same for an event read before with veranstaltung_lesen: for a handler that decides by the event's id whether
// to open its database at all (a save for an event being deleted must not make its database anew).
Ergebnis<Veranstaltungszugang> veranstaltung_zugreifen(const Datenkontext &kontext, Veranstaltungsangaben angaben);

// Reads the settings of the event `angaben` names anew, after the handler changed them; aktiv.json is not read.
Ergebnis<void> einstellungen_auffrischen(const Datenkontext &kontext, Veranstaltungsangaben &angaben);

} // namespace zuq::daten
