#pragma once
// The update check's page side: POST "/lizenz/update-pruefen" runs the check (daten/betrieb/updatepruefung.hpp)
// through the state's fetch and keeps the result in the session as `update_ergebnis`, then sends the
// browser to the event page, whose update section shows it once (its section "update-section" in veranstaltung.html).
// Any device that may use the pages may check; nothing of the program is sent.

#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/router.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace zuq::server::seiten {

inline constexpr std::string_view UPDATE_ERGEBNIS = "update_ergebnis";

std::vector<Routenzeile> update_routen();

// For the page that shows the result: takes `update_ergebnis` out of the session (so it shows once) as
// the template value {status, installiert, verfuegbar, meldung, download_seite}; nothing when there is
// none or it does not parse.
std::optional<nlohmann::ordered_json> update_ergebnis_nehmen(const Anfrage &anfrage);

} // namespace zuq::server::seiten
