#pragma once
// Backups of an event and the migration backup taken before a schema upgrade.
//
// Callers that back up before an action act only when `sicherung_anlegen` gives a path. The migration
// backup never stops the upgrade: its outcome is kept in a slot that the event opening looks at afterwards.

#include "daten/datenbank.hpp"

#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>

namespace zuq::daten {

struct Datenkontext;

// Writes a backup of the event and returns the full path of the file written. `grund` names the action it
// precedes ("migration", "testdaten", ...), none for the periodic backup; `roh_rueckfall` allows the raw
// archive when the database cannot be copied (only the restore allows it).
//
// This build has no backup archive yet: every call fails with a `Veranstaltung` sentence saying so, which
// callers treat like any other failed backup.
Ergebnis<std::filesystem::path> sicherung_anlegen(const Datenkontext &kontext, std::string_view veranstaltungs_id,
                                                  std::optional<std::string_view> grund, bool roh_rueckfall);

// The outcome of the migration backup for one event opening: not run, written (its path) or failed.
struct Migrationssicherung {
    std::variant<std::monostate, std::filesystem::path, DatenFehler> ausgang;
};

// The hook handed to `aktualisiere_schema`: backs the event up with the reason "migration", without the raw
// fallback, and stores the outcome in `slot` (replacing what it held).
void sicherung_vor_migration(Migrationssicherung &slot, const Datenkontext &kontext,
                             std::string_view veranstaltungs_id);

} // namespace zuq::daten
