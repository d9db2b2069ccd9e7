/*
 * Gathers what is known about an event that is to be deleted: its display name and its data
 * counts. The folder decides whether the event exists; the event list only supplies the name.
 */
#include "daten/veranstaltung/loeschkandidat.hpp"

#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungsbestand.hpp"

#include <utility>

namespace zuq::daten {

Ergebnis<std::optional<std::string>> vorhandene_veranstaltung_lesen(const Datenkontext &kontext, std::string_view id) {
    auto pfade = veranstaltungspfade(kontext, id);
    // An id without valid paths is treated like a missing folder: no such event, not an error.
    if (!pfade || !veranstaltungsordner_vorhanden(*pfade))
        return std::nullopt;
    auto liste = veranstaltungsliste_lesen(kontext);
    if (!liste)
        return std::unexpected(std::move(liste.error()));
    for (const auto &eintrag : *liste) {
        if (!eintrag.is_object() || !eintrag.contains("id") || !eintrag["id"].is_string() ||
            eintrag["id"].get<std::string>() != id)
            continue;
        if (eintrag.contains("name") && eintrag["name"].is_string())
            return eintrag["name"].get<std::string>();
        // An entry without a usable name ends the search, and the id serves as the name.
        break;
    }
    return std::string(id);
}

Ergebnis<std::optional<Loeschkandidat>> loeschkandidat_lesen(const Datenkontext &kontext, std::string_view id) {
    auto name = vorhandene_veranstaltung_lesen(kontext, id);
    if (!name)
        return std::unexpected(std::move(name.error()));
    if (!*name)
        return std::nullopt;
    auto statistik = zaehle_veranstaltungsdaten(kontext, id);
    // A failed count yields a default statistic, so unreadable data does not block the candidate.
    return Loeschkandidat{std::move(**name), statistik.value_or(Veranstaltungsstatistik{})};
}

} // namespace zuq::daten
