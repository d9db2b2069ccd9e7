#pragma once
// The three actions of the data section of the administration page, each one operation from the active event to
// its database and back. Their guarantees:
//  1. Nothing is changed without a backup: the active event is read once and backed up, and only when the backup
//     is written does the action run, on the one event the backup is of. A backup that cannot be made (or an event
//     that cannot be read for it) is `OhneSicherung`; the console hears why, with the backup's reason.
//  2. The action is one transaction of its own: when it fails, the event is as it was (and the backup stays).
//  3. The marker of test data follows the action and never fails it.
#include "daten/erfassung/testdaten.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"

#include <cstdint>
#include <variant>

namespace zuq::daten {

// No backup was made before the action, so the action did not run. `fehler` says why.
struct OhneSicherung {
    DatenFehler fehler;
};

// The outcome of an action behind its backup: none, or what the action did. A failure of the data layer after the
// backup (opening the database, the action itself) is the operation's error; the action then left nothing behind.
template <class Getan> using Gesichert = std::variant<OhneSicherung, Getan>;

// Results, points and times of every participation deleted; pupils, disciplines and squads stay, the test data
// marker goes. The number of participations whose data were deleted.
Ergebnis<Gesichert<std::int64_t>> leistungsdaten_gesichert_loeschen(const Datenkontext &kontext);

// Every row of the event deleted; the test data marker goes.
Ergebnis<Gesichert<std::monostate>> veranstaltungsdaten_gesichert_loeschen(const Datenkontext &kontext);

// Sample results (testdaten.hpp) under the event's scoring system and comparison group, with the ages of the
// context's calendar year (not the competition year: the generator's ages are those of today) and a fresh seed;
// the test data marker is written.
Ergebnis<Gesichert<Testdatenergebnis>> testdaten_gesichert_erzeugen(const Datenkontext &kontext);

} // namespace zuq::daten
