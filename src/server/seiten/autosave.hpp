#pragma once
// The shared part of the two JSON autosave endpoints (a squad row and a row of one pupil's results): reading
// the request, its refusals and the answer. The save itself, with its rules about what another device
// stored meanwhile, is `daten::ergebnis_speichern`.

#include "daten/erfassung/erfassung.hpp"
#include "daten/erfassung/leistungen_uebernehmen.hpp"
#include "daten/speicher/zeilen.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/rahmen/zustand.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zuq::server::seiten {

// The refusals whose sentence differs between the endpoints (the squad page says which page to open again).
struct Ablehnungssaetze {
    std::string_view fremde_veranstaltung;
    std::string_view daten_ersetzt;
    std::string_view anderer_teilnehmer;
};

// The members of an autosave request as the endpoints read them.
struct AutosaveAnfrage {
    std::optional<std::int64_t> teilnahme_id;
    std::optional<std::string> veranstaltungs_id; // none: not given (null, missing, "")
    std::optional<std::string> datenkennung;      // none: not given (null, missing, "")
    std::optional<std::int64_t> schueler_id;      // the row's pupil as the page knew it; none: not given
    std::optional<std::int64_t> schueler_nummer;  // his number as the page showed it; none: not given
    std::optional<std::string> schueler_name;     // "Nachname, Vorname" as the page showed it; none: not given
    std::optional<std::string> wert;
    std::optional<std::string> messmethode;
    std::optional<std::string> basis;             // the value the page stood on ("" for an empty row)
    std::optional<std::string> basis_messmethode; // the method the page stood on
    bool typen_gueltig = true; // false: `wert`, `messmethode`, a base or the name neither a string nor null
};

// None when the top value is no object, `veranstaltungs_id` or `datenkennung` is neither a text nor null, or
// `schueler_id` is given and names no pupil.
std::optional<AutosaveAnfrage> autosave_anfrage_lesen(const nlohmann::ordered_json &koerper);

// What every entry page needs before its own row lookup: the request's event access (its database, its settings,
// the identity of its data), made once, so that the active event is looked up no second time.
using Eingabeseite = daten::Veranstaltungszugang;
// For the two HTML entry pages: a failure is its text for the internal-error answer.
std::expected<Eingabeseite, std::string> eingabeseite_oeffnen(Zustand &zustand, const Anfrage &anfrage);

// Every answer of an entry page (squad search, squad, one pupil's results) goes out with "Cache-Control:
// no-store": a copy the browser kept (Back, its cache) would show a value another device has replaced since
// with its ✓ as if it were stored.
Antwort nie_zwischenspeichern(Antwort antwort);

// The shared prelude of both autosave endpoints, after the path: the body as a JSON object (else 400
// "Ungültige Anfrage."), the event check before the database is opened (409: the event the page belongs to may
// be being deleted, and in another event the path may name another row), the database, the identity of its data
// (409 when the page names another) and the scoring kind. Either the ready request or the answer that ends it.
struct Autosavevorspann {
    AutosaveAnfrage werte;
    Eingabeseite seite;
};
std::variant<Autosavevorspann, Antwort> autosave_vorspann(Zustand &zustand, Anfrage &anfrage,
                                                          const Ablehnungssaetze &saetze);

// Saves through `daten::ergebnis_speichern` and answers: 200 with `ok`,
// `formatiert`, `punkte` and `eingabemaske`; 400 for a refused method or value; 404 when the row is gone; 409
// when the data were replaced, the row holds another pupil than shown, or its base no longer holds;
// 500 "Speichern fehlgeschlagen: ..." with a sentence for the person when the write fails (the diagnostic goes
// to the crash report); the internal-error answer for a rule-set or rounding failure.
Antwort autosave_ausfuehren(Zustand &zustand, const Anfrage &anfrage, daten::Verbindung &verbindung,
                            const daten::Veranstaltungseinstellungen &einstellungen,
                            const daten::Teilnahmeauswahl &ziel, const AutosaveAnfrage &werte, daten::Leerwert leerwert,
                            const Ablehnungssaetze &saetze);

// The event check of a save: true when the request names an event and that is not `veranstaltung`, the one the
// request works on.
bool fremde_veranstaltung(const daten::Veranstaltungsangaben &veranstaltung, const std::optional<std::string> &id);

// The answer to a data failure of an autosave. While the main computer deletes or replaces the event, a save
// meets a database that is gone or half made: when the event the request names is no longer active (read
// afresh), or the active event has no database any more, that is the refusal of another event (409), not a
// failure of the program; otherwise `speichern_fehlgeschlagen`.
Antwort autosave_fehlgeschlagen(Zustand &zustand, const Anfrage &anfrage, const AutosaveAnfrage &werte,
                                const daten::DatenFehler &fehler, const Ablehnungssaetze &saetze);

// The sentence a failed save shows: a German sentence of the data layer (also the one naming a full or
// failing disk) stands as it is; database and file errors, whose texts may hold SQLite messages or paths,
// become one fixed sentence.
std::string speicherfehler_satz(const daten::DatenFehler &fehler);

// The JSON refusal of a save that failed in the data layer, opening the database included: 500
// "Speichern fehlgeschlagen: " + speicherfehler_satz; the diagnostic form goes to the crash report only.
Antwort speichern_fehlgeschlagen(Zustand &zustand, const Anfrage &anfrage, const daten::DatenFehler &fehler);

} // namespace zuq::server::seiten
