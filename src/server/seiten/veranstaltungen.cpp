// The event pages. Each handler makes its guards first (local-only actions before the body is read),
// then calls the data layer and answers with a page, a redirect with a flash, or fehler_antwort for a
// data error that carries no sentence for the user.
#include "server/seiten/veranstaltungen.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/sicherung/veranstaltungswechsel.hpp"
#include "daten/veranstaltung/loeschkandidat.hpp"
#include "daten/veranstaltung/roter_faden_schalter.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungskarten.hpp"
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

namespace zuq::server::seiten {

namespace {

using daten::DatenFehler;
using daten::Json;

constexpr std::string_view NICHT_GEFUNDEN = "Die ausgewählte Veranstaltung wurde nicht gefunden.";
// The "{}" takes the cause as the data layer words it. The text is formatted through fmt::runtime,
// so its placeholders are not checked when compiling: a second one added here would throw only
// when the message is needed.
constexpr std::string_view FREMDER_SCHLUESSEL =
    "Diese Veranstaltung konnte nicht geöffnet werden: {} Vermutlich wurde sie mit einem anderen "
    "Datenbank-Schlüssel verschlüsselt als die aktuell aktive Installation. Falls der ursprüngliche "
    "Schlüssel noch verfügbar ist, kann sie übernommen werden.";
// Names the section by the heading it carries on the event page, which the redirect opens.
constexpr std::string_view NEU_ANGELEGT = "Neue Veranstaltung angelegt. Bitte die gewünschten Disziplinen unter "
                                          "\"Disziplinen festlegen\" hinzufügen.";
constexpr std::string_view LOESCHEN_BESTAETIGEN = "Bitte das Löschen dieser Veranstaltung bestätigen.";
// The value the confirmation must send in "bestaetigung", compared byte for byte. If the form and
// this constant differ, each attempt to delete leads back to the confirmation page.
constexpr std::string_view VERANSTALTUNG_LOESCHWORT = "veranstaltung-loeschen";

// The first value of the field, empty when the form lacks it.
std::string feld(const Paare &formular, std::string_view name) {
    return std::string(erstes_feld(formular, name).value_or(""));
}

// Works on its own copy of the page data. The pages rendered in this source all pass through here
// for their version.
Json mit_version(Json kontext) {
    kontext["version"] = std::string(daten::programmversion());
    return kontext;
}

// ---------------------------------------------------------------------------------------------------
// Event list

Antwort veranstaltungen_uebersicht(Zustand &zustand, Anfrage &anfrage) {
    auto karten = daten::veranstaltungskarten_lesen(zustand.kontext);
    if (!karten)
        return fehler_antwort(datenfehler_text(karten.error()));
    Json seite = Json::object();
    // Only the cards are moved out of the result; `aktiv` is still needed below, for the marked
    // card and for rendering the page.
    seite["veranstaltungen"] = std::move(karten->karten);
    seite["loeschhinweis_monate"] = daten::LOESCHHINWEIS_MONATE;
    seite["aktive_id"] = karten->aktiv.id;
    return seite_oder_fehler(rendere_antwort(zustand, anfrage, karten->aktiv, "veranstaltungen.html",
                                             wert_als_vorlagenwert(mit_version(seite))));
}

// ---------------------------------------------------------------------------------------------------
// New event

// The defaults of the form: the date in the value form of a date field.
Json standardwerte_json(const daten::Datenkontext &kontext) {
    const auto &s = kontext.standardwerte;
    Json werte = Json::object();
    werte["veranstaltungsname"] = s.veranstaltungsname;
    werte["veranstalter"] = s.veranstalter;
    // A date field of a form takes nothing but year-month-day with leading zeros, so 7 March 2025
    // becomes "2025-03-07". A setting that cannot be read as a date is handed on unchanged.
    auto datum = daten::lies_datum(s.datum);
    werte["datum"] = datum ? fmt::format("{:04}-{:02}-{:02}", static_cast<int>(datum->year()),
                                         static_cast<unsigned>(datum->month()), static_cast<unsigned>(datum->day()))
                           : s.datum;
    werte["veranstaltungstyp"] = s.veranstaltungstyp;
    return werte;
}

// Shared by the empty form and by the form that comes back after a refused creation; they differ
// only in the values and in `fehler`. A failure is returned as a sentence, which seite_oder_fehler
// turns into the answer.
std::expected<Antwort, std::string> neue_veranstaltung_seite(Zustand &zustand, Anfrage &anfrage, Json standardwerte,
                                                             std::optional<std::string> fehler) {
    auto liste = daten::veranstaltungsliste_lesen(zustand.kontext);
    if (!liste)
        return std::unexpected(datenfehler_text(liste.error()));
    if (liste->size() > 1)
        daten::sortiere_veranstaltungen(*liste);
    Json seite = Json::object();
    seite["standardwerte"] = std::move(standardwerte);
    // The key is missing rather than empty when there is nothing to report.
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

// Success ends in a redirect, so that reloading the page does not send the form again. A refusal
// the user can act on renders the form directly instead, because a redirect would lose what was
// typed.
Antwort veranstaltung_neu_anlegen(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg; // refused before the body is read: nothing is created
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    // Just these six fields are taken from the form, under fixed names and untrimmed. The same
    // list later refills the form if the creation is refused.
    daten::Felder felder = {
        {"veranstaltungsname", feld(*formular, "veranstaltungsname")},
        {"veranstalter", feld(*formular, "veranstalter")},
        {"datum", feld(*formular, "datum")},
        {"veranstaltungstyp", feld(*formular, "veranstaltungstyp")},
        // A missing choice is taken as empty; the data layer gives it the settings' default.
        {"wertungssystem", feld(*formular, "wertungssystem")},
        {"vergleichsgruppe", feld(*formular, "vergleichsgruppe")},
    };
    auto ergebnis = daten::neue_veranstaltung_anlegen(zustand.kontext, felder);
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
    // Typed values replace the defaults even when they are empty: a cleared name comes back
    // cleared, not as the default. The scoring and comparison choices have no default in `werte`
    // and are added here.
    for (const auto &[name, wert] : felder)
        werte[name] = wert;
    return seite_oder_fehler(neue_veranstaltung_seite(zustand, anfrage, std::move(werte), ergebnis.error().text));
}

// ---------------------------------------------------------------------------------------------------
// Switching

Antwort veranstaltung_wechseln(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg; // the active event of the main computer is not another device's choice
    std::string id(anfrage.parameter_wert("veranstaltungs_id").value_or(""));
    auto gewechselt = daten::wechsle_veranstaltung(zustand.kontext, id);
    if (gewechselt)
        return umleiten_zu("schueler.schueler_uebersicht");
    // Two levels decide where the user lands: first the reason for the failed switch, then, for an
    // unusable event, the kind of the error. Both names refer into `gewechselt`, which lives to
    // the end of the handler.
    const auto &[grund, fehler] = gewechselt.error();
    using Grund = daten::Wechselhindernis::Grund;
    if (grund == Grund::NichtGefunden)
        return zur_uebersicht_mit_fehler(anfrage, NICHT_GEFUNDEN);
    if (grund == Grund::Unbrauchbar) {
        // The disk, not the key: switching to the key take-over would send the teacher the wrong way.
        if (fehler.art == DatenFehler::Art::Datentraeger)
            return zur_uebersicht_mit_fehler(anfrage, fehler.anzeige());
        // A database that holds what this program does not make or cannot use: a key take-over would not mend it.
        if (fehler.art == DatenFehler::Art::Veranstaltung)
            return zur_uebersicht_mit_fehler(anfrage,
                                             "Diese Veranstaltung konnte nicht geöffnet werden: " + fehler.text);
        // What remains of the unusable events after the two checks above is treated as encrypted
        // with another key. The message explains this, and the redirect opens the take-over page
        // for the same event.
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER,
                       fmt::format(fmt::runtime(FREMDER_SCHLUESSEL), fehler.anzeige()));
        return umleiten_zu("veranstaltungen.veranstaltung_schluessel_uebernehmen", {{"veranstaltungs_id", id}});
    }
    // For the other reasons an error that concerns the user becomes a message on the overview; the
    // rest is an error page.
    if (ist_nutzerfehler(fehler))
        return zur_uebersicht_mit_fehler(anfrage, fehler.anzeige());
    return fehler_antwort(datenfehler_text(fehler));
}

// ---------------------------------------------------------------------------------------------------
// Deletion

constexpr std::string_view VERANSTALTUNG_FEHLT = "Veranstaltung nicht gefunden.";

// Only shows what would be lost, the name and the statistics of the event; the deletion itself
// needs the POST of the same address.
Antwort veranstaltung_loeschen_bestaetigen(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg;
    std::string id(anfrage.parameter_wert("veranstaltungs_id").value_or(""));
    auto kandidat = daten::loeschkandidat_lesen(zustand.kontext, id);
    if (!kandidat)
        return fehler_antwort(datenfehler_text(kandidat.error()));
    // The result has two layers: the outer one fails when reading fails, the inner one is empty
    // when there is no event with this id.
    if (!*kandidat)
        return zur_uebersicht_mit_fehler(anfrage, VERANSTALTUNG_FEHLT);
    Json seite = Json::object();
    seite["veranstaltungs_id"] = id;
    seite["veranstaltungsname"] = std::move((*kandidat)->name);
    seite["stats"] = daten::veranstaltungsstatistik_json((*kandidat)->statistik);
    return seite_oder_fehler(rendere_antwort(zustand, anfrage, "veranstaltung_loeschen_bestaetigen.html",
                                             wert_als_vorlagenwert(mit_version(seite))));
}

// The steps go from cheap to final: guard, existence of the event, body, confirmation word,
// deletion. Nothing is changed before the last one, so each earlier return leaves the event as it
// was.
Antwort veranstaltung_loeschen(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg; // another device is refused before its body is read
    const auto &kontext = zustand.kontext;
    std::string id(anfrage.parameter_wert("veranstaltungs_id").value_or(""));
    // Asked before the body is read, so an id that no longer exists, for instance from a page left
    // open, gets its message whatever the form holds.
    auto vorhanden = daten::vorhandene_veranstaltung_lesen(kontext, id);
    if (!vorhanden)
        return fehler_antwort(datenfehler_text(vorhanden.error()));
    if (!*vorhanden)
        return zur_uebersicht_mit_fehler(anfrage, VERANSTALTUNG_FEHLT);
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    bool bestaetigt = false;
    // A wrong first value is not made good by a later one: with "bestaetigung=x" before
    // "bestaetigung=veranstaltung-loeschen" the answer is still no. A form without the field
    // counts as unconfirmed too.
    for (const auto &[name, wert] : *formular) {
        if (name == "bestaetigung") {
            bestaetigt = wert == VERANSTALTUNG_LOESCHWORT; // the first pair decides, untrimmed
            break;
        }
    }
    if (!bestaetigt) {
        // GET and POST of the deletion share one endpoint name and path, so this redirect leads to
        // the confirmation page of the same event.
        flash(*anfrage.sitzung, flash_kategorie::FEHLER, LOESCHEN_BESTAETIGEN);
        return umleiten_zu("veranstaltungen.veranstaltung_loeschen", {{"veranstaltungs_id", id}});
    }

    if (auto ergebnis = daten::loesche_veranstaltung_und_aktualisiere_nachfolger(kontext, id); !ergebnis) {
        const auto &fehler = ergebnis.error();
        // File, event and disk errors carry a sentence worth showing on the overview; other kinds
        // become an error page.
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

Antwort roter_faden_umschalten(Zustand &zustand, Anfrage &anfrage) {
    // Failure shows in two places: the call itself may fail, or it succeeds and reports in
    // `schreibfehler` that the new state could not be written.
    auto schaltung = daten::roter_faden_schalten(zustand.kontext);
    if (!schaltung)
        return fehler_antwort(datenfehler_text(schaltung.error()));
    if (const auto &fehler = schaltung->schreibfehler) {
        if (!ist_nutzerfehler(*fehler))
            return fehler_antwort(datenfehler_text(*fehler));
        // No return here: after the message the user is still taken back to the page where the
        // switch was used.
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER,
                       "Der Rote Faden bleibt, wie er war: " + fehler->anzeige());
    }
    // Without a usable referer the way back is the dashboard.
    if (auto zurueck = rueckweg_aus_referer(anfrage.kopf("referer"), anfrage.kopf("host")))
        return umleiten(*zurueck);
    return umleiten_zu("dashboard.dashboard_uebersicht");
}

// ---------------------------------------------------------------------------------------------------
// Self-test

Antwort selbsttest_darstellen(Zustand &zustand, Anfrage &anfrage, const std::vector<SelbsttestZeile> &zeilen,
                              bool voll) {
    Json liste = Json::array();
    // Starts as true and falls with the first failed row, so it is also true for no rows at all.
    // The page therefore gets "hat_ergebnis" beside it, to tell "all passed" from "nothing was
    // run".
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

// Runs no test: it shows the rows kept from the program start, marked as not the full run.
Antwort selbsttest_seite(Zustand &zustand, Anfrage &anfrage) {
    return selbsttest_darstellen(zustand, anfrage, zustand.selbsttest_beim_start, false);
}

// The rows go straight into this answer, so opening the page again later shows those of the start.
Antwort selbsttest_starten(Zustand &zustand, Anfrage &anfrage) {
    // Runs on the blocking pool like every handler; the rows of this run are not kept.
    return selbsttest_darstellen(zustand, anfrage, selbsttest_ausfuehren(zustand.kontext, true), true);
}

// Accepts tabs and the characters from space to "~". Line breaks, other control characters and
// bytes above 0x7E, such as those of umlauts in UTF-8, are refused; an empty value passes.
bool sichtbarer_kopf(std::string_view wert) {
    for (unsigned char c : wert)
        if (c != '\t' && (c < 0x20 || c > 0x7E))
            return false;
    return true;
}

} // namespace

// Needs a session, which is dereferenced without a check, because the message has to survive the
// redirect.
Antwort zur_uebersicht_mit_fehler(const Anfrage &anfrage, std::string_view text) {
    flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, std::string(text));
    return umleiten_zu("veranstaltungen.veranstaltungen_uebersicht");
}

// Gives the referer back as a redirect target if it belongs to this server, otherwise nothing.
// Both headers must be present and printable, since the text goes into a header of the answer
// again.
std::optional<std::string> rueckweg_aus_referer(std::optional<std::string_view> referer,
                                                std::optional<std::string_view> host) {
    if (!referer || !host || !sichtbarer_kopf(*referer) || !sichtbarer_kopf(*host))
        return std::nullopt;
    constexpr std::string_view SCHEMA = "http://";
    if (!referer->starts_with(SCHEMA))
        return std::nullopt; // https, another scheme or upper case never names this server
    auto rest = referer->substr(SCHEMA.size());
    // The authority ends at the first "/", "?" or "#", or with the text if there is none. It is
    // compared byte for byte with the Host header, so the port counts, and a user name before an
    // "@" makes it differ.
    auto autoritaet = rest.substr(0, rest.find_first_of("/?#"));
    if (autoritaet != *host)
        return std::nullopt; // another host would turn the switch into an open redirect
    // Returned whole, with path and query, so that a filtered or sorted page comes back as it was.
    return std::string(*referer);
}

// Where GET and POST share a path they share the endpoint name as well, so a redirect by name fits
// both. Several handlers dereference the session unchecked, so a new row for such a handler needs
// nur_mit_sitzung too.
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
