#pragma once
// The result export of the active event as one operation: the event once, its evaluation (the one kept from before
// when nothing it depends on changed since) and the file written from it, so the download page only answers with
// the file or with the sentence of what failed.
#include "daten/auswertung/ergebnisexport.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"

#include <expected>
#include <string>
#include <variant>

namespace zuq::daten {

enum class Exportformat { csv, xlsx };

// Why there is no file: the event or its evaluation could not be read (the data error), or the workbook could not be
// written (the writer's sentence, "Excel-Export: ..."). The CSV file, once the evaluation is there, cannot fail.
using Exportfehler = std::variant<DatenFehler, std::string>;

// The file of `format` for the active event: `ergebnisse_als_csv` or `ergebnisse_als_xlsx` (in a working folder of
// the context's data folder) on `veranstaltung_auswerten` of the event's one access.
std::expected<std::string, Exportfehler> ergebnisexport_erstellen(const Datenkontext &kontext, Exportformat format);

} // namespace zuq::daten
