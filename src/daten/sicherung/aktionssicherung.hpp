#pragma once
// The backup before an action that changes a whole event (deleting its squads, its results, its data). The action
// runs only when this backup was written; a backup that fails stops it before anything is changed.

#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"

#include <filesystem>
#include <string_view>

namespace zuq::daten {

// What the page says when the backup before its action failed: the action was not run, and the teacher is sent to
// the disk, the usual reason.
inline constexpr std::string_view SICHERUNG_VOR_AKTION_FEHLGESCHLAGEN =
    "Vor dieser Aktion konnte keine Sicherung angelegt werden - sie wurde deshalb nicht ausgeführt. Bitte prüfe, "
    "ob auf dem Datenträger genug Platz ist, und versuche es erneut.";

// Backs up the event `veranstaltung` as it was read for the action (`anlass` names the action in the file name);
// when reading it failed, the backup fails with that error. A failure is written to standard error as "Sicherung
// vor Aktion '<anlass>' fehlgeschlagen: <error>" and returned; the caller then changes nothing.
Ergebnis<std::filesystem::path> vor_aktion_sichern(const Datenkontext &kontext,
                                                   const Ergebnis<Veranstaltungsangaben> &veranstaltung,
                                                   std::string_view anlass);

} // namespace zuq::daten
