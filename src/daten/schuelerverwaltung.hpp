#pragma once
// The pupil pages' writes: a pupil typed into the form, the deletion of a pupil with its snapshot, and the
// removal of one participation with its history entry.
#include "daten/datenbank.hpp"
#include "daten/erfassung.hpp"
#include "daten/schueler.hpp"

#include <cstdint>
#include <optional>

namespace zuq::daten {

// The number of distinct classes among the pupils.
Ergebnis<std::int64_t> klassen_zaehlen(Verbindung &verbindung);

// Inserts the pupil with number 0 (numbering comes later); the new row's id.
Ergebnis<std::int64_t> schueler_anlegen(Verbindung &verbindung, const Schuelerdaten &daten);

// Deletes the pupil with its participations in one write transaction of its own, inside which the snapshot
// of the pupil is taken and the "schueler_loeschen" history entry written: the entry holds exactly what was
// deleted. An entry that cannot be written leaves the deletion and a console line; on any other error nothing
// is deleted.
Ergebnis<void> schueler_loeschen(Verbindung &verbindung, const Schueler &schueler, const Verlaufsquelle &quelle);

// What removing one participation did.
struct TeilnahmeEntfernung {
    bool entfernt = false;     // false: no such participation of this pupil (also when another request was quicker)
    bool mit_ergebnis = false; // its result went with it
};

// Removes the participation `teilnahme_id` of the pupil `schueler_id` and, when that removed a row, writes the
// "teilnahme_entfernen" history entry with the row's snapshot.
Ergebnis<TeilnahmeEntfernung> teilnahme_entfernen(Verbindung &verbindung, std::int64_t schueler_id,
                                                  std::int64_t teilnahme_id, const Verlaufsquelle &quelle);

} // namespace zuq::daten
