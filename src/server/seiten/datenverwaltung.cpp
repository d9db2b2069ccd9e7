// The data management actions. Order in every handler: main computer only, the exact action word, the
// backup, the action; so a refused or unconfirmed request never costs a backup, and nothing is changed
// without one.
#include "server/seiten/datenverwaltung.hpp"

#include "daten/betrieb/konsole.hpp"
#include "daten/erfassung/testdaten.hpp"
#include "daten/sicherung/sicherung.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "kern/modell.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/rahmen/zustand.hpp"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <utility>
#include <variant>

namespace zuq::server::seiten {

namespace {

using daten::DatenFehler;

constexpr std::string_view SICHERUNG_FEHLGESCHLAGEN =
    "Vor dieser Aktion konnte keine Sicherung angelegt werden - sie wurde deshalb nicht ausgeführt. Bitte prüfe, "
    "ob auf dem Datenträger genug Platz ist, und versuche es erneut.";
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
    std::string_view anlass;    // the backup's reason
};

constexpr Aktion LEISTUNGSDATEN = {"leistungsdaten-loeschen", "Bitte das Löschen der Leistungsdaten bestätigen.",
                                   "leistungsdaten-loeschen"};
constexpr Aktion ALLE_DATEN = {"alles-loeschen", "Bitte das Löschen bestätigen.", "daten-loeschen"};
constexpr Aktion TESTDATEN = {"testdaten-erzeugen", "Bitte das Erzeugen der Testdaten bestätigen.", "testdaten"};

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

// The common start of the three actions: the access to the event, backed up, when the action may run; else the
// answer. The backup and the action are of the one event the access names.
std::variant<daten::Veranstaltungszugang, Antwort> pruefen(Zustand &zustand, Anfrage &anfrage, const Aktion &aktion) {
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
    auto veranstaltung = daten::veranstaltung_lesen(zustand.kontext);
    if (!sichere_vor_aktion(zustand.kontext, veranstaltung, anfrage, aktion.anlass))
        return zurueck();
    auto zugang = daten::veranstaltung_zugreifen(zustand.kontext, std::move(*veranstaltung));
    if (!zugang)
        return fehler_antwort(datenfehler_text(zugang.error()));
    return std::move(*zugang);
}

// The action failed in the data layer and changed nothing: a sentence for the user (a full disk) goes to the
// section's messages, anything else is a fault of the program.
Antwort nicht_ausgefuehrt(const Anfrage &anfrage, const DatenFehler &fehler) {
    if (!ist_nutzerfehler(fehler))
        return fehler_antwort(datenfehler_text(fehler));
    flash_mit_text(*anfrage.sitzung, kategorie::FEHLER, fehler.anzeige());
    return zurueck();
}

Antwort veranstaltung_leistungsdaten_loeschen(Zustand &zustand, Anfrage &anfrage) {
    auto geprueft = pruefen(zustand, anfrage, LEISTUNGSDATEN);
    if (auto *antwort = std::get_if<Antwort>(&geprueft))
        return std::move(*antwort);
    auto &zugang = std::get<daten::Veranstaltungszugang>(geprueft);
    auto anzahl = daten::loesche_leistungsdaten(zugang.verbindung);
    if (!anzahl)
        return nicht_ausgefuehrt(anfrage, anzahl.error());
    daten::entferne_testdaten_markierung(zugang);
    flash_mit_text(*anfrage.sitzung, kategorie::ERGEBNIS, fmt::format(fmt::runtime(LEISTUNGSDATEN_GELOESCHT), *anzahl));
    return zurueck();
}

Antwort veranstaltung_daten_loeschen(Zustand &zustand, Anfrage &anfrage) {
    auto geprueft = pruefen(zustand, anfrage, ALLE_DATEN);
    if (auto *antwort = std::get_if<Antwort>(&geprueft))
        return std::move(*antwort);
    auto &zugang = std::get<daten::Veranstaltungszugang>(geprueft);
    // One transaction in the data layer: a failure leaves the event as it was, not half emptied.
    if (auto zurueckgesetzt = daten::setze_datenbank_zurueck(zugang.verbindung); !zurueckgesetzt)
        return nicht_ausgefuehrt(anfrage, zurueckgesetzt.error());
    daten::entferne_testdaten_markierung(zugang);
    flash(*anfrage.sitzung, kategorie::ERGEBNIS, ALLES_GELOESCHT);
    return zurueck();
}

Antwort veranstaltung_testdaten_erzeugen(Zustand &zustand, Anfrage &anfrage) {
    auto geprueft = pruefen(zustand, anfrage, TESTDATEN);
    if (auto *antwort = std::get_if<Antwort>(&geprueft))
        return std::move(*antwort);
    auto &zugang = std::get<daten::Veranstaltungszugang>(geprueft);
    const auto &kontext = zustand.kontext;
    const auto &einstellungen = zugang.einstellungen;
    // The calendar year now, not the event's competition year: the generator's ages are those of today.
    const auto jahr = static_cast<std::int64_t>(static_cast<int>(daten::datum_von(kontext.jetzt()).year()));
    std::uint64_t zufall = daten::zufallsstartwert();
    auto ergebnis = daten::testdaten_erzeugen(zugang.verbindung, einstellungen.wertungssystem, jahr,
                                              einstellungen.vergleichsgruppe, zufall);
    if (!ergebnis) {
        if (!ist_nutzerfehler(ergebnis.error()))
            return fehler_antwort(datenfehler_text(ergebnis.error()));
        flash_mit_text(*anfrage.sitzung, kategorie::FEHLER, ergebnis.error().anzeige());
        return zurueck();
    }
    const auto &e = *ergebnis;
    // The first number counts participations, as its words say; the other counts are of pupils.
    const auto belegt = e.belegte_teilnahmen;
    flash(*anfrage.sitzung, kategorie::ERGEBNIS, TESTDATEN_ERZEUGT);
    flash_mit_text(*anfrage.sitzung, kategorie::HINWEIS,
                   fmt::format(fmt::runtime(TESTDATEN_ZAHLEN), belegt, e.grenzfaelle, e.leer_gelassen,
                               e.teilweise_belegt, e.abgeschlossene_riegen));
    flash(*anfrage.sitzung, kategorie::WARNUNG, TESTDATEN_WARNUNG);
    daten::markiere_testdaten(zugang);
    return zurueck();
}

} // namespace

bool sichere_vor_aktion(const daten::Datenkontext &kontext,
                        const daten::Ergebnis<daten::Veranstaltungsangaben> &veranstaltung, const Anfrage &anfrage,
                        std::string_view anlass) {
    auto gesichert = [&]() -> daten::Ergebnis<void> {
        if (!veranstaltung)
            return std::unexpected(veranstaltung.error());
        auto pfad = daten::sicherung_anlegen(kontext, veranstaltung->id, anlass, false);
        if (!pfad)
            return std::unexpected(std::move(pfad.error()));
        return {};
    }();
    if (gesichert)
        return true;
    daten::konsolenzeile(
        fmt::format("Sicherung vor Aktion '{}' fehlgeschlagen: {}", anlass, gesichert.error().anzeige()));
    if (anfrage.sitzung)
        flash(*anfrage.sitzung, flash_kategorie::FEHLER, SICHERUNG_FEHLGESCHLAGEN);
    return false;
}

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
