#include "server/seiten/routen.hpp"

#include "server/seiten/backup.hpp"
#include "server/seiten/datenverwaltung.hpp"
#include "server/seiten/disziplinen_matrix.hpp"
#include "server/seiten/erfassung.hpp"
#include "server/seiten/ergebnis_einzeln.hpp"
#include "server/seiten/ergebnis_export.hpp"
#include "server/seiten/netzwerk.hpp"
#include "server/seiten/protokoll.hpp"
#include "server/seiten/riegen.hpp"
#include "server/seiten/schluessel.hpp"
#include "server/seiten/schueler.hpp"
#include "server/seiten/schueler_import.hpp"
#include "server/seiten/update.hpp"
#include "server/seiten/urkunden_editor.hpp"
#include "server/seiten/urkunden_hochladen.hpp"
#include "server/seiten/urkunden_layout.hpp"
#include "server/seiten/urkunden_probedruck.hpp"
#include "server/seiten/veranstaltungen.hpp"
#include "server/seiten/veranstaltungstransfer.hpp"
#include "server/seiten/veranstaltungsverwaltung.hpp"

namespace zuq::server::seiten {

namespace {

// Routes of the url_for table without a family yet. The noted body limits go into the family's rows
// when it lands: whole events, backups and pupil lists may be large; the certificate scan and the layout
// form (which carries a stamp or signature image) need room for a photo.
constexpr Routenluecke LUECKEN[] = {
    {"GET", "/bestenliste", "bestenliste.bestenliste_uebersicht"},
    {"GET", "/dashboard", "dashboard.dashboard_uebersicht"},
    {"GET", "/ergebnisbericht", "ergebnisbericht.ergebnisbericht_uebersicht"},
    {"POST", "/ergebnisbericht/gedruckt-markieren", "ergebnisbericht.ergebnisbericht_gedruckt_markieren"},
    {"GET", "/urkunden", "urkunden.urkunden_uebersicht"},
    {"GET", "/urkunden/pdf/typ/<typ>", "urkunden.urkunden_pdf_typ"},
    {"GET", "/urkunden/pdf/schueler/<int:schueler_id>", "urkunden.urkunden_pdf_einzeln"},
    {"GET", "/verlauf", "verlauf.verlauf_uebersicht"},
    {"POST", "/verlauf/<int:eintrag_id>/rueckgaengig", "verlauf.verlauf_rueckgaengig"},
    {"POST", "/verlauf/leeren", "verlauf.verlauf_leeren"},
};

} // namespace

std::vector<Routenzeile> alle_routen() {
    // One entry per page family, in the order their rows are registered; a family adds itself here.
    using Familie = std::vector<Routenzeile> (*)();
    // One family per line keeps merges of new families apart.
    // clang-format off
    constexpr Familie FAMILIEN[] = {
        veranstaltungen_routen,
        veranstaltungsverwaltung_routen,
        datenverwaltung_routen,
        schueler_routen,
        riegen_routen,
        disziplinen_matrix_routen,
        backup_routen,
        netzwerk_routen,
        protokoll_routen,
        update_routen,
        erfassung_routen,
        schluessel_routen,
        veranstaltungstransfer_routen,
        ergebnis_einzeln_routen,
        ergebnis_export_routen,
        schueler_import_routen,
        urkunden_layout_routen,
        urkunden_probedruck_routen,
        urkunden_hochladen_routen,
        urkunden_editor_routen,
    };
    // clang-format on
    std::vector<Routenzeile> zeilen;
    for (auto familie : FAMILIEN)
        for (auto &z : familie())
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
