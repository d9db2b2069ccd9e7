#pragma once
// What the pages that change pupils and results share: when and from which device a request's change-history
// entry comes. The entry itself goes through daten (`schreibe_verlauf_oder_melde`, daten/erfassung/erfassung.hpp),
// where a failing history write is reported and never fails the change.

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

// The time stamp and source of a history entry for this request.
daten::Verlaufsquelle verlaufsquelle_bilden(const daten::Datenkontext &kontext, const Anfrage &anfrage);

} // namespace zuq::server::seiten
