#pragma once
// The active event and its settings, read at most once per request.
//
// A rendered page needs the active event's id in several places (the settings, the base context, the test-data
// mark); each reading of aktiv.json costs a file open and a few stat calls. The request keeps what it read and
// hands it out again, as long as no change through the data layer happened in between (daten::veranstaltungsstand):
// a handler that switches the event or saves its settings and renders afterwards sees its own change.
//
// One request is handled by one thread at a time; the cache needs no lock.

#include "daten/speicher/datenkontext.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "server/rahmen/anfrage.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace zuq::server {

struct GeleseneVeranstaltung {
    std::uint64_t stand = 0; // daten::veranstaltungsstand() when the values below were read
    std::optional<std::expected<std::string, daten::DatenFehler>> aktive_id;
    std::optional<std::expected<daten::VeranstaltungsKonfiguration, daten::DatenFehler>> konfiguration;
};

// daten::aktive_veranstaltung_id, once per request.
std::expected<std::string, daten::DatenFehler> aktive_veranstaltung_der_anfrage(const daten::Datenkontext &kontext,
                                                                                const Anfrage &anfrage);

// daten::lade_veranstaltungskonfiguration for that event, once per request.
std::expected<daten::VeranstaltungsKonfiguration, daten::DatenFehler>
veranstaltungskonfiguration_der_anfrage(const daten::Datenkontext &kontext, const Anfrage &anfrage);

// The same settings as daten::einstellungen_lesen reads them: what handlers decide by (the scoring system, the
// comparison group, the sprint precision, the competition year), while templates keep the stored texts above.
std::expected<daten::Veranstaltungseinstellungen, daten::DatenFehler>
veranstaltungseinstellungen_der_anfrage(const daten::Datenkontext &kontext, const Anfrage &anfrage);

} // namespace zuq::server
