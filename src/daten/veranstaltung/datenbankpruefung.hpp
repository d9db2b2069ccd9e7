#pragma once
// Checks of a database file the system did not just write itself, the take-over
// of an event database encrypted with another installation's key, and the small
// file moves of the restore.
//
// The take-over replaces zuq.db (and moves its -wal/-shm) only while it holds
// the file exclusively in the file guard: no connection of this process is open
// on it from before the copy until after the swap, so no committed row can be
// lost and no open connection sees its files replaced.
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zuq::daten {

// Opens `pfad` with `schluessel`, requires its schema to be one this program
// makes (schemapruefung.hpp; a sentence names what else it holds), runs the
// integrity check, looks for the four event tables and requires every row to be
// one the program can use (zeilenpruefung.hpp; a sentence names the first that
// is not). Like every open, creates a missing file (which then lacks the tables).
Ergebnis<void> pruefe_datenbank(Prozesszustand &prozess, const std::filesystem::path &pfad,
                                std::string_view schluessel);

// The sentence of `pruefe_datenbank` about a schema of foreign make or a row the
// program cannot use, when the file opens with `schluessel` and has one; nothing
// otherwise (whether it opens and is whole is left to `pruefe_datenbank`). Like
// every open, creates a missing file.
std::optional<DatenFehler> fremder_inhalt_in_datei(Prozesszustand &prozess, const std::filesystem::path &pfad,
                                                   std::string_view schluessel);

// What an existing database file holds of ours, for the start. `Leer`: none of the event tables (a new
// file); `Unvollstaendig`: some of them and no row in any table of ours (a creation that was cut off). The
// schema upgrade completes both. Fails like `pruefe_datenbank` when the file does not open or is not
// consistent, and with a sentence that says so when tables are missing beside foreign tables or beside
// rows. Like every open, creates a missing file.
enum class Datenbankstand { Vollstaendig, Leer, Unvollstaendig };
Ergebnis<Datenbankstand> ordne_datenbank_ein(Prozesszustand &prozess, const std::filesystem::path &pfad,
                                             std::string_view schluessel);

// True when `pfad` exists and passes `pruefe_datenbank`; never creates `pfad`.
bool datenbank_gueltig(Prozesszustand &prozess, const std::filesystem::path &pfad, std::string_view schluessel);

// Re-encrypts the event's zuq.db from `fremder_schluessel` to the key in force.
// The old file is kept as "zuq.db.vor-uebernahme-<%Y-%m-%d_%H-%M-%S>" (with its
// -wal/-shm) and its path returned. Waits at most `warte` for the other
// connections to the file to close, else fails with the guard's sentence and
// changes nothing.
Ergebnis<std::filesystem::path>
uebernehme_datenbank_schluessel(const Datenkontext &kontext, std::string_view veranstaltungs_id,
                                std::string_view fremder_schluessel,
                                std::chrono::milliseconds warte = std::chrono::milliseconds{5000});

// The same folder; the file name of `pfad` followed by `zusatz` ("zuq.db" +
// "-wal").
std::filesystem::path pfad_mit_zusatz(const std::filesystem::path &pfad, std::string_view zusatz);
// The same folder with the file name `name`.
std::filesystem::path pfad_mit_dateiname(const std::filesystem::path &pfad, std::string name);

// Renames, replacing `nach`; across file systems copies and deletes the source
// instead.
Ergebnis<void> verschiebe_datei(const std::filesystem::path &von, const std::filesystem::path &nach);
// Renames, replacing `nach`.
std::expected<void, std::error_code> benenne_um(const std::filesystem::path &von, std::filesystem::path nach);

} // namespace zuq::daten
