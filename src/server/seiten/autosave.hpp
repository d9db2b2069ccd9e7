#pragma once
// The shared part of the two JSON autosave endpoints (a squad row and a row of one pupil's results): reading
// the request and answering the outcome. Everything between, the event, the identity of its data, the row and
// the save with its rules about what another device stored meanwhile, is one call: `daten::autosave_speichern`.
// Besides, what every entry page shares: opening the event, no caching of its answers, the event check of a form.

#include "daten/erfassung/autosave.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/rahmen/zustand.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zuq::server::seiten {

// The refusals whose sentence differs between the endpoints (the squad page says which page to open again).
struct Ablehnungssaetze {
    std::string_view fremde_veranstaltung;
    std::string_view daten_ersetzt;
    std::string_view anderer_teilnehmer;
};

// The members of an autosave request as the endpoints read them; the place it came from is the request's. None
// when the top value is no object, `veranstaltungs_id` or `datenkennung` is neither a text nor null, or
// `schueler_id` or `schueler_nummer` is given and names no number. A value, method, base or name of another type
// is kept as `typen_gueltig = false`: it is refused only after the refusals that come before it.
std::optional<daten::Autosaveauftrag> autosave_anfrage_lesen(const nlohmann::ordered_json &koerper,
                                                             const Anfrage &anfrage);

// Both autosave endpoints after their path: the body as a JSON object (else 400 "Ungültige Anfrage."), then
// `daten::autosave_speichern` and its outcome as the answer: 200 with `ok`, `formatiert`, `punkte` and
// `eingabemaske`; 400 for a refused method or value or a member of the wrong type; 404 when the squad, the pupil
// or the row is gone; 409 for another event, replaced data, a row that holds another pupil than shown, or a base
// that no longer holds; 500 "Speichern fehlgeschlagen: ..." with a sentence for the person when the write fails
// (the diagnostic goes to the crash report); the internal-error answer for a rule-set or rounding failure.
Antwort autosave_bearbeiten(Zustand &zustand, Anfrage &anfrage, const daten::Autosaveseite &seite,
                            const Ablehnungssaetze &saetze);

// What every HTML entry page needs before its own row lookup: the request's event access (its database, its
// settings, the identity of its data), made once, so that the active event is looked up no second time.
using Eingabeseite = daten::Veranstaltungszugang;
// A failure is its text for the internal-error answer.
std::expected<Eingabeseite, std::string> eingabeseite_oeffnen(Zustand &zustand);

// Every answer of an entry page (squad search, squad, one pupil's results) goes out with "Cache-Control:
// no-store": a copy the browser kept (Back, its cache) would show a value another device has replaced since
// with its ✓ as if it were stored.
Antwort nie_zwischenspeichern(Antwort antwort);

} // namespace zuq::server::seiten
