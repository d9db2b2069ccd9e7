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

// A whole-number percentage: 0 for a total of 0, else part / total * 100 rounded half to even.
std::int64_t prozent(std::uint64_t teil, std::uint64_t gesamt);

// The pupil object of the best list's rows.
vorlagen::Wert schueler_als_vorlagenwert(const daten::Schueler &schueler);

} // namespace zuq::server::seiten
