// The result export's two downloads. The table and both files are written by the data layer from the event's kept
// evaluation, in one operation (daten/auswertung/ergebnisexportdatei.hpp); the page answers with the file, or goes
// back to the best list with the sentence of what failed.
#include "server/seiten/ergebnis_export.hpp"

#include "daten/auswertung/ergebnisexportdatei.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/seiten/sitzungspflicht.hpp"

#include <fmt/format.h>

namespace zuq::server::seiten {

namespace {

// A download that failed goes back to the best list, which offers both files, with the sentence of why.
Antwort zur_bestenliste(const Anfrage &anfrage, std::string satz) {
    flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, std::move(satz));
    return umleiten_zu("bestenliste.bestenliste_uebersicht");
}

// The file of `format`, or back to the best list with the sentence of what failed.
Antwort exportdatei_antwort(Zustand &zustand, Anfrage &anfrage, daten::Exportformat format, std::string_view inhaltstyp,
                            std::string_view endung) {
    auto datei = daten::ergebnisexport_erstellen(zustand.kontext, format);
    if (!datei) {
        if (const auto *fehler = std::get_if<daten::DatenFehler>(&datei.error()))
            return zur_bestenliste(anfrage, "Der Export ist nicht möglich: " + fehler->anzeige());
        return zur_bestenliste(anfrage, std::get<std::string>(std::move(datei.error())));
    }
    return datei_antwort(std::move(*datei), inhaltstyp, exportdateiname(zustand.kontext.jetzt(), endung));
}

Antwort csv_herunterladen(Zustand &zustand, Anfrage &anfrage) {
    return exportdatei_antwort(zustand, anfrage, daten::Exportformat::csv, "text/csv; charset=utf-8", "csv");
}

Antwort xlsx_herunterladen(Zustand &zustand, Anfrage &anfrage) {
    return exportdatei_antwort(zustand, anfrage, daten::Exportformat::xlsx,
                               "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx");
}

} // namespace

std::string exportdateiname(const daten::LokaleZeit &zeit, std::string_view endung) {
    return fmt::format("zuq-ergebnisse_{}.{}", daten::zeit_dateiname(zeit), endung);
}

std::vector<Routenzeile> ergebnis_export_routen() {
    return {
        {"GET", "/ergebnisbericht/export.csv", "ergebnisbericht.ergebnisbericht_export_csv",
         nur_mit_sitzung(csv_herunterladen)},
        {"GET", "/ergebnisbericht/export.xlsx", "ergebnisbericht.ergebnisbericht_export_xlsx",
         nur_mit_sitzung(xlsx_herunterladen)},
    };
}

} // namespace zuq::server::seiten
