#pragma once
// The one reading of the stored scoring-system text, so that every page takes a stored value the same way.
#include "daten/veranstaltungskonfiguration.hpp"
#include "kern/aufzaehlungen.hpp"

#include <string_view>

namespace zuq::daten {

// "wettbewerb" and "WETTBEWERB" are wettbewerb; every other text (also the empty one) is wettkampf.
kern::Wertungssystem wertungssystem_lesen(std::string_view gespeichert);
kern::Wertungssystem wertungssystem_lesen(const VeranstaltungsKonfiguration &konfiguration);

} // namespace zuq::daten
