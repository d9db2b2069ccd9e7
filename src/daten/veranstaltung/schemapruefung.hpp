#pragma once
// Whether the schema of an event database is one this program makes. A database from outside (an imported
// event, a restored backup, a key take-over) may bring triggers, views, tables and indexes of its own, or our
// tables with other column rules (CHECK and DEFAULT expressions, generated columns, collations, conflict
// clauses, foreign key actions, table options): once the file is an event's database, each of them runs or
// decides on every save. So every object in sqlite_master must be one this program creates, at the current
// schema version or at an older one the upgrade still takes.
//
// Objects are compared by type, name and their definition read token by token (case, blanks and comments do
// not count, quoting does). A table of ours may lack columns, NOT NULL rules and constraints that later
// versions added (the upgrade adds the columns), and a column's declared type may be written differently as
// long as SQLite gives it the same affinity; every other part of a column or table definition must be one of
// ours. Nothing from the file is executed: the definitions are read as text.
#include "daten/speicher/datenbank.hpp"

#include <string>
#include <vector>

namespace zuq::daten {

// A German description of every object in the schema of `verbindung` that this program does not make (for
// example `Trigger "t" auf Tabelle "teilnahme"`), in the order of sqlite_master; empty when all are ours.
Ergebnis<std::vector<std::string>> fremde_schemateile(Verbindung &verbindung);

// Fails with a `Veranstaltung` sentence naming them (the first ten) when there are any.
Ergebnis<void> pruefe_schemaherkunft(Verbindung &verbindung);

} // namespace zuq::daten
