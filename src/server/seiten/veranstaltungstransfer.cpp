#include "server/seiten/veranstaltungstransfer.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/sicherung/migration.hpp"
#include "daten/sicherung/sicherung.hpp"
#include "daten/sicherung/veranstaltungstransfer.hpp"
#include "daten/speicher/dateien.hpp"
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "daten/veranstaltung/roter_faden.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungsbestand.hpp"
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
#include <vector>

namespace zuq::server::seiten {

namespace {

using daten::DatenFehler;
using daten::Json;

constexpr std::string_view IMPORT_FREMDER_SCHLUESSEL =
    "Import fehlgeschlagen: Die Datenbank im ZIP konnte nicht geöffnet werden ({}). Vermutlich stammt das Backup "
    "von einem Rechner mit einem anderen Datenbank-Schlüssel. Falls der ursprüngliche Schlüssel noch verfügbar ist, "
    "kann die Veranstaltung übernommen werden.";

std::expected<std::string, std::string> url_zu(std::string_view endpunkt,
                                               const std::vector<std::pair<std::string, std::string>> &paare = {}) {
    return url_erzeugen(endpunkt, paare);
}

Antwort zur_liste_mit_fehler(const Anfrage &anfrage, std::string text) {
    flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, std::move(text));
    auto url = url_zu("veranstaltungen.veranstaltungen_uebersicht");
    return url ? umleiten(*url) : fehler_antwort(std::move(url.error()));
}

std::string id_von(const Json &eintrag) {
    if (eintrag.is_object() && eintrag.contains("id") && eintrag["id"].is_string())
        return eintrag["id"].get<std::string>();
    return {};
}

// ---------------------------------------------------------------------------------------------------
// Export

Antwort veranstaltung_export(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg;
    const auto &kontext = zustand.kontext;
    std::string id(anfrage.parameter_wert("veranstaltungs_id").value_or(""));
    auto pfade = daten::veranstaltungspfade(kontext, id);
    if (!pfade || !daten::veranstaltungsordner_belegt(*pfade))
        return zur_liste_mit_fehler(anfrage, "Veranstaltung nicht gefunden.");
    auto einstellungen = daten::json_datei_lesen(*zustand.kontext.prozess, pfade->veranstaltung_json);
    if (!einstellungen)
        return fehler_antwort("veranstaltung.json nicht lesbar");
    // The name is checked before anything is recorded: a refused export leaves no trace in the guide state.
    if (!einstellungen->is_object() || !einstellungen->contains("veranstaltungsname") ||
        !(*einstellungen)["veranstaltungsname"].is_string())
        return zur_liste_mit_fehler(anfrage, "Fehler beim Sichern: 'veranstaltungsname'");
    auto archiv = daten::sicherung_zip_bauen(kontext, id);
    if (archiv)
        if (auto ok = daten::markiere_sicherung_erstellt(kontext, id); !ok)
            archiv = std::unexpected(std::move(ok.error()));
    if (!archiv)
        return zur_liste_mit_fehler(anfrage, "Fehler beim Sichern: " + archiv.error().anzeige());
    auto name = daten::backup_dateiname((*einstellungen)["veranstaltungsname"].get<std::string>(), kontext.jetzt());
    return datei_antwort(std::move(*archiv), "application/zip", name);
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
    const auto &kontext = zustand.kontext;
    auto formular = mehrteil_formular_lesen(anfrage);
    std::string neuer_name(zuq::text::ohne_leerraum(formular.feld("veranstaltungsname").value_or("")));
    auto nochmal = [&](std::string text) {
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, std::move(text));
        return seite_oder_fehler(importseite(zustand, anfrage));
    };
    const auto *datei = formular.datei("zip_datei");
    if (!datei || datei->dateiname.empty())
        return nochmal("Bitte eine ZIP-Datei auswählen.");
    if (!zuq::text::ascii_klein(datei->dateiname).ends_with(".zip"))
        return nochmal("Bitte eine gültige ZIP-Datei auswählen.");

    std::string id;
    std::vector<std::string> hinweise; // what the archive brought but the event does not take as it stands
    auto ergebnis = [&]() -> std::expected<std::string, std::string> {
        auto eintrag = daten::backup_importieren(
            kontext, datei->inhalt, neuer_name.empty() ? std::nullopt : std::optional<std::string_view>(neuer_name),
            &hinweise);
        // The upload is no longer needed while the database is checked.
        formular.dateien = {};
        datei = nullptr;
        if (!eintrag)
            return std::unexpected(eintrag.error().anzeige());
        id = id_von(*eintrag);
        auto pfade = daten::veranstaltungspfade(kontext, id);
        if (!pfade)
            return std::unexpected(pfade.error().anzeige());
        if (daten::veranstaltungsdatenbank_vorhanden(*pfade)) {
            auto geprueft = daten::pruefe_datenbank(*kontext.prozess, pfade->datenbank, kontext.schluessel);
            if (!geprueft && geprueft.error().art == daten::DatenFehler::Art::Datentraeger)
                return std::unexpected(geprueft.error().anzeige()); // the disk, not the key
            if (!geprueft) {
                auto url = url_zu("veranstaltungen.veranstaltung_schluessel_uebernehmen", {{"veranstaltungs_id", id}});
                if (!url)
                    return std::unexpected(std::move(url.error()));
                flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER,
                               fmt::format(fmt::runtime(IMPORT_FREMDER_SCHLUESSEL), geprueft.error().anzeige()));
                return std::move(*url); // the new event stays inactive for the take-over
            }
        }
        if (auto ok = daten::setze_aktive_veranstaltung(kontext, id); !ok)
            return std::unexpected(ok.error().anzeige());
        if (auto ok = veranstaltung_migrieren(kontext, id); !ok)
            return std::unexpected(ok.error().anzeige());
        auto url = url_zu("veranstaltungen.veranstaltung_verwalten");
        if (!url)
            return std::unexpected(std::move(url.error()));
        std::string name = eintrag->contains("name") && (*eintrag)["name"].is_string()
                               ? (*eintrag)["name"].get<std::string>()
                               : std::string();
        flash_mit_text(*anfrage.sitzung, flash_kategorie::ERFOLG, "Veranstaltung importiert: " + name);
        return *url + "#disziplinen-section";
    }();
    if (!ergebnis)
        return nochmal("Fehler beim Import: " + ergebnis.error());
    for (auto &hinweis : hinweise)
        flash_mit_text(*anfrage.sitzung, flash_kategorie::INFO, std::move(hinweis));
    return umleiten(*ergebnis);
}

} // namespace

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
