#include "server/seiten/autosave.hpp"

#include "daten/betrieb/protokoll.hpp"

#include "daten/speicher/texte_lesen.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/seiten/json_antworten.hpp"

#include <fmt/format.h>

#include <limits>
#include <string>
#include <utility>
#include <variant>

namespace zuq::server::seiten {

namespace {

using daten::Json;

// A row id as the pages send it: a text holding an integer, or an integer number in the signed 64-bit range.
// A fraction, a truth value or a number beyond the range names no row; rounded or cast, a mangled request
// would address a neighbouring one.
std::optional<std::int64_t> zahl_aus_json(const Json &wert) {
    if (wert.is_number_unsigned()) {
        const auto u = wert.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (wert.is_number_integer())
        return wert.get<std::int64_t>();
    if (wert.is_string())
        return daten::lies_ganzzahl_wie_int(wert.get_ref<const std::string &>());
    return std::nullopt;
}

std::string_view oder_leer(std::string_view text) {
    return text.empty() ? std::string_view("leer") : text;
}

Json eingabemaske_json(const kern::DisziplinKonfiguration &regel) {
    Json maske = Json::object();
    maske["typ"] = regel.eingabemaske.typ;
    maske["format"] = regel.eingabemaske.format;
    maske["trennzeichen"] = regel.eingabemaske.trennzeichen;
    return maske;
}

constexpr std::string_view RIEGE_NICHT_GEFUNDEN = "Riege nicht gefunden.";
constexpr std::string_view SCHUELER_NICHT_GEFUNDEN = "Teilnehmer nicht gefunden.";

// The sentence a failed save shows: a German sentence of the data layer (also the one naming a full or
// failing disk) stands as it is; database and file errors, whose texts may hold SQLite messages or paths,
// become one fixed sentence.
std::string speicherfehler_satz(const daten::DatenFehler &fehler) {
    if (fehler.art == daten::DatenFehler::Art::Veranstaltung || fehler.art == daten::DatenFehler::Art::Datentraeger)
        return fehler.text;
    return "Die Datenbank konnte gerade nicht geschrieben werden. Bitte erneut versuchen.";
}

// The JSON refusal of a save that failed in the data layer, opening the database included: 500
// "Speichern fehlgeschlagen: " + speicherfehler_satz; the diagnostic form goes to the crash report only. A full
// disk is no fault of the program: its sentence is the answer, and the log keeps one line of it.
Antwort speichern_fehlgeschlagen(Zustand &zustand, const Anfrage &anfrage, const daten::DatenFehler &fehler) {
    if (ist_nutzerfehler(fehler))
        daten::protokolliere(zustand.protokoll, "WARNING", "zuq_tool.autosave",
                             "Automatisches Speichern fehlgeschlagen: " + fehler.anzeige());
    else
        anfragebericht_schreiben(zustand, anfrage, daten::Berichtsart::Seite,
                                 "Automatisches Speichern fehlgeschlagen\n" + datenfehler_text(fehler));
    return json_fehler_antwort(500, "Speichern fehlgeschlagen: " + speicherfehler_satz(fehler));
}

Antwort abbruch_beantworten(daten::Autosaveabbruch abbruch, const Ablehnungssaetze &saetze) {
    switch (abbruch) {
    case daten::Autosaveabbruch::fremde_veranstaltung:
        return json_ablehnung(409, saetze.fremde_veranstaltung, "veranstaltung");
    case daten::Autosaveabbruch::daten_ersetzt:
        return json_ablehnung(409, saetze.daten_ersetzt, "daten");
    case daten::Autosaveabbruch::riege_fehlt:
        return json_fehler_antwort(404, RIEGE_NICHT_GEFUNDEN);
    case daten::Autosaveabbruch::schueler_fehlt:
        return json_fehler_antwort(404, SCHUELER_NICHT_GEFUNDEN);
    case daten::Autosaveabbruch::ungueltig:
        return json_fehler_antwort(400, UNGUELTIGE_ANFRAGE);
    case daten::Autosaveabbruch::ohne_zeile:
        break;
    }
    return json_fehler_antwort(404, TEILNAHME_NICHT_GEFUNDEN);
}

// The save's outcome as its answer, in one place; the save hands over the entry it formatted with, so nothing is
// looked up again.
Antwort ausgang_beantworten(const daten::Ergebnisausgang &ausgang, const daten::Autosaveauftrag &auftrag,
                            const Ablehnungssaetze &saetze) {
    if (std::holds_alternative<daten::ErgebnisDatenErsetzt>(ausgang))
        return json_ablehnung(409, saetze.daten_ersetzt, "daten");
    if (std::holds_alternative<daten::ErgebnisAndererTeilnehmer>(ausgang))
        return json_ablehnung(409, saetze.anderer_teilnehmer, "teilnehmer");
    if (const auto *basiskonflikt = std::get_if<daten::ErgebnisBasiskonflikt>(&ausgang)) {
        const auto *konflikt = &basiskonflikt->konflikt;
        const auto &eingabe = auftrag.eingabe;
        Json antwort = Json::object();
        antwort["ok"] = false;
        antwort["fehler"] =
            konflikt->feld == daten::Eingabefeld::messmethode
                ? fmt::format("Inzwischen gespeichert: {} – deine Auswahl {} wurde nicht übernommen.",
                              daten::messmethode_text(konflikt->messmethode), eingabe.messmethode.value_or(""))
                : fmt::format("Inzwischen gespeichert: {} – deine Eingabe {} wurde nicht übernommen.",
                              oder_leer(konflikt->gespeichert), oder_leer(eingabe.wert.value_or("")));
        antwort["grund"] = "konflikt";
        antwort["gespeichert"] = konflikt->gespeichert;
        antwort["messmethode"] = std::string(daten::messmethode_text(konflikt->messmethode));
        antwort["eingabemaske"] = eingabemaske_json(basiskonflikt->regel);
        return json_antwort(409, antwort);
    }
    if (const auto *abgelehnt = std::get_if<daten::Ergebnisablehnung>(&ausgang))
        return json_fehler_antwort(400, abgelehnt->meldung);
    if (std::holds_alternative<daten::ErgebnisOhneZeile>(ausgang))
        return json_fehler_antwort(404, TEILNAHME_NICHT_GEFUNDEN);
    if (const auto *ohne_regel = std::get_if<daten::ErgebnisOhneRegel>(&ausgang))
        return fehler_antwort(datenfehler_text(ohne_regel->fehler));
    const auto &gespeichert = std::get<daten::GespeicherteZeile>(ausgang);
    Json antwort = Json::object();
    antwort["ok"] = true;
    antwort["formatiert"] = gespeichert.formatiert;
    antwort["punkte"] = gespeichert.punkte ? Json(*gespeichert.punkte) : Json(nullptr);
    antwort["eingabemaske"] = eingabemaske_json(gespeichert.regel);
    return json_antwort(200, antwort);
}

} // namespace

std::expected<Eingabeseite, std::string> eingabeseite_oeffnen(Zustand &zustand) {
    auto zugang = daten::veranstaltung_zugreifen(zustand.kontext);
    if (!zugang)
        return std::unexpected(datenfehler_text(zugang.error()));
    return std::move(*zugang);
}

Antwort nie_zwischenspeichern(Antwort antwort) {
    antwort.kopf_setzen("cache-control", "no-store");
    return antwort;
}

Antwort autosave_bearbeiten(Zustand &zustand, Anfrage &anfrage, const daten::Autosaveseite &seite,
                            const Ablehnungssaetze &saetze) {
    auto koerper = json_koerper_pruefen(anfrage);
    auto auftrag = koerper ? autosave_anfrage_lesen(*koerper, anfrage) : std::nullopt;
    if (!auftrag)
        return json_fehler_antwort(400, UNGUELTIGE_ANFRAGE);
    auto ausgang = daten::autosave_speichern(zustand.kontext, seite, *auftrag);
    if (!ausgang)
        return speichern_fehlgeschlagen(zustand, anfrage, ausgang.error());
    if (const auto *abbruch = std::get_if<daten::Autosaveabbruch>(&*ausgang))
        return abbruch_beantworten(*abbruch, saetze);
    return ausgang_beantworten(std::get<daten::Ergebnisausgang>(*ausgang), *auftrag, saetze);
}

std::optional<daten::Autosaveauftrag> autosave_anfrage_lesen(const Json &koerper, const Anfrage &anfrage) {
    if (!koerper.is_object())
        return std::nullopt;
    daten::Autosaveauftrag a;
    a.vom_hauptrechner = anfrage.ist_hauptrechner;
    a.adresse = anfrage.adresse;
    auto &eingabe = a.eingabe;
    if (auto it = koerper.find("teilnahme_id"); it != koerper.end())
        a.teilnahme_id = zahl_aus_json(*it);
    if (auto it = koerper.find("schueler_id"); it != koerper.end() && !it->is_null()) {
        a.schueler_id = zahl_aus_json(*it);
        // Given, the row's pupil must be named: a value that names none would let the check of the row pass.
        if (!a.schueler_id)
            return std::nullopt;
    }
    if (auto it = koerper.find("schueler_nummer"); it != koerper.end() && !it->is_null()) {
        eingabe.schueler.nummer = zahl_aus_json(*it);
        if (!eingabe.schueler.nummer)
            return std::nullopt;
    }
    // The page got its identities as texts; any other value is no page's, and is never written out as text.
    auto kennung_lesen = [&](const char *name, std::optional<std::string> &ziel) {
        auto it = koerper.find(name);
        if (it == koerper.end() || it->is_null())
            return true;
        if (!it->is_string())
            return false;
        if (!it->get_ref<const std::string &>().empty())
            ziel = it->get<std::string>();
        return true;
    };
    if (!kennung_lesen("veranstaltungs_id", a.veranstaltungs_id) ||
        !kennung_lesen("datenkennung", eingabe.datenkennung))
        return std::nullopt;
    auto text_lesen = [&](const char *name, std::optional<std::string> &ziel) {
        auto it = koerper.find(name);
        if (it == koerper.end() || it->is_null())
            return;
        if (it->is_string())
            ziel = it->get<std::string>();
        else
            a.typen_gueltig = false;
    };
    text_lesen("wert", eingabe.wert);
    text_lesen("messmethode", eingabe.messmethode);
    text_lesen("basis", eingabe.basis);
    text_lesen("basis_messmethode", eingabe.basis_messmethode);
    text_lesen("schueler_name", eingabe.schueler.name);
    return a;
}

} // namespace zuq::server::seiten
