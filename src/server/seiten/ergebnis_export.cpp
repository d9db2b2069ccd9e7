// The result export's two downloads. The table and both files are written by the data layer
// (daten/auswertung/ergebnisexport.hpp) from the event's kept evaluation; the page opens the event, hands the
// evaluation over and answers with the file, or goes back to the best list with the sentence of what failed.
#include "server/seiten/ergebnis_export.hpp"

#include "daten/auswertung/ergebnisexport.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/seiten/auswertung.hpp"
#include "server/seiten/sitzungspflicht.hpp"

#include <fmt/format.h>

namespace zuq::server::seiten {

namespace {

// A download that failed goes back to the best list, which offers both files, with the sentence of why.
Antwort zur_bestenliste(const Anfrage &anfrage, std::string satz) {
    flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, std::move(satz));
    return umleiten_zu("bestenliste.bestenliste_uebersicht");
}

// The evaluation of the event the request works on (its access, made once); or the sentence of the load that
// failed.
std::expected<Ausgewertet, std::string> ausgewertet_laden(const Zustand &zustand) {
    auto zugang = daten::veranstaltung_zugreifen(zustand.kontext);
    if (!zugang)
        return std::unexpected("Der Export ist nicht möglich: " + zugang.error().anzeige());
    auto auswertung = daten::veranstaltung_auswerten(zustand.kontext, *zugang);
    if (!auswertung)
        return std::unexpected("Der Export ist nicht möglich: " + auswertung.error().anzeige());
    return Ausgewertet{std::move(*zugang), std::move(*auswertung)};
}

Antwort csv_herunterladen(Zustand &zustand, Anfrage &anfrage) {
    auto ausgewertet = ausgewertet_laden(zustand);
    if (!ausgewertet)
        return zur_bestenliste(anfrage, std::move(ausgewertet.error()));
    return datei_antwort(daten::ergebnisse_als_csv(*ausgewertet->auswertung), "text/csv; charset=utf-8",
                         exportdateiname(zustand.kontext.jetzt(), "csv"));
}

Antwort xlsx_herunterladen(Zustand &zustand, Anfrage &anfrage) {
    auto ausgewertet = ausgewertet_laden(zustand);
    if (!ausgewertet)
        return zur_bestenliste(anfrage, std::move(ausgewertet.error()));
    auto datei = daten::ergebnisse_als_xlsx(*ausgewertet->auswertung, zustand.kontext.datenordner);
    if (!datei)
        return zur_bestenliste(anfrage, std::move(datei.error()));
    return datei_antwort(std::move(*datei), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                         exportdateiname(zustand.kontext.jetzt(), "xlsx"));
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
