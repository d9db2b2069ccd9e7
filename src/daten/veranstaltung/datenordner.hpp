#pragma once
// Settles the data folder before anything else runs: ZUQ_DATENORDNER, else the folder remembered in
// einstellungen.json, else the default folder; proves it writable, lets the user pick another one
// through an injected dialog when it is not, offers to copy the data of an unusable old folder, and
// remembers a picked folder. Runs on the main thread before any other thread exists.
//
// Environment: ZUQ_DATENORDNER, ZUQ_EINSTELLUNGEN, HOME (else USERPROFILE, else "."), LOCALAPPDATA and
// APPDATA (each else the home folder).
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace zuq::daten {

// Shows `hinweis` and lets the user choose a folder; nothing when cancelled or no dialog is available.
using OrdnerWaehlen = std::function<std::optional<std::filesystem::path>(const std::string &hinweis)>;
// Asks whether the data of `bisheriger_ordner` shall be copied into `neuer_ordner`; true for yes.
using JaNeinFragen =
    std::function<bool(const std::filesystem::path &bisheriger_ordner, const std::filesystem::path &neuer_ordner)>;

// An `OrdnerWaehlen` that never shows a dialog (with a question that answers no: no dialog at all).
std::optional<std::filesystem::path> ordner_nie_waehlen(const std::string &hinweis);

// The data folder, and the notice for the start-up message when a settings file was there but broken: such a
// file is moved aside as "<name>.defekt-<stamp>", the notice (also written to standard error) names it and
// the folder now in use.
struct Datenordnerwahl {
    std::filesystem::path ordner;
    std::optional<std::string> hinweis;
};

// The data folder with the notice, or a complete German sentence that the caller treats as fatal.
std::expected<Datenordnerwahl, std::string> datenordner_ermitteln(const OrdnerWaehlen &ordner_waehlen,
                                                                  const JaNeinFragen &ja_nein_fragen);

// The data folder alone (the notice goes only to standard error), or the fatal sentence.
std::expected<std::filesystem::path, std::string> datenordner_bestimmen(const OrdnerWaehlen &ordner_waehlen,
                                                                        const JaNeinFragen &ja_nein_fragen);

// True when `ordner` holds an event database (veranstaltungen/<entry>/zuq.db, or zuq.db directly).
// Never fails; links are not followed.
bool datenbank_vorhanden(const std::filesystem::path &ordner);

// Creates the folder with its parents and writes and deletes ".schreibtest-<pid>" in it.
std::expected<void, std::error_code> schreibtest(const std::filesystem::path &ordner);

// The self-test's round trip through the data folder: writes ".selbsttest.tmp" in it, reads it back (locked, so
// that a clean-up at another program's start leaves it alone) and deletes it. The failure is the sentence for the
// self-test's row: "Schreiben nicht möglich (<system text>).", "Lesen nicht möglich (<system text>)." or
// "Geschriebene Daten kamen verändert zurück.".
std::expected<void, std::string> schreiblesetest(const std::filesystem::path &datenordner);

// True when the folder can be listed and holds an entry not named ".schreibtest-…".
bool ordner_hat_inhalt(const std::filesystem::path &ordner);

// Copies `von` into `nach` (links copied as links, never followed; write-test files skipped) and checks
// that `nach` then holds as many files and bytes as were copied. The error is the text for
// `kopierfehler_text`.
std::expected<void, std::string> kopiere_und_pruefe(const std::filesystem::path &von,
                                                    const std::filesystem::path &nach);

std::string kopierfehler_text(const std::filesystem::path &von, const std::filesystem::path &nach,
                              const std::string &fehler);

// The file in the data folder that a running program holds locked. It stays when the program ends.
inline constexpr std::string_view SPERRDATEI_NAME = ".zuq-tool.sperre";

// One program's hold on its data folder: a write lock on the whole of SPERRDATEI_NAME, bound to the open file
// (not to the process's other descriptors of it) and dropped by the kernel when the process ends, however it
// ends: a killed program never blocks the next start. A program on another computer that shares the folder
// sees the lock where the file system carries locks across computers. Move-only; released on destruction.
class Datenordnersperre {
public:
    Datenordnersperre() = default;
    explicit Datenordnersperre(int fd) : fd_(fd) {}
    Datenordnersperre(Datenordnersperre &&andere) noexcept : fd_(std::exchange(andere.fd_, -1)) {}
    Datenordnersperre &operator=(Datenordnersperre &&) = delete;
    ~Datenordnersperre();

private:
    int fd_ = -1;
};

// Why the hold could not be taken: `belegt` while another program holds the folder (then `text` is
// `ordner_belegt_text`), else the lock file could not be opened or locked.
struct Sperrfehler {
    bool belegt = false;
    std::string text;
};

// Takes the hold on `ordner` (which exists and is writable), or the sentence the caller treats as fatal. On a
// file system that keeps no locks at all the folder is used without one, and one line on standard error says so.
std::expected<Datenordnersperre, Sperrfehler> datenordner_sperren(const std::filesystem::path &ordner);

// "Der Datenordner <ordner> wird schon von einem anderen laufenden ZUQ-Tool benutzt …"
std::string ordner_belegt_text(const std::filesystem::path &ordner);

} // namespace zuq::daten
