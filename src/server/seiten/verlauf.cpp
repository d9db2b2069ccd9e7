// The change-history pages. Undo and clear answer with a flash message and a redirect back to the list; a
// data error is the internal-error answer. An undo and its mark are one transaction in the data layer; the
// follow-ups (scores, squad assignment, numbers) run after its commit, so the undo stands when one fails.
#include "server/seiten/verlauf.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/erfassung/erfassung.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/teilnehmer/schueler_riegen.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "daten/verlauf/ruecknahme.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/rahmen/zustand.hpp"
#include "server/seiten/sitzungspflicht.hpp"
#include "server/seiten/verlaufshilfen.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"
#include "vorlagen/unicode_text.hpp"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <utility>

namespace zuq::server::seiten {

namespace {

using daten::Json;

constexpr std::string_view LEEREN_BESTAETIGEN = "Bitte das Leeren des Verlaufs bestätigen.";
constexpr std::string_view VERLAUF_LEERWORT = "verlauf-leeren";
constexpr std::string_view GELEERT =
    "Der Änderungsverlauf wurde geleert. Bisherige Änderungen lassen sich nicht mehr rückgängig machen.";
constexpr std::string_view FREMDE_VERANSTALTUNG_RUECKGAENGIG =
    "Nicht rückgängig gemacht: Diese Seite gehörte zu einer anderen Veranstaltung als der inzwischen aktiven. "
    "Hier steht jetzt der Verlauf der aktiven Veranstaltung.";
constexpr std::string_view FREMDE_VERANSTALTUNG_LEEREN =
    "Nicht geleert: Diese Seite gehörte zu einer anderen Veranstaltung als der inzwischen aktiven. Hier steht "
    "jetzt der Verlauf der aktiven Veranstaltung.";

Antwort zur_liste() {
    auto url = url_erzeugen("verlauf.verlauf_uebersicht");
    return url ? umleiten(*url) : fehler_antwort(std::move(url.error()));
}

Antwort melden_und_zur_liste(const Anfrage &anfrage, std::string_view kategorie, std::string text) {
    flash_mit_text(*anfrage.sitzung, kategorie, std::move(text));
    return zur_liste();
}

// A history page left open on a tablet across an event switch must not act on the event now active: its
// entry numbers and its confirmation belong to the other one.
bool fremde_veranstaltung(const daten::Ergebnis<daten::Veranstaltungsangaben> &veranstaltung, const Paare &felder) {
    return daten::andere_veranstaltung(veranstaltung, erstes_feld(felder, "veranstaltungs_id"));
}

// ---------------------------------------------------------------------------------------------------
// The list

std::expected<Seitenkontext, std::string> verlauf_kontext(daten::Veranstaltungszugang &zugang,
                                                          const std::string &suche) {
    auto *verbindung = &zugang.verbindung;
    const auto filter = verlaufsfilter(suche);
    std::function<bool(std::string_view)> passt;
    if (!filter.empty())
        passt = [&](std::string_view beschreibung) {
            return vorlagen::text::klein(beschreibung).find(filter) != std::string::npos;
        };
    auto eintraege = daten::verlauf_auflisten(*verbindung, VERLAUF_SEITENGROESSE, passt);
    if (!eintraege)
        return std::unexpected(datenfehler_text(eintraege.error()));
    auto gesamt = daten::zaehle_verlaufseintraege(*verbindung);
    if (!gesamt)
        return std::unexpected(datenfehler_text(gesamt.error()));

    Json liste = Json::array();
    for (const auto &e : *eintraege) {
        Json zeile = Json::object();
        zeile["id"] = e.id;
        zeile["zeitpunkt"] = verlaufszeit_anzeigen(e.zeitpunkt);
        zeile["art"] = std::string(verlaufsart_anzeigen(e.art));
        zeile["beschreibung"] = e.beschreibung;
        zeile["quelle"] = e.quelle;
        zeile["rueckgaengig_am"] = e.rueckgaengig_am ? Json(verlaufszeit_anzeigen(*e.rueckgaengig_am)) : Json(nullptr);
        liste.push_back(std::move(zeile));
    }
    Json seite = Json::object();
    seite["eintraege"] = std::move(liste);
    seite["suche"] = suche;
    seite["gesamt"] = *gesamt;
    seite["max_eintraege"] = daten::VERLAUF_HOECHSTZAHL;
    seite["version"] = std::string(daten::programmversion());
    return wert_als_vorlagenwert(seite);
}

Antwort verlauf_uebersicht(Zustand &zustand, Anfrage &anfrage) {
    const auto abfrage = anfrage.abfrage();
    const std::string suche(zuq::text::ohne_leerraum(erstes_feld(abfrage, "q").value_or("")));
    // Kept for the data version and the search: an undo writes, so it makes a new version.
    return gemerkte_seite_der_veranstaltung(zustand, anfrage, "zusatz/verlauf.html", suche,
                                            [&](auto &zugang) { return verlauf_kontext(zugang, suche); });
}

// ---------------------------------------------------------------------------------------------------
// Undo

// Scores of the restored squads, then squad assignment and numbers for a restored pupil change; the text of
// the first failure, after which the rest is skipped.
std::optional<std::string> folgearbeiten(daten::Veranstaltungszugang &zugang, const daten::Erledigt &erledigt) {
    auto &verbindung = zugang.verbindung;
    const auto *einstellungen = &zugang.einstellungen;
    if (!erledigt.riegen_ids.empty()) {
        auto teilnahmen = daten::teilnahmen_der_riegen(verbindung, erledigt.riegen_ids);
        if (!teilnahmen)
            return datenfehler_text(teilnahmen.error());
        if (auto r = daten::punkte_neu_berechnen(verbindung, *einstellungen, *teilnahmen); !r)
            return datenfehler_text(r.error());
    }
    if (erledigt.neu_einordnen) {
        auto eingeordnet = daten::ordne_in_riegen_ein(verbindung, *einstellungen);
        if (!eingeordnet)
            return datenfehler_text(eingeordnet.error());
        if (*eingeordnet) // no squads, or criteria not clear: nobody got a squad, so nobody needs a number
            if (auto r = daten::nummeriere_schueler(verbindung); !r)
                return datenfehler_text(r.error());
    }
    return std::nullopt;
}

Antwort verlauf_rueckgaengig(Zustand &zustand, Anfrage &anfrage) {
    auto eintrag_id = pfad_zahl_lesen(anfrage.parameter_wert("eintrag_id").value_or(""));
    if (!eintrag_id)
        return seite_nicht_gefunden();
    // Never fails: a request without a form (or without the field) is not bound to an event.
    auto formular = mehrteil_formular_lesen(anfrage);
    auto veranstaltung = daten::veranstaltung_lesen(zustand.kontext);
    if (fremde_veranstaltung(veranstaltung, formular.felder))
        return melden_und_zur_liste(anfrage, flash_kategorie::FEHLER, std::string(FREMDE_VERANSTALTUNG_RUECKGAENGIG));
    if (!veranstaltung)
        return fehler_antwort(datenfehler_text(veranstaltung.error()));
    auto zugang = daten::veranstaltung_zugreifen(zustand.kontext, std::move(*veranstaltung));
    if (!zugang)
        return fehler_antwort(datenfehler_text(zugang.error()));
    auto *verbindung = &zugang->verbindung;
    const auto zeitpunkt = verlaufsquelle_bilden(zustand.kontext, anfrage).zeitpunkt;

    auto ausgang =
        daten::verlaufseintrag_rueckgaengig_machen(*verbindung, *eintrag_id, zeitpunkt, anfrage.ist_hauptrechner);
    if (!ausgang && ist_nutzerfehler(ausgang.error()))
        return melden_und_zur_liste(anfrage, flash_kategorie::FEHLER,
                                    "Nicht rückgängig gemacht: " + ausgang.error().anzeige());
    if (!ausgang)
        return fehler_antwort(datenfehler_text(ausgang.error()));
    if (auto *abgelehnt = std::get_if<daten::Abgelehnt>(&*ausgang))
        return melden_und_zur_liste(anfrage, flash_kategorie::FEHLER, std::move(abgelehnt->rueckmeldung));
    auto &erledigt = std::get<daten::Erledigt>(*ausgang);
    if (auto fehler = folgearbeiten(*zugang, erledigt))
        return fehler_antwort(std::move(*fehler));
    return melden_und_zur_liste(anfrage, flash_kategorie::ERFOLG, std::move(erledigt.rueckmeldung));
}

// ---------------------------------------------------------------------------------------------------
// Clearing

Antwort verlauf_leeren(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg; // refused before the body is read: nothing is cleared
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    auto veranstaltung = daten::veranstaltung_lesen(zustand.kontext);
    if (fremde_veranstaltung(veranstaltung, *formular))
        return melden_und_zur_liste(anfrage, flash_kategorie::FEHLER, std::string(FREMDE_VERANSTALTUNG_LEEREN));
    if (erstes_feld(*formular, "bestaetigung") != VERLAUF_LEERWORT) // the first field decides, untrimmed
        return melden_und_zur_liste(anfrage, flash_kategorie::FEHLER, std::string(LEEREN_BESTAETIGEN));
    if (!veranstaltung)
        return fehler_antwort(datenfehler_text(veranstaltung.error()));
    auto zugang = daten::veranstaltung_zugreifen(zustand.kontext, std::move(*veranstaltung));
    if (!zugang)
        return fehler_antwort(datenfehler_text(zugang.error()));
    auto *verbindung = &zugang->verbindung;
    if (auto r = daten::leere_verlauf(*verbindung); !r) {
        if (!ist_nutzerfehler(r.error()))
            return fehler_antwort(datenfehler_text(r.error()));
        return melden_und_zur_liste(anfrage, flash_kategorie::FEHLER,
                                    "Der Verlauf wurde nicht geleert: " + r.error().anzeige());
    }
    return melden_und_zur_liste(anfrage, flash_kategorie::ERFOLG, std::string(GELEERT));
}

bool ziffern(std::string_view text, std::size_t ab, std::size_t anzahl) {
    for (std::size_t i = ab; i < ab + anzahl; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

unsigned zahl(std::string_view text, std::size_t ab, std::size_t anzahl) {
    unsigned wert = 0;
    for (std::size_t i = ab; i < ab + anzahl; ++i)
        wert = wert * 10 + static_cast<unsigned>(text[i] - '0');
    return wert;
}

} // namespace

std::string verlaufszeit_anzeigen(std::string_view gespeichert) {
    // "2024-06-18 09:05:07": every field its fixed width, a real calendar day and a time of day.
    const auto &t = gespeichert;
    if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':' ||
        !ziffern(t, 0, 4) || !ziffern(t, 5, 2) || !ziffern(t, 8, 2) || !ziffern(t, 11, 2) || !ziffern(t, 14, 2) ||
        !ziffern(t, 17, 2))
        return std::string(gespeichert);
    const std::chrono::year_month_day tag{std::chrono::year(static_cast<int>(zahl(t, 0, 4))),
                                          std::chrono::month(zahl(t, 5, 2)), std::chrono::day(zahl(t, 8, 2))};
    if (!tag.ok() || zahl(t, 11, 2) > 23 || zahl(t, 14, 2) > 59 || zahl(t, 17, 2) > 59)
        return std::string(gespeichert);
    return fmt::format("{}.{}.{}, {}", t.substr(8, 2), t.substr(5, 2), t.substr(0, 4), t.substr(11, 8));
}

std::string_view verlaufsart_anzeigen(std::string_view art) {
    static constexpr std::pair<std::string_view, std::string_view> ARTEN[] = {
        {"ergebnis", "Ergebnis"},
        {"schueler_anlegen", "Teilnehmer angelegt"},
        {"schueler_aendern", "Teilnehmer geändert"},
        {"schueler_loeschen", "Teilnehmer gelöscht"},
        {"teilnahme_entfernen", "Riegen-Zuordnung entfernt"},
        {"riegen_loeschen", "Riegen gelöscht"},
    };
    for (const auto &[gespeichert, anzeige] : ARTEN)
        if (gespeichert == art)
            return anzeige;
    return "Änderung";
}

std::string verlaufsfilter(std::string_view suche) {
    std::string ohne;
    for (char c : zuq::text::ohne_leerraum(suche))
        if (c != '%' && c != '_')
            ohne += c;
    return vorlagen::text::klein(ohne);
}

std::vector<Routenzeile> verlauf_routen() {
    return {
        {"GET", "/verlauf", "verlauf.verlauf_uebersicht", nur_mit_sitzung(verlauf_uebersicht)},
        {"POST", "/verlauf/<int:eintrag_id>/rueckgaengig", "verlauf.verlauf_rueckgaengig",
         nur_mit_sitzung(verlauf_rueckgaengig)},
        {"POST", "/verlauf/leeren", "verlauf.verlauf_leeren", nur_mit_sitzung(verlauf_leeren)},
    };
}

} // namespace zuq::server::seiten
