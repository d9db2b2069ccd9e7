#pragma once
// The evaluation pages: the dashboard with the progress of the day, the printable result report with its
// printed mark, and the best lists by class, class level or birth year.

#include "daten/auswertung/auswertung.hpp"
#include "daten/auswertung/veranstaltungsauswertung.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/router.hpp"
#include "server/rahmen/zustand.hpp"
#include "vorlagen/wert.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zuq::server::seiten {

std::vector<Routenzeile> auswertung_routen();

// What every page and file built on results starts with: the event access of the request and the event's
// evaluation (the settings it was computed under, its tables, the pupils in pupil order and their evaluation),
// computed once per change of the data.
struct Ausgewertet {
    daten::Veranstaltungszugang zugang;
    std::shared_ptr<const daten::Veranstaltungsauswertung> auswertung;
};

// The evaluation of the event `zugang` works on; or the failure text of a data error.
std::expected<Ausgewertet, std::string> auswerten(const Zustand &zustand, daten::Veranstaltungszugang zugang);
// The same on a new access to the active event, made once for the request.
std::expected<Ausgewertet, std::string> auswerten(const Zustand &zustand);

// The page context of the best list for a grouping named by its text (an unknown one groups by class) on the
// active event's connection; or the failure text.
std::expected<vorlagen::Wert, std::string> bestenliste_seitenkontext(const daten::Datenkontext &datenkontext,
                                                                     daten::Verbindung verbindung,
                                                                     std::string_view gruppierung, bool nach_geschlecht,
                                                                     bool top10);

// The groupings of the best list; the query and the page name them "klasse", "klassenstufe" and "geburtsjahr".
enum class Bestenlistengruppierung : std::uint8_t { klasse, klassenstufe, geburtsjahr };
std::string_view als_text(Bestenlistengruppierung gruppierung);
std::optional<Bestenlistengruppierung> bestenlistengruppierung_aus_text(std::string_view text);

// A whole-number percentage: 0 for a total of 0, else part / total * 100 rounded half to even.
std::int64_t prozent(std::uint64_t teil, std::uint64_t gesamt);

// The pupil object of the best list's rows.
vorlagen::Wert schueler_als_vorlagenwert(const daten::Schueler &schueler);

// The groups of the best list: a class level or birth year (number) or a class text.
using Bestenlistenschluessel = std::variant<std::int64_t, std::string>;

struct Bestenlistengruppe {
    Bestenlistenschluessel schluessel;
    std::vector<const daten::Schueler *> schueler; // load order
};

// Pupils without a class level are left out of the grouping by class level. Groups sorted stably by key: numbers
// ascending, texts in natural order.
std::vector<Bestenlistengruppe> bestenlistengruppen_bilden(std::span<const daten::Schueler> schueler,
                                                           Bestenlistengruppierung gruppierung);

// With the split on: the girls, then the boys, each only when there are any; else the group whole.
struct Teilgruppe {
    std::vector<const daten::Schueler *> schueler;
    std::string_view geschlecht_anzeige; // empty without the split
};
std::vector<Teilgruppe> nach_geschlecht_teilen(const Bestenlistengruppe &gruppe, bool nach_geschlecht);

} // namespace zuq::server::seiten
