// The result export's file from the event to the bytes.
#include "daten/auswertung/ergebnisexportdatei.hpp"

#include "daten/auswertung/veranstaltungsauswertung.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"

#include <utility>

namespace zuq::daten {

// Each step needs the value of the one before, and the first failure ends the call. Errors from
// the access and the evaluation travel as DatenFehler, the workbook's as its text, so the variant
// tells the caller which kind it was.
std::expected<std::string, Exportfehler> ergebnisexport_erstellen(const Datenkontext &kontext, Exportformat format) {
    auto zugang = veranstaltung_zugreifen(kontext);
    if (!zugang)
        return std::unexpected(Exportfehler(std::move(zugang.error())));
    auto auswertung = veranstaltung_auswerten(kontext, *zugang);
    if (!auswertung)
        return std::unexpected(Exportfehler(std::move(auswertung.error())));
    if (format == Exportformat::csv)
        return ergebnisse_als_csv(**auswertung);
    auto datei = ergebnisse_als_xlsx(**auswertung, kontext.datenordner);
    if (!datei)
        return std::unexpected(Exportfehler(std::move(datei.error())));
    // The error type differs from that of `datei`, so the text is moved out and wrapped anew.
    return std::move(*datei);
}

} // namespace zuq::daten
