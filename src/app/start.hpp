#pragma once
// The start-up steps before the threads: data folder, database key, the report of a fatal start.

#include "daten/speicher/fehler.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zuq::app {

// Where the database key of this run came from; the shared state turns it into the key notice of the pages.
struct Schluesselstatus {
    std::string schluessel;                                        // never shown or logged
    std::filesystem::path schluesseldatei;                         // ".db_schluessel" in the data folder
    std::optional<std::filesystem::path> fehlende_schluesseldatei; // set when a throw-away key is in force
    bool aus_umgebungsvariable = false;
};

// The contact address of the maker in start-up reports.
inline constexpr std::string_view KONTAKTADRESSE = "zuq-tool@example.org";

// Whether a key is present: ZUQ_DB_KEY set and not empty, else a key file that reads as UTF-8 and holds more
// than white space. Nothing when absent; else whether it came from the environment.
std::optional<bool> schluessel_vorhanden(const std::filesystem::path &schluesseldatei);

// The key of this run for the data folder. Without any key: a folder without event databases gets a new key
// file (mode 0600); a folder with event databases gets a throw-away key that is written nowhere, and
// `fehlende_schluesseldatei` is set. The error is the message "Datenbank-Schluessel nicht verfuegbar: ...".
std::expected<Schluesselstatus, std::string> schluessel_bestimmen(const std::filesystem::path &datenordner);

// Records a fatal start in error.log of the data folder (found again without dialogs) and opens the file with
// xdg-open. Without a data folder the report goes to the private folder "ZUQ-Tool" (mode 0700) in the
// user's cache folder, and its path to standard error. The caller ends the process afterwards.
void startfehler_melden(const std::string &meldung);

// The error callback of the automatic backup: one line on standard error and one ERROR entry in the
// application log of the data folder (once that is known).
void sicherungsfehler_protokollieren(const daten::DatenFehler &fehler);

// Sets the data folder for `sicherungsfehler_protokollieren`, once; later calls change nothing.
void datenordner_global_setzen(const std::filesystem::path &datenordner);

} // namespace zuq::app
