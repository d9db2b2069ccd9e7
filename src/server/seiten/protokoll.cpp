/*
 * Answers requests about the error log, the application log and the data folder, all reached
 * through zustand.kontext. Each handler asks nur_hauptrechner first and returns its answer if
 * there is one, before a form is read or a file is touched. The GET handlers read and answer
 * directly with a page or a text download. The POST handlers act, leave the outcome as a flash in
 * the session and redirect, so reloading the resulting page does not repeat the action.
 * protokoll_routen ties the handlers to paths and to the names from which url_erzeugen builds
 * links.
 */
#include "server/seiten/protokoll.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/betrieb/protokoll.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/rahmen/zustand.hpp"
#include "server/seiten/sitzungspflicht.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <chrono>

namespace zuq::server::seiten {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view BERICHT_KOPF = "==== Fehlerbericht ";
constexpr std::string_view LOESCHWORT = "fehlerbericht-loeschen";

// Counts reports by their heading, resuming each search behind the heading just found. Text
// without a heading, including empty text, gives 0; a file with two headings gives 2.
std::size_t berichte_zaehlen(std::string_view text) {
    std::size_t n = 0;
    for (auto stelle = text.find(BERICHT_KOPF); stelle != std::string_view::npos;
         stelle = text.find(BERICHT_KOPF, stelle + BERICHT_KOPF.size()))
        ++n;
    return n;
}

// Downloads of diagnostics are never kept by a browser cache.
Antwort textdatei(std::string inhalt, std::string_view dateiname) {
    auto antwort = datei_antwort(std::move(inhalt), "text/plain; charset=utf-8", dateiname);
    antwort.kopf_setzen("cache-control", "no-store");
    return antwort;
}

Antwort fehlerbericht_anzeigen(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg;
    const auto &ordner = zustand.kontext.datenordner;
    Json seite = Json::object();
    auto bericht = daten::letzten_fehlerbericht_lesen(ordner);
    // The template gets null when there is no report, so it can tell that case from a report with
    // text.
    seite["bericht"] = bericht ? Json(std::move(*bericht)) : Json(nullptr);
    seite["anzahl"] = berichte_zaehlen(daten::fehlerprotokoll_lesen(ordner));
    seite["kontakt"] = zustand.kontakt;
    auto antwort = rendere_antwort(zustand, anfrage, "fehlerbericht.html", wert_als_vorlagenwert(seite));
    return antwort ? std::move(*antwort) : fehler_antwort(std::move(antwort.error()));
}

Antwort fehlerbericht_herunterladen(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg;
    std::string text = daten::fehlerprotokoll_lesen(zustand.kontext.datenordner);
    // An empty log still downloads as a readable file instead of one with zero bytes.
    if (text.empty())
        text = "(Es wurde noch kein Fehler aufgezeichnet.)\n";
    return textdatei(std::move(text), "error.log");
}

Antwort fehlerbericht_loeschen(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg; // before the body: another device changes nothing, whatever it sends
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    // The redirect target is built before anything is deleted: if that fails, the request ends on
    // the error page with the log still in place.
    auto ziel = url_erzeugen("protokoll.fehlerbericht_anzeigen");
    if (!ziel)
        return fehler_antwort(std::move(ziel.error()));
    bool bestaetigt = false;
    for (const auto &[name, wert] : *formular)
        if (name == "bestaetigung") {
            bestaetigt = wert == LOESCHWORT; // the first pair decides, exactly
            break;
        }
    if (!bestaetigt) {
        flash(*anfrage.sitzung, flash_kategorie::FEHLER, "Bitte das Löschen des Fehlerberichts bestätigen.");
        return umleiten(*ziel);
    }
    auto geloescht = daten::fehlerbericht_datei_loeschen(zustand.kontext.datenordner);
    // Three outcomes: an error while deleting, true for a deleted file, false when there was none.
    // The first test asks the expected itself, the second the bool inside it, so their order
    // matters.
    if (!geloescht)
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER,
                       fmt::format("Der Fehlerbericht konnte nicht gelöscht werden: {}", geloescht.error().message()));
    else if (*geloescht)
        flash(*anfrage.sitzung, flash_kategorie::ERFOLG, "Der Fehlerbericht wurde gelöscht.");
    else
        flash(*anfrage.sitzung, flash_kategorie::INFO, "Es gab keinen Fehlerbericht zu löschen.");
    return umleiten(*ziel);
}

Antwort protokoll_herunterladen(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg;
    // One reading of the clock for the file name and the heading.
    const auto jetzt = std::chrono::floor<std::chrono::minutes>(zustand.kontext.jetzt());
    // Flooring to days gives midnight, and the difference to it is the time of day. For 5 March
    // 2024, 14:07, the name ends in 20240305-1407.txt and the heading reads 05.03.2024 14:07.
    const auto tag = std::chrono::floor<std::chrono::days>(jetzt);
    const std::chrono::year_month_day datum{tag};
    const std::chrono::hh_mm_ss uhrzeit{jetzt - tag};
    const int jahr = static_cast<int>(datum.year());
    const unsigned monat = static_cast<unsigned>(datum.month()), t = static_cast<unsigned>(datum.day());
    const auto stunde = uhrzeit.hours().count(), minute = uhrzeit.minutes().count();
    const std::string name =
        fmt::format("zuq-tool-protokoll-{:04}{:02}{:02}-{:02}{:02}.txt", jahr, monat, t, stunde, minute);
    std::string text = fmt::format("ZUQ-Tool v{} - Protokoll, gespeichert am {:02}.{:02}.{:04} {:02}:{:02}\n\n",
                                   daten::programmversion(), t, monat, jahr, stunde, minute);
    const std::string protokoll = daten::protokoll_lesen(zustand.kontext.datenordner);
    text += protokoll.empty() ? std::string("(Das Protokoll ist noch leer.)\n") : protokoll;
    return textdatei(std::move(text), name);
}

Antwort datenordner_oeffnen(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg;
    const auto &ordner = zustand.kontext.datenordner;
    // Starts out as a failure, so an unset ordner_oeffnen hook takes the same path as one that
    // reports an error. The error text is not shown; the message names the folder instead, so that
    // the user can open it by hand.
    std::expected<void, std::string> gestartet = std::unexpected(std::string("kein Dateimanager"));
    if (zustand.ordner_oeffnen)
        gestartet = zustand.ordner_oeffnen(ordner);
    if (gestartet)
        flash_mit_text(*anfrage.sitzung, flash_kategorie::ERFOLG,
                       fmt::format("Datenordner geöffnet: {}", ordner.string()));
    else
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER,
                       fmt::format("Der Datenordner konnte nicht geöffnet werden. Er liegt hier: {}", ordner.string()));
    auto ziel = url_erzeugen("veranstaltungen.veranstaltung_verwalten");
    if (!ziel)
        return fehler_antwort(std::move(ziel.error()));
    return umleiten(*ziel + "#erweitert-section");
}

} // namespace

// Handlers dereference anfrage.sitzung without testing it, so a session must be set before they
// run; keep the nur_mit_sitzung wrapper on new rows. The name in the first row is also used by
// fehlerbericht_loeschen for its redirect, so rename both together.
std::vector<Routenzeile> protokoll_routen() {
    return {
        {"GET", "/fehlerprotokoll", "protokoll.fehlerbericht_anzeigen", nur_mit_sitzung(fehlerbericht_anzeigen)},
        {"GET", "/fehlerprotokoll/herunterladen", "protokoll.fehlerbericht_herunterladen",
         nur_mit_sitzung(fehlerbericht_herunterladen)},
        {"POST", "/fehlerprotokoll/loeschen", "protokoll.fehlerbericht_loeschen",
         nur_mit_sitzung(fehlerbericht_loeschen)},
        {"GET", "/protokoll/herunterladen", "protokoll.protokoll_herunterladen",
         nur_mit_sitzung(protokoll_herunterladen)},
        {"POST", "/datenordner/oeffnen", "protokoll.datenordner_oeffnen", nur_mit_sitzung(datenordner_oeffnen)},
    };
}

} // namespace zuq::server::seiten
