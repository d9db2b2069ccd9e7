#pragma once
// The schema upgrade of one event's database, with the backup taken before it.

#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"

#include <string_view>

namespace zuq::daten {

// Opens the event's database (creating an empty one when the file does not exist), brings its schema up to
// date with the migration backup first, and closes it again. A failed backup does not fail the upgrade: it
// is written to standard error after a successful upgrade.
Ergebnis<void> veranstaltung_migrieren(const Datenkontext &kontext, std::string_view veranstaltungs_id);

} // namespace zuq::daten
