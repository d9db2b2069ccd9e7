#pragma once
// The settings of an event in its veranstaltung.json, the counts of its data, its competition year and
// the seed of the test-data generator. Loads absorb every problem of the file into defaults; a save
// rewrites the file with exactly the eight keys of `VeranstaltungsKonfiguration`, in field order.
#include "daten/speicher/dateien.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuq::daten {

struct VeranstaltungsKonfiguration {
    std::string veranstaltungsname;
    std::string veranstalter;
    std::string datum;
    std::string veranstaltungstyp;
    std::string wertungssystem;         // "wettkampf" or "wettbewerb", passed on as read
    std::string vergleichsgruppe;       // "klasse" or "jahrgang", passed on as read
    std::string wettkampfjahr;          // as typed; empty: from the date
    std::string sprint_messgenauigkeit; // always "zehntel" or "hundertstel"
};

struct Veranstaltungsstatistik {
    std::int64_t anzahl_schueler = 0;
    std::int64_t anzahl_riegen = 0;
    std::int64_t anzahl_teilnahmen = 0;
    std::int64_t anzahl_erfasste_teilnahmen = 0;
    bool operator==(const Veranstaltungsstatistik &) const = default;
};

using Aenderungen = std::vector<std::pair<std::string, std::string>>;

// The active event's settings; only a failure to find the active event is reported.
std::expected<VeranstaltungsKonfiguration, DatenFehler> veranstaltungskonfiguration_lesen(const Datenkontext &kontext);
// The same for the event `id` (the active one, as the caller read it already).
std::expected<VeranstaltungsKonfiguration, DatenFehler> veranstaltungskonfiguration_lesen(const Datenkontext &kontext,
                                                                                          std::string_view id);
// The same for the paths of an event already looked up (veranstaltung.json in its folder).
VeranstaltungsKonfiguration veranstaltungskonfiguration_lesen(const Datenkontext &kontext,
                                                              const VeranstaltungsPfade &pfade);

// Merges `aenderungen` (first pair per key wins, stored untrimmed) over the stored members and writes
// exactly the eight keys; other members are dropped. A failed save leaves the old file.
std::expected<void, DatenFehler> speichere_veranstaltungskonfiguration(const Datenkontext &kontext,
                                                                       const Aenderungen &aenderungen);
// The same for the event `id` (the one a request works on, whatever is active by now).
std::expected<void, DatenFehler> speichere_veranstaltungskonfiguration(const Datenkontext &kontext, std::string_view id,
                                                                       const Aenderungen &aenderungen);

// The eight fields as JSON strings, in field order (for template contexts).
Json konfiguration_als_json(const VeranstaltungsKonfiguration &konfiguration);

// The counts of any event's data. Only an invalid id fails; a missing, unopenable or unreadable
// database gives four zeros.
std::expected<Veranstaltungsstatistik, DatenFehler> zaehle_veranstaltungsdaten(const Datenkontext &kontext,
                                                                               std::string_view veranstaltung_id);

// The active event's competition year: `wettkampfjahr` when it reads as an integer, else the year of
// its date (ISO first, then German form), else the clock's current year.
std::expected<std::int64_t, DatenFehler> bestimme_wettkampfjahr(const Datenkontext &kontext);
// The same from settings read before (the clock still from `kontext`).
std::int64_t bestimme_wettkampfjahr(const Datenkontext &kontext, const VeranstaltungsKonfiguration &konfiguration);

// 8 bytes of the kernel's random source (little-endian); should that fail, the nanoseconds since 1970.
std::uint64_t zufallsstartwert();

} // namespace zuq::daten
