#include "server/seiten/routen.hpp"

#include "server/seiten/disziplinen_matrix.hpp"
#include "server/seiten/riegen.hpp"
#include "server/seiten/veranstaltungen.hpp"

namespace zuq::server::seiten {

namespace {

// Routes of the url_for table without a family yet. The noted body limits go into the family's rows
// when it lands: whole events, backups and pupil lists may be large; the certificate scan and the layout
// form (which carries a stamp or signature image) need room for a photo.
constexpr Routenluecke LUECKEN[] = {
    {"GET", "/bestenliste", "bestenliste.bestenliste_uebersicht"},
    {"GET", "/dashboard", "dashboard.dashboard_uebersicht"},
    {"GET", "/erfassung", "erfassung.erfassung_suche"},
    {"GET", "/erfassung/<int:nummer>", "erfassung.erfassung_riege"},
    {"POST", "/erfassung/<int:nummer>", "erfassung.erfassung_riege"},
    {"POST", "/erfassung/<int:nummer>/autosave", "erfassung.erfassung_riege_autosave"},
    {"GET", "/ergebnisbericht", "ergebnisbericht.ergebnisbericht_uebersicht"},
    {"POST", "/ergebnisbericht/gedruckt-markieren", "ergebnisbericht.ergebnisbericht_gedruckt_markieren"},
    {"GET", "/schueler/<int:schueler_id>/ergebnisse", "ergebnis_einzeln.schueler_ergebnisse"},
    {"POST", "/schueler/<int:schueler_id>/ergebnisse", "ergebnis_einzeln.schueler_ergebnisse"},
    {"POST", "/schueler/<int:schueler_id>/ergebnisse/autosave", "ergebnis_einzeln.schueler_ergebnisse_autosave"},
    {"GET", "/netzwerk-pin", "netzwerk_pin.pin_eingeben"},
    {"POST", "/netzwerk-pin", "netzwerk_pin.pin_eingeben"},
    {"GET", "/protokoll/herunterladen", "protokoll.protokoll_herunterladen"},
    {"POST", "/datenordner/oeffnen", "protokoll.datenordner_oeffnen"},
    {"GET", "/fehlerprotokoll", "protokoll.fehlerbericht_anzeigen"},
    {"GET", "/fehlerprotokoll/herunterladen", "protokoll.fehlerbericht_herunterladen"},
    {"POST", "/fehlerprotokoll/loeschen", "protokoll.fehlerbericht_loeschen"},
    {"GET", "/schueler", "schueler.schueler_uebersicht"},
    {"GET", "/schueler/neu", "schueler.schueler_anlegen"},
    {"POST", "/schueler/neu", "schueler.schueler_anlegen"},
    {"GET", "/schueler/<int:schueler_id>/bearbeiten", "schueler.schueler_bearbeiten"},
    {"POST", "/schueler/<int:schueler_id>/bearbeiten", "schueler.schueler_bearbeiten"},
    {"GET", "/schueler/<int:schueler_id>/loeschen", "schueler.schueler_loeschen"},
    {"POST", "/schueler/<int:schueler_id>/loeschen", "schueler.schueler_loeschen"},
    {"POST", "/schueler/<int:schueler_id>/teilnahme/<int:teilnahme_id>/entfernen",
     "schueler.schueler_teilnahme_entfernen"},
    {"POST", "/schueler/riegen-vorschau", "schueler.schueler_riegen_vorschau"},
    {"GET", "/urkunden", "urkunden.urkunden_uebersicht"},
    {"GET", "/urkunden/pdf/typ/<typ>", "urkunden.urkunden_pdf_typ"},
    {"GET", "/urkunden/pdf/schueler/<int:schueler_id>", "urkunden.urkunden_pdf_einzeln"},
    {"GET", "/urkunden/probedruck/<typ>", "urkunden.urkunden_probedruck"},
    {"GET", "/urkunden/layout", "urkunden.urkunden_layout_bearbeiten"},
    {"POST", "/urkunden/layout", "urkunden.urkunden_layout_bearbeiten"},                     // body limit 20 MiB
    {"POST", "/urkunden/layout/bild/<feldname>", "urkunden.urkunden_layout_bild_hochladen"}, // body limit 20 MiB
    {"POST", "/urkunden/layout/bild/<feldname>/entfernen", "urkunden.urkunden_layout_bild_entfernen"},
    {"GET", "/veranstaltungen/<veranstaltungs_id>/export", "veranstaltungen.veranstaltung_export"},
    {"GET", "/veranstaltungen/import", "veranstaltungen.veranstaltung_import"},
    {"POST", "/veranstaltungen/import", "veranstaltungen.veranstaltung_import"}, // body limit 256 MiB
    {"POST", "/veranstaltung/speichern", "veranstaltungen.veranstaltung_speichern"},
    {"POST", "/veranstaltung/testdaten", "veranstaltungen.veranstaltung_testdaten_erzeugen"},
    {"POST", "/veranstaltung/daten-loeschen", "veranstaltungen.veranstaltung_daten_loeschen"},
    {"POST", "/veranstaltung/leistungsdaten-loeschen", "veranstaltungen.veranstaltung_leistungsdaten_loeschen"},
    {"POST", "/veranstaltung/schueler-import/analyse", "veranstaltungen.schueler_import_analyse"}, // body limit 256 MiB
    {"POST", "/veranstaltung/schueler-import/importieren", "veranstaltungen.schueler_import_durchfuehren"},
    {"POST", "/veranstaltung/schueler-import/zeilen-korrigieren", "veranstaltungen.schueler_import_zeilen_korrigieren"},
    {"GET", "/veranstaltungen/<veranstaltungs_id>/backup-wiederherstellen",
     "veranstaltungen.veranstaltung_backup_wiederherstellen"},
    {"POST", "/veranstaltungen/<veranstaltungs_id>/backup-wiederherstellen",
     "veranstaltungen.veranstaltung_backup_wiederherstellen"}, // body limit 256 MiB
    {"POST", "/veranstaltungen/<veranstaltungs_id>/sicherung-einspielen",
     "veranstaltungen.veranstaltung_sicherung_einspielen"},
    {"GET", "/veranstaltungen/<veranstaltungs_id>/sicherung/<dateiname>",
     "veranstaltungen.veranstaltung_sicherung_herunterladen"},
    {"POST", "/veranstaltung/schluessel/exportieren", "veranstaltungen.veranstaltung_schluessel_exportieren"},
    {"POST", "/veranstaltung/schluessel/importieren", "veranstaltungen.veranstaltung_schluessel_importieren"},
    {"GET", "/veranstaltungen/<veranstaltungs_id>/schluessel-uebernehmen",
     "veranstaltungen.veranstaltung_schluessel_uebernehmen"},
    {"POST", "/veranstaltungen/<veranstaltungs_id>/schluessel-uebernehmen",
     "veranstaltungen.veranstaltung_schluessel_uebernehmen"},
    {"POST", "/veranstaltung/netzwerkzugriff/umschalten", "veranstaltungen.veranstaltung_netzwerkzugriff_umschalten"},
    {"POST", "/veranstaltung/netzwerk-ip/aktualisieren", "veranstaltungen.veranstaltung_netzwerk_ip_aktualisieren"},
    {"POST", "/veranstaltung/netzwerk-pin/setzen", "veranstaltungen.veranstaltung_netzwerk_pin_setzen"},
    {"POST", "/veranstaltung/netzwerk-pin/entfernen", "veranstaltungen.veranstaltung_netzwerk_pin_entfernen"},
    {"GET", "/verlauf", "verlauf.verlauf_uebersicht"},
    {"POST", "/verlauf/<int:eintrag_id>/rueckgaengig", "verlauf.verlauf_rueckgaengig"},
    {"POST", "/verlauf/leeren", "verlauf.verlauf_leeren"},
    {"GET", "/ergebnisbericht/export.xlsx", "ergebnisbericht.ergebnisbericht_export_xlsx"},
    {"GET", "/ergebnisbericht/export.csv", "ergebnisbericht.ergebnisbericht_export_csv"},
    {"GET", "/urkunden/layout/vorschau", "urkunden.urkunden_layout_vorschau"},
    {"GET", "/urkunden/layout/vorschau-werte", "urkunden.urkunden_layout_vorschau_werte"},
    {"POST", "/urkunden/layout/vorschau-werte", "urkunden.urkunden_layout_vorschau_werte"},
    {"GET", "/urkunden/layout/bild-anzeigen/<feldname>", "urkunden.urkunden_layout_bild_anzeigen"},
    {"GET", "/urkunden/layout/vorlage/<typ>", "urkunden.urkunden_layout_vorlage"},
    {"POST", "/urkunden/layout/vorlage/<typ>", "urkunden.urkunden_layout_vorlage"}, // body limit 20 MiB
    {"POST", "/urkunden/layout/vorlage/<typ>/entfernen", "urkunden.urkunden_layout_vorlage_entfernen"},
    {"POST", "/lizenz/update-pruefen", "lizenz.update_pruefen"},
};

} // namespace

std::vector<Routenzeile> alle_routen() {
    std::vector<Routenzeile> zeilen;
    // Each page family appends its rows here as it lands.
    for (auto &z : veranstaltungen_routen())
        zeilen.push_back(std::move(z));
    for (auto &z : riegen_routen())
        zeilen.push_back(std::move(z));
    for (auto &z : disziplinen_matrix_routen())
        zeilen.push_back(std::move(z));
    return zeilen;
}

Router routen_anlegen() {
    Router router;
    for (const auto &zeile : alle_routen())
        router.hinzufuegen(zeile);
    return router;
}

std::span<const Routenluecke> erwartete_luecken() {
    return LUECKEN;
}

} // namespace zuq::server::seiten
