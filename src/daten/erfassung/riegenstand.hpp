#pragma once
// The squad pages' own reads and their one deletion: how many disciplines there are, and
// the deletion of every squad with its snapshot and history entry.
#include "daten/erfassung/erfassung.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schnappschuss.hpp"
#include "daten/teilnehmer/riegenbildung.hpp" // Riegenstand, riegenstand_zaehlen

#include <cstdint>

namespace zuq::daten {

// What a deletion removed: the number of squads and the snapshot of every squad and participation.
struct RiegenLoeschung {
    std::int64_t anzahl = 0;
    Json davor;
};

// Deletes every participation and squad in one write transaction of its own. The count and the snapshot
// are taken inside it, so a result saved by another request just before cannot be deleted without being in
// the snapshot; when something was deleted, the "riegen_loeschen" history entry with that snapshot is written
// in the same transaction (an entry that cannot be written leaves the deletion and a console line). On an
// error nothing is deleted.
Ergebnis<RiegenLoeschung> riegen_loeschen(Verbindung &verbindung, const Verlaufsquelle &quelle);

} // namespace zuq::daten
