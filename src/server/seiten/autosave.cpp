#include "server/seiten/autosave.hpp"

#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkennung.hpp"
#include "daten/speicher/texte_lesen.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "kern/json_lesen.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/seiten/json_antworten.hpp"
#include "server/seiten/verlaufshilfen.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <limits>
#include <string>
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
        return daten::ganzzahl_wie_int_lesen(wert.get_ref<const std::string &>());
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

// The refusal of a request whose page names another identity of the event's data than the database holds;
// none when it names none, names this one, or the identity cannot be read (then the save itself answers). Before
// the row lookup: replaced data may hold no such squad or pupil, and the page must say that its data are gone.
std::optional<Antwort> fremde_daten(daten::Veranstaltungszugang &zugang, const AutosaveAnfrage &werte,
                                    const Ablehnungssaetze &saetze) {
    if (!werte.datenkennung)
        return std::nullopt;
    auto kennung = zugang.datenkennung();
    if (!kennung || *kennung == *werte.datenkennung)
        return std::nullopt;
    return json_ablehnung(409, saetze.daten_ersetzt, "daten");
}

} // namespace

std::expected<Eingabeseite, std::string> eingabeseite_oeffnen(Zustand &zustand, const Anfrage &) {
    auto zugang = daten::veranstaltung_zugreifen(zustand.kontext);
    if (!zugang)
        return std::unexpected(datenfehler_text(zugang.error()));
    return std::move(*zugang);
}

Antwort nie_zwischenspeichern(Antwort antwort) {
    antwort.kopf_setzen("cache-control", "no-store");
    return antwort;
}

std::variant<Autosavevorspann, Antwort> autosave_vorspann(Zustand &zustand, Anfrage &anfrage,
                                                          const Ablehnungssaetze &saetze) {
    auto koerper = json_koerper_pruefen(anfrage);
    auto werte = koerper ? autosave_anfrage_lesen(*koerper) : std::nullopt;
    if (!werte)
        return json_fehler_antwort(400, UNGUELTIGE_ANFRAGE);
    // The event check before its database is opened (autosave.hpp: a page of an event being deleted).
    auto veranstaltung = daten::veranstaltung_lesen(zustand.kontext);
    const bool benannt = werte->veranstaltungs_id && !werte->veranstaltungs_id->empty();
    if (benannt && (!veranstaltung || fremde_veranstaltung(*veranstaltung, werte->veranstaltungs_id)))
        return json_ablehnung(409, saetze.fremde_veranstaltung, "veranstaltung");
    if (!veranstaltung)
        return autosave_fehlgeschlagen(zustand, anfrage, *werte, veranstaltung.error(), saetze);
    auto zugang = daten::veranstaltung_zugreifen(zustand.kontext, std::move(*veranstaltung));
    if (!zugang)
        return autosave_fehlgeschlagen(zustand, anfrage, *werte, zugang.error(), saetze);
    if (auto ersetzt = fremde_daten(*zugang, *werte, saetze))
        return std::move(*ersetzt);
    return Autosavevorspann{std::move(*werte), std::move(*zugang)};
}

Antwort speichern_fehlgeschlagen(Zustand &zustand, const Anfrage &anfrage, const daten::DatenFehler &fehler) {
    anfragebericht_schreiben(zustand, anfrage, daten::Berichtsart::Seite,
                             "Automatisches Speichern fehlgeschlagen\n" + datenfehler_text(fehler));
    return json_fehler_antwort(500, "Speichern fehlgeschlagen: " + speicherfehler_satz(fehler));
}

std::optional<AutosaveAnfrage> autosave_anfrage_lesen(const Json &koerper) {
    if (!koerper.is_object())
        return std::nullopt;
    AutosaveAnfrage a;
    if (auto it = koerper.find("teilnahme_id"); it != koerper.end())
        a.teilnahme_id = zahl_aus_json(*it);
    if (auto it = koerper.find("schueler_id"); it != koerper.end() && !it->is_null()) {
        a.schueler_id = zahl_aus_json(*it);
        // Given, the row's pupil must be named: a value that names none would let the check of the row pass.
        if (!a.schueler_id)
            return std::nullopt;
    }
    if (auto it = koerper.find("schueler_nummer"); it != koerper.end() && !it->is_null()) {
        a.schueler_nummer = zahl_aus_json(*it);
        if (!a.schueler_nummer)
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
    if (!kennung_lesen("veranstaltungs_id", a.veranstaltungs_id) || !kennung_lesen("datenkennung", a.datenkennung))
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
    text_lesen("wert", a.wert);
    text_lesen("messmethode", a.messmethode);
    text_lesen("basis", a.basis);
    text_lesen("basis_messmethode", a.basis_messmethode);
    text_lesen("schueler_name", a.schueler_name);
    return a;
}

bool fremde_veranstaltung(const daten::Veranstaltungsangaben &veranstaltung, const std::optional<std::string> &id) {
    return id && !id->empty() && veranstaltung.id != *id;
}

Antwort autosave_fehlgeschlagen(Zustand &zustand, const Anfrage &anfrage, const AutosaveAnfrage &werte,
                                const daten::DatenFehler &fehler, const Ablehnungssaetze &saetze) {
    auto aktiv = daten::aktive_veranstaltung_id(zustand.kontext);
    if (werte.veranstaltungs_id && (!aktiv || *aktiv != *werte.veranstaltungs_id))
        return json_ablehnung(409, saetze.fremde_veranstaltung, "veranstaltung");
    if (aktiv && daten::aktive_datenbank_ohne_tabellen(zustand.kontext))
        return json_ablehnung(409, saetze.fremde_veranstaltung, "veranstaltung");
    return speichern_fehlgeschlagen(zustand, anfrage, fehler);
}

std::string speicherfehler_satz(const daten::DatenFehler &fehler) {
    if (fehler.art == daten::DatenFehler::Art::Veranstaltung || fehler.art == daten::DatenFehler::Art::Datentraeger)
        return fehler.text;
    return "Die Datenbank konnte gerade nicht geschrieben werden. Bitte erneut versuchen.";
}

Antwort autosave_ausfuehren(Zustand &zustand, const Anfrage &anfrage, daten::Verbindung &verbindung,
                            const daten::Veranstaltungseinstellungen &einstellungen,
                            const daten::Teilnahmeauswahl &ziel, const AutosaveAnfrage &werte, daten::Leerwert leerwert,
                            const Ablehnungssaetze &saetze) {
    auto quelle = verlaufsquelle_bilden(zustand.kontext, anfrage);
    const daten::GezeigterSchueler gezeigt{werte.schueler_nummer, werte.schueler_name};
    auto ausgang = daten::ergebnis_speichern(
        verbindung, einstellungen, ziel,
        {werte.wert, werte.messmethode, werte.basis, werte.basis_messmethode, werte.datenkennung, gezeigt}, leerwert,
        daten::erfassungszeit(zustand.kontext.jetzt()), quelle);
    if (!ausgang)
        return autosave_fehlgeschlagen(zustand, anfrage, werte, ausgang.error(), saetze);
    if (std::holds_alternative<daten::ErgebnisDatenErsetzt>(*ausgang))
        return json_ablehnung(409, saetze.daten_ersetzt, "daten");
    if (std::holds_alternative<daten::ErgebnisAndererTeilnehmer>(*ausgang))
        return json_ablehnung(409, saetze.anderer_teilnehmer, "teilnehmer");
    if (const auto *basiskonflikt = std::get_if<daten::ErgebnisBasiskonflikt>(&*ausgang)) {
        const auto *konflikt = &basiskonflikt->konflikt;
        Json antwort = Json::object();
        antwort["ok"] = false;
        antwort["fehler"] =
            konflikt->feld == daten::Eingabefeld::messmethode
                ? fmt::format("Inzwischen gespeichert: {} – deine Auswahl {} wurde nicht übernommen.",
                              daten::messmethode_text(konflikt->messmethode), werte.messmethode.value_or(""))
                : fmt::format("Inzwischen gespeichert: {} – deine Eingabe {} wurde nicht übernommen.",
                              oder_leer(konflikt->gespeichert), oder_leer(werte.wert.value_or("")));
        antwort["grund"] = "konflikt";
        antwort["gespeichert"] = konflikt->gespeichert;
        antwort["messmethode"] = std::string(daten::messmethode_text(konflikt->messmethode));
        antwort["eingabemaske"] = eingabemaske_json(basiskonflikt->regel);
        return json_antwort(409, antwort);
    }
    if (const auto *abgelehnt = std::get_if<daten::Ergebnisablehnung>(&*ausgang))
        return json_fehler_antwort(400, abgelehnt->meldung);
    if (std::holds_alternative<daten::ErgebnisOhneZeile>(*ausgang))
        return json_fehler_antwort(404, TEILNAHME_NICHT_GEFUNDEN);
    if (const auto *ohne_regel = std::get_if<daten::ErgebnisOhneRegel>(&*ausgang))
        return fehler_antwort(datenfehler_text(ohne_regel->fehler));
    // The save hands over the entry it formatted with: the answer looks nothing up again.
    const auto &[zeile, regel] = std::get<daten::GespeicherteZeile>(*ausgang);
    Json antwort = Json::object();
    antwort["ok"] = true;
    antwort["formatiert"] = daten::formatiere_leistung(zeile.leistung, regel);
    auto punkte = daten::angezeigte_punkte(zeile, einstellungen.wertungssystem);
    antwort["punkte"] = punkte ? Json(*punkte) : Json(nullptr);
    antwort["eingabemaske"] = eingabemaske_json(regel);
    return json_antwort(200, antwort);
}

} // namespace zuq::server::seiten
