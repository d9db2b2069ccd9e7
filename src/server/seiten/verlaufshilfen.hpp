#pragma once
// What the pages that change pupils and results share: the change-history entry of a request, written so that
// a failing history write never fails the change itself.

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
