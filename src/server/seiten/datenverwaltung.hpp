#pragma once
// The three actions on the whole active event: delete the results, delete all data, generate test data.
// Each is for the main computer only, needs its exact action word in `bestaetigung`, takes a backup before
// it changes anything and goes back to the advanced area of the administration page.

#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/router.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::server::seiten {

// The route rows of this family.
std::vector<Routenzeile> datenverwaltung_routen();

// Backs up the event a risky action works on, `veranstaltung` as the handler read it (`anlass` names the action
// in the file name); when reading it failed, the backup fails with that error. False after the failure was
// reported: a line on standard error and an "error" flash into the request's session; the caller then changes
// nothing.
bool sichere_vor_aktion(const daten::Datenkontext &kontext,
                        const daten::Ergebnis<daten::Veranstaltungsangaben> &veranstaltung, const Anfrage &anfrage,
                        std::string_view anlass);

// "/veranstaltung#erweitert-section", or the url_for error text.
std::expected<std::string, std::string> zurueck_zur_verwaltung();

} // namespace zuq::server::seiten
