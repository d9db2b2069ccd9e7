/*
 * Chains three reads and hands back nothing, the first error or a complete overview, never a
 * partly filled one.
 */
#include "daten/sicherung/sicherungsuebersicht.hpp"

#include <utility>

namespace zuq::daten {

Ergebnis<std::optional<Sicherungsuebersicht>> sicherungsuebersicht_lesen(const Datenkontext &kontext,
                                                                         std::string_view veranstaltungs_id) {
    auto name = veranstaltungsname_oder_id(kontext, veranstaltungs_id);
    // Also taken when veranstaltung.json is missing or not JSON: such an event counts as absent,
    // not as an error.
    if (!name)
        return std::nullopt;
    auto statistik = zaehle_veranstaltungsdaten(kontext, veranstaltungs_id);
    if (!statistik)
        return std::unexpected(std::move(statistik.error()));
    auto zeilen = sicherungen_auflisten(kontext, veranstaltungs_id);
    if (!zeilen)
        return std::unexpected(std::move(zeilen.error()));
    return Sicherungsuebersicht{std::move(*name), *statistik, std::move(*zeilen)};
}

} // namespace zuq::daten
