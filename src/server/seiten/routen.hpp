#pragma once
// The one route table of the pages: every page family declares its rows in its own module; this file
// gathers them. The url_for table (darstellung/endpunkte) is the system's own list of routes; a test
// holds the two together in both directions.

#include "server/rahmen/router.hpp"

#include <vector>

namespace zuq::server::seiten {

// Every page family's rows, family by family.
std::vector<Routenzeile> alle_routen();

// A router with every row of alle_routen() (the static route and the fallback come with the server start).
Router routen_anlegen();

} // namespace zuq::server::seiten
