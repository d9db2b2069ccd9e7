// One pupil's results. The page body reads the origin and its back link, then shows the rows or hands a
// posted form to the save and redirects to itself; the autosave endpoint reads the pupil's id and leaves the
// rest to the shared autosave (autosave.hpp), whose save clears a result sent as blanks together with its points.
#include "server/seiten/ergebnis_einzeln.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/erfassung/eingabeanfragen.hpp"
#include "daten/erfassung/eingabeseiten.hpp"
#include "daten/erfassung/leistungen_uebernehmen.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/texte_lesen.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "kern/modell.hpp"
#include "server/darstellung/erfassung_ansicht.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/endpunkte.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/seiten/autosave.hpp"
#include "server/seiten/erfassung.hpp"
#include "server/seiten/json_antworten.hpp"
#include "server/seiten/sitzungspflicht.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace zuq::server::seiten {

namespace {

using daten::Json;

// Flashed by the form save. The autosave answers the same case with the shorter sentence below,
// which it gets through EINZELN_SAETZE.
constexpr std::string_view FREMDE_VERANSTALTUNG =
    "Nicht gespeichert: Diese Seite gehört zu einer anderen Veranstaltung als der inzwischen aktiven.";
constexpr std::string_view EINZELN_FREMDE_VERANSTALTUNG =
    "Diese Seite gehört zu einer anderen Veranstaltung - bitte neu öffnen.";
constexpr std::string_view EINZELN_DATEN_ERSETZT =
    "Die Daten dieser Veranstaltung wurden inzwischen ersetzt (Sicherung eingespielt, importiert oder gelöscht) - "
    "bitte neu öffnen.";
constexpr std::string_view EINZELN_FORMULAR_DATEN_ERSETZT =
    "Nicht gespeichert: Die Daten dieser Veranstaltung wurden inzwischen ersetzt (Sicherung eingespielt, importiert "
    "oder gelöscht). Bitte die Seite neu öffnen.";
// The path names the pupil by id, which a pupil created after a deletion can get again: each save names the
// pupil as the page showed him as well.
constexpr Ablehnungssaetze EINZELN_SAETZE{
    EINZELN_FREMDE_VERANSTALTUNG, EINZELN_DATEN_ERSETZT,
    "Diese Zeile gehört inzwischen zu einem anderen Teilnehmer - bitte neu öffnen."};

// Where the page was opened from, with the parameters that lead back there.
struct Herkunft {
    // herkunft_lesen writes just these three words, so an unknown "von" in the query stays
    // "schueler" and never reaches a link or the page as typed.
    std::string von = "schueler"; // "schueler", "riegen" or "urkunden"
    std::optional<std::int64_t> riege;
    // Kept as sent, an empty text included. nicht_leer drops the empty text when a link is built,
    // while the page value passes it on unchanged.
    std::optional<std::string> klasse;
    std::optional<std::string> urkundentyp;
};

// Reads the parameters of the chosen origin and ignores the others: "von=urkunden&riege=3" gives
// "urkunden" with no riege. A missing or unknown "von" gives the pupil list.
Herkunft herkunft_lesen(const Paare &abfrage) {
    Herkunft h;
    auto von = erstes_feld(abfrage, "von");
    if (von == std::optional<std::string_view>("riegen")) {
        h.von = "riegen";
        if (auto riege = erstes_feld(abfrage, "riege"))
            h.riege = daten::lies_ganzzahl_wie_int(*riege);
    } else if (von == std::optional<std::string_view>("urkunden")) {
        h.von = "urkunden";
        if (auto k = erstes_feld(abfrage, "klasse"))
            h.klasse = std::string(*k);
        if (auto t = erstes_feld(abfrage, "urkundentyp"))
            h.urkundentyp = std::string(*t);
    }
    return h;
}

// An argument only when the text is there and not empty.
std::optional<std::string> nicht_leer(const std::optional<std::string> &text) {
    return text && !text->empty() ? text : std::nullopt;
}

// Turns a failed URL build into the text of a program fault, so that every caller can hand the
// error on as its own.
std::expected<std::string, std::string> url_mit(std::string_view endpunkt, const std::vector<UrlArgument> &argumente) {
    auto url = url_bauen(endpunkt, argumente);
    if (!url)
        return std::unexpected(url_for_fehlertext(url.error()));
    return std::move(*url);
}

// The way back for each origin: squad 7 leads to the print view at "#riege-7", the certificate
// overview gets its filters back as arguments, and otherwise pupil 12 leads to the pupil list at
// "#schueler-12".
std::expected<std::string, std::string> zurueck_url(const Herkunft &h, std::int64_t schueler_id) {
    if (h.von == "riegen") {
        auto url = url_mit("riegen.riegen_druckansicht", {});
        // The fragment is added only to a URL that was built. Without a squad the link opens the
        // print view at its top, and an error passes through untouched.
        if (url && h.riege)
            *url = fmt::format("{}#{}", *url, fmt::format("riege-{}", *h.riege));
        return url;
    }
    if (h.von == "urkunden")
        return url_mit("urkunden.urkunden_uebersicht",
                       {{"klasse", nicht_leer(h.klasse)}, {"urkundentyp", nicht_leer(h.urkundentyp)}});
    auto url = url_mit("schueler.schueler_uebersicht", {});
    if (url)
        *url = fmt::format("{}#{}", *url, fmt::format("schueler-{}", schueler_id));
    return url;
}

// The page's own address, target of the redirect after a save.
std::expected<std::string, std::string> ergebnisseite_url(std::int64_t schueler_id, const Herkunft &h) {
    // Carries the origin along, so that the GET after the redirect reads the same Herkunft again
    // and still offers the same way back. For a squad origin with squad 3 the arguments are
    // schueler_id, von=riegen and riege=3.
    std::vector<UrlArgument> argumente = {{"schueler_id", std::to_string(schueler_id)}, {"von", h.von}};
    if (h.von == "riegen" && h.riege)
        argumente.push_back({"riege", std::to_string(*h.riege)});
    if (h.von == "urkunden") {
        argumente.push_back({"klasse", nicht_leer(h.klasse)});
        argumente.push_back({"urkundentyp", nicht_leer(h.urkundentyp)});
    }
    return url_mit("ergebnis_einzeln.schueler_ergebnisse", argumente);
}

// The outcome of a save as flash messages: one per refused value, then the count (or "Keine Änderungen."), then the
// hint about values another device stored meanwhile. False when nothing was saved because the page was built on
// data that were replaced meanwhile, or for a pupil who is not the one of the path any more (flashed).
std::expected<bool, std::string> ergebnisuebernahme_melden(const Anfrage &anfrage,
                                                           const daten::Ergebnis<daten::Uebernahme> &uebernahme) {
    // The order of these checks matters: an error the user can act on becomes a flash, any other
    // failure goes up as a program fault, and the fields of the outcome are read only once there
    // is one.
    if (!uebernahme && ist_nutzerfehler(uebernahme.error())) {
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, "Nicht gespeichert: " + uebernahme.error().anzeige());
        return false;
    }
    if (!uebernahme)
        return std::unexpected(datenfehler_text(uebernahme.error()));
    // An error carried inside an otherwise successful outcome. It is treated as a program fault,
    // not as a message about a single value.
    if (uebernahme->regelfehler)
        return std::unexpected(datenfehler_text(*uebernahme->regelfehler));
    if (uebernahme->daten_ersetzt) {
        flash(*anfrage.sitzung, flash_kategorie::FEHLER, EINZELN_FORMULAR_DATEN_ERSETZT);
        return false;
    }
    // Rows that hold another pupil by now do not stop the rest. With one such row and two stored
    // values the user sees the refusal and then "2 Ergebnis(se) gespeichert.", and the result is
    // true. It is false only when no other value was stored or refused.
    if (!uebernahme->fremde_zeilen.empty()) {
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, fremde_zeilen_meldung(uebernahme->fremde_zeilen));
        if (uebernahme->uebernommen == 0 && uebernahme->abgelehnt.empty())
            return false;
    }
    // Finds the discipline's name through the rows the save returned, so the id must belong to one
    // of them. The returned reference points into the outcome and needs no copy while that lives.
    const auto disziplin_der_teilnahme = [&](std::int64_t id) -> const std::string & {
        auto zeile = std::find_if(uebernahme->zeilen.begin(), uebernahme->zeilen.end(),
                                  [&](const daten::Uebernahmezeile &z) { return z.teilnahme.id == id; });
        return zeile->disziplin.name;
    };
    // One message per refused value, ahead of the count. If every changed value was refused,
    // "Keine Änderungen." still follows.
    for (const auto &abgelehnt : uebernahme->abgelehnt)
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER,
                       fmt::format("Ungültiger Wert für {}: {}. {}", disziplin_der_teilnahme(abgelehnt.teilnahme_id),
                                   abgelehnt.eingabe, abgelehnt.meldung));
    if (uebernahme->uebernommen == 0)
        flash(*anfrage.sitzung, flash_kategorie::INFO, "Keine Änderungen.");
    else
        flash_mit_text(*anfrage.sitzung, flash_kategorie::ERFOLG,
                       fmt::format("{} Ergebnis(se) gespeichert.", uebernahme->uebernommen));
    // All replaced values go into a single hint. The separator is left out before the first entry,
    // which gives for example "Sprint (vorher Messmethode elektronisch); Weitsprung (vorher ohne
    // Sportprothese: nein)".
    if (!uebernahme->konflikte.empty()) {
        std::string liste;
        for (const auto &konflikt : uebernahme->konflikte)
            liste += fmt::format("{}{} (vorher {})", liste.empty() ? "" : "; ",
                                 disziplin_der_teilnahme(konflikt.teilnahme_id), konflikt_text(konflikt));
        flash_mit_text(*anfrage.sitzung, flash_kategorie::INFO, konflikt_hinweis(liste));
    }
    return true;
}

// Builds the value the template is filled from. The way back comes in ready made, because building
// it can fail and this function has no way to report an error.
Json ergebnisseite_als_wert(const daten::Schuelererfassung &erfassung,
                            const daten::Veranstaltungseinstellungen &einstellungen, const daten::Schueler &schueler,
                            const Herkunft &herkunft, const std::string &zurueck) {
    Json ergebnisse = Json::array();
    // Both bindings go by position, not by name. Whoever reorders the members of the row types
    // must adapt these lists, since two members of compatible type would swap without a compile
    // error.
    for (const auto &[zeile, regel, wert_text, punkte, eingabeinfo] : erfassung.zeilen) {
        const auto &[teilnahme, riege, disziplin] = zeile;
        Json t = Json::object();
        t["id"] = teilnahme.id;
        t["messmethode"] = auswahl_als_wert(daten::messmethode_text(teilnahme.messmethode));
        Json d = Json::object();
        d["name"] = disziplin.name;
        // A discipline without this value still gets the key, with null, so every row has the same
        // shape.
        d["kennwert"] = disziplin.kennwert ? Json(*disziplin.kennwert) : Json(nullptr);
        d["kategorie"] = auswahl_als_wert(kern::als_text(disziplin.kategorie));
        Json e = Json::object();
        e["teilnahme"] = std::move(t);
        e["disziplin"] = std::move(d);
        e["riege_nummer"] = riege.nummer;
        e["leistung_text"] = wert_text;
        e["punkte"] = punkte_als_wert(punkte);
        e["eingabe_info"] = eingabeinfo_als_wert(eingabeinfo);
        e["eingabemaske"] = eingabemaske_als_wert(regel);
        ergebnisse.push_back(std::move(e));
    }
    Json s = Json::object();
    s["id"] = schueler.id;
    s["nummer"] = schueler.nummer;
    s["nachname"] = schueler.nachname;
    s["vorname"] = schueler.vorname;
    s["klasse"] = schueler.klasse;

    Json seite = Json::object();
    seite["schueler"] = std::move(s);
    seite["ergebnisse"] = std::move(ergebnisse);
    seite["von"] = herkunft.von;
    // The three origin parameters are null unless they belong to the current origin, so the page
    // never holds a squad next to certificate filters.
    seite["riege_param"] = herkunft.von == "riegen" && herkunft.riege ? Json(*herkunft.riege) : Json(nullptr);
    const bool urkunden = herkunft.von == "urkunden";
    seite["filter_klasse"] = urkunden && herkunft.klasse ? Json(*herkunft.klasse) : Json(nullptr);
    seite["filter_urkundentyp"] = urkunden && herkunft.urkundentyp ? Json(*herkunft.urkundentyp) : Json(nullptr);
    seite["zurueck_url"] = zurueck;
    seite["zeige_messmethode"] = !einstellungen.ist_wettbewerb();
    seite["version"] = std::string(daten::programmversion());
    // Goes out with the page and comes back with the form, where the save uses it to notice that
    // the event's data were replaced in between.
    seite["datenkennung"] = erfassung.datenkennung;
    return seite;
}

// Kept for the data version and the query the way back is built from.
Antwort ergebnisse_zeigen(Zustand &zustand, Anfrage &anfrage) {
    // A missing parameter is handed on as empty text, so it passes through the same check as one
    // that is no number.
    auto schueler_id = pfad_zahl_lesen(anfrage.parameter_wert("schueler_id").value_or(""));
    if (!schueler_id)
        return nie_zwischenspeichern(nicht_gefunden());
    return nie_zwischenspeichern(gemerkte_seite_der_veranstaltung(
        zustand, anfrage, "ergebnis_einzeln.html", anfrage.abfrage_text.value_or(""),
        [&](daten::Veranstaltungszugang &zugang) -> std::expected<Seitenkontext, std::string> {
            auto gelesen = daten::schuelerergebnisse_lesen(zugang.verbindung, zugang.einstellungen, *schueler_id);
            if (!gelesen)
                return std::unexpected(datenfehler_text(gelesen.error()));
            // Two levels: a failed read was handled above as a fault, while an empty result means
            // there is no such pupil and gives the not-found page.
            if (!*gelesen)
                return nicht_gefunden();
            const auto herkunft = herkunft_lesen(anfrage.abfrage());
            auto zurueck = zurueck_url(herkunft, *schueler_id);
            if (!zurueck)
                return std::unexpected(std::move(zurueck.error()));
            return wert_als_vorlagenwert(ergebnisseite_als_wert((*gelesen)->erfassung, zugang.einstellungen,
                                                                (*gelesen)->schueler, herkunft, *zurueck));
        }));
}

// The posted form goes back where the page came from when nothing was saved, else to the page itself.
std::expected<Antwort, std::string> ergebnisse_gespeichert(Zustand &zustand, Anfrage &anfrage, std::int64_t schueler_id,
                                                           const Paare &formular) {
    // Collects what the form claims about the page it came from: the fields with their originals,
    // the data identifier and the event. The save can then compare them with what is stored now.
    daten::Ergebniseingaben eingaben;
    eingaben.felder = leistungsfelder_lesen(formular);
    eingaben.datenkennung = datenkennung_des_formulars(formular);
    if (auto id = erstes_feld(formular, "veranstaltungs_id"))
        eingaben.veranstaltungs_id = std::string(*id);
    // The outcome has three levels: an error of the data layer, no value for a pupil who does not
    // exist, and otherwise either the report of the save or the sign that another event is active.
    auto ausgang = daten::schuelerergebnisse_speichern(zustand.kontext, schueler_id, std::move(eingaben),
                                                       {anfrage.ist_hauptrechner, anfrage.adresse});
    if (!ausgang)
        return std::unexpected(datenfehler_text(ausgang.error()));
    if (!*ausgang)
        return nicht_gefunden();
    const auto herkunft = herkunft_lesen(anfrage.abfrage());
    // Built before the outcome is looked at, because both cases that stored nothing redirect
    // there.
    auto zurueck = zurueck_url(herkunft, schueler_id);
    if (!zurueck)
        return std::unexpected(std::move(zurueck.error()));
    // Anything but the report means that the form belongs to another event than the active one.
    // Nothing was stored, and staying on this page would show a pupil of the wrong event, so the
    // user goes back.
    const auto *uebernahme = std::get_if<daten::Ergebnis<daten::Uebernahme>>(&**ausgang);
    if (!uebernahme) {
        flash(*anfrage.sitzung, flash_kategorie::FEHLER, FREMDE_VERANSTALTUNG);
        return umleiten(*zurueck);
    }
    // Three ways on: an error becomes the fault page, false leads back to the origin, and true
    // leads to the page itself, where the messages appear above the freshly read values.
    auto r = ergebnisuebernahme_melden(anfrage, *uebernahme);
    if (!r)
        return std::unexpected(std::move(r.error()));
    if (!*r)
        return umleiten(*zurueck);
    auto eigene = ergebnisseite_url(schueler_id, herkunft);
    if (!eigene)
        return std::unexpected(std::move(eigene.error()));
    return umleiten(*eigene);
}

// A body that cannot be read is answered with its own error before the pupil id is looked at. The
// redirect after a save keeps a reload of the page from posting the form again.
Antwort ergebnisse_posten(Zustand &zustand, Anfrage &anfrage) {
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    auto schueler_id = pfad_zahl_lesen(anfrage.parameter_wert("schueler_id").value_or(""));
    if (!schueler_id)
        return nie_zwischenspeichern(nicht_gefunden());
    return nie_zwischenspeichern(seite_oder_fehler(ergebnisse_gespeichert(zustand, anfrage, *schueler_id, *formular)));
}

// Passes on only which rows the page covers, those of one pupil, and the sentences for its
// refusals. The body is left unread here for the shared autosave.
Antwort ergebnisse_autosave(Zustand &zustand, Anfrage &anfrage) {
    auto schueler_id = pfad_zahl_lesen(anfrage.parameter_wert("schueler_id").value_or(""));
    if (!schueler_id)
        return nicht_gefunden();
    return autosave_bearbeiten(zustand, anfrage, daten::Schuelerseite{*schueler_id}, EINZELN_SAETZE);
}

} // namespace

// Page and form save share path and endpoint name, so ergebnisseite_url names both. The parameter
// in the path must stay "schueler_id", which the handlers ask for. Messages are written through
// anfrage.sitzung, so a new row needs the session wrapper too.
std::vector<Routenzeile> ergebnis_einzeln_routen() {
    return {
        {"GET", "/schueler/<int:schueler_id>/ergebnisse", "ergebnis_einzeln.schueler_ergebnisse",
         nur_mit_sitzung(ergebnisse_zeigen)},
        {"POST", "/schueler/<int:schueler_id>/ergebnisse", "ergebnis_einzeln.schueler_ergebnisse",
         nur_mit_sitzung(ergebnisse_posten)},
        {"POST", "/schueler/<int:schueler_id>/ergebnisse/autosave", "ergebnis_einzeln.schueler_ergebnisse_autosave",
         nur_mit_sitzung(ergebnisse_autosave)},
    };
}

} // namespace zuq::server::seiten
