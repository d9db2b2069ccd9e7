#pragma once
// Events in the data folder: one folder per event under "veranstaltungen", the event list index.json,
// the active event aktiv.json, creation and deletion.
//
// Invariants:
//  1. An event id matches ^[a-z0-9]+(?:-[a-z0-9]+)*$ and is the name of its folder.
//  2. Every read-change-write of index.json (and the choices that depend on it: a new id, the event
//     made active after a deletion, the default event) runs under one lock of the process state
//     (`Datenkontext::prozess`), so two requests cannot lose each other's change or pick the same id.
//  3. Scans of the folder never follow symbolic links: a link is never taken for an event folder.
//  4. aktive_veranstaltung_id always yields an event whose folder exists at that moment.
#include "daten/speicher/dateien.hpp"
#include "daten/speicher/datenkontext.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuq::daten {

inline constexpr const char *VERANSTALTUNG_NICHT_GEFUNDEN = "Die ausgewaehlte Veranstaltung wurde nicht gefunden.";

struct VeranstaltungsPfade {
    std::filesystem::path ordner;
    std::filesystem::path datenbank; // zuq.db
    std::filesystem::path veranstaltung_json;
    std::filesystem::path urkunden_layout_json;
    std::filesystem::path schulstempel_png;
    std::filesystem::path unterschrift_png;
};

struct VeranstaltungsDaten {
    std::string veranstaltungsname;
    std::string veranstalter;
    std::string datum;
    std::string veranstaltungstyp;
};

// An entry of index.json as read: an object with id, name, datum, erstellt_am (and whatever else it holds).
using Veranstaltungsliste = std::vector<Json>;
// Fields of a new event: for each name the first pair counts.
using Felder = std::vector<std::pair<std::string, std::string>>;

bool ist_veranstaltungs_id(std::string_view id);

// "Set" as a scripting language's truth test, by which the event files' switches and settings were always read:
// null, false, 0, "", [] and {} are not; NaN is.
bool ist_gesetzt(const Json &wert);

// The longest id made from a name (before "-2", "-3" ...): longer names give their first characters.
inline constexpr std::size_t VERANSTALTUNGS_ID_HOECHSTLAENGE = 100;

// The event's folder below "veranstaltungen" (created with its parents); the event folder itself is
// neither created nor checked. An invalid id: VERANSTALTUNG_NICHT_GEFUNDEN.
std::expected<std::filesystem::path, DatenFehler> veranstaltungsordner(const Datenkontext &kontext,
                                                                       std::string_view id);
std::expected<VeranstaltungsPfade, DatenFehler> veranstaltungspfade(const Datenkontext &kontext, std::string_view id);

// The event's backup folder: <data folder>/automatische-sicherungen/<id>, outside the event folder so
// that deleting an event keeps its backups. Only the path; nothing is created or read.
std::expected<std::filesystem::path, DatenFehler> sicherungsordner(const Datenkontext &kontext, std::string_view id);

// veranstaltungen/aktiv.json and veranstaltungen/index.json; both create "veranstaltungen".
std::expected<std::filesystem::path, DatenFehler> aktiv_pfad(const std::filesystem::path &datenordner);
std::expected<std::filesystem::path, DatenFehler> index_pfad(const std::filesystem::path &datenordner);

// The event list in file order, without entries whose folder is gone. A missing list is rebuilt from
// the folders (and written when it found any); a broken list is kept as "index.json.defekt-<stamp>" and
// replaced by the rebuilt one. The rebuild takes every folder with a veranstaltung.json object, and every
// folder with a zuq.db even without one (the id as its name; a broken veranstaltung.json is moved aside
// as "veranstaltung.json.defekt-<stamp>").
std::expected<Veranstaltungsliste, DatenFehler> veranstaltungsliste_lesen(const Datenkontext &kontext);

// Stable sort, newest erstellt_am first (byte order of the texts; a missing one sorts last).
void sortiere_veranstaltungen(Veranstaltungsliste &liste);
std::expected<Veranstaltungsliste, DatenFehler> sortierte_veranstaltungsliste(const Datenkontext &kontext);

// The active event; when aktiv.json names no usable event, the newest event becomes active, and when
// there is none the default event from the context's defaults is created and made active.
std::expected<std::string, DatenFehler> aktive_veranstaltung_id(const Datenkontext &kontext);
std::expected<VeranstaltungsPfade, DatenFehler> aktive_veranstaltungspfade(const Datenkontext &kontext);

// Whether the active event's database is gone or still without its tables: a deleted active event is followed
// by a new one under the same id, whose database may not have them yet, so a page built before belongs to the
// event that is gone. False when its database cannot be opened to tell.
bool aktive_datenbank_ohne_tabellen(const Datenkontext &kontext);

// Makes an existing event the active one (writes aktiv.json only).
std::expected<void, DatenFehler> setze_aktive_veranstaltung(const Datenkontext &kontext, std::string_view id);

// The file in a new event's folder that says "not yet in index.json". Its creator holds an flock on it as
// long as it works on the folder, so a start-up (of this or another process) tells a creation still running
// from one a kill or a power cut interrupted.
inline constexpr const char *ANLAGE_MARKE = ".in-anlage";

// A new event between the creation of its folder and its entry in index.json. Its folder holds ANLAGE_MARKE:
// no list, no rebuild from the folders and no start-up takes it for an event, while it keeps its id taken.
// Whatever the creator puts into the folder (settings, database, images) is complete before the list names
// the event. Dropped without `eintragen` (a failure, an early return), it removes the folder with all it held,
// so a failed creation never leaves a folder that takes the name's plain id.
class Veranstaltungsanlage {
public:
    Veranstaltungsanlage(Veranstaltungsanlage &&andere) noexcept;
    Veranstaltungsanlage &operator=(Veranstaltungsanlage &&) = delete;
    ~Veranstaltungsanlage();

    const std::string &id() const { return id_; }
    const VeranstaltungsPfade &pfade() const { return pfade_; }

    // Flushes the folder to the device, appends the entry to index.json, makes the event active when asked,
    // and drops the marker; returns the entry. On failure the folder is removed (a list entry already
    // written then names no folder, and such an entry is never listed).
    std::expected<Json, DatenFehler> eintragen(bool aktivieren);

private:
    friend std::expected<Veranstaltungsanlage, DatenFehler> beginne_veranstaltung(const Datenkontext &, const Felder &);
    Veranstaltungsanlage(const Datenkontext &kontext, std::string id, VeranstaltungsPfade pfade);

    const Datenkontext *kontext_;
    std::string id_;
    VeranstaltungsPfade pfade_;
    Json eintrag_;
    int marke_ = -1;    // the locked marker; -1 once registered or moved
    bool offen_ = true; // not yet registered: the folder goes with the object
};

// Chooses the id from the name, creates the folder with its marker and veranstaltung.json; the event is not
// listed until `eintragen`.
std::expected<Veranstaltungsanlage, DatenFehler> beginne_veranstaltung(const Datenkontext &kontext,
                                                                       const Felder &felder);

// Creates the folder and veranstaltung.json of a new event whose id comes from its name, appends it to
// index.json and returns its entry. The database is not created here (its first open does that). A failure
// leaves no folder behind.
std::expected<Json, DatenFehler> lege_veranstaltung_an(const Datenkontext &kontext, const Felder &felder,
                                                       bool aktivieren);

// What a killed or powered-off creation or import left in "veranstaltungen", removed at start before anything
// reads the list: an event folder with ANLAGE_MARKE that no living process holds (its whole folder when
// index.json does not name it, else only the marker: the entry is written only once the folder is complete),
// and an empty event folder that index.json does not name. Never fails: what cannot be removed stays and is
// tried at the next start.
void raeume_abgebrochene_anlagen_auf(const Datenkontext &kontext);

// The four header texts of any event; missing members take the context's defaults.
std::expected<VeranstaltungsDaten, DatenFehler> veranstaltungsdaten(const Datenkontext &kontext, std::string_view id);

// Deletes an event; when it was the active one, the last event of the list becomes active (or the
// default event is created).
std::expected<void, DatenFehler> loesche_veranstaltung(const Datenkontext &kontext, std::string_view id);

// Removes the folder (a link is never followed) and the list entry, without looking at the active event.
// Waits up to 5 s for open connections to the event's database to close, else fails and removes nothing.
std::expected<void, DatenFehler> entferne_veranstaltungsordner(const Datenkontext &kontext, std::string_view id);

} // namespace zuq::daten
