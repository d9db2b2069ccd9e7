#pragma once
// Whether the program can use every row of an event database: what a restore, an import or a key take-over brings
// from outside (and what the switch and the self-test find in the active event) is read once, table by table,
// through the loaders' own row readers, with the ranges of speicher/zeilen.hpp; the change history's entries as the
// list reads them, its sequence with room left to write, and every entry that may still be undone as its undo
// would write it. One pass per table, a row at a time.
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/zeilen.hpp"

#include <optional>

namespace zuq::daten {

// The first flaw, in the order disziplin, riege, schueler, teilnahme, sqlite_sequence, aenderungsverlauf; none
// when every row is usable. Only a failing query is a `DatenFehler`. Reads only; the schema must be ours
// (schemapruefung.hpp) before this runs.
Ergebnis<std::optional<Zeilenmangel>> erster_zeilenmangel(Verbindung &verbindung);

// Fails with a `Veranstaltung` sentence naming the table, the row and the column of the first flaw.
Ergebnis<void> pruefe_zeilen(Verbindung &verbindung);

} // namespace zuq::daten
