// The squad entry. Each page reads its request, calls one operation of daten/erfassung (the squad and the overview
// of every squad of eingabeseiten.hpp, the form save of eingabeanfragen.hpp) and renders what it gives; the
// autosave endpoint reads the squad's number and leaves the rest to the shared autosave (autosave.hpp).
#include "server/seiten/erfassung.hpp"

#include "daten/erfassung/eingabeanfragen.hpp"
#include "daten/erfassung/eingabeseiten.hpp"
#include "daten/erfassung/erfassung.hpp"
#include "daten/erfassung/leistungen_uebernehmen.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/texte_lesen.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "kern/modell.hpp"
#include "server/darstellung/erfassung_ansicht.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/seiten/autosave.hpp"
#include "server/seiten/json_antworten.hpp"
#include "server/seiten/sitzungspflicht.hpp"
#include "text/ascii.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <variant>

namespace zuq::server::seiten {

namespace {

using daten::Json;

constexpr std::string_view AUTOSAVE_FREMDE_VERANSTALTUNG =
    "Diese Seite gehört zu einer anderen Veranstaltung - bitte die Riege neu öffnen.";
constexpr std::string_view FORMULAR_FREMDE_VERANSTALTUNG =
    "Nicht gespeichert: Diese Seite gehört zu einer anderen Veranstaltung als der inzwischen aktiven. Bitte die "
    "Riege neu öffnen und die Werte dort eintragen.";
constexpr std::string_view AUTOSAVE_DATEN_ERSETZT =
    "Die Daten dieser Veranstaltung wurden inzwischen ersetzt (Sicherung eingespielt, importiert oder gelöscht) - "
    "bitte die Riege neu öffnen.";
constexpr std::string_view AUTOSAVE_ANDERER_TEILNEHMER =
    "Diese Zeile gehört inzwischen zu einem anderen Teilnehmer - bitte die Riege neu öffnen.";
// The form has no counterpart to the autosave's sentence about another participant: such rows are
// left out one by one and listed by `fremde_zeilen_meldung`, while the rest of the form is saved.
constexpr std::string_view FORMULAR_DATEN_ERSETZT =
    "Nicht gespeichert: Die Daten dieser Veranstaltung wurden inzwischen ersetzt (Sicherung eingespielt, importiert "
    "oder gelöscht). Bitte die Riege neu öffnen und die Werte dort eintragen.";
// The sentences are matched by position: other event, replaced data, other participant. All three
// are plain texts, so a swapped pair would compile and show the wrong reason.
constexpr Ablehnungssaetze SAETZE{AUTOSAVE_FREMDE_VERANSTALTUNG, AUTOSAVE_DATEN_ERSETZT, AUTOSAVE_ANDERER_TEILNEHMER};

// With a number the search page looks it up again and, if it is still missing, says that this
// squad was not found. Without one the plain search opens, and the reason has to come from a flash
// message.
std::expected<Antwort, std::string> zur_suche_umleiten(std::optional<std::int64_t> nummer) {
    std::vector<std::pair<std::string, std::string>> paare;
    if (nummer)
        paare.emplace_back("nummer", std::to_string(*nummer));
    auto url = url_erzeugen("erfassung.erfassung_suche", paare);
    if (!url)
        return std::unexpected(std::move(url.error()));
    return umleiten(*url);
}

// ---------------------------------------------------------------------------------------------------
// Autosave

Antwort riege_autosave(Zustand &zustand, Anfrage &anfrage) {
    // A missing path parameter is read as empty text, so it needs no branch of its own: whatever
    // doesn't yield a number ends as not found.
    auto nummer = pfad_zahl_lesen(anfrage.parameter_wert("nummer").value_or(""));
    if (!nummer)
        return nicht_gefunden();
    // The squad's number tells the shared autosave which page the values come from, and the
    // sentences give its refusals the wording of this page.
    return autosave_bearbeiten(zustand, anfrage, daten::Riegenseite{*nummer}, SAETZE);
}

// ---------------------------------------------------------------------------------------------------
// Form save

daten::Riegeneingabe riegeneingabe_lesen(const Paare &formular) {
    daten::Riegeneingabe gelesen;
    gelesen.felder = leistungsfelder_lesen(formular);
    // Two optionals are compared, so an absent "aktion" is simply unequal. Only the exact text
    // "abschliessen" closes the squad; any other action is a plain save.
    gelesen.abschliessen = erstes_feld(formular, "aktion") == std::optional<std::string_view>("abschliessen");
    gelesen.datenkennung = datenkennung_des_formulars(formular);
    // An absent id leaves the member at its default, whereas an empty one is passed on as posted.
    // The data mark in the line before treats empty like absent.
    if (auto id = erstes_feld(formular, "veranstaltungs_id"))
        gelesen.veranstaltungs_id = std::string(*id);
    return gelesen;
}

using Abgelehnte = std::map<std::int64_t, daten::AbgelehnteEingabe>;

// The outcome of a save as flash messages: one per refused value, then the hint about values another device
// stored meanwhile. Gives the refused inputs by participation, which the page shows again in their fields, each
// with its sentence beside it.
Abgelehnte uebernahme_melden(Anfrage &anfrage, const daten::Uebernahme &uebernahme) {
    Abgelehnte fehlerhaft;
    if (!uebernahme.gefunden)
        return fehlerhaft; // gone meanwhile: the page body sends the user to the search
    // Precondition: every participation named in `abgelehnt` or `konflikte` is also among
    // `uebernahme.zeilen`, with its pupil set. The lookup relies on it and has no answer for an
    // unknown id.
    const auto schueler_der_teilnahme = [&](std::int64_t id) -> const daten::Schueler & {
        auto zeile = std::find_if(uebernahme.zeilen.begin(), uebernahme.zeilen.end(),
                                  [&](const daten::Uebernahmezeile &z) { return z.teilnahme.id == id; });
        return *zeile->schueler;
    };
    // This loop has to run before the one over the conflicts, which asks `fehlerhaft` whether a
    // value was refused.
    for (const auto &abgelehnt : uebernahme.abgelehnt) {
        const auto &schueler = schueler_der_teilnahme(abgelehnt.teilnahme_id);
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER,
                       fmt::format("Ungültiger Wert für {}, {}: {}. {}", schueler.nachname, schueler.vorname,
                                   abgelehnt.eingabe, abgelehnt.meldung));
        fehlerhaft.emplace(abgelehnt.teilnahme_id, abgelehnt);
    }
    // A refused value replaced nothing, so its conflict is not reported here.
    std::string liste;
    for (const auto &konflikt : uebernahme.konflikte) {
        // Only the conflict over the value itself is dropped. One over the measuring method or the
        // prosthesis in the same row stays in the list, because those fields are not what was
        // refused.
        if (konflikt.feld == daten::Eingabefeld::wert && fehlerhaft.contains(konflikt.teilnahme_id))
            continue;
        const auto &schueler = schueler_der_teilnahme(konflikt.teilnahme_id);
        liste += fmt::format("{}{}, {} (vorher {})", liste.empty() ? "" : "; ", schueler.nachname, schueler.vorname,
                             konflikt_text(konflikt));
    }
    // All conflicts share one message, unlike the refused values, which get one each. They are a
    // hint rather than an error, since the new values were stored.
    if (!liste.empty())
        flash_mit_text(*anfrage.sitzung, flash_kategorie::INFO, konflikt_hinweis(liste));
    // Rows that now belong to another pupil appear in neither list above, so they are reported
    // separately with what was typed, for entering by hand.
    if (!uebernahme.fremde_zeilen.empty())
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, fremde_zeilen_meldung(uebernahme.fremde_zeilen));
    return fehlerhaft;
}

// ---------------------------------------------------------------------------------------------------
// Page

// `fehlerhaft`: the refused texts by participation, shown in their fields instead of the stored values.
// `nicht_zugeordnet`: the save left rows alone whose pupil changed, so the page does not say "✓ Gespeichert".
Json erfassungsseite_als_wert(const daten::Riegenerfassung &erfassung,
                              const daten::Veranstaltungseinstellungen &einstellungen, const Abgelehnte &fehlerhaft,
                              bool gespeichert, bool nicht_zugeordnet) {
    Json kopf = Json::object();
    kopf["nummer"] = erfassung.riege.nummer;
    riegenstatus_eintragen(kopf, erfassung.status);
    kopf["druck_beschreibung"] = erfassung.titel;
    kopf["abgeschlossen"] = erfassung.riege.abgeschlossen;
    Json disziplin = Json::object();
    disziplin["name"] = erfassung.disziplin.name;
    disziplin["kategorie"] = auswahl_als_wert(kern::als_text(erfassung.disziplin.kategorie));
    kopf["disziplin"] = std::move(disziplin);

    Json eintraege = Json::array();
    // The binding goes by position, not by name. A member added to the row type stops this from
    // compiling, but two swapped members of compatible types would silently change places on the
    // page.
    for (const auto &[teilnahme, schueler, regel, wert_text, punkte] : erfassung.zeilen) {
        Json s = Json::object();
        s["nummer"] = schueler.nummer;
        s["nachname"] = schueler.nachname;
        s["vorname"] = schueler.vorname;
        // Null stands for "no class", so the template can tell it from a text; the prosthesis
        // below is handled the same way.
        s["behinderungsklasse"] = schueler.behinderungsklasse
                                      ? Json(std::string(kern::als_text(*schueler.behinderungsklasse)))
                                      : Json(nullptr);
        Json t = Json::object();
        t["id"] = teilnahme.id;
        t["schueler_id"] = teilnahme.schueler_id;
        t["schueler"] = std::move(s);
        t["messmethode"] = auswahl_als_wert(daten::messmethode_text(teilnahme.messmethode));
        t["ohne_sportprothese"] = teilnahme.ohne_sportprothese ? Json(*teilnahme.ohne_sportprothese) : Json(nullptr);
        auto abgelehnt = fehlerhaft.find(teilnahme.id);
        Json e = Json::object();
        e["teilnahme"] = std::move(t);
        // The field shows the refused input and `orig_text` keeps the stored one. With "4,20"
        // stored and "abc" refused, the page gets "abc" as `wert_text`, "4,20" as `orig_text` and
        // true for `abgelehnt`.
        e["wert_text"] = abgelehnt != fehlerhaft.end() ? abgelehnt->second.eingabe : wert_text;
        e["orig_text"] = wert_text;
        e["punkte"] = punkte_als_wert(punkte);
        e["eingabemaske"] = eingabemaske_als_wert(regel);
        e["abgelehnt"] = abgelehnt != fehlerhaft.end();
        e["meldung"] = abgelehnt != fehlerhaft.end() ? abgelehnt->second.meldung : std::string();
        eintraege.push_back(std::move(e));
    }
    Json fehlerhafte_eingaben = Json::object();
    // Keys of a JSON object are text, hence the conversion of the participation's number.
    for (const auto &[id, abgelehnt] : fehlerhaft)
        fehlerhafte_eingaben[std::to_string(id)] = abgelehnt.eingabe;

    Json seite = Json::object();
    seite["riege"] = std::move(kopf);
    seite["eintraege"] = std::move(eintraege);
    seite["eingabe_info"] = eingabeinfo_als_wert(erfassung.eingabeinfo);
    seite["gespeichert"] = gespeichert;
    // The measuring method is offered only outside competitions.
    seite["zeige_messmethode"] = !einstellungen.ist_wettbewerb();
    seite["fehlerhafte_eingaben"] = std::move(fehlerhafte_eingaben);
    seite["nicht_zugeordnet"] = nicht_zugeordnet;
    seite["version"] = std::string(daten::programmversion());
    seite["datenkennung"] = erfassung.datenkennung;
    return seite;
}

// The squad as stored is kept for the data version: every save makes a new one.
Antwort riege_zeigen(Zustand &zustand, Anfrage &anfrage) {
    auto nummer = pfad_zahl_lesen(anfrage.parameter_wert("nummer").value_or(""));
    if (!nummer)
        return nie_zwischenspeichern(nicht_gefunden());
    // The server may keep the rendered page under the data version and this number, while the
    // answer itself still goes through `nie_zwischenspeichern`, as the not-found answer above
    // does. The parsed number is the key, so it doesn't depend on how the path spelled it.
    return nie_zwischenspeichern(gemerkte_seite_der_veranstaltung(
        zustand, anfrage, "erfassung.html", std::to_string(*nummer),
        [&](daten::Veranstaltungszugang &zugang) -> std::expected<Seitenkontext, std::string> {
            auto erfassung = daten::riegenerfassung_lesen(zugang.verbindung, zugang.einstellungen, *nummer);
            if (!erfassung)
                return std::unexpected(datenfehler_text(erfassung.error()));
            // The read succeeded but there is no such squad. The callback then gives a redirect in
            // place of a page context, and the search explains it.
            if (!*erfassung) {
                auto weiter = zur_suche_umleiten(*nummer);
                if (!weiter)
                    return std::unexpected(std::move(weiter.error()));
                return std::move(*weiter);
            }
            // No refused values, not just saved, no rows left alone: nothing in this rendering
            // belongs to a single request, and that is why it can be kept and shown again.
            return wert_als_vorlagenwert(erfassungsseite_als_wert(**erfassung, zugang.einstellungen, {}, false, false));
        }));
}

// The posted form's outcome: the squad as stored afterwards, with the refused values in their fields, or the
// search with the sentence of why nothing was saved.
std::expected<Antwort, std::string> gespeicherte_riege(Zustand &zustand, Anfrage &anfrage, std::int64_t nummer,
                                                       const Paare &formular) {
    // The operation also gets who is saving: whether it is the main computer, and the device's
    // address. It gives back both the outcome and the access to the event that is needed for
    // rendering the page.
    auto gespeichert = daten::riegenseite_speichern(zustand.kontext, nummer, riegeneingabe_lesen(formular),
                                                    {anfrage.ist_hauptrechner, anfrage.adresse});
    if (!gespeichert)
        return std::unexpected(datenfehler_text(gespeichert.error()));
    const auto &ausgang = gespeichert->ausgang;
    // A user error is handled before the general one below, because it still leads back to the
    // squad. The other order would send a full disk to the error page.
    if (!ausgang && ist_nutzerfehler(ausgang.error())) {
        // Nothing of the form is stored (one transaction): the page as stored, with the sentence of why.
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, "Nicht gespeichert: " + ausgang.error().anzeige());
        return umleiten_zu("erfassung.erfassung_riege", {{"nummer", std::to_string(nummer)}});
    }
    if (!ausgang)
        return std::unexpected(datenfehler_text(ausgang.error()));
    if (const auto *abbruch = std::get_if<daten::Riegenabbruch>(&*ausgang)) {
        // There is no default on purpose of the check: with each reason listed, a compiler can
        // warn when a new one is added.
        switch (*abbruch) {
        case daten::Riegenabbruch::daten_ersetzt:
            flash(*anfrage.sitzung, flash_kategorie::FEHLER, FORMULAR_DATEN_ERSETZT);
            // The number is dropped here and in the next case, since it belongs to data that is no
            // longer the active one; searching for it could open an unrelated squad.
            return zur_suche_umleiten(std::nullopt);
        case daten::Riegenabbruch::fremde_veranstaltung:
            flash(*anfrage.sitzung, flash_kategorie::FEHLER, FORMULAR_FREMDE_VERANSTALTUNG);
            return zur_suche_umleiten(std::nullopt);
        // Leaves the switch for the redirect with the number, so the search itself tells that this
        // squad was not found. No flash message is needed.
        case daten::Riegenabbruch::riege_fehlt:
            break;
        }
        return zur_suche_umleiten(nummer);
    }
    const auto &riege = std::get<daten::GespeicherteRiege>(*ausgang);
    // Has to come before the rendering, which needs the refused inputs it returns. It also puts
    // the messages into the session before any of the exits below.
    const auto fehlerhaft = uebernahme_melden(anfrage, riege.uebernahme);
    // Reading the squad back has its own result, separate from the save: an error here means that
    // the page can't be shown, not that the save was refused. An empty result means the squad is
    // gone.
    if (!riege.erfassung)
        return std::unexpected(datenfehler_text(riege.erfassung.error()));
    if (!*riege.erfassung)
        return zur_suche_umleiten(nummer);
    const auto &zugang = gespeichert->zugang;
    // Rendered directly, without a redirect and without the kept pages: the refused texts exist
    // only in this request, so a redirect would lose them and a kept page would show them to
    // others.
    return rendere_antwort(
        zustand, anfrage, zugang, "erfassung.html",
        wert_als_vorlagenwert(erfassungsseite_als_wert(**riege.erfassung, zugang.einstellungen, fehlerhaft, true,
                                                       !riege.uebernahme.fremde_zeilen.empty())));
}

Antwort riege_speichern(Zustand &zustand, Anfrage &anfrage) {
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    auto nummer = pfad_zahl_lesen(anfrage.parameter_wert("nummer").value_or(""));
    if (!nummer)
        return nie_zwischenspeichern(nicht_gefunden());
    return nie_zwischenspeichern(seite_oder_fehler(gespeicherte_riege(zustand, anfrage, *nummer, *formular)));
}

// ---------------------------------------------------------------------------------------------------
// Search and progress

std::optional<std::int64_t> gesuchte_nummer(const Paare &abfrage) {
    // The first "nummer" decides even if it can't be read: "?nummer=abc&nummer=5" counts as no
    // search at all, and the page then opens without a not-found sentence.
    for (const auto &[name, wert] : abfrage)
        if (name == "nummer")
            return daten::lies_ganzzahl_wie_int(wert);
    return std::nullopt;
}

// `gesucht`: the number searched for and not found.
Json suchseite_als_wert(const daten::Riegenuebersicht &uebersicht, std::optional<std::int64_t> gesucht) {
    Json zeilen = Json::array();
    Json unplausibel = Json::array();
    for (const auto &riege : uebersicht.riegen) {
        // An implausible squad is listed here in addition to its normal row, so it still counts
        // towards the total.
        if (riege.unplausibel)
            unplausibel.push_back(riege.nummer);
        Json zeile = Json::object();
        zeile["nummer"] = riege.nummer;
        riegenstatus_eintragen(zeile, riege.status);
        zeilen.push_back(std::move(zeile));
    }
    const auto gesamt = static_cast<std::int64_t>(uebersicht.riegen.size());
    Json seite = Json::object();
    seite["fortschritt_gesamt"] = gesamt;
    seite["fortschritt_fertig"] = uebersicht.fertig;
    seite["fortschritt_prozent"] = prozent_ganzzahl(uebersicht.fertig, gesamt);
    seite["fehler"] = gesucht ? Json(fmt::format("Riege Nr. {} wurde nicht gefunden.", *gesucht)) : Json(nullptr);
    seite["riegen"] = std::move(zeilen);
    seite["unplausible_riegen_nummern"] = std::move(unplausibel);
    seite["version"] = std::string(daten::programmversion());
    return seite;
}

std::expected<Antwort, std::string> suchseite(Zustand &zustand, Anfrage &anfrage) {
    const auto gesucht = gesuchte_nummer(anfrage.abfrage());
    auto geoeffnet = eingabeseite_oeffnen(zustand);
    if (!geoeffnet)
        return std::unexpected(std::move(geoeffnet.error()));
    // Kept for the data version and the number searched for (a squad found is a redirect, kept for no one).
    Seitenherkunft herkunft;
    herkunft.datenstand = geoeffnet->datenstand;
    // Without the number in the key, a page saying that squad 5 was not found could also answer a
    // search for squad 6. The plain search uses the empty text.
    herkunft.auswahl = gesucht ? std::to_string(*gesucht) : std::string();
    return rendere_antwort_gemerkt(
        zustand, anfrage, *geoeffnet, "erfassung_suche.html", herkunft,
        [&]() -> std::expected<Seitenkontext, std::string> {
            auto suche =
                daten::riegenuebersicht_lesen(geoeffnet->verbindung, geoeffnet->einstellungen.wertungssystem, gesucht);
            if (!suche)
                return std::unexpected(datenfehler_text(suche.error()));
            // A hit leaves through a redirect to the squad's page. Only a miss or a search without
            // a number gets as far as the overview, which is why `gesucht` can be shown there as
            // not found.
            if (const auto *gefunden = std::get_if<daten::GesuchteRiege>(&*suche)) {
                auto url = url_erzeugen("erfassung.erfassung_riege", {{"nummer", std::to_string(gefunden->nummer)}});
                if (!url)
                    return std::unexpected(std::move(url.error()));
                return umleiten(*url);
            }
            return wert_als_vorlagenwert(suchseite_als_wert(std::get<daten::Riegenuebersicht>(*suche), gesucht));
        });
}

Antwort suche_zeigen(Zustand &zustand, Anfrage &anfrage) {
    return nie_zwischenspeichern(seite_oder_fehler(suchseite(zustand, anfrage)));
}

} // namespace

std::vector<daten::Leistungseingabe> leistungsfelder_lesen(const Paare &formular) {
    struct Felder {
        // The raw texts of one row. Each is optional, so a field that was not posted stays
        // distinct from one posted empty.
        std::optional<std::string> wert, gezeigt, messmethode, messmethode_gezeigt, ohne_sportprothese,
            ohne_sportprothese_gezeigt, schueler_nummer, schueler_name;
    };
    // Prefixes overlap, but their order doesn't matter: "leistung_orig_7" also starts with
    // "leistung_", yet the rest "orig_7" is no number and is passed over there.
    constexpr std::pair<std::string_view, std::optional<std::string> Felder::*> NAMEN[] = {
        {"leistung_", &Felder::wert},
        {"leistung_orig_", &Felder::gezeigt},
        {"messmethode_", &Felder::messmethode},
        {"messmethode_orig_", &Felder::messmethode_gezeigt},
        {"ohne_sportprothese_", &Felder::ohne_sportprothese},
        {"ohne_sportprothese_orig_", &Felder::ohne_sportprothese_gezeigt},
        {"schueler_nummer_", &Felder::schueler_nummer},
        {"schueler_name_", &Felder::schueler_name},
    };
    // Sorted by participation, so the result comes in ascending ids, whatever the order of the
    // fields in the form.
    std::map<std::int64_t, Felder> nach_id;
    for (const auto &[name, wert] : formular)
        for (const auto &[praefix, glied] : NAMEN) {
            if (!std::string_view(name).starts_with(praefix))
                continue;
            const auto rest = std::string_view(name).substr(praefix.size());
            // Only the name the page writes for a row counts ("leistung_7", not "leistung_07").
            auto id = zuq::text::ganzzahl_lesen(rest);
            if (!id || std::to_string(*id) != rest)
                continue;
            // The access creates the row if needed, so even a lone "schueler_name_7" yields an
            // entry, with its value unset. Of several fields with the same name the first one
            // stays.
            auto &feld = nach_id[*id].*glied;
            if (!feld)
                feld = wert;
        }
    std::vector<daten::Leistungseingabe> felder;
    for (auto &[id, roh] : nach_id) {
        daten::Leistungseingabe e;
        e.teilnahme_id = id;
        e.wert = std::move(roh.wert);
        e.gezeigt = std::move(roh.gezeigt);
        if (roh.messmethode)
            e.messmethode = daten::lies_messmethode(*roh.messmethode);
        if (roh.messmethode_gezeigt)
            e.messmethode_gezeigt = daten::lies_messmethode(*roh.messmethode_gezeigt);
        // Three answers and "not posted" need two levels of optional. An absent or unknown text
        // leaves the outer one empty; an empty text sets it with nothing inside; "ja" and "nein"
        // set true and false. `emplace` is needed for the empty case, as assigning `std::nullopt`
        // would clear the outer level.
        const auto prothese = [](const std::optional<std::string> &text, std::optional<std::optional<bool>> &ziel) {
            if (!text)
                return;
            if (text->empty())
                ziel.emplace(std::nullopt);
            else if (*text == "ja")
                ziel = true;
            else if (*text == "nein")
                ziel = false;
        };
        prothese(roh.ohne_sportprothese, e.ohne_sportprothese);
        prothese(roh.ohne_sportprothese_gezeigt, e.ohne_sportprothese_gezeigt);
        // Number and name of the pupil as the page showed them travel with the row, next to the
        // participation's id, which alone doesn't say whom the user had in view.
        if (roh.schueler_nummer)
            e.schueler_gezeigt.nummer = zuq::text::ganzzahl_lesen(*roh.schueler_nummer);
        e.schueler_gezeigt.name = std::move(roh.schueler_name);
        felder.push_back(std::move(e));
    }
    return felder;
}

std::optional<std::string> datenkennung_des_formulars(const Paare &formular) {
    auto kennung = erstes_feld(formular, "datenkennung");
    // An empty mark counts as none, so callers have a single case to handle.
    if (!kennung || kennung->empty())
        return std::nullopt;
    return std::string(*kennung);
}

std::string konflikt_hinweis(std::string_view liste) {
    // The list is an argument and not part of the format string, so braces in a typed value are
    // printed as they are.
    return fmt::format("Hinweis: Diese Werte waren inzwischen von einem anderen Gerät gespeichert worden und wurden "
                       "durch deine Eingabe ersetzt: {}",
                       liste);
}

std::string fremde_zeilen_meldung(const std::vector<daten::FremdeZeile> &zeilen) {
    // By pupil, in the rows' order: the per-pupil page names one pupil with all its values.
    std::vector<std::pair<std::string_view, std::string>> nach_schueler;
    // Rows A "4,20", B "3", A "ja" end up as "für A: 4,20 · ja; für B: 3". The pupils' names are
    // views into `zeilen`, which outlives the grouping.
    for (const auto &zeile : zeilen) {
        auto it = std::find_if(nach_schueler.begin(), nach_schueler.end(),
                               [&](const auto &eintrag) { return eintrag.first == zeile.schueler; });
        if (it == nach_schueler.end())
            nach_schueler.emplace_back(zeile.schueler, zeile.eingabe);
        else
            it->second += " · " + zeile.eingabe;
    }
    std::string liste;
    for (const auto &[schueler, werte] : nach_schueler)
        liste += fmt::format("{}für {}: {}", liste.empty() ? "" : "; ", schueler, werte);
    return fmt::format("Nicht gespeichert, weil die Zeile inzwischen zu einem anderen Teilnehmer gehört (gelöscht "
                       "und neu angelegt oder geändert) – eingegeben {}. Bitte prüfen und von Hand eintragen.",
                       liste);
}

std::string konflikt_text(const daten::Konflikt &konflikt) {
    // A measuring method or prosthesis answer needs a label to be understood, whereas an earlier
    // value speaks for itself and is returned bare. The caller puts the text after "vorher".
    switch (konflikt.feld) {
    case daten::Eingabefeld::messmethode:
        return "Messmethode " + konflikt.vorher;
    case daten::Eingabefeld::ohne_sportprothese:
        return "ohne Sportprothese: " + konflikt.vorher;
    case daten::Eingabefeld::wert:
        break;
    }
    return konflikt.vorher;
}

std::int64_t prozent_ganzzahl(std::int64_t teil, std::int64_t gesamt) {
    // Without squads there is nothing to divide by, and the progress is 0. Otherwise 1 of 8 is
    // 12.5 and becomes 12, while 3 of 8 is 37.5 and becomes 38.
    if (gesamt == 0)
        return 0;
    // nearbyint under the default rounding mode sends halves to the even neighbour.
    return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(teil) / static_cast<double>(gesamt) * 100.0));
}

std::vector<Routenzeile> erfassung_routen() {
    // Showing and saving a squad share one path and one route name, so a redirect built from that
    // name leads to the page by GET. The handlers use `anfrage.sitzung` untested and depend on the
    // wrapper.
    return {
        {"GET", "/erfassung", "erfassung.erfassung_suche", nur_mit_sitzung(suche_zeigen)},
        {"GET", "/erfassung/<int:nummer>", "erfassung.erfassung_riege", nur_mit_sitzung(riege_zeigen)},
        {"POST", "/erfassung/<int:nummer>", "erfassung.erfassung_riege", nur_mit_sitzung(riege_speichern)},
        {"POST", "/erfassung/<int:nummer>/autosave", "erfassung.erfassung_riege_autosave",
         nur_mit_sitzung(riege_autosave)},
    };
}

} // namespace zuq::server::seiten
