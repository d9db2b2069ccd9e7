/*
 * Builds one card per listed event by laying the settings' name and date, the database counts and
 * the deletion hint over the entry of index.json. The entry is changed in place and then moved
 * into the array, so the sort order of the list becomes the order of the cards. The first failing
 * step ends the whole read, and no partial list is returned.
 */
#include "daten/veranstaltung/veranstaltungskarten.hpp"

#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "daten/veranstaltung/veranstaltungsuebersicht.hpp"

#include <optional>
#include <string>
#include <utility>

namespace zuq::daten {

namespace {

std::optional<std::string> karteneintrag_text(const Json &eintrag, const char *schluessel) {
    if (eintrag.is_object() && eintrag.contains(schluessel) && eintrag[schluessel].is_string())
        return eintrag[schluessel].get<std::string>();
    return std::nullopt;
}

} // namespace

Ergebnis<Veranstaltungskarten> veranstaltungskarten_lesen(const Datenkontext &kontext) {
    // Taken once before the loop, so every card's deletion hint is judged against the same day,
    // even across midnight.
    const auto heute = datum_von(kontext.jetzt());
    auto liste = veranstaltungsliste_lesen(kontext);
    if (!liste)
        return std::unexpected(std::move(liste.error()));
    if (liste->size() > 1)
        sortiere_veranstaltungen(*liste);

    Json karten = Json::array();
    for (auto &eintrag : *liste) {
        auto id = karteneintrag_text(eintrag, "id").value_or("");
        auto statistik = zaehle_veranstaltungsdaten(kontext, id);
        if (!statistik)
            return std::unexpected(std::move(statistik.error()));
        auto einstellungen = veranstaltungsdaten(kontext, id);
        if (!einstellungen)
            return std::unexpected(std::move(einstellungen.error()));
        // The settings' name and date win over the list's copies, which only the creation wrote.
        auto eigener_name = karteneintrag_text(eintrag, "name");
        // Both copies are taken before the entry is overwritten. With no date in the settings and
        // "2025-06-14" in the entry, the card keeps "2025-06-14"; with neither it gets "".
        auto eigenes_datum = karteneintrag_text(eintrag, "datum");
        eintrag["name"] =
            !einstellungen->veranstaltungsname.empty() ? einstellungen->veranstaltungsname : eigener_name.value_or("");
        eintrag["datum"] = !einstellungen->datum.empty() ? einstellungen->datum : eigenes_datum.value_or("");
        // Needs the final date, so it comes after the assignment above.
        bool hinweis = zeige_loeschhinweis(statistik->anzahl_schueler, eintrag["datum"].get<std::string>(),
                                           karteneintrag_text(eintrag, "erstellt_am"), heute);
        auto zahlen = veranstaltungsstatistik_json(*statistik);
        for (auto &[schluessel, wert] : zahlen.items())
            eintrag[schluessel] = wert;
        // Set after the counts, as an entry read from index.json may already hold members of these
        // names; the fresh values replace them.
        eintrag["loeschhinweis"] = hinweis;
        karten.push_back(std::move(eintrag));
    }

    auto aktiv = veranstaltung_lesen(kontext);
    if (!aktiv)
        return std::unexpected(std::move(aktiv.error()));
    return Veranstaltungskarten{std::move(karten), std::move(*aktiv)};
}

} // namespace zuq::daten
