/*
 * Serves one event as a ZIP download and turns an uploaded ZIP into a new event. Each handler
 * first asks whether the device may do this, then hands the work to the data layer and translates
 * the outcome into a file, a page or a redirect with a flash message. A refused export goes back
 * to the event list, except for unreadable settings, which give the error answer. Once the form is
 * read, a failed import shows the import page again in the same response, so nothing depends on a
 * second request.
 */
#include "server/seiten/veranstaltungstransfer.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/sicherung/veranstaltungsexport.hpp"
#include "daten/sicherung/veranstaltungsimport.hpp"
#include "daten/sicherung/veranstaltungstransfer.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/rahmen/zustand.hpp"
#include "server/seiten/sitzungspflicht.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zuq::server::seiten {

namespace {

using daten::Json;

// Formatted through fmt::runtime, so the compiler does not check the placeholder: a second {} here
// would only show up as an exception during an import.
constexpr std::string_view IMPORT_FREMDER_SCHLUESSEL =
    "Import fehlgeschlagen: Die Datenbank im ZIP konnte nicht geöffnet werden ({}). Vermutlich stammt das Backup "
    "von einem Rechner mit einem anderen Datenbank-Schlüssel. Falls der ursprüngliche Schlüssel noch verfügbar ist, "
    "kann die Veranstaltung übernommen werden.";

std::expected<std::string, std::string> url_zu(std::string_view endpunkt,
                                               const std::vector<std::pair<std::string, std::string>> &paare = {}) {
    return url_erzeugen(endpunkt, paare);
}

// Needs a session, which the route rows ensure through nur_mit_sitzung. The message is in the
// session before the URL is built, because the page after the redirect is the one to show it.
Antwort zur_liste_mit_fehler(const Anfrage &anfrage, std::string text) {
    flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, std::move(text));
    auto url = url_zu("veranstaltungen.veranstaltungen_uebersicht");
    return url ? umleiten(*url) : fehler_antwort(std::move(url.error()));
}

// ---------------------------------------------------------------------------------------------------
// Export

Antwort veranstaltung_export(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg;
    std::string id(anfrage.parameter_wert("veranstaltungs_id").value_or(""));
    auto ausgang = daten::veranstaltung_exportieren(zustand.kontext, id);
    if (!ausgang)
        return zur_liste_mit_fehler(anfrage, "Fehler beim Sichern: " + ausgang.error().anzeige());
    // A refusal is a value of the outcome, not its error. Each case returns, so only the finished
    // export is left for std::get below; a new refusal without a returning case would reach it and
    // throw.
    if (const auto *abbruch = std::get_if<daten::Exportabbruch>(&*ausgang)) {
        switch (*abbruch) {
        case daten::Exportabbruch::veranstaltung_fehlt:
            return zur_liste_mit_fehler(anfrage, "Veranstaltung nicht gefunden.");
        case daten::Exportabbruch::einstellungen_unlesbar:
            return fehler_antwort("veranstaltung.json nicht lesbar");
        case daten::Exportabbruch::ohne_namen:
            return zur_liste_mit_fehler(anfrage, "Fehler beim Sichern: 'veranstaltungsname'");
        }
    }
    // Taken by reference so that the archive can be moved into the answer instead of copied.
    auto &export_ = std::get<daten::Veranstaltungsexport>(*ausgang);
    return datei_antwort(std::move(export_.archiv), "application/zip", export_.dateiname);
}

// ---------------------------------------------------------------------------------------------------
// Import

std::expected<Antwort, std::string> importseite(Zustand &zustand, Anfrage &anfrage) {
    Json seite = Json::object();
    seite["version"] = std::string(daten::programmversion());
    return rendere_antwort(zustand, anfrage, "veranstaltung_import.html", wert_als_vorlagenwert(seite));
}

Antwort import_zeigen(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg;
    return seite_oder_fehler(importseite(zustand, anfrage));
}

Antwort import_ausfuehren(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg; // refused before a byte of the upload is read
    // The form reader stops quietly at the limit; an archive cut off there would only read as "no file".
    if (anfrage.quelle && anfrage.quelle->laenge() > anfrage.koerper_grenze)
        return KoerperFehler{KoerperFehler::Art::ZuGross}.antwort();
    auto formular = mehrteil_formular_lesen(anfrage);
    // Trimmed into a string of its own, as the import gets a view of it. A field of blanks ends up
    // empty and counts as no name given.
    std::string neuer_name(zuq::text::ohne_leerraum(formular.feld("veranstaltungsname").value_or("")));
    auto nochmal = [&](std::string text) {
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, std::move(text));
        return seite_oder_fehler(importseite(zustand, anfrage));
    };
    // Points into formular.dateien and is read-only, so the move below goes back through the
    // index: a hit on the second part gives 1 and thus dateien[1].
    const auto *datei = formular.datei("zip_datei");
    // Browsers send a part with an empty file name when no file was chosen, so finding the part is
    // not enough.
    if (!datei || datei->dateiname.empty())
        return nochmal("Bitte eine ZIP-Datei auswählen.");
    // Only the name is checked here, without regard to case: "Fest.ZIP" passes, "Fest.zip.bak"
    // does not.
    if (!zuq::text::ascii_klein(datei->dateiname).ends_with(".zip"))
        return nochmal("Bitte eine gültige ZIP-Datei auswählen.");

    // The upload goes into the import, which lets it go before the database is checked.
    auto zip = std::move(formular.dateien[static_cast<std::size_t>(datei - formular.dateien.data())].inhalt);
    // Frees the other parts as well. `datei` pointed into this vector and must not be used from
    // here on.
    formular.dateien = {};
    auto ausgang = daten::veranstaltung_importieren(zustand.kontext, std::move(zip),
                                                    neuer_name.empty() ? std::nullopt
                                                                       : std::optional<std::string_view>(neuer_name));
    if (!ausgang)
        return nochmal("Fehler beim Import: " + ausgang.error().anzeige());
    std::string ziel;
    if (ausgang->fremder_schluessel) {
        auto url = url_zu("veranstaltungen.veranstaltung_schluessel_uebernehmen",
                          {{"veranstaltungs_id", ausgang->veranstaltungs_id}});
        if (!url)
            return nochmal("Fehler beim Import: " + url.error());
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER,
                       fmt::format(fmt::runtime(IMPORT_FREMDER_SCHLUESSEL), *ausgang->fremder_schluessel));
        ziel = std::move(*url); // the new event stays inactive for the take-over
    } else {
        // Built before the flash, so a failure here does not leave a success message beside the
        // error.
        auto url = url_zu("veranstaltungen.veranstaltung_verwalten");
        if (!url)
            return nochmal("Fehler beim Import: " + url.error());
        flash_mit_text(*anfrage.sitzung, flash_kategorie::ERFOLG, "Veranstaltung importiert: " + ausgang->name);
        // The fragment is added after the URL is built, giving
        // "/veranstaltung#disziplinen-section".
        ziel = *url + "#disziplinen-section";
    }
    // Applies to both outcomes and comes after the main message, so the hints follow it in the
    // session.
    for (auto &hinweis : ausgang->hinweise)
        flash_mit_text(*anfrage.sitzung, flash_kategorie::INFO, std::move(hinweis));
    return umleiten(ziel);
}

} // namespace

// Both import rows share one endpoint name and path, so a URL built from that name fits the page
// as well as the form's target. The large body limit is set for these two rows only.
std::vector<Routenzeile> veranstaltungstransfer_routen() {
    return {
        {"GET", "/veranstaltungen/<veranstaltungs_id>/export", "veranstaltungen.veranstaltung_export",
         nur_mit_sitzung(veranstaltung_export)},
        {"GET", "/veranstaltungen/import", "veranstaltungen.veranstaltung_import", nur_mit_sitzung(import_zeigen),
         IMPORT_KOERPER_GRENZE},
        {"POST", "/veranstaltungen/import", "veranstaltungen.veranstaltung_import", nur_mit_sitzung(import_ausfuehren),
         IMPORT_KOERPER_GRENZE},
    };
}

} // namespace zuq::server::seiten
