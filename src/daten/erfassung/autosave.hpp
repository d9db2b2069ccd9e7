#pragma once
// The autosave of one row of an entry page as one operation, from the event to the database and back: the page's
// request goes down once and its outcome comes back once, so the page only reads the request and answers.
//
// The refusals keep the order the pages have always answered in, since a page script acts on the first reason
// it gets:
//  1. the page names another event than the active one (before its database is opened: the event the page
//     belongs to may be being deleted, and in another event the path may name another row);
//  2. the page names another identity of the event's data (before the row lookup: replaced data may hold no
//     such squad or pupil, and the page must say that its data are gone);
//  3. the squad of the path (or the pupil) is gone;
//  4. a member of the request had a type no page sends;
//  5. no row is named, or the pupil has no such row;
//  then `ergebnis_speichern` with its own outcomes.
// A data failure while the main computer deletes or replaces the event (a database that is gone or half made)
// is refusal 1, not a failure of the program: the event the request names is no longer active, or the active
// event has no database any more.
#include "daten/erfassung/leistungen_uebernehmen.hpp"
#include "daten/speicher/datenkontext.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zuq::daten {

// The row of a squad page: the squad by its number in the path. Values are checked as typed.
struct Riegenseite {
    std::int64_t nummer = 0;
};
// The row of a pupil's page: the pupil by the id in the path. A blank clears the value with its points.
struct Schuelerseite {
    std::int64_t schueler_id = 0;
};
using Autosaveseite = std::variant<Riegenseite, Schuelerseite>;

// What an autosave request carries, as its page sent it.
struct Autosaveauftrag {
    std::optional<std::string> veranstaltungs_id; // the event the page belongs to; none: not named
    std::optional<std::int64_t> teilnahme_id;     // none: no row named (or none a page would name)
    std::optional<std::int64_t> schueler_id;      // the row's pupil as the squad page knew it; none: not given
    bool typen_gueltig = true;                    // false: a value, method, base or name was neither text nor null
    Ergebniseingabe eingabe;                      // the values, their bases, the identity of the data, the pupil shown
    bool vom_hauptrechner = false;                // where the request came from, for the history entry
    std::optional<std::string> adresse;
};

// The refusals before the save, in the order above.
enum class Autosaveabbruch { fremde_veranstaltung, daten_ersetzt, riege_fehlt, schueler_fehlt, ungueltig, ohne_zeile };

using Autosaveausgang = std::variant<Autosaveabbruch, Ergebnisausgang>;

// One autosave on the active event: read once (`veranstaltung_lesen`), its database opened only when the request
// belongs to it, then the refusals and the save as above, stamped with the context's clock. Fails only when
// reading or writing fails for another reason than a vanishing event; then nothing is stored.
Ergebnis<Autosaveausgang> autosave_speichern(const Datenkontext &kontext, const Autosaveseite &seite,
                                             const Autosaveauftrag &auftrag);

} // namespace zuq::daten
