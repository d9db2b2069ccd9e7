// The change-history pages. Undo and clear answer with a flash message and a redirect back to the list; a data
// error with a sentence for the user (a full disk) is such a message too, any other the internal-error answer.
// Each is one operation in the data layer; an undo and its mark are one transaction there, and the follow-ups
// (scores, squad assignment, numbers) run after its commit, so the undo stands when one fails.
#include "server/seiten/verlauf.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/erfassung/verlaufsruecknahme.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "daten/veranstaltung/verlaufsleerung.hpp"
#include "daten/verlauf/verlauf.hpp"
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
// Compared byte for byte with the form field, so the template must send exactly this word;
// "Verlauf-leeren" or a trailing blank counts as not confirmed.
constexpr std::string_view VERLAUF_LEERWORT = "verlauf-leeren";
constexpr std::string_view GELEERT =
    "Der Änderungsverlauf wurde geleert. Bisherige Änderungen lassen sich nicht mehr rückgängig machen.";
// The second sentence holds because this message is always followed by the redirect to the list,
// which reads the event active by then.
constexpr std::string_view FREMDE_VERANSTALTUNG_RUECKGAENGIG =
    "Nicht rückgängig gemacht: Diese Seite gehörte zu einer anderen Veranstaltung als der inzwischen aktiven. "
    "Hier steht jetzt der Verlauf der aktiven Veranstaltung.";
constexpr std::string_view FREMDE_VERANSTALTUNG_LEEREN =
    "Nicht geleert: Diese Seite gehörte zu einer anderen Veranstaltung als der inzwischen aktiven. Hier steht "
    "jetzt der Verlauf der aktiven Veranstaltung.";

// Shared end of undo and clear. Redirecting after the POST means that reloading the list does not
// send the form again.
Antwort zur_liste() {
    auto url = url_erzeugen("verlauf.verlauf_uebersicht");
    return url ? umleiten(*url) : fehler_antwort(std::move(url.error()));
}

// Needs a session, which the route rows ensure through nur_mit_sitzung.
Antwort melden_und_zur_liste(const Anfrage &anfrage, std::string_view kategorie, std::string text) {
    flash_mit_text(*anfrage.sitzung, kategorie, std::move(text));
    return zur_liste();
}

// ---------------------------------------------------------------------------------------------------
// The list

std::expected<Seitenkontext, std::string> verlauf_kontext(daten::Veranstaltungszugang &zugang,
                                                          const std::string &suche) {
    auto *verbindung = &zugang.verbindung;
    // Normalised once, outside the predicate, which runs per description. The predicate holds it
    // by reference and so must not outlive this function.
    const auto filter = verlaufsfilter(suche);
    // Stays empty without a search, so the data layer gets no predicate at all instead of one that
    // accepts everything.
    std::function<bool(std::string_view)> passt;
    if (!filter.empty())
        passt = [&](std::string_view beschreibung) {
            // Both sides go through the same lower-casing, and a match may start anywhere: "100M"
            // finds "Ergebnis 100m".
            return vorlagen::text::klein(beschreibung).find(filter) != std::string::npos;
        };
    auto eintraege = daten::verlauf_auflisten(*verbindung, VERLAUF_SEITENGROESSE, passt);
    if (!eintraege)
        return std::unexpected(datenfehler_text(eintraege.error()));
    // Counted without the search, so the total covers the whole history even when the list is
    // narrowed.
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
        // Null marks an entry that has not been undone; the key is set either way, so the template
        // can test it.
        zeile["rueckgaengig_am"] = e.rueckgaengig_am ? Json(verlaufszeit_anzeigen(*e.rueckgaengig_am)) : Json(nullptr);
        liste.push_back(std::move(zeile));
    }
    Json seite = Json::object();
    seite["eintraege"] = std::move(liste);
    // The text as typed, not the filter: a search for "100_M" stays in the page like that although
    // "100m" was looked for.
    seite["suche"] = suche;
    seite["gesamt"] = *gesamt;
    seite["max_eintraege"] = daten::VERLAUF_HOECHSTZAHL;
    seite["version"] = std::string(daten::programmversion());
    return wert_als_vorlagenwert(seite);
}

Antwort verlauf_uebersicht(Zustand &zustand, Anfrage &anfrage) {
    const auto abfrage = anfrage.abfrage();
    // Trimmed before it becomes part of the kept page's key, so " Lauf " and "Lauf" share one
    // page. "lauf" is kept separately, although it finds the same entries, because the page
    // contains the search text itself.
    const std::string suche(zuq::text::ohne_leerraum(erstes_feld(abfrage, "q").value_or("")));
    // Kept for the data version and the search: an undo writes, so it makes a new version.
    return gemerkte_seite_der_veranstaltung(zustand, anfrage, "zusatz/verlauf.html", suche,
                                            [&](auto &zugang) { return verlauf_kontext(zugang, suche); });
}

// ---------------------------------------------------------------------------------------------------
// Undo and clearing. A history page left open on a tablet across an event switch must not act on the event now
// active: its entry numbers and its confirmation belong to the other one (the data layer refuses it first).

Antwort verlauf_rueckgaengig(Zustand &zustand, Anfrage &anfrage) {
    // A missing or unreadable number ends as "not found" before the form is read or any data is
    // touched.
    auto eintrag_id = pfad_zahl_lesen(anfrage.parameter_wert("eintrag_id").value_or(""));
    if (!eintrag_id)
        return seite_nicht_gefunden();
    // Never fails: a request without a form (or without the field) is not bound to an event.
    auto formular = mehrteil_formular_lesen(anfrage);
    // Undo has no nur_hauptrechner check, unlike clearing. Instead the order carries the device's
    // role and address, both taken from the request and not from the form, and the data layer
    // decides.
    daten::Ruecknahmeauftrag auftrag;
    auftrag.eintrag_id = *eintrag_id;
    if (auto genannt = erstes_feld(formular.felder, "veranstaltungs_id"))
        auftrag.veranstaltungs_id = std::string(*genannt);
    auftrag.vom_hauptrechner = anfrage.ist_hauptrechner;
    auftrag.adresse = anfrage.adresse;

    // The outcome has two levels: an error is either a sentence for the user or an internal one,
    // and a success holds one of three results. The errors must be handled first, since the result
    // may only be read when there is none.
    auto ausgang = daten::verlaufseintrag_zuruecknehmen(zustand.kontext, auftrag);
    if (!ausgang && ist_nutzerfehler(ausgang.error()))
        return melden_und_zur_liste(anfrage, flash_kategorie::FEHLER,
                                    "Nicht rückgängig gemacht: " + ausgang.error().anzeige());
    if (!ausgang)
        return fehler_antwort(datenfehler_text(ausgang.error()));
    if (std::holds_alternative<daten::FremdeRuecknahme>(*ausgang))
        return melden_und_zur_liste(anfrage, flash_kategorie::FEHLER, std::string(FREMDE_VERANSTALTUNG_RUECKGAENGIG));
    if (auto *abgelehnt = std::get_if<daten::Abgelehnt>(&*ausgang))
        return melden_und_zur_liste(anfrage, flash_kategorie::FEHLER, std::move(abgelehnt->rueckmeldung));
    // The other two results have returned above, so std::get cannot throw here.
    auto &erledigt = std::get<daten::Zurueckgenommen>(*ausgang);
    // The entry is already undone at this point; the error answer replaces the success message and
    // does not mean that the undo was rolled back.
    if (erledigt.folgefehler)
        return fehler_antwort(datenfehler_text(*erledigt.folgefehler));
    return melden_und_zur_liste(anfrage, flash_kategorie::ERFOLG, std::move(erledigt.rueckmeldung));
}

Antwort verlauf_leeren(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg; // refused before the body is read: nothing is cleared
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    // The first field decides, untrimmed.
    const bool bestaetigt = erstes_feld(*formular, "bestaetigung") == VERLAUF_LEERWORT;
    // A missing confirmation is passed on instead of being answered here, so that a page of
    // another event is told about the event and not asked to confirm clearing the wrong history.
    auto ausgang = daten::verlauf_der_veranstaltung_leeren(zustand.kontext, erstes_feld(*formular, "veranstaltungs_id"),
                                                           bestaetigt);
    if (!ausgang) {
        if (!ist_nutzerfehler(ausgang.error()))
            return fehler_antwort(datenfehler_text(ausgang.error()));
        return melden_und_zur_liste(anfrage, flash_kategorie::FEHLER,
                                    "Der Verlauf wurde nicht geleert: " + ausgang.error().anzeige());
    }
    // Only `geleert` leaves the switch and reaches the success message. A new outcome needs its
    // own returning case, or it would be reported as cleared.
    switch (*ausgang) {
    case daten::Verlaufsleerung::fremde_veranstaltung:
        return melden_und_zur_liste(anfrage, flash_kategorie::FEHLER, std::string(FREMDE_VERANSTALTUNG_LEEREN));
    case daten::Verlaufsleerung::unbestaetigt:
        return melden_und_zur_liste(anfrage, flash_kategorie::FEHLER, std::string(LEEREN_BESTAETIGEN));
    case daten::Verlaufsleerung::geleert:
        break;
    }
    return melden_und_zur_liste(anfrage, flash_kategorie::ERFOLG, std::string(GELEERT));
}

// Does no bounds check: the caller must ensure that ab + anzahl lies within the text. Only ASCII
// digits pass, so signs and blanks are refused.
bool ziffern(std::string_view text, std::size_t ab, std::size_t anzahl) {
    for (std::size_t i = ab; i < ab + anzahl; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// Expects a range that `ziffern` has accepted. "2024" builds up as 2, 20, 202, 2024; with the four
// digits used at most, the value cannot overflow.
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
    // The length comes first because the rest indexes without checks, up to position 18. Text in
    // any other form is returned unchanged, so an odd entry still shows what was stored.
    if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':' ||
        !ziffern(t, 0, 4) || !ziffern(t, 5, 2) || !ziffern(t, 8, 2) || !ziffern(t, 11, 2) || !ziffern(t, 14, 2) ||
        !ziffern(t, 17, 2))
        return std::string(gespeichert);
    const std::chrono::year_month_day tag{std::chrono::year(static_cast<int>(zahl(t, 0, 4))),
                                          std::chrono::month(zahl(t, 5, 2)), std::chrono::day(zahl(t, 8, 2))};
    // year_month_day takes any numbers without complaint, and only ok() tests them together:
    // 2024-02-29 passes, 2023-02-29 does not.
    if (!tag.ok() || zahl(t, 11, 2) > 23 || zahl(t, 14, 2) > 59 || zahl(t, 17, 2) > 59)
        return std::string(gespeichert);
    // Cut from the stored text rather than from the numbers, which keeps leading zeros:
    // "2024-06-18 09:05:07" becomes "18.06.2024, 09:05:07".
    return fmt::format("{}.{}.{}, {}", t.substr(8, 2), t.substr(5, 2), t.substr(0, 4), t.substr(11, 8));
}

// The returned view points to string literals, so it stays valid for the whole run and does not
// depend on `art`. The stored names must match exactly.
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
    // A kind without a row still gets a label, so a new one is listed at once, just without its
    // own wording.
    return "Änderung";
}

// Drops "%" and "_" from the search, so "50%" looks for "50" and a lone "%" leaves nothing, which
// lists the history unfiltered. Trimming comes before the removal, so "% Lauf" keeps its inner
// blank and becomes " lauf". Removing single bytes cannot split a UTF-8 character, as both signs
// are ASCII.
std::string verlaufsfilter(std::string_view suche) {
    std::string ohne;
    for (char c : zuq::text::ohne_leerraum(suche))
        if (c != '%' && c != '_')
            ohne += c;
    return vorlagen::text::klein(ohne);
}

// Undo and clear are POST only, so merely opening a link changes nothing. `zur_liste` looks up the
// first row by its endpoint name, so renaming one means renaming the other.
std::vector<Routenzeile> verlauf_routen() {
    return {
        {"GET", "/verlauf", "verlauf.verlauf_uebersicht", nur_mit_sitzung(verlauf_uebersicht)},
        {"POST", "/verlauf/<int:eintrag_id>/rueckgaengig", "verlauf.verlauf_rueckgaengig",
         nur_mit_sitzung(verlauf_rueckgaengig)},
        {"POST", "/verlauf/leeren", "verlauf.verlauf_leeren", nur_mit_sitzung(verlauf_leeren)},
    };
}

} // namespace zuq::server::seiten
