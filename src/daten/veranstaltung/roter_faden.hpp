#pragma once
// The guide state of the active event in roter_faden.json: which steps of the yearly work were done
// and when. Members this code does not know (also `aktiv`, the guide's switch) survive every mark;
// a member set again keeps its place.
#include "daten/speicher/dateien.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace zuq::daten {

// The active event's guide object; a missing or broken file gives an empty object.
std::expected<Json, DatenFehler> roter_faden_lesen(const Datenkontext &kontext);
// The same of the event a request works on.
Json roter_faden_lesen(const Veranstaltungsangaben &veranstaltung);

// Sets `eintrag` to the current time stamp ("veranstaltung_konfiguriert_am", "bericht_erstellt_am"), in the active
// event's guide or in that of `veranstaltung` (the clock from `kontext`).
std::expected<void, DatenFehler> markiere_schritt(const Datenkontext &kontext, std::string_view eintrag);
std::expected<void, DatenFehler> markiere_schritt(const Datenkontext &kontext,
                                                  const Veranstaltungsangaben &veranstaltung, std::string_view eintrag);

// Marks "bericht_erstellt_am" in the active event's guide. Only the guide's mark: a failure (a disk without room for
// it) leaves the report printed, so it is written to the data folder's log here, once, and comes back for the
// caller to decide whether it is more than that.
std::expected<void, DatenFehler> bericht_gedruckt_vermerken(const Datenkontext &kontext);

// Marks "backup_erstellt_am" only when `veranstaltung_id` is the active event; otherwise touches nothing.
std::expected<void, DatenFehler> markiere_sicherung_erstellt(const Datenkontext &kontext,
                                                             std::string_view veranstaltung_id);

// Records the time at which certificates of kind `typ` were printed, in the object "urkunden_gedruckt".
std::expected<void, DatenFehler> markiere_urkunden_gedruckt(const Datenkontext &kontext, std::string_view typ);
std::expected<void, DatenFehler> markiere_urkunden_gedruckt(const Datenkontext &kontext,
                                                            const Veranstaltungsangaben &veranstaltung,
                                                            std::string_view typ);

// "%Y-%m-%dT%H:%M:%S" followed by "." and six digits of the fraction (truncated) when the fraction is
// at least one microsecond.
std::string roter_faden_zeitstempel(const Uhr &uhr);

} // namespace zuq::daten
