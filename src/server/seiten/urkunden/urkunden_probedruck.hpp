#pragma once
// The test print of one certificate kind: GET "/urkunden/probedruck/<typ>", a PDF of the stored layout with a
// millimetre grid and markers at every position, with one random sample pupil when "beispieldaten=1" is in the
// query. It always shows the saved layout and today's date, and serves other devices as well.

#include "server/rahmen/router.hpp"

#include <vector>

namespace zuq::server::seiten {

std::vector<Routenzeile> urkunden_probedruck_routen();

} // namespace zuq::server::seiten
