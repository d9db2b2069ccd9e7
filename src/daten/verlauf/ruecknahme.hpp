#pragma once
// Undoing one change-history entry: per kind of entry one operation that checks the current rows against the
// entry's snapshots and writes the state before the change back, and the course around them (read the entry,
// refuse what may not be undone, one "BEGIN IMMEDIATE" transaction for the operation and the entry's
// `rueckgaengig_am` mark).
//
// Invariants of the six `mache_*_rueckgaengig` operations:
//  1. They run inside the caller's write transaction and never begin, commit or roll back one; they never
//     touch `aenderungsverlauf`, never recompute scores and never write a history entry.
//  2. A refusal (`Abgelehnt`) may come after some writes of the operation; the caller rolls back, so a
//     refused undo leaves the database as it was.
//  3. A row comes back with the id it had, so references from other rows stay valid; an id taken meanwhile
//     refuses the undo instead of failing the INSERT.
//  4. They write only what a typed entry could have stored: after their checks against the current rows and
//     before their first write, a snapshot value that `ruecknahme_pruefen` finds refuses the undo.
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schnappschuss.hpp"
#include "daten/speicher/zeilen.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zuq::daten {

// The undo was refused; nothing of it stands once the caller has rolled back.
struct Abgelehnt {
    std::string rueckmeldung;
    bool operator==(const Abgelehnt &) const = default;
};

// The undo is written. `riegen_ids`: the squads whose scores the caller recomputes after the commit, in the
// order met; `neu_einordnen`: squad assignment and pupil numbering must run after the commit.
struct Erledigt {
    std::string rueckmeldung;
    std::vector<std::int64_t> riegen_ids;
    bool neu_einordnen = false;
    bool operator==(const Erledigt &) const = default;
};

using Ruecknahme = std::variant<Abgelehnt, Erledigt>;

inline constexpr std::string_view EINTRAG_UNVOLLSTAENDIG = "Der Eintrag ist unvollständig.";

// ---------------------------------------------------------------------------------------------------------
// Comparisons and snapshot readers (no database)

// Equality of snapshot values: same kind and equal; an integer never equals a float (signed and unsigned
// integers compare by value); object key order does not matter; NaN equals nothing.
bool json_gleich(const Json &a, const Json &b);

// False unless both are objects; else json_gleich after leaving out the key `nummer` of each.
bool gleich_ohne_nummer(const Json &a, const Json &b);

// The integer `id` of every object element that has one fitting 64 bits, in order; nothing for an absent
// value or a non-array.
std::vector<std::int64_t> teilnahme_ids(const std::optional<Json> &teilnahmen);

// ---------------------------------------------------------------------------------------------------------
// Database helpers

// "SELECT EXISTS (<sql>)" with the values bound to ?1, ?2, ...
Ergebnis<bool> existiert(Verbindung &verbindung, std::string_view sql, std::initializer_list<SqlWert> werte = {});

// "SELECT COALESCE(MAX(nummer), 0) FROM schueler".
Ergebnis<std::int64_t> hoechste_schuelernummer(Verbindung &verbindung);

// The squad of the participation; no such participation is a database error.
Ergebnis<std::int64_t> riege_der_teilnahme(Verbindung &verbindung, std::int64_t teilnahme_id);

// Inserts a snapshot row into `tabelle` (one of the event tables; never outside text). A non-object does
// nothing. Keys that are not made of A-Z, a-z, 0-9 and "_" are left out; every other key must be a column of
// the table (a restored backup can carry any JSON), else nothing is written and the result is the refusal
// text naming the column. Values: null as NULL, booleans as 1/0, integers fitting 64 bits as INTEGER, larger
// ones and floats as REAL, strings as TEXT, arrays and objects as their compact JSON text.
Ergebnis<std::optional<std::string>> zeile_wieder_einfuegen(Verbindung &verbindung, std::string_view tabelle,
                                                            const Json &zeile);

// ---------------------------------------------------------------------------------------------------------
// The six operations, one per kind of entry (the snapshots are absent when the column was NULL or did not
// parse as JSON)

// "ergebnis": resets the result of the participation, unless it was changed again since (performance within
// 1e-9, method, prosthesis flag; the entry time is not compared).
Ergebnis<Ruecknahme> mache_ergebnis_rueckgaengig(Verbindung &verbindung, const std::optional<Json> &davor,
                                                 const std::optional<Json> &danach);

// "schueler_anlegen": deletes the created pupil and his participations again, unless his row changed since
// (the number aside) or a participation holds a result.
Ergebnis<Ruecknahme> mache_anlegen_rueckgaengig(Verbindung &verbindung, const std::optional<Json> &danach);

// "schueler_aendern": writes the old pupil row back (not his number) and re-inserts the old participations
// that the change removed and whose squad still exists; `neu_einordnen` is set.
Ergebnis<Ruecknahme> mache_aendern_rueckgaengig(Verbindung &verbindung, const std::optional<Json> &davor,
                                                const std::optional<Json> &danach);

// "schueler_loeschen": re-inserts the pupil (with the highest number plus 1 when his number was given away)
// and those participations whose squad still exists; refused when his id, his identity or one of the
// participation ids to re-insert has been taken meanwhile.
Ergebnis<Ruecknahme> mache_loeschen_rueckgaengig(Verbindung &verbindung, const std::optional<Json> &davor);

// "teilnahme_entfernen": re-inserts the removed participation with its result, points and time.
Ergebnis<Ruecknahme> mache_zuordnung_rueckgaengig(Verbindung &verbindung, const std::optional<Json> &davor);

// "riegen_loeschen": re-inserts the squads whose discipline exists and their participations whose pupil
// exists; only while no squad and no participation exists.
Ergebnis<Ruecknahme> mache_riegenloeschung_rueckgaengig(Verbindung &verbindung, const std::optional<Json> &davor);

// The first value that the undo of an entry of `art` would write and that the program could not use: every row
// it would insert or update, built from the snapshots as the operation builds it and read by the loaders' row
// readers (speicher/zeilen.hpp), a participation's performance against its discipline. None when all are
// usable, also when the snapshots are incomplete (the operation refuses those itself). `zeile` names the
// entry's rows in the flaw.
Ergebnis<std::optional<Zeilenmangel>> ruecknahme_pruefen(Verbindung &verbindung, std::string_view art,
                                                         const std::optional<Json> &davor,
                                                         const std::optional<Json> &danach, std::string zeile);

// The operation of `art` (exact, case-sensitive) with the snapshots it takes; none for a kind without one.
std::optional<Ergebnis<Ruecknahme>> ruecknahme_ausfuehren(Verbindung &verbindung, std::string_view art,
                                                          const std::optional<Json> &davor,
                                                          const std::optional<Json> &danach);

// ---------------------------------------------------------------------------------------------------------
// One entry

// A snapshot column's text as a value; absent for NULL and for a text that is not JSON.
std::optional<Json> lies_schnappschuss(const Json &spalte);

// Undoes entry `eintrag_id` on a connection outside a transaction. Refuses, before any transaction, a missing
// entry, an undone one and, for another device (`ist_hauptrechner` false), any kind but "ergebnis"; then runs
// the kind's operation inside "BEGIN IMMEDIATE" and, when it is `Erledigt`, sets `rueckgaengig_am` to
// `zeitpunkt` and commits both together. A refusal or an error rolls everything back. Creates the history
// table when it is missing.
Ergebnis<Ruecknahme> verlaufseintrag_rueckgaengig_machen(Verbindung &verbindung, std::int64_t eintrag_id,
                                                         std::string_view zeitpunkt, bool ist_hauptrechner);

} // namespace zuq::daten
