// The data management actions. Order in every handler: main computer only, the exact action word, then the
// one operation of daten/sicherung/datenverwaltung that backs up and acts; so a refused or unconfirmed request
// never costs a backup, and nothing is changed without one.
#include "server/seiten/datenverwaltung.hpp"

#include "daten/sicherung/aktionssicherung.hpp"
#include "daten/sicherung/datenverwaltung.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/rahmen/zustand.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <variant>

namespace zuq::server::seiten {

namespace {

using daten::DatenFehler;

constexpr std::string_view LEISTUNGSDATEN_GELOESCHT =
    "Leistungsdaten von {} Teilnahme(n) wurden gelöscht. Teilnehmer, Disziplinen und Riegen bleiben erhalten.";
constexpr std::string_view ALLES_GELOESCHT = "Alle Daten der aktiven Veranstaltung wurden gelöscht.";
constexpr std::string_view TESTDATEN_ERZEUGT = "Testdaten erzeugt.";
constexpr std::string_view TESTDATEN_ZAHLEN = "{} Teilnahmen mit Beispielergebnissen belegt (davon {} Grenzfälle, {} "
                                              "unvollständig, {} teilweise), {} Riegen als abgeschlossen markiert.";
constexpr std::string_view TESTDATEN_WARNUNG =
    "Vorher wurde automatisch eine Sicherung angelegt. Das sind Testdaten: Vor der echten Veranstaltung unter "
    "\"Leistungsdaten löschen\" wieder entfernen.";

namespace kategorie {
constexpr std::string_view ERGEBNIS = "erweitert-ergebnis";
constexpr std::string_view FEHLER = "erweitert-fehler";
constexpr std::string_view HINWEIS = "erweitert-hinweis";
constexpr std::string_view WARNUNG = "erweitert-hinweis-warnung";
} // namespace kategorie

struct Aktion {
    std::string_view wort;      // in `bestaetigung`, byte for byte
    std::string_view ablehnung; // flashed when the word is not there
};

constexpr Aktion LEISTUNGSDATEN = {"leistungsdaten-loeschen", "Bitte das Löschen der Leistungsdaten bestätigen."};
constexpr Aktion ALLE_DATEN = {"alles-loeschen", "Bitte das Löschen bestätigen."};
constexpr Aktion TESTDATEN = {"testdaten-erzeugen", "Bitte das Erzeugen der Testdaten bestätigen."};

Antwort zurueck() {
    auto url = zurueck_zur_verwaltung();
    return url ? umleiten(*url) : fehler_antwort(std::move(url.error()));
}

// Only the first `bestaetigung` counts, untrimmed and with its case.
bool bestaetigt(const Paare &formular, std::string_view wort) {
    for (const auto &[name, wert] : formular)
        if (name == "bestaetigung")
            return wert == wort;
    return false;
}

// The common start of the three actions: the answer when the action may not run; none when it may.
std::optional<Antwort> datenaktion_abgewiesen(Anfrage &anfrage, const Aktion &aktion) {
    if (!anfrage.sitzung)
        return fehler_antwort("Anfrage ohne Sitzung");
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    if (auto weg = nur_hauptrechner(anfrage))
        return std::move(*weg);
    if (!bestaetigt(*formular, aktion.wort)) {
        flash(*anfrage.sitzung, kategorie::FEHLER, aktion.ablehnung);
        return zurueck();
    }
    return std::nullopt;
}

// The action did not run: no backup could be made (or it failed in the data layer and changed nothing). A
// sentence for the user (a full disk) goes to the section's messages, anything else is a fault of the program.
template <class Getan>
std::optional<Antwort> datenaktion_nicht_ausgefuehrt(const Anfrage &anfrage,
                                                     const daten::Ergebnis<daten::Gesichert<Getan>> &ausgang) {
    if (ausgang && std::holds_alternative<daten::OhneSicherung>(*ausgang)) {
        flash(*anfrage.sitzung, flash_kategorie::FEHLER, daten::SICHERUNG_VOR_AKTION_FEHLGESCHLAGEN);
        return zurueck();
    }
    if (ausgang)
        return std::nullopt;
    if (!ist_nutzerfehler(ausgang.error()))
        return fehler_antwort(datenfehler_text(ausgang.error()));
    flash_mit_text(*anfrage.sitzung, kategorie::FEHLER, ausgang.error().anzeige());
    return zurueck();
}

Antwort veranstaltung_leistungsdaten_loeschen(Zustand &zustand, Anfrage &anfrage) {
    if (auto antwort = datenaktion_abgewiesen(anfrage, LEISTUNGSDATEN))
        return std::move(*antwort);
    auto ausgang = daten::leistungsdaten_gesichert_loeschen(zustand.kontext);
    if (auto antwort = datenaktion_nicht_ausgefuehrt(anfrage, ausgang))
        return std::move(*antwort);
    const auto anzahl = std::get<std::int64_t>(*ausgang);
    flash_mit_text(*anfrage.sitzung, kategorie::ERGEBNIS, fmt::format(fmt::runtime(LEISTUNGSDATEN_GELOESCHT), anzahl));
    return zurueck();
}

Antwort veranstaltung_daten_loeschen(Zustand &zustand, Anfrage &anfrage) {
    if (auto antwort = datenaktion_abgewiesen(anfrage, ALLE_DATEN))
        return std::move(*antwort);
    // One transaction in the data layer: a failure leaves the event as it was, not half emptied.
    auto ausgang = daten::veranstaltungsdaten_gesichert_loeschen(zustand.kontext);
    if (auto antwort = datenaktion_nicht_ausgefuehrt(anfrage, ausgang))
        return std::move(*antwort);
    flash(*anfrage.sitzung, kategorie::ERGEBNIS, ALLES_GELOESCHT);
    return zurueck();
}

Antwort veranstaltung_testdaten_erzeugen(Zustand &zustand, Anfrage &anfrage) {
    if (auto antwort = datenaktion_abgewiesen(anfrage, TESTDATEN))
        return std::move(*antwort);
    auto ausgang = daten::testdaten_gesichert_erzeugen(zustand.kontext);
    if (auto antwort = datenaktion_nicht_ausgefuehrt(anfrage, ausgang))
        return std::move(*antwort);
    const auto &e = std::get<daten::Testdatenergebnis>(*ausgang);
    // The first number counts participations, as its words say; the other counts are of pupils.
    const auto belegt = e.belegte_teilnahmen;
    flash(*anfrage.sitzung, kategorie::ERGEBNIS, TESTDATEN_ERZEUGT);
    flash_mit_text(*anfrage.sitzung, kategorie::HINWEIS,
                   fmt::format(fmt::runtime(TESTDATEN_ZAHLEN), belegt, e.grenzfaelle, e.leer_gelassen,
                               e.teilweise_belegt, e.abgeschlossene_riegen));
    flash(*anfrage.sitzung, kategorie::WARNUNG, TESTDATEN_WARNUNG);
    return zurueck();
}

} // namespace

std::expected<std::string, std::string> zurueck_zur_verwaltung() {
    auto url = url_erzeugen("veranstaltungen.veranstaltung_verwalten");
    if (!url)
        return std::unexpected(std::move(url.error()));
    return *url + "#erweitert-section";
}

std::vector<Routenzeile> datenverwaltung_routen() {
    return {
        {"POST", "/veranstaltung/leistungsdaten-loeschen", "veranstaltungen.veranstaltung_leistungsdaten_loeschen",
         veranstaltung_leistungsdaten_loeschen},
        {"POST", "/veranstaltung/daten-loeschen", "veranstaltungen.veranstaltung_daten_loeschen",
         veranstaltung_daten_loeschen},
        {"POST", "/veranstaltung/testdaten", "veranstaltungen.veranstaltung_testdaten_erzeugen",
         veranstaltung_testdaten_erzeugen},
    };
}

} // namespace zuq::server::seiten
