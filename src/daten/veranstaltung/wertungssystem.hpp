#pragma once
// The one reading of the stored scoring-system text, so that every page takes a stored value the same way.
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "kern/aufzaehlungen.hpp"

#include <string_view>

namespace zuq::daten {

// "wettbewerb" and "WETTBEWERB" are wettbewerb; every other text (also the empty one) is wettkampf.
kern::Wertungssystem wertungssystem_lesen(std::string_view gespeichert);
kern::Wertungssystem wertungssystem_lesen(const VeranstaltungsKonfiguration &konfiguration);

// The settings as pages test them: `konfiguration_als_json` with the scoring system as its one reading names it
// ("wettbewerb" or "wettkampf"), so no template compares the text as typed into the settings file.
Json konfiguration_fuer_seiten(const VeranstaltungsKonfiguration &konfiguration);

} // namespace zuq::daten
