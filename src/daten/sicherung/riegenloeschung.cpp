/*
 * Maps a linear sequence (read, back up, open, delete) to one variant alternative per stopping
 * point, so the caller can tell how far it got. The backup's error text goes to the console and is
 * not carried in RiegenOhneSicherung. The marker is removed after the deletion has succeeded.
 */
#include "daten/sicherung/riegenloeschung.hpp"

#include "daten/erfassung/testdaten.hpp"
#include "daten/sicherung/aktionssicherung.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"

#include <utility>

namespace zuq::daten {

Riegenloeschausgang alle_riegen_loeschen(const Datenkontext &kontext, const Riegenloeschauftrag &auftrag) {
    auto veranstaltung = veranstaltung_lesen(kontext);
    if (!vor_aktion_sichern(kontext, veranstaltung, "riegen-loeschen"))
        return RiegenOhneSicherung{};
    // The squads of the event just backed up.
    auto zugang = veranstaltung_zugreifen(kontext, std::move(*veranstaltung));
    if (!zugang)
        return RiegenNichtGeoeffnet{std::move(zugang.error())};
    auto geloescht =
        riegen_loeschen(zugang->verbindung, verlaufsquelle_bilden(kontext, auftrag.vom_hauptrechner, auftrag.adresse));
    if (!geloescht)
        return RiegenNichtGeloescht{std::move(geloescht.error())};
    entferne_testdaten_markierung(*zugang);
    return std::move(*geloescht);
}

} // namespace zuq::daten
