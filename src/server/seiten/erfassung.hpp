#pragma once
// The squad entry: the search page with the progress of all squads, the page of one squad with its result
// fields, its form save (which may close the squad), and the autosave endpoint its script calls for every
// field the moment it is left.

#include "daten/erfassung.hpp"
#include "server/rahmen/router.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::server::seiten {

// The route rows of this family.
std::vector<Routenzeile> erfassung_routen();

// The change test of the entry forms. `neu`: the typed text (none: no field); `orig`: what the row showed when
// the page was built (none: unknown); `aktuell`: the stored value formatted with the mask the page was built
// with; `aktuell_neu`: the same with the mask that applies now (they differ when the method changed in this
// submit). Not changed when the user left the shown text or typed what is stored; a conflict (the text of
// the value replaced, "leer" for none) when the stored value is no longer the one shown.
struct Vergleich {
    bool geaendert = false;
    std::optional<std::string> konflikt;
    bool operator==(const Vergleich &) const = default;
};
Vergleich eingabe_vergleichen(std::optional<std::string_view> neu, std::optional<std::string_view> orig,
                              std::string_view aktuell, std::string_view aktuell_neu);

// The input mask of an entry as the templates read it (`typ`, `format`, `trennzeichen`, `vorlaufend`,
// `nachlaufend`, `hinweis`) and the input description with its plausibility bounds (null when unset); both
// entry pages build their rows with them.
nlohmann::ordered_json eingabemaske_als_wert(const kern::DisziplinKonfiguration &regel);
nlohmann::ordered_json eingabeinfo_als_wert(const daten::Eingabeinfo &info);

// The percentage the pages show: 0 for no total, else part / total * 100 rounded to the nearest whole
// number, halves to the even neighbour (1 of 8 gives 12).
std::int64_t prozent_ganzzahl(std::int64_t teil, std::int64_t gesamt);

} // namespace zuq::server::seiten
