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

// "/veranstaltung#erweitert-section", or the url_for error text.
std::expected<std::string, std::string> zurueck_zur_verwaltung();

} // namespace zuq::server::seiten
