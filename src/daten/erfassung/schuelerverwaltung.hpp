#pragma once
// The pupil pages' writes: a pupil typed into the form and a pupil changed through it, each with his squads,
// numbers and history entry in one transaction; the deletion of a pupil with its snapshot; the removal of one
// participation with its history entry; and the rewrite of a pupil's row with the scores it moves.
#include "daten/erfassung/erfassung.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/teilnehmer/riegenbildung.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "kern/aufzaehlungen.hpp"

#include <cstdint>
#include <optional>

namespace zuq::daten {

// What creating a pupil did.
struct Schueleranlage {
    bool doppelt = false; // a pupil with this first name, surname, class and birth year exists: nothing written
    std::int64_t id = 0;
    // The squad placement's outcome; none when it did not run, because no squad exists (`riegen_vorhanden`
    // false) or the criteria last used cannot be determined (true).
    std::optional<RiegenbildungErgebnis> einordnung;
    bool riegen_vorhanden = false;
    bool operator==(const Schueleranlage &) const = default;
};

// Creates a pupil in one write transaction: refuses an identity that exists, inserts the pupil with number 0,
// re-runs squad formation with the criteria last used (`ordne_in_riegen_ein`: every pupil gets the squads he
// lacks) and, when it ran, numbers the pupils; then the "schueler_anlegen" history entry with the pupil's
// snapshot, which holds his participations and number. A kill or any error leaves the pupil with all of
// that or nothing at all; only an entry that cannot be written leaves the pupil and a console line.
Ergebnis<Schueleranlage> schueler_anlegen(Verbindung &verbindung, const Schuelerdaten &daten,
                                          const Veranstaltungseinstellungen &einstellungen,
                                          const Verlaufsquelle &quelle);

// What changing a pupil did.
struct Schueleraenderung {
    bool doppelt = false;                            // another pupil has the new identity: nothing written
    std::uint64_t entfernt = 0;                      // participations without a result that no longer fitted
    std::optional<RiegenbildungErgebnis> einordnung; // none: squad formation did not run (no squads, criteria unclear)
    bool operator==(const Schueleraenderung &) const = default;
};

// Changes a pupil in one write transaction: refuses an identity another pupil has, rewrites the row and
// drops the participations that no longer fit (`aktualisiere_schueler`), re-runs squad formation with the
// criteria last used and, when it ran, numbers the pupils; then, when the pupil's row changed, the
// "schueler_aendern" history entry with the snapshots before and after. All or nothing, as the creation.
Ergebnis<Schueleraenderung> schueler_aendern(Verbindung &verbindung, std::int64_t schueler_id,
                                             const Schuelerdaten &daten,
                                             const Veranstaltungseinstellungen &einstellungen,
                                             const Verlaufsquelle &quelle);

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
// of deleted participations; an id without a pupil changes nothing and gives 0. Joins the caller's write
// transaction when one is open.
Ergebnis<std::uint64_t> aktualisiere_schueler(Verbindung &verbindung, std::int64_t schueler_id,
                                              const Schuelerdaten &daten,
                                              const Veranstaltungseinstellungen &einstellungen);

} // namespace zuq::daten
