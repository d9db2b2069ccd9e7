#pragma once
// The pupil pages' writes: a pupil typed into the form, the deletion of a pupil with its snapshot, and the
// removal of one participation with its history entry, and the rewrite of a pupil's row with the scores it moves.
#include "daten/erfassung/erfassung.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/teilnehmer/schueler.hpp"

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

// Rewrites the pupil's row (not his number) and, in the same write transaction, deletes those of his
// participations without a result that no longer fit him under the squad criteria in use: wrong sex, out of
// the class-level range (scoring system wettbewerb) or of the age range, no disability factor (age branch
// only), or a squad text that is no longer his. Without determinable criteria nothing is deleted. Sex, class
// and disability class move stored scores, so still inside the transaction the scores are recomputed
// (`punkte_neu_berechnen`): his own participations, and under wettbewerb every participation of the
// disciplines he takes part in, since the group he left must close its ranks as well. Returns the number
// of deleted participations; an id without a pupil changes nothing and gives 0.
Ergebnis<std::uint64_t> aktualisiere_schueler(Verbindung &verbindung, std::int64_t schueler_id,
                                              const Schuelerdaten &daten, std::int64_t wettkampfjahr,
                                              const Wertungsart &wertungsart);

} // namespace zuq::daten
