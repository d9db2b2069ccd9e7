#pragma once
// What the pages that change pupils and results share: the event's scoring context and the change-history
// entry of a request, written so that a failing history write never fails the change itself.

#include "daten/erfassung/erfassung.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"
#include "daten/speicher/schnappschuss.hpp"
#include "kern/aufzaehlungen.hpp"
#include "server/rahmen/anfrage.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zuq::server::seiten {

// The scoring system, the competition year of the active event, and the scoring kind that the score
// recomputation reads from the same settings.
struct Wertungskontext {
    kern::Wertungssystem wertungssystem = kern::Wertungssystem::wettkampf;
    std::int64_t wettkampfjahr = 0;
    daten::Wertungsart wertungsart;
};

// Fails with the text of the data error when the active event's settings cannot be read.
std::expected<Wertungskontext, std::string> lade_wertungskontext(const daten::Datenkontext &kontext);

// The time stamp and source of a history entry for this request.
daten::Verlaufsquelle verlaufsquelle_bilden(const daten::Datenkontext &kontext, const Anfrage &anfrage);

} // namespace zuq::server::seiten
