// The result export's two downloads. The table and both files are written by the data layer
// (daten/auswertung/ergebnisexport.hpp) from the event's kept evaluation; the page opens the event, hands the
// evaluation over and answers with the file.
#include "server/seiten/ergebnis_export.hpp"

#include "daten/auswertung/ergebnisexport.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/seiten/auswertung.hpp"

#include <fmt/format.h>

namespace zuq::server::seiten {

namespace {

// The evaluation of the event the request works on (its access, made once); or the failure text of the load that
// failed.
std::expected<Ausgewertet, std::string> ausgewertet_laden(const Zustand &zustand) {
    return auswerten(zustand);
}

Antwort csv_herunterladen(Zustand &zustand, Anfrage &) {
    auto ausgewertet = ausgewertet_laden(zustand);
    if (!ausgewertet)
        return fehler_antwort(std::move(ausgewertet.error()));
    return datei_antwort(daten::ergebnisse_als_csv(*ausgewertet->auswertung), "text/csv; charset=utf-8",
                         exportdateiname(zustand.kontext.jetzt(), "csv"));
}

Antwort xlsx_herunterladen(Zustand &zustand, Anfrage &) {
    auto ausgewertet = ausgewertet_laden(zustand);
    if (!ausgewertet)
        return fehler_antwort(std::move(ausgewertet.error()));
    auto datei = daten::ergebnisse_als_xlsx(*ausgewertet->auswertung, zustand.kontext.datenordner);
    if (!datei)
        return fehler_antwort(std::move(datei.error()));
    return datei_antwort(std::move(*datei), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                         exportdateiname(zustand.kontext.jetzt(), "xlsx"));
}

} // namespace

std::string exportdateiname(const daten::LokaleZeit &zeit, std::string_view endung) {
    return fmt::format("zuq-ergebnisse_{}.{}", daten::zeit_dateiname(zeit), endung);
}

std::vector<Routenzeile> ergebnis_export_routen() {
    return {
        {"GET", "/ergebnisbericht/export.csv", "ergebnisbericht.ergebnisbericht_export_csv", csv_herunterladen},
        {"GET", "/ergebnisbericht/export.xlsx", "ergebnisbericht.ergebnisbericht_export_xlsx", xlsx_herunterladen},
    };
}

} // namespace zuq::server::seiten
