#pragma once
// The best lists of an event as one operation: the groups a choice of the page asks for, each with its three lists,
// built from the event's evaluation. The page only turns them into its rows.
#include "daten/auswertung/auswertung.hpp"
#include "daten/auswertung/veranstaltungsauswertung.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zuq::daten {

// The groupings of the best list; the query and the page name them "klasse", "klassenstufe" and "geburtsjahr".
enum class Bestenlistengruppierung : std::uint8_t { klasse, klassenstufe, geburtsjahr };
std::string_view als_text(Bestenlistengruppierung gruppierung);
std::optional<Bestenlistengruppierung> bestenlistengruppierung_aus_text(std::string_view text);

// The groups of the best list: a class level or birth year (number) or a class text.
using Bestenlistenschluessel = std::variant<std::int64_t, std::string>;
struct Bestenlistengruppe {
    Bestenlistenschluessel schluessel;
    std::vector<const Schueler *> schueler; // load order
};
// Pupils without a class level are left out of the grouping by class level. Groups sorted stably by key: numbers
// ascending, texts in natural order.
std::vector<Bestenlistengruppe> bestenlistengruppen_bilden(std::span<const Schueler> schueler,
                                                           Bestenlistengruppierung gruppierung);

// With the split on: the girls, then the boys, each only when there are any; else the group whole.
struct Teilgruppe {
    std::vector<const Schueler *> schueler;
    std::string_view geschlecht_anzeige; // empty without the split
};
std::vector<Teilgruppe> nach_geschlecht_teilen(const Bestenlistengruppe &gruppe, bool nach_geschlecht);

// What the page lets choose.
struct Bestenlistenwahl {
    Bestenlistengruppierung gruppierung = Bestenlistengruppierung::klasse;
    bool nach_geschlecht = false;
    bool top10 = false;
    bool operator==(const Bestenlistenwahl &) const = default;
};

// One table of the page: a group (or its girls or boys) with its lists.
struct Bestenlistentabelle {
    Bestenlistenschluessel schluessel;
    std::string_view geschlecht_anzeige; // empty without the split
    std::size_t anzahl = 0;              // pupils in the table's part
    Bestenliste listen;
};

// The tables of `wahl`, groups in the order above, on `auswertung` (whose pupils the rows point to: the tables live
// no longer than it). Cannot fail.
std::vector<Bestenlistentabelle> bestenlisten_bilden(const Veranstaltungsauswertung &auswertung,
                                                     const Bestenlistenwahl &wahl);

} // namespace zuq::daten
