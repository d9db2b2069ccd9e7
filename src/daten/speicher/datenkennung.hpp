#pragma once
// The identity of the data in an event database: a random text, made with the database and renewed by
// everything that replaces or empties its pupils and results (a restored backup, an imported event, deleting
// all data or all results). Participation ids are reused by SQLite and by a new event under an old name, so an
// entry page that was built on other data must not save into these rows: the page carries the identity it
// was built with, and a save that names another one is refused.
//
// One row in the table `datenkennung`; a database of an older version gets it the first time it is read.
#include "daten/speicher/datenbank.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zuq::daten {

// "CREATE TABLE IF NOT EXISTS datenkennung (...)": every writer of the identity runs it first.
extern const std::string_view DATENKENNUNG_CREATE;

// The identity; made (and stored) when the database has none yet. Also inside a transaction of the caller.
Ergebnis<std::string> datenkennung_lesen(Verbindung &verbindung);

// A new identity replaces the old one; the result is the new one. Inside the caller's transaction it is
// committed with what it replaces.
Ergebnis<std::string> datenkennung_erneuern(Verbindung &verbindung);

// Opens the database file with `schluessel` and renews its identity (a file that is about to replace an
// event's database).
Ergebnis<void> datenkennung_in_datei_erneuern(const std::filesystem::path &datei, std::string_view schluessel);

} // namespace zuq::daten
