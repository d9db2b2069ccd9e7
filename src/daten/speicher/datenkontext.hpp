#pragma once
// The context that every data operation receives: where the data folder is, the key in force, the
// defaults of a new event, the clock and the process state the operations keep their tables in. Built once at
// start-up, copied into the shared state and the backup thread, read-only afterwards (so it is read by many threads
// without a lock); every copy shares the one process state.
#include "daten/speicher/prozesszustand.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace zuq::daten {

// Local wall-clock time without time zone, with nanoseconds.
using LokaleZeit = std::chrono::local_time<std::chrono::nanoseconds>;
using Uhr = std::function<LokaleZeit()>;

struct Standardwerte {
    std::string veranstaltungsname;
    std::string veranstalter;
    std::string datum;
    std::string veranstaltungstyp;
};

struct Datenkontext {
    std::filesystem::path datenordner;
    std::string schluessel; // 64 hexadecimal characters; never shown or logged
    Standardwerte standardwerte;
    Uhr jetzt; // replaceable as a whole (tests pass a fixed clock)
    std::shared_ptr<Prozesszustand> prozess = prozesszustand_anlegen();
};

// The system clock in the local time zone at its current offset.
LokaleZeit systemzeit_lokal();

// A system time point as local wall-clock time (localtime_r of its seconds, fraction kept).
LokaleZeit als_lokale_zeit(std::chrono::system_clock::time_point zeit);

// The defaults of a new event from one reading of the clock: "Quarzfest <year>", "Quarzrat für Sport",
// the date as "%d.%m.%Y", "Quarzfest".
Standardwerte standardwerte_fuer(LokaleZeit zeit);

// A context whose defaults come from one call of `uhr`, with a process state of its own.
Datenkontext datenkontext_anlegen(std::filesystem::path datenordner, std::string schluessel, Uhr uhr);

// Text forms of a local time used by the data layer's files.
std::string zeit_iso(LokaleZeit zeit);       // "%Y-%m-%dT%H:%M:%S"
std::string zeit_dateiname(LokaleZeit zeit); // "%Y-%m-%d_%H-%M-%S"
std::string datum_deutsch(LokaleZeit zeit);  // "%d.%m.%Y"
std::chrono::year_month_day datum_von(LokaleZeit zeit);

// A fixed local time (for the defaults and for tests).
LokaleZeit lokale_zeit(int jahr, unsigned monat, unsigned tag, int stunde = 0, int minute = 0, int sekunde = 0,
                       std::chrono::nanoseconds bruchteil = std::chrono::nanoseconds{0});

} // namespace zuq::daten
