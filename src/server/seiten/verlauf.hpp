#pragma once
// The change-history pages: the list of the newest entries with its search, the undo of one entry and the
// clearing of the whole history. The list and the undo of results are open to every device; what another
// device may undo is decided by the data layer, clearing is for the main computer only.

#include "daten/speicher/fehler.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "server/rahmen/router.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::server::seiten {

// The route rows of this family.
std::vector<Routenzeile> verlauf_routen();

// How many entries the page lists at most.
inline constexpr std::size_t VERLAUF_SEITENGROESSE = 300;

// A stored "%Y-%m-%d %H:%M:%S" time as "%d.%m.%Y, %H:%M:%S"; any other text unchanged.
std::string verlaufszeit_anzeigen(std::string_view gespeichert);

// The label of a kind of change; "Änderung" for a kind the history does not know.
std::string_view verlaufsart_anzeigen(std::string_view art);

// The filter of a search text: trimmed, without "%" and "_", in full Unicode lower case; empty: no filter.
std::string verlaufsfilter(std::string_view suche);

} // namespace zuq::server::seiten
