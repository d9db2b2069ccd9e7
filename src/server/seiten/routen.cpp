/*
 * Collects the rows of the page families and builds the router from them. alle_routen() calls the
 * *_routen functions of a fixed table one after the other and joins their rows in one vector.
 * routen_anlegen() then hands these rows to a Router in the same order. Nothing is kept between
 * calls, so a second call builds the rows again.
 */
#include "server/seiten/routen.hpp"

#include "server/seiten/auswertung.hpp"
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
#include "server/seiten/urkunden/urkunden.hpp"
#include "server/seiten/urkunden/urkunden_editor.hpp"
#include "server/seiten/urkunden/urkunden_hochladen.hpp"
#include "server/seiten/urkunden/urkunden_layout.hpp"
#include "server/seiten/urkunden/urkunden_probedruck.hpp"
#include "server/seiten/veranstaltungen.hpp"
#include "server/seiten/veranstaltungstransfer.hpp"
#include "server/seiten/veranstaltungsverwaltung.hpp"
#include "server/seiten/verlauf.hpp"

namespace zuq::server::seiten {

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
        auswertung_routen,
        schueler_import_routen,
        verlauf_routen,
        urkunden_layout_routen,
        urkunden_probedruck_routen,
        urkunden_hochladen_routen,
        urkunden_routen,
        urkunden_editor_routen,
    };
    // clang-format on
    std::vector<Routenzeile> zeilen;
    // The vector a family returns is a temporary that the range loop keeps alive until its last
    // row. Nobody else sees it, so the rows can be moved out instead of copied.
    for (auto familie : FAMILIEN)
        for (auto &z : familie())
            zeilen.push_back(std::move(z));
    return zeilen;
}

// A family missing from FAMILIEN is not registered here, since the router takes its rows from
// alle_routen() alone. The router is returned by value and belongs to the caller.
Router routen_anlegen() {
    Router router;
    for (const auto &zeile : alle_routen())
        router.hinzufuegen(zeile);
    return router;
}

} // namespace zuq::server::seiten
