// The event pages. Each handler makes its guards first (local-only actions before the body is read),
// then calls the data layer and answers with a page, a redirect with a flash, or fehler_antwort for a
// data error that carries no sentence for the user.
#include "server/seiten/veranstaltungen.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/sicherung/migration.hpp"
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "daten/veranstaltung/roter_faden.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungsbestand.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "daten/veranstaltung/veranstaltungsuebersicht.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/rahmen/zustand.hpp"
#include "server/seiten/selbsttest.hpp"
#include "server/seiten/sitzungspflicht.hpp"
#include "server/seiten/update.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zuq::server::seiten {

namespace {

using daten::DatenFehler;
using daten::Json;

constexpr std::string_view NICHT_GEFUNDEN = "Die ausgewählte Veranstaltung wurde nicht gefunden.";
constexpr std::string_view FREMDER_SCHLUESSEL =
    "Diese Veranstaltung konnte nicht geöffnet werden: {} Vermutlich wurde sie mit einem anderen "
    "Datenbank-Schlüssel verschlüsselt als die aktuell aktive Installation. Falls der ursprüngliche "
    "Schlüssel noch verfügbar ist, kann sie übernommen werden.";
// Names the section by the heading it carries on the event page, which the redirect opens.
constexpr std::string_view NEU_ANGELEGT = "Neue Veranstaltung angelegt. Bitte die gewünschten Disziplinen unter "
                                          "\"Disziplinen festlegen\" hinzufügen.";
constexpr std::string_view LOESCHEN_BESTAETIGEN = "Bitte das Löschen dieser Veranstaltung bestätigen.";
constexpr std::string_view VERANSTALTUNG_LOESCHWORT = "veranstaltung-loeschen";

// The first value of the field, empty when the form lacks it.
std::string feld(const Paare &formular, std::string_view name) {
    return std::string(erstes_feld(formular, name).value_or(""));
}

std::optional<std::string> text_von(const Json &eintrag, const char *schluessel) {
    if (eintrag.is_object() && eintrag.contains(schluessel) && eintrag[schluessel].is_string())
        return eintrag[schluessel].get<std::string>();
    return std::nullopt;
}

Json mit_version(Json kontext) {
    kontext["version"] = std::string(daten::programmversion());
    return kontext;
}

// ---------------------------------------------------------------------------------------------------
// Event list

Antwort veranstaltungen_uebersicht(Zustand &zustand, Anfrage &anfrage) {
    const auto &kontext = zustand.kontext;
    const auto heute = daten::datum_von(kontext.jetzt());
    auto liste = daten::veranstaltungsliste_lesen(kontext);
    if (!liste)
        return fehler_antwort(datenfehler_text(liste.error()));
    if (liste->size() > 1)
        daten::sortiere_veranstaltungen(*liste);

    Json eintraege = Json::array();
    for (auto &eintrag : *liste) {
        auto id = text_von(eintrag, "id").value_or("");
        auto statistik = daten::zaehle_veranstaltungsdaten(kontext, id);
        if (!statistik)
            return fehler_antwort(datenfehler_text(statistik.error()));
        auto einstellungen = daten::veranstaltungsdaten(kontext, id);
        if (!einstellungen)
            return fehler_antwort(datenfehler_text(einstellungen.error()));
        auto eigener_name = text_von(eintrag, "name");
        auto eigenes_datum = text_von(eintrag, "datum");
        eintrag["name"] =
            !einstellungen->veranstaltungsname.empty() ? einstellungen->veranstaltungsname : eigener_name.value_or("");
        eintrag["datum"] = !einstellungen->datum.empty() ? einstellungen->datum : eigenes_datum.value_or("");
        bool hinweis = daten::zeige_loeschhinweis(statistik->anzahl_schueler, eintrag["datum"].get<std::string>(),
                                                  text_von(eintrag, "erstellt_am"), heute);
        auto zahlen = daten::veranstaltungsstatistik_json(*statistik);
        for (auto &[schluessel, wert] : zahlen.items())
            eintrag[schluessel] = wert;
        eintrag["loeschhinweis"] = hinweis;
        eintraege.push_back(std::move(eintrag));
    }

    Json seite = Json::object();
    seite["veranstaltungen"] = std::move(eintraege);
    seite["loeschhinweis_monate"] = daten::LOESCHHINWEIS_MONATE;
    // The active event once, for the list's mark and the page's base alike.
    auto aktiv = daten::veranstaltung_lesen(kontext);
    if (!aktiv)
        return fehler_antwort(datenfehler_text(aktiv.error()));
    seite["aktive_id"] = aktiv->id;
    return seite_oder_fehler(
        rendere_antwort(zustand, anfrage, *aktiv, "veranstaltungen.html", wert_als_vorlagenwert(mit_version(seite))));
}

// ---------------------------------------------------------------------------------------------------
// New event

// The defaults of the form: the date in the value form of a date field.
Json standardwerte_json(const daten::Datenkontext &kontext) {
    const auto &s = kontext.standardwerte;
    Json werte = Json::object();
    werte["veranstaltungsname"] = s.veranstaltungsname;
    werte["veranstalter"] = s.veranstalter;
    auto datum = daten::lies_datum(s.datum);
    werte["datum"] = datum ? fmt::format("{:04}-{:02}-{:02}", static_cast<int>(datum->year()),
                                         static_cast<unsigned>(datum->month()), static_cast<unsigned>(datum->day()))
                           : s.datum;
    werte["veranstaltungstyp"] = s.veranstaltungstyp;
    return werte;
}

std::expected<Antwort, std::string> neue_veranstaltung_seite(Zustand &zustand, Anfrage &anfrage, Json standardwerte,
                                                             std::optional<std::string> fehler) {
    auto liste = daten::veranstaltungsliste_lesen(zustand.kontext);
    if (!liste)
        return std::unexpected(datenfehler_text(liste.error()));
    if (liste->size() > 1)
        daten::sortiere_veranstaltungen(*liste);
    Json seite = Json::object();
    seite["standardwerte"] = std::move(standardwerte);
    if (fehler)
        seite["fehler"] = std::move(*fehler);
    seite["veranstaltungen"] = Json(std::move(*liste));
    return rendere_antwort(zustand, anfrage, "veranstaltung_neu.html", wert_als_vorlagenwert(mit_version(seite)));
}

Antwort veranstaltung_neu_zeigen(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg; // other devices never see the form
    return seite_oder_fehler(neue_veranstaltung_seite(zustand, anfrage, standardwerte_json(zustand.kontext), {}));
}

Antwort veranstaltung_neu_anlegen(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg; // refused before the body is read: nothing is created
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    daten::Felder felder = {
        {"veranstaltungsname", feld(*formular, "veranstaltungsname")},
        {"veranstalter", feld(*formular, "veranstalter")},
        {"datum", feld(*formular, "datum")},
        {"veranstaltungstyp", feld(*formular, "veranstaltungstyp")},
        // A missing choice is taken as empty; the data layer gives it the settings' default.
        {"wertungssystem", feld(*formular, "wertungssystem")},
        {"vergleichsgruppe", feld(*formular, "vergleichsgruppe")},
    };
    auto eintrag = daten::lege_veranstaltung_an(zustand.kontext, felder, true);
    std::expected<void, DatenFehler> ergebnis;
    if (!eintrag)
        ergebnis = std::unexpected(eintrag.error());
    else
        ergebnis = veranstaltung_migrieren(zustand.kontext, text_von(*eintrag, "id").value_or(""));
    if (ergebnis) {
        flash(*anfrage.sitzung, flash_kategorie::ERFOLG, NEU_ANGELEGT);
        return umleiten_zu("veranstaltungen.veranstaltung_verwalten", {}, "#disziplinen-auswahl-section");
    }
    // A full or failing disk is no internal error: its sentence says what to do, beside what was typed.
    if (ergebnis.error().art != DatenFehler::Art::Veranstaltung &&
        ergebnis.error().art != DatenFehler::Art::Datentraeger)
        return fehler_antwort(datenfehler_text(ergebnis.error()));
    // The form comes back with what was typed; the type choice starts over.
    auto werte = standardwerte_json(zustand.kontext);
    for (const auto &[name, wert] : felder)
        werte[name] = wert;
    return seite_oder_fehler(neue_veranstaltung_seite(zustand, anfrage, std::move(werte), ergebnis.error().text));
}

// ---------------------------------------------------------------------------------------------------
// Switching

Antwort veranstaltung_wechseln(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg; // the active event of the main computer is not another device's choice
    const auto &kontext = zustand.kontext;
    std::string id(anfrage.parameter_wert("veranstaltungs_id").value_or(""));
    auto pfade = daten::veranstaltungspfade(kontext, id);
    if (!pfade || !daten::veranstaltungsordner_vorhanden(*pfade))
        return zur_uebersicht_mit_fehler(anfrage, NICHT_GEFUNDEN);
    // An event under another key is not made active: it would fail on every page. Nor one whose database holds
    // what this program does not make or cannot use; a key take-over would not mend that.
    if (daten::veranstaltungsdatenbank_vorhanden(*pfade)) {
        if (auto geprueft = daten::pruefe_datenbank(*kontext.prozess, pfade->datenbank, kontext.schluessel);
            !geprueft) {
            // The disk, not the key: switching to the key take-over would send the teacher the wrong way.
            if (geprueft.error().art == DatenFehler::Art::Datentraeger)
                return zur_uebersicht_mit_fehler(anfrage, geprueft.error().anzeige());
            if (geprueft.error().art == DatenFehler::Art::Veranstaltung)
                return zur_uebersicht_mit_fehler(anfrage, "Diese Veranstaltung konnte nicht geöffnet werden: " +
                                                              geprueft.error().text);
            flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER,
                           fmt::format(fmt::runtime(FREMDER_SCHLUESSEL), geprueft.error().anzeige()));
            return umleiten_zu("veranstaltungen.veranstaltung_schluessel_uebernehmen", {{"veranstaltungs_id", id}});
        }
    }
    auto ergebnis = daten::setze_aktive_veranstaltung(kontext, id);
    if (ergebnis)
        ergebnis = veranstaltung_migrieren(kontext, id);
    if (ergebnis)
        return umleiten_zu("schueler.schueler_uebersicht");
    if (ist_nutzerfehler(ergebnis.error()))
        return zur_uebersicht_mit_fehler(anfrage, ergebnis.error().anzeige());
    return fehler_antwort(datenfehler_text(ergebnis.error()));
}

// ---------------------------------------------------------------------------------------------------
// Deletion

// The event's display name, or the answer that ends the request.
std::variant<std::string, Antwort> veranstaltung_suchen(const daten::Datenkontext &kontext, const Anfrage &anfrage,
                                                        const std::string &id) {
    if (auto weg = nur_hauptrechner(anfrage))
        return std::move(*weg);
    auto pfade = daten::veranstaltungspfade(kontext, id);
    if (!pfade || !daten::veranstaltungsordner_vorhanden(*pfade))
        return zur_uebersicht_mit_fehler(anfrage, "Veranstaltung nicht gefunden.");
    auto liste = daten::veranstaltungsliste_lesen(kontext);
    if (!liste)
        return fehler_antwort(datenfehler_text(liste.error()));
    for (const auto &eintrag : *liste)
        if (text_von(eintrag, "id") == id)
            return text_von(eintrag, "name").value_or(id);
    return id;
}

Antwort veranstaltung_loeschen_bestaetigen(Zustand &zustand, Anfrage &anfrage) {
    std::string id(anfrage.parameter_wert("veranstaltungs_id").value_or(""));
    auto gefunden = veranstaltung_suchen(zustand.kontext, anfrage, id);
    if (auto *antwort = std::get_if<Antwort>(&gefunden))
        return std::move(*antwort);
    auto statistik = daten::zaehle_veranstaltungsdaten(zustand.kontext, id);
    Json seite = Json::object();
    seite["veranstaltungs_id"] = id;
    seite["veranstaltungsname"] = std::get<std::string>(gefunden);
    seite["stats"] = daten::veranstaltungsstatistik_json(statistik.value_or(daten::Veranstaltungsstatistik{}));
    return seite_oder_fehler(rendere_antwort(zustand, anfrage, "veranstaltung_loeschen_bestaetigen.html",
                                             wert_als_vorlagenwert(mit_version(seite))));
}

Antwort veranstaltung_loeschen(Zustand &zustand, Anfrage &anfrage) {
    const auto &kontext = zustand.kontext;
    std::string id(anfrage.parameter_wert("veranstaltungs_id").value_or(""));
    auto gefunden = veranstaltung_suchen(kontext, anfrage, id);
    if (auto *antwort = std::get_if<Antwort>(&gefunden))
        return std::move(*antwort); // another device is refused before its body is read
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    bool bestaetigt = false;
    for (const auto &[name, wert] : *formular) {
        if (name == "bestaetigung") {
            bestaetigt = wert == VERANSTALTUNG_LOESCHWORT; // the first pair decides, untrimmed
            break;
        }
    }
    if (!bestaetigt) {
        flash(*anfrage.sitzung, flash_kategorie::FEHLER, LOESCHEN_BESTAETIGEN);
        return umleiten_zu("veranstaltungen.veranstaltung_loeschen", {{"veranstaltungs_id", id}});
    }

    auto ergebnis = [&]() -> std::expected<void, DatenFehler> {
        auto nachfolger = daten::loesche_veranstaltung_mit_nachfolger(kontext, id);
        if (!nachfolger)
            return std::unexpected(std::move(nachfolger.error()));
        if (!*nachfolger)
            return {};
        return veranstaltung_migrieren(kontext, **nachfolger);
    }();
    if (!ergebnis) {
        const auto &fehler = ergebnis.error();
        if (fehler.art != DatenFehler::Art::Datei && fehler.art != DatenFehler::Art::Veranstaltung &&
            fehler.art != DatenFehler::Art::Datentraeger)
            return fehler_antwort(datenfehler_text(fehler));
        // The file error's own text, without the prefix of its display form; a full disk its own sentence.
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, fehler.text);
        return umleiten_zu("veranstaltungen.veranstaltungen_uebersicht");
    }
    flash(*anfrage.sitzung, flash_kategorie::ERFOLG, "Veranstaltung gelöscht.");
    return umleiten_zu("veranstaltungen.veranstaltungen_uebersicht");
}

// ---------------------------------------------------------------------------------------------------
// Guide switch

bool ist_an(const Json &faden) {
    if (!faden.is_object() || !faden.contains("aktiv"))
        return true;
    const auto &wert = faden["aktiv"];
    switch (wert.type()) {
    case Json::value_t::null:
        return false;
    case Json::value_t::boolean:
        return wert.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return wert.get<double>() != 0.0;
    case Json::value_t::string:
        return !wert.get<std::string>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
        return !wert.empty();
    default:
        return true;
    }
}

Antwort roter_faden_umschalten(Zustand &zustand, Anfrage &anfrage) {
    auto veranstaltung = daten::veranstaltung_lesen(zustand.kontext);
    if (!veranstaltung)
        return fehler_antwort(datenfehler_text(veranstaltung.error()));
    Json faden = daten::roter_faden_lesen(*veranstaltung);
    const bool war_an = ist_an(faden);
    faden["aktiv"] = !war_an;
    if (auto ok = daten::schreibe_json_datei(veranstaltung->pfade.ordner / "roter_faden.json", faden); !ok) {
        if (!ist_nutzerfehler(ok.error()))
            return fehler_antwort(datenfehler_text(ok.error()));
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER,
                       "Der Rote Faden bleibt, wie er war: " + ok.error().anzeige());
    }
    if (auto zurueck = rueckweg_aus_referer(anfrage.kopf("referer"), anfrage.kopf("host")))
        return umleiten(*zurueck);
    return umleiten_zu("dashboard.dashboard_uebersicht");
}

// ---------------------------------------------------------------------------------------------------
// Self-test

Antwort selbsttest_darstellen(Zustand &zustand, Anfrage &anfrage, const std::vector<SelbsttestZeile> &zeilen,
                              bool voll) {
    Json liste = Json::array();
    bool alles_ok = true;
    for (const auto &zeile : zeilen) {
        Json z = Json::object();
        z["name"] = std::string(zeile.name);
        z["ok"] = zeile.ok;
        z["text"] = zeile.text;
        liste.push_back(std::move(z));
        alles_ok = alles_ok && zeile.ok;
    }
    Json seite = Json::object();
    seite["zeilen"] = std::move(liste);
    seite["hat_ergebnis"] = !zeilen.empty();
    seite["alles_ok"] = alles_ok;
    seite["voll"] = voll;
    return seite_oder_fehler(
        rendere_antwort(zustand, anfrage, "zusatz/selbsttest.html", wert_als_vorlagenwert(mit_version(seite))));
}

Antwort selbsttest_seite(Zustand &zustand, Anfrage &anfrage) {
    return selbsttest_darstellen(zustand, anfrage, zustand.selbsttest_beim_start, false);
}

Antwort selbsttest_starten(Zustand &zustand, Anfrage &anfrage) {
    // Runs on the blocking pool like every handler; the rows of this run are not kept.
    return selbsttest_darstellen(zustand, anfrage, selbsttest_ausfuehren(zustand.kontext, true), true);
}

bool sichtbarer_kopf(std::string_view wert) {
    for (unsigned char c : wert)
        if (c != '\t' && (c < 0x20 || c > 0x7E))
            return false;
    return true;
}

} // namespace

Antwort zur_uebersicht_mit_fehler(const Anfrage &anfrage, std::string_view text) {
    flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, std::string(text));
    return umleiten_zu("veranstaltungen.veranstaltungen_uebersicht");
}

std::optional<std::string> rueckweg_aus_referer(std::optional<std::string_view> referer,
                                                std::optional<std::string_view> host) {
    if (!referer || !host || !sichtbarer_kopf(*referer) || !sichtbarer_kopf(*host))
        return std::nullopt;
    constexpr std::string_view SCHEMA = "http://";
    if (!referer->starts_with(SCHEMA))
        return std::nullopt; // https, another scheme or upper case never names this server
    auto rest = referer->substr(SCHEMA.size());
    auto autoritaet = rest.substr(0, rest.find_first_of("/?#"));
    if (autoritaet != *host)
        return std::nullopt; // another host would turn the switch into an open redirect
    return std::string(*referer);
}

std::vector<Routenzeile> veranstaltungen_routen() {
    return {
        {"GET", "/veranstaltungen", "veranstaltungen.veranstaltungen_uebersicht",
         nur_mit_sitzung(veranstaltungen_uebersicht)},
        {"GET", "/veranstaltungen/neu", "veranstaltungen.veranstaltung_neu", nur_mit_sitzung(veranstaltung_neu_zeigen)},
        {"POST", "/veranstaltungen/neu", "veranstaltungen.veranstaltung_neu",
         nur_mit_sitzung(veranstaltung_neu_anlegen)},
        {"POST", "/veranstaltungen/<veranstaltungs_id>/wechseln", "veranstaltungen.veranstaltung_wechseln",
         nur_mit_sitzung(veranstaltung_wechseln)},
        {"GET", "/veranstaltungen/<veranstaltungs_id>/loeschen", "veranstaltungen.veranstaltung_loeschen",
         nur_mit_sitzung(veranstaltung_loeschen_bestaetigen)},
        {"POST", "/veranstaltungen/<veranstaltungs_id>/loeschen", "veranstaltungen.veranstaltung_loeschen",
         nur_mit_sitzung(veranstaltung_loeschen)},
        {"POST", "/roter-faden/umschalten", "roter_faden.roter_faden_umschalten",
         nur_mit_sitzung(roter_faden_umschalten)},
        {"GET", "/selbsttest", "selbsttest.selbsttest_seite", nur_mit_sitzung(selbsttest_seite)},
        {"POST", "/selbsttest", "selbsttest.selbsttest_seite", nur_mit_sitzung(selbsttest_starten)},
    };
}

} // namespace zuq::server::seiten
