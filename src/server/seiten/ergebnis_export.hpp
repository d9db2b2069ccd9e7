#pragma once
// The result export's two downloads of the active event: a semicolon-separated CSV file and an XLSX workbook of the
// table daten/auswertung/ergebnisexport.hpp builds and writes.

#include "daten/speicher/datenkontext.hpp"
#include "server/rahmen/router.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zuq::server::seiten {

// The route rows of this family.
std::vector<Routenzeile> ergebnis_export_routen();

// "zuq-ergebnisse_%Y-%m-%d_%H-%M-%S.<endung>" of the time.
std::string exportdateiname(const daten::LokaleZeit &zeit, std::string_view endung);

} // namespace zuq::server::seiten
