/*
 * Gathers what the administration page shows and stores its settings form. The save reads the
 * event once, fills blank inputs from its stored settings, writes them under that event's id and
 * marks the guide step last.
 */
#include "daten/veranstaltung/verwaltungsseite.hpp"

#include "daten/veranstaltung/roter_faden.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"

#include <utility>

namespace zuq::daten {

Ergebnis<Verwaltungszugang> verwaltung_zugreifen(const Datenkontext &kontext) {
    auto zugang = veranstaltung_zugreifen(kontext);
    if (!zugang)
        return std::unexpected(std::move(zugang.error()));
    // If the list cannot be read, the access already made is dropped on return and its connection
    // goes back to the pool.
    auto liste = veranstaltungsliste_lesen(kontext);
    if (!liste)
        return std::unexpected(std::move(liste.error()));
    return Verwaltungszugang{std::move(*zugang), liste->size()};
}

Ergebnis<Einstellungsausgang> veranstaltungsdaten_speichern(const Datenkontext &kontext, const Aenderungen &eingaben) {
    auto veranstaltung = veranstaltung_lesen(kontext);
    if (!veranstaltung)
        return std::unexpected(std::move(veranstaltung.error()));
    const auto bisher = konfiguration_als_json(veranstaltung->konfiguration);
    Aenderungen aenderungen;
    for (const auto &[name, eingabe] : eingaben) {
        auto wert = eingabe;
        // With "Sportfest" stored, an empty veranstaltungsname is passed on as "Sportfest", while
        // a filled one replaces it. An empty value under a name that is no setting stays empty.
        if (auto gespeichert = bisher.find(name);
            wert.empty() && gespeichert != bisher.end() && gespeichert->is_string())
            wert = gespeichert->get<std::string>();
        aenderungen.emplace_back(name, std::move(wert));
    }
    if (auto gespeichert = speichere_veranstaltungskonfiguration(kontext, veranstaltung->id, aenderungen); !gespeichert)
        return std::unexpected(std::move(gespeichert.error()));
    Einstellungsausgang ausgang;
    // The settings are already written, so an error here travels inside a successful result
    // instead of failing the save.
    if (auto schritt = markiere_schritt(kontext, *veranstaltung, SCHRITT_KONFIGURIERT); !schritt)
        ausgang.schritt_fehler = std::move(schritt.error());
    return ausgang;
}

} // namespace zuq::daten
