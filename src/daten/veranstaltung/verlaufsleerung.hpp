#pragma once
// Clearing the change history as the history page asks for it, one operation from the active event to its
// database and back. The refusals keep the order the page has always answered in: a page of another event than
// the active one (or of one that cannot be read) first, before the event's database is opened; then a request
// without its confirmation. Only then is the event opened and its history cleared in one transaction.
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"

#include <optional>
#include <string_view>

namespace zuq::daten {

enum class Verlaufsleerung { fremde_veranstaltung, unbestaetigt, geleert };

// `veranstaltungs_id`: the event the page belongs to (none: not named); `bestaetigt`: the request carries its
// confirmation. Fails when the event cannot be read or opened or the history cannot be cleared; then it stands.
Ergebnis<Verlaufsleerung> verlauf_der_veranstaltung_leeren(const Datenkontext &kontext,
                                                           std::optional<std::string_view> veranstaltungs_id,
                                                           bool bestaetigt);

} // namespace zuq::daten
