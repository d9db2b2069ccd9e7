#pragma once
// Backups of an event: the ZIP archive, the backup files with their names and retention, the migration
// backup taken before a schema upgrade, and putting an archive back into an event.
//
// Invariants:
//  1. A backup file appears under its final ".zip" name only complete: it is written under a temporary
//     name that does not end in ".zip", flushed, and then linked to a name that was free (never renamed
//     over an existing file), so two backups in one second never overwrite each other and a process killed
//     while writing leaves no ".zip" that does not open.
//  2. Backups of one event are serialised within the process (the backup thread, a backup before an
//     action and the safety backup of a restore can meet).
//  3. The thinning after a backup never removes the file just written, nor the files the caller protects
//     (the source of a restore from the list).
//  4. Every replacement of an event's zuq.db holds the file exclusively in the file guard
//     (dateiwaechter.hpp), so no open connection of this process writes into a replaced file.
//  5. Reading an archive is bounded: few entries, only our fixed top-level names, each entry's size
//     checked against its cap while it inflates, written straight to disk.
//
// Callers that back up before an action act only when `sicherung_anlegen` gives a path. The migration
// backup never stops the upgrade: its outcome is kept in a slot that the event opening looks at afterwards.

#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"
#include "kern/suchmuster.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zuq::daten {

// ---------------------------------------------------------------------------------------------------------
// The archive

// The archive of the event in memory: `zuq.db` (a consistent copy under the key in force),
// `veranstaltung.json`, then `urkunden_layout.json`, `schulstempel.png`, `unterschrift.png` when present.
// Every entry: top level, deflate level 6, DOS time 1980-01-01 00:00, mode 0100644, no ZIP64, no comment.
Ergebnis<std::string> sicherung_zip_bauen(const Datenkontext &kontext, std::string_view veranstaltungs_id);

// The reason as it stands in a file name: lower case, every run of other characters than a-z, 0-9 and "-"
// one "-", no "-" at either end ("Riegen löschen!" gives "riegen-l-schen").
std::string anlass_normalisieren(std::string_view anlass);

// Writes a backup of the event into its backup folder and returns the full path of the file written.
// `grund` names the action it precedes ("migration", "testdaten", ...), none for the periodic backup;
// `roh_rueckfall` allows the raw archive (the files as they lie, with -wal and -shm) when the database
// cannot be copied (only the restore allows it). Then thins the folder out, keeping the new file and every
// name in `geschuetzt`.
Ergebnis<std::filesystem::path> sicherung_anlegen(const Datenkontext &kontext, std::string_view veranstaltungs_id,
                                                  std::optional<std::string_view> grund, bool roh_rueckfall,
                                                  std::span<const std::string> geschuetzt = {});

// The outcome of the migration backup for one event opening: not run, written (its path) or failed.
struct Migrationssicherung {
    std::variant<std::monostate, std::filesystem::path, DatenFehler> ausgang;
};

// The hook handed to `aktualisiere_schema`: backs the event up with the reason "migration", without the raw
// fallback, and stores the outcome in `slot` (replacing what it held).
void sicherung_vor_migration(Migrationssicherung &slot, const Datenkontext &kontext,
                             std::string_view veranstaltungs_id);

// ---------------------------------------------------------------------------------------------------------
// Listing and retention

// One backup file of a folder: its time, its name (invalid UTF-8 replaced); for backups of one second, which
// came first: the modification time, then the counter of the name ("…_09-05-00_2.zip": 2).
struct Sicherungseintrag {
    LokaleZeit zeitpunkt;
    std::string name;
    unsigned nummer = 0;
    LokaleZeit geaendert = LokaleZeit::min();
};

// The file's modification time as local time; the smallest time when its metadata cannot be read, so that
// it counts as older than every other file (and lies outside every window).
LokaleZeit sicherungszeit(const std::filesystem::path &pfad);

// The time and counter a backup's name carries ("<prefix>_2026-03-14_09-05-00.zip", "…_09-05-00_2.zip"),
// nothing for a name without a valid one. The thinning dates by it: a modification time can be changed by a
// copy or lie ahead after the clock was wrong.
std::optional<std::pair<LokaleZeit, unsigned>> sicherungsname_zeit(std::string_view name);

// The entry of a backup file for the thinning: dated by its name, else by `sicherungszeit`.
Sicherungseintrag sicherungseintrag(const std::filesystem::path &pfad, std::string name);

// The order of the thinning: newest first, but every entry dated after `jetzt` (made while the clock ran
// ahead) behind every other: it counts towards the limits, yet never pushes out a backup of the real past.
bool sicherung_vorziehen(const Sicherungseintrag &a, const Sicherungseintrag &b, LokaleZeit jetzt);

// How automatic backups are kept: always the newest few, one per clock hour for half a day, one per day for
// two weeks (the windows inclusive).
inline constexpr std::size_t AUFBEWAHRUNG_NEUESTE = 3;
inline constexpr std::chrono::seconds AUFBEWAHRUNG_STUNDENFENSTER{43'200};  // 12 hours
inline constexpr std::chrono::seconds AUFBEWAHRUNG_TAGESFENSTER{1'209'600}; // 14 days

// The names of automatic backups to keep at `jetzt`: the `AUFBEWAHRUNG_NEUESTE` first (`sicherung_vorziehen`); of those at most
// `AUFBEWAHRUNG_STUNDENFENSTER` old the newest of each clock hour; of those at most `AUFBEWAHRUNG_TAGESFENSTER`
// old the newest of each day.
std::set<std::string> aufbewahrung_waehlen(std::vector<Sicherungseintrag> eintraege, LokaleZeit jetzt);

// Thins the backup folder out: automatic backups by `aufbewahrung_waehlen`, the five first before-action
// backups (all reasons together, in the order of `sicherung_vorziehen`); folders and other names are left alone, and so are the names in
// `geschuetzt`. A file that cannot be deleted stays. Fails only when the folder cannot be listed.
Ergebnis<void> sicherungen_ausduennen(const std::filesystem::path &ordner, LokaleZeit jetzt,
                                      std::span<const std::string> geschuetzt = {});

// ---------------------------------------------------------------------------------------------------------
// The backup page's list

// Exactly the names `sicherung_anlegen` writes with a non-empty reason, whole name, case-sensitive; group
// `anlass` holds the reason. No name with a path separator or ".." part ever matches.
const kern::Suchmuster &sicherungsname_muster();

// The label of a reason: "regelmäßig" without one, fixed texts for ours, "vor „<anlass>“" for any other.
std::string anlass_bezeichnung(std::optional<std::string_view> anlass);

// Bytes as KiB rounded to the nearest (ties to even), at least 1.
std::uint64_t groesse_kb(std::uint64_t bytes);

struct SicherungsZeile {
    std::string name;
    std::string art;
    std::uint64_t groesse_kb = 1;
    LokaleZeit zeitpunkt;
};

// The listed backups of the event, newest first (equal times in listing order). A missing backup folder is
// an empty list; an entry is read once, so a file that a thinning removes meanwhile is simply left out.
// Fails with the folder's error (an invalid id) or when the folder cannot be listed.
Ergebnis<std::vector<SicherungsZeile>> sicherungen_auflisten(const Datenkontext &kontext,
                                                             std::string_view veranstaltungs_id);

// The path of one listed backup of the event: the name must match `sicherungsname_muster` and name a
// regular file (not a link to one) in the event's backup folder; else nothing.
std::optional<std::filesystem::path> sicherungspfad(const Datenkontext &kontext, std::string_view veranstaltungs_id,
                                                    std::string_view dateiname);

// The bytes of one listed backup of the event, opened without following a link; nothing when the name is
// not a listed backup (also when a link took its place after the check), the read error otherwise.
Ergebnis<std::optional<std::string>> sicherung_lesen(const Datenkontext &kontext, std::string_view veranstaltungs_id,
                                                     std::string_view dateiname);

// The event's display name (`veranstaltungsname` of its veranstaltung.json when that is a string, else the
// id); nothing when the id is invalid or the settings file is missing or not JSON.
std::optional<std::string> veranstaltungsname_oder_id(const Datenkontext &kontext, std::string_view veranstaltungs_id);

// ---------------------------------------------------------------------------------------------------------
// Restoring

// Caps of extraction: the database, every other entry, and the entries of an archive.
inline constexpr std::uint64_t ZIP_HOECHSTE_DATENBANK = 1ull << 30; // 1 GiB
inline constexpr std::uint64_t ZIP_HOECHSTE_DATEI = 64ull << 20;    // 64 MiB
inline constexpr std::uint64_t ZIP_HOECHSTE_EINTRAEGE = 64;         // entries in the central directory

// Writes the entries named in `namen` (exact top-level names, none with a folder part) found in the archive
// `zip` as files into `ziel` and returns the names written in the order asked. A name the archive lacks is
// skipped. Refuses bytes that are not a ZIP archive, an archive with more than ZIP_HOECHSTE_EINTRAEGE
// entries, an entry larger than its cap (declared or while inflating) or larger than it declares, and a
// damaged entry; a refusal removes what it wrote.
Ergebnis<std::vector<std::string>> zip_entpacken(std::string_view zip, const std::filesystem::path &ziel,
                                                 std::span<const std::string_view> namen);

// Puts the archive `zip` in place of the event's files (the safety backup is the caller's first step): checks
// it in a temporary folder, replaces zuq.db under the file guard (copying into a usable database, else
// moving the old -wal/-shm aside and the new file in, with the -wal and -shm of a raw archive), brings the
// active event to the current schema, then replaces veranstaltung.json and the three optional files. Its
// `Veranstaltung` sentences are the page's messages. A stamp or signature over the picture limits is left out
// and the layout's numbers are printed bounded (mitgebrachte_dateien.hpp): the result holds those sentences,
// for the page to show beside its success.
Ergebnis<std::vector<std::string>> sicherung_einspielen(const Datenkontext &kontext, std::string_view veranstaltungs_id,
                                                        std::string_view zip);

// A file name as a browser sent it made safe: NFKD, "/" and "\" as spaces, white-space runs as "_", only
// A-Z a-z 0-9 - . _ kept, "_" and "." stripped at both ends, "_" before a reserved device name. May be empty.
std::string dateiname_bereinigen(std::string_view name);

// The extension with its dot after leading dots are skipped ("a.tar.zip" gives ".zip"), or empty.
std::string dateiendung(std::string_view name);

} // namespace zuq::daten
