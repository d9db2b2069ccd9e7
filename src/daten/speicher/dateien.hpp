#pragma once
// The one way in which the data layer writes out and replaces a file, its working folders and temporary names
// with their clean-up at start, and the JSON files built on it (their text forms: texte_lesen.hpp).
#include "daten/speicher/fehler.hpp"
#include "daten/speicher/texte_lesen.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace zuq::daten {

class Prozesszustand;

// Writes all of `bytes` to `fd`: again after an interruption and after a short write; a write that takes
// nothing is an I/O error. Flushing to the device stays the caller's step.
std::expected<void, std::error_code> alles_schreiben(int fd, std::string_view bytes);

// errno as an error code, for the failure of the system call just made.
std::error_code letzter_fehler();

// The flock that marks a file or folder under a temporary name as in use. The start-up clean-up removes only
// what it can lock itself, so a kill (which drops every lock) leaves nothing that outlives the next start, and a
// second program on the same data folder never takes what this one is still writing. Held until the object goes.
class Zwischensperre {
public:
    // Locks what this process has just created at `pfad`. ENOENT when a clean-up removed it before the lock:
    // the caller then creates a new one.
    static std::expected<Zwischensperre, std::error_code> nehmen(const std::filesystem::path &pfad);
    Zwischensperre() = default;
    Zwischensperre(Zwischensperre &&andere) noexcept : fd_(std::exchange(andere.fd_, -1)) {}
    Zwischensperre &operator=(Zwischensperre &&andere) noexcept;
    ~Zwischensperre();

private:
    explicit Zwischensperre(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The folder in the data folder that holds the working folders of this program (mode 0700): nothing of ours
// goes to the shared temporary folder of the system.
inline constexpr std::string_view ARBEITSORDNER_NAME = ".arbeitsordner";

// A private folder "<praefix>XXXXXX" (mode 0700) in ARBEITSORDNER_NAME of `datenordner`, locked while the object
// lives and removed with its content, still locked, when it goes; a failed removal is ignored.
class Arbeitsordner {
public:
    static std::expected<Arbeitsordner, std::error_code> anlegen(const std::filesystem::path &datenordner,
                                                                 std::string_view praefix);
    Arbeitsordner(Arbeitsordner &&andere) noexcept
        : pfad_(std::exchange(andere.pfad_, {})), sperre_(std::move(andere.sperre_)) {}
    Arbeitsordner &operator=(Arbeitsordner &&) = delete;
    ~Arbeitsordner();
    const std::filesystem::path &pfad() const { return pfad_; }

private:
    Arbeitsordner(std::filesystem::path pfad, Zwischensperre sperre)
        : pfad_(std::move(pfad)), sperre_(std::move(sperre)) {}
    std::filesystem::path pfad_;
    Zwischensperre sperre_;
};

// What a name under which this program writes temporarily is, for the start-up clean-up:
// - `datei`: ".<name>.<8 hex>.tmp" (atomar_schreiben, atomar_kopieren), ".<name>.<6 letters or digits>.tmp"
//   (a backup before it gets its name), "<upload id>.<extension>.teil" (an upload being received),
//   ".selbsttest.tmp", "zuq.db.uebernahme-tmp" (the copy of a key takeover);
// - `begleiter`: the "-wal" and "-shm" of "zuq.db.uebernahme-tmp", which go with it;
// - `ordner`: a working folder "zuq_backup_", "zuq_restore_", "zuq_import_" or "zuq-export-" and 6 letters or digits;
// - `schreibtest`: ".schreibtest-<process id>", in use while that process lives;
// - `keine`: anything else. A key file's ".neu-" file is not among them: without the key file it may hold the
//   only key (raeume_schluesselreste decides).
enum class Zwischenart { keine, datei, begleiter, ordner, schreibtest };
Zwischenart zwischenart(std::string_view name);

// Removes what the recognised names in `ordner` (not below) left: files and folders that no living process
// holds locked (only this user's; a link is never followed), write-test files of processes that are gone, and
// companions whose file is gone; with `nur` only the names of that kind. Never fails: what stays is tried at
// the next start.
void zwischenreste_entfernen(const std::filesystem::path &ordner, std::optional<Zwischenart> nur = std::nullopt);

// Removes the file `pfad` when it is this user's regular file and no living process holds its Zwischensperre;
// true when it went.
bool zwischendatei_entfernen(const std::filesystem::path &pfad);

// Removes the entries of ARBEITSORDNER_NAME in `datenordner` that no living process holds: there every unlocked
// entry is a leftover.
void arbeitsordner_aufraeumen(const std::filesystem::path &datenordner);

// Removes the temporary files of atomar_schreiben for the target `ziel` (".<name of ziel>.<8 hex>.tmp" beside it)
// that no living process holds; for files kept in folders that are not the program's own.
void zwischendateien_von_entfernen(const std::filesystem::path &ziel);

// Replaces `ziel` by `daten` in one step: a temporary ".<name>.<8 hex>.tmp" beside it, created
// exclusively and locked (Zwischensperre), written, flushed to the device, then renamed over `ziel`. Until the rename `ziel` is
// untouched; on failure the temporary file is removed. The folder must exist (none is created).
std::expected<void, DatenFehler> atomar_schreiben(const std::filesystem::path &ziel, std::string_view daten);

// Puts `quelle`'s bytes at `ziel` in one step, in the same way: a temporary ".<name>.<8 hex>.tmp" beside
// `ziel`, written, flushed to the device, renamed over `ziel`, and then the folder flushed too, so that the
// new name survives a power cut. Until the rename `ziel` is untouched; on failure the temporary file is
// removed. An interrupted process leaves at most the temporary file.
std::expected<void, DatenFehler> atomar_kopieren(const std::filesystem::path &quelle,
                                                 const std::filesystem::path &ziel);

// How many files this process put in place through atomar_schreiben and atomar_kopieren so far, counted right after
// each rename: whoever keeps what it made from files (the I/O thread's kept answers of the server) sees by it that
// one of them may have changed. One count for the whole process, beside its process states: the files are the same
// for all of them.
std::uint64_t dateien_geschrieben();

// Flushes the entries of a folder (new, renamed, removed names) to the device; a failure is ignored: the
// caller's step has happened, only its durability against a power cut is less certain.
void ordner_auf_datentraeger(const std::filesystem::path &ordner);

// The whole file as bytes; every failure (missing, a folder, a read error) is a `Datei` error with the
// system's text. The one whole-file reader of the data layer: no stream, so nothing throws.
std::expected<std::string, DatenFehler> dateiinhalt_lesen(const std::filesystem::path &pfad);

// True when `pfad` names nothing (stat fails with ENOENT; a dangling link names nothing). Never fails.
bool nichts_unter(const std::filesystem::path &pfad);

// The whole file as one JSON value, or nothing when it is missing, unreadable or not exactly one JSON
// value (a byte-order mark, a second value or 128 nested levels also give nothing). Never an error.
std::optional<Json> json_datei_lesen(const std::filesystem::path &pfad);
// The same, where a small file unchanged for a few seconds is given from the memory of `prozess` while its inode,
// size and times stay the same (for the files nearly every request reads: the active event, its settings).
std::optional<Json> json_datei_lesen(Prozesszustand &prozess, const std::filesystem::path &pfad);

// Writes `wert` in the written-file form through `atomar_schreiben`.
std::expected<void, DatenFehler> schreibe_json_datei(const std::filesystem::path &pfad, const Json &wert);

} // namespace zuq::daten
