#pragma once
// Taking an event to another computer: the download name of an exported archive and the import of such an
// archive (or any backup) as a new event. An import never touches an existing event: the new event gets an
// id of its own (a numeric suffix when the name's id is taken), and only the five files of an event are
// taken from the archive, through the capped extraction of the backups.

#include "daten/speicher/dateien.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::daten {

// "zuq-backup_" + the event name with every character that is not a Unicode letter or digit as one "-"
// (runs kept, "-" stripped at both ends) + "_" + `zeit` as "%Y-%m-%d_%H-%M-%S" + ".zip". Of a longer name only
// the first BACKUP_NAME_HOECHSTZEICHEN characters count.
inline constexpr std::size_t BACKUP_NAME_HOECHSTZEICHEN = 50;
std::string backup_dateiname(std::string_view veranstaltungsname, LokaleZeit zeit);

// Creates a new, inactive event from the archive `zip`: its veranstaltung.json (string members only, the
// name replaced by `neuer_name` when given), zuq.db, urkunden_layout.json and the two images. Returns the
// new list entry. A database that opens with the key in force and holds what this program does not make
// (triggers, views, tables, indexes, other column rules) is refused with the sentence of `pruefe_datenbank`
// before any event exists; beyond that the database is not checked here: the caller decides what a foreign
// key means. The event
// is listed only once every file is whole in its folder (each copied under a temporary name, flushed and
// renamed into place, then the folder flushed); a failure or a kill before that leaves no listed event. A stamp
// or signature over the picture limits is left out; that and the layout's numbers out of range give the
// sentences of mitgebrachte_dateien.hpp in `hinweise` (when given).
Ergebnis<Json> backup_importieren(const Datenkontext &kontext, std::string_view zip,
                                  std::optional<std::string_view> neuer_name,
                                  std::vector<std::string> *hinweise = nullptr);

// At start, before anything reads the event list: removes what killed creations and imports left, the
// marked event folders (raeume_abgebrochene_anlagen_auf), and whatever a kill left under a temporary name
// (zwischenart) in the data folder, its folders, the backup folders and the working folders; in the system's
// temporary folder only working folders of this user that earlier versions put there. What a living process
// holds stays. Never fails.
void abgebrochene_anlagen_aufraeumen(const Datenkontext &kontext);

} // namespace zuq::daten
