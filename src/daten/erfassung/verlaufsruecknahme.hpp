#pragma once
// The undo of one change-history entry as the history page asks for it, one operation from the active event to
// its database and back. Its guarantees:
//  1. A page that names another event than the active one (or one that cannot be read) is refused before the
//     event's database is opened: its entry numbers belong to the other event.
//  2. The undo and its mark are one transaction (`verlaufseintrag_rueckgaengig_machen`, verlauf/ruecknahme.hpp):
//     every row it would write is checked before its first write, and a refused or failed undo leaves the
//     database as it was; what a history entry says stays true.
//  3. The follow-ups (scores of the restored squads, then squad assignment and pupil numbers after a restored
//     pupil change) run after its commit, so the undo stands when one of them fails; the first failure ends them
//     and comes back beside the undo.
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"
#include "daten/verlauf/ruecknahme.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zuq::daten {

// What an undo request carries, as the history page sent it.
struct Ruecknahmeauftrag {
    std::int64_t eintrag_id = 0;
    std::optional<std::string> veranstaltungs_id; // the event the page belongs to; none: not named
    bool vom_hauptrechner = false;                // another device may undo results only
    std::optional<std::string> adresse;
};

// The page belongs to another event than the active one: nothing was done.
struct FremdeRuecknahme {};

// The undo is written; `folgefehler`: the follow-up that failed after its commit, when one did.
struct Zurueckgenommen {
    std::string rueckmeldung;
    std::optional<DatenFehler> folgefehler;
};

using Ruecknahmeausgang = std::variant<FremdeRuecknahme, Abgelehnt, Zurueckgenommen>;

// Undoes the entry of `auftrag` on the active event, read once, stamped with the context's clock. Fails when the
// event cannot be read or opened or the undo fails; then nothing of it stands.
Ergebnis<Ruecknahmeausgang> verlaufseintrag_zuruecknehmen(const Datenkontext &kontext,
                                                          const Ruecknahmeauftrag &auftrag);

} // namespace zuq::daten
