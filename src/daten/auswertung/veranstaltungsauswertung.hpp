#pragma once
// The evaluation of a whole event, computed once per change and shared by the pages and files built on results
// (dashboard, best list, report, result export, certificates).
//
// Invariants:
//  1. A kept evaluation is handed out only while nothing it was computed from changed: the database's data
//     version (daten/speicher/datenstand.hpp: every write from any connection of this process, every replacement
//     of the file by restore, import or key takeover), the file itself (device and inode), and the event's settings
//     as one value (scoring system, comparison group, competition year, the latter also from the clock, and the
//     texts the pages show beside the evaluation).
//  2. The data version is read before the tables are: a write that commits while the evaluation is computed
//     changes the version after it, so what was computed is never kept as current for the newer data.
//  3. What is handed out equals what teilnehmer_auswerten computes on the tables read now; it is never changed
//     after it was handed out (shared read-only between threads).
#include "daten/auswertung/auswertung.hpp"
#include "daten/erfassung/erfassung.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zuq::daten {

struct Veranstaltungsauswertung {
    Veranstaltungseinstellungen einstellungen; // those the evaluation was computed under
    Auswertungstabellen tabellen;
    std::vector<Schueler> schueler; // the pupils of `tabellen` in pupil order (sortiere_schueler)
    Auswertung auswertung;          // of `schueler`, in that order
};

// The evaluation of the event behind `verbindung` under the active event's settings: the one kept from before when
// nothing it depends on changed since (invariant 1), else computed now on `verbindung` and kept. Fails when the
// settings or one of the four tables cannot be read.
Ergebnis<std::shared_ptr<const Veranstaltungsauswertung>> veranstaltung_auswerten(const Datenkontext &kontext,
                                                                                  Verbindung &verbindung);
// The same under `einstellungen`, the settings of the event behind `verbindung` as the caller read them (a request
// reads them once for everything it shows).
Ergebnis<std::shared_ptr<const Veranstaltungsauswertung>>
veranstaltung_auswerten(const Datenkontext &kontext, Verbindung &verbindung, Veranstaltungseinstellungen einstellungen);
// The same for the event a request works on: its connection, its settings and the data version it read when it
// borrowed the connection (before it read anything through it, as invariant 2 asks). A handler that writes through
// the connection and evaluates afterwards takes the form above, which reads the version anew.
Ergebnis<std::shared_ptr<const Veranstaltungsauswertung>> veranstaltung_auswerten(const Datenkontext &kontext,
                                                                                  Veranstaltungszugang &zugang);

// How many events' evaluations are kept at most; the one used longest ago goes first.
inline constexpr std::size_t AUSWERTUNGEN_HOECHSTZAHL = 4;

} // namespace zuq::daten
