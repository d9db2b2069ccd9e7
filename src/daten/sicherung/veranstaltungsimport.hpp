#pragma once
// The import of an archive as a new event as one operation, from the upload to the active event: the page checks
// access and the upload's name, calls veranstaltung_importieren and answers by the outcome.
//
// The new event (`backup_importieren`) becomes the active one and is brought to the current schema. A database
// that does not open with the key in force is no failure: the event is kept, inactive, for the key take-over. A
// full or failing disk while the database is checked is a failure, not a foreign key.

#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::daten {

struct Veranstaltungsimport {
    std::string veranstaltungs_id;
    std::string name;                  // the new list entry's name; empty when it holds none
    std::vector<std::string> hinweise; // what the archive brought but the event does not take as it stands
    // The database does not open with the key in force: the data layer's sentence why. The event stays inactive.
    std::optional<std::string> fremder_schluessel;
};

// Imports the archive `zip` as a new event (its name replaced by `neuer_name` when given) and activates it. The
// archive's bytes are released once its files are in the new event, before its database is checked. Fails when the
// import, the check on the disk, the activation or the schema upgrade fails; an event made before that stays listed.
Ergebnis<Veranstaltungsimport> veranstaltung_importieren(const Datenkontext &kontext, std::string zip,
                                                         std::optional<std::string_view> neuer_name);

} // namespace zuq::daten
