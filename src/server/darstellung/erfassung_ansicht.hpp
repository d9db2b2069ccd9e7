#pragma once
// The pieces of the entry pages' template data that the squad page, the search page and the per-pupil page
// share: the input mask and input description of an entry, the score, a choice as the templates test it, and
// the status of a squad with the name of its colour.
#include "daten/erfassung/erfassung.hpp"
#include "daten/speicher/dateien.hpp"
#include "kern/regelwerke/konfiguration.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zuq::server {

// The input mask of an entry as the templates read it (`typ`, `format`, `trennzeichen`, `vorlaufend`,
// `nachlaufend`, `hinweis`).
daten::Json eingabemaske_als_wert(const kern::DisziplinKonfiguration &regel);

// The input description with its plausibility bounds (null when unset).
daten::Json eingabeinfo_als_wert(const daten::Eingabeinfo &info);

// A choice (method, category) as the templates compare it: {"value": text}.
daten::Json auswahl_als_wert(std::string_view text);

// The score shown, null without one.
daten::Json punkte_als_wert(std::optional<std::int64_t> punkte);

// Sets `status` (the colour name the page styles it with) and `status_text` of a squad's object.
void riegenstatus_eintragen(daten::Json &objekt, daten::Riegenstatus status);

} // namespace zuq::server
