#pragma once
// The administration page of the active event ("/" and "/veranstaltung") and the save of its settings.
// Every device may open the page; what only the main computer may do is left out of the page for other
// devices, and the database key is handed to the template for the main computer only.

#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/router.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zuq::server::seiten {

// The route rows of this family.
std::vector<Routenzeile> veranstaltungsverwaltung_routen();

// The value of the first pair named exactly `name`, without Unicode white space at both ends; empty
// when no pair has that name.
std::string lies_formularfeld(const Paare &formular, std::string_view name);

} // namespace zuq::server::seiten
