#pragma once
// The one route table of the pages: every page family declares its rows in its own module; this file
// gathers them. The url_for table (darstellung/endpunkte) is the system's own list of routes; a test
// holds the two together in both directions, with the routes whose family has not been built yet listed
// once, below, as expected gaps.

#include "server/rahmen/router.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace zuq::server::seiten {

// Every page family's rows, family by family.
std::vector<Routenzeile> alle_routen();

// A router with every row of alle_routen() (the static route and the fallback come with the server start).
Router routen_anlegen();

// A route of the url_for table that no family serves yet.
struct Routenluecke {
    std::string_view methode;
    std::string_view regel;
    std::string_view endpunkt;
};

// The expected gaps (HEAD aside: the router answers it with every GET row). Shrinks as families land.
std::span<const Routenluecke> erwartete_luecken();

} // namespace zuq::server::seiten
