#pragma once
// What of an event stands in the data folder, for pages that check an event before they work on it: its folder,
// its database, the name its veranstaltung.json gives. None of them follows a link, creates or changes anything,
// or fails: what cannot be looked at counts as not there.
#include "daten/veranstaltung/veranstaltungen.hpp"

#include <string>
#include <string_view>

namespace zuq::daten {

// Whether anything stands under the name of the event's folder: a folder, a file or a link (a dangling one too).
bool veranstaltungsordner_belegt(const VeranstaltungsPfade &pfade);

// Whether the event's folder is a real folder; a link to one is not.
bool veranstaltungsordner_vorhanden(const VeranstaltungsPfade &pfade);

// Whether anything stands under the name of the event's database (zuq.db), a link too.
bool veranstaltungsdatenbank_vorhanden(const VeranstaltungsPfade &pfade);

// The event's display name: `veranstaltungsname` of its veranstaltung.json (a string as it is, another JSON value
// as its compact JSON text); `veranstaltungs_id` when the file is missing, unreadable or holds no such member.
std::string veranstaltungsname_lesen(const VeranstaltungsPfade &pfade, std::string_view veranstaltungs_id);

} // namespace zuq::daten
