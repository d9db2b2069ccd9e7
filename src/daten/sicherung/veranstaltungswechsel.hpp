#pragma once
// The three ways the active event changes on the main computer's request: a new event, a switch to a named event
// and the deletion of an event, which may make another one active. Either ends with the event that is now active named in
// aktiv.json and its database brought to the current schema (migration.hpp), so the next page opens it as the
// start would. The active event is only ever what aktiv.json names: the file is replaced as a new file, so the copy
// the process state keeps of it (json_datei_lesen, speicher/dateien.hpp) is never taken for the new one.
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"

#include "daten/veranstaltung/veranstaltungen.hpp"

#include <expected>
#include <string_view>

namespace zuq::daten {

// Why a switch was refused or failed.
struct Wechselhindernis {
    enum class Grund {
        NichtGefunden, // no real folder stands under the id (an id that names none counts the same); `fehler` empty
        Unbrauchbar,   // the database failed pruefe_datenbank: `fehler` says why (Datentraeger: the disk;
                       // Veranstaltung: what the file holds; any other kind: it does not open with the key in force)
        Wechsel,       // writing aktiv.json or the schema upgrade failed: `fehler`
    };
    Grund grund = Grund::NichtGefunden;
    DatenFehler fehler;
};

// Creates a new event from the form's `felder` and makes it active (lege_veranstaltung_an, veranstaltungen.hpp),
// then brings its database to the current schema. A refused form (Art::Veranstaltung) or a full disk leaves no
// folder behind; the upgrade's failure leaves the new event standing and active, as a start would find it.
Ergebnis<void> neue_veranstaltung_anlegen(const Datenkontext &kontext, const Felder &felder);

// Makes the event `id` active. An event whose database exists must pass pruefe_datenbank first: one under another
// key, or one that holds what this program does not make or cannot use, would fail on every page, so it is refused
// and the event active before stays active. Only the upgrade can fail after aktiv.json was written; the event then
// stays named there, as a start would name it, and the failure comes back as `Wechsel`.
std::expected<void, Wechselhindernis> wechsle_veranstaltung(const Datenkontext &kontext, std::string_view id);

// Deletes the event `id` (loesche_veranstaltung_mit_nachfolger, veranstaltungsuebersicht.hpp) and, when it was the
// active one, brings the database of the event made active in its place to the current schema.
Ergebnis<void> loesche_veranstaltung_und_aktualisiere_nachfolger(const Datenkontext &kontext, std::string_view id);

} // namespace zuq::daten
