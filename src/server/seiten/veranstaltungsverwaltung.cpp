// The administration page and the settings save. The page opens the event's database once and reads
// only the disciplines from it; everything else comes from the event's files.
#include "server/seiten/veranstaltungsverwaltung.hpp"
#include "server/seiten/update.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/betrieb/konsole.hpp"
#include "daten/betrieb/protokoll.hpp"
#include "daten/speicher/zeilen.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "daten/veranstaltung/verwaltungsseite.hpp"
#include "kern/modell.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/rahmen/zustand.hpp"
#include "server/seiten/sitzungspflicht.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <utility>

namespace zuq::server::seiten {

namespace {

using daten::Json;

constexpr std::string_view SCHLUESSELDATEI_ENDUNG = ".zuqkey";
constexpr std::string_view GESPEICHERT = "Veranstaltungsdaten gespeichert.";

// The six settings of the form, in the order they are read and stored.
constexpr std::string_view FORMULARFELDER[] = {
    "veranstaltungsname", "veranstalter", "datum", "veranstaltungstyp", "wertungssystem", "vergleichsgruppe",
};

Json als_wert(std::string_view text) {
    Json wert = Json::object();
    wert["value"] = std::string(text);
    return wert;
}

Json disziplin_zeile(const daten::Disziplin &d) {
    Json zeile = Json::object();
    zeile["name"] = d.name;
    zeile["kategorie"] = als_wert(kern::als_text(d.kategorie));
    zeile["geschlecht"] = als_wert(d.geschlecht == kern::Geschlecht::W ? "w" : "m");
    zeile["altersklasse_von"] = d.altersklasse_von;
    zeile["altersklasse_bis"] = d.altersklasse_bis;
    zeile["kennwert"] = d.kennwert ? Json(*d.kennwert) : Json(nullptr);
    zeile["einheit"] = d.einheit;
    return zeile;
}

// Read on every request, so a key set for this run shows without a restart of the page code.
bool schluessel_aus_umgebungsvariable() {
    const char *wert = std::getenv("ZUQ_DB_KEY");
    return wert != nullptr && *wert != '\0' && zuq::text::ist_utf8(wert);
}

// The page context besides the disciplines: what the page shows from outside the event's database.
struct Verwaltungswerte {
    std::size_t anzahl_veranstaltungen = 0;
    bool schluessel_aus_umgebungsvariable = false;
    std::optional<Json> update_ergebnis; // this session's, once
};

std::expected<Seitenkontext, std::string> verwaltung_kontext(const Zustand &zustand, const Anfrage &anfrage,
                                                             daten::Veranstaltungszugang &zugang,
                                                             Verwaltungswerte werte) {
    const auto &kontext = zustand.kontext;
    auto *verbindung = &zugang.verbindung;
    auto disziplinen = daten::disziplinen_lesen(*verbindung, daten::DisziplinReihenfolge::fuer_verwaltung);
    if (!disziplinen)
        return std::unexpected(datenfehler_text(disziplinen.error()));
    const auto *konfiguration = &zugang.konfiguration;

    Json zeilen = Json::array();
    for (const auto &d : *disziplinen)
        zeilen.push_back(disziplin_zeile(d));
    Json seite = Json::object();
    seite["werte"] = daten::konfiguration_fuer_seiten(*konfiguration);
    seite["disziplinen"] = std::move(zeilen);
    // The template shows the key only to the main computer; another device's render does not even hold it.
    seite["db_schluessel"] = anfrage.ist_hauptrechner ? kontext.schluessel : std::string();
    seite["schluesseldatei_endung"] = std::string(SCHLUESSELDATEI_ENDUNG);
    seite["schluessel_aus_umgebungsvariable"] = werte.schluessel_aus_umgebungsvariable;
    seite["anzahl_veranstaltungen"] = werte.anzahl_veranstaltungen;
    seite["version"] = std::string(daten::programmversion());
    if (werte.update_ergebnis)
        seite["update_ergebnis"] = std::move(*werte.update_ergebnis);
    return wert_als_vorlagenwert(seite);
}

// Kept for the data version and what the page shows from outside the database; a page with this session's update
// result is rendered for it alone.
Antwort veranstaltung_verwalten(Zustand &zustand, Anfrage &anfrage) {
    auto verwaltung = daten::verwaltung_zugreifen(zustand.kontext);
    if (!verwaltung)
        return fehler_antwort(datenfehler_text(verwaltung.error()));
    auto &zugang = verwaltung->zugang;
    Verwaltungswerte werte{verwaltung->anzahl_veranstaltungen, schluessel_aus_umgebungsvariable(),
                           update_ergebnis_nehmen(anfrage)};
    if (werte.update_ergebnis) {
        auto seite = verwaltung_kontext(zustand, anfrage, zugang, std::move(werte));
        if (!seite)
            return fehler_antwort(std::move(seite.error()));
        return seite_oder_fehler(rendere_antwort(zustand, anfrage, zugang, "veranstaltung.html",
                                                 std::get<vorlagen::Wert>(std::move(*seite))));
    }
    Seitenherkunft herkunft;
    herkunft.datenstand = zugang.datenstand;
    herkunft.auswahl = fmt::format("{}:{}", werte.anzahl_veranstaltungen, werte.schluessel_aus_umgebungsvariable);
    return seite_oder_fehler(rendere_antwort_gemerkt(zustand, anfrage, zugang, "veranstaltung.html", herkunft,
                                                     [&]() -> std::expected<Seitenkontext, std::string> {
                                                         return verwaltung_kontext(zustand, anfrage, zugang, werte);
                                                     }));
}

// Settings that could not be stored (a full disk): the form's section says so, and what was stored before stays.
Antwort einstellungen_nicht_gespeichert(const Anfrage &anfrage, const daten::DatenFehler &fehler) {
    flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER,
                   "Die Einstellungen wurden nicht gespeichert: " + fehler.anzeige());
    return umleiten_zu("veranstaltungen.veranstaltung_verwalten", {}, "#veranstaltungsdaten-section");
}

Antwort veranstaltung_speichern(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg; // refused before the body is read: nothing is stored
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    daten::Aenderungen eingaben;
    for (auto name : FORMULARFELDER) // a missing or blank field keeps what is stored
        eingaben.emplace_back(std::string(name), lies_formularfeld(*formular, name));
    auto ausgang = daten::veranstaltungsdaten_speichern(zustand.kontext, eingaben);
    if (!ausgang)
        return einstellungen_nicht_gespeichert(anfrage, ausgang.error());
    // The settings are stored by now; a guide file that cannot be written must not make the user think
    // they were not, so the failure only goes to the log.
    if (const auto &schritt = ausgang->schritt_fehler) {
        auto zeile = fmt::format("Roter Faden: Schritt {} nicht gespeichert: {}", daten::SCHRITT_KONFIGURIERT,
                                 schritt->anzeige());
        daten::protokolliere(zustand.protokoll, "WARNING", "zuq_tool.veranstaltung", zeile);
        daten::konsolenzeile(std::move(zeile));
    }
    flash(*anfrage.sitzung, flash_kategorie::ERFOLG, GESPEICHERT);
    auto url = url_erzeugen("veranstaltungen.veranstaltung_verwalten");
    if (!url)
        return fehler_antwort(std::move(url.error()));
    return umleiten(*url + "#veranstaltungsdaten-section");
}

} // namespace

std::string lies_formularfeld(const Paare &formular, std::string_view name) {
    return std::string(zuq::text::ohne_leerraum(erstes_feld(formular, name).value_or("")));
}

std::vector<Routenzeile> veranstaltungsverwaltung_routen() {
    // "/veranstaltung" first: url_for of the endpoint gives the first rule.
    return {
        {"GET", "/veranstaltung", "veranstaltungen.veranstaltung_verwalten", nur_mit_sitzung(veranstaltung_verwalten)},
        {"GET", "/", "veranstaltungen.veranstaltung_verwalten", nur_mit_sitzung(veranstaltung_verwalten)},
        {"POST", "/veranstaltung/speichern", "veranstaltungen.veranstaltung_speichern",
         nur_mit_sitzung(veranstaltung_speichern)},
    };
}

} // namespace zuq::server::seiten
