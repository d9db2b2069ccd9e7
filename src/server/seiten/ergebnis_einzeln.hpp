#pragma once
// All results of one pupil on one page: the rows across every squad the pupil belongs to, the form save of
// the whole list, and the autosave endpoint the entry script calls for each field. The page leads back to
// the page that opened it (pupil list, squad print view or certificate overview).

#include "daten/erfassung.hpp"
#include "daten/schueler.hpp"
#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/router.hpp"
#include "server/start/zustand.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace zuq::server::seiten {

// The route rows of this family.
std::vector<Routenzeile> ergebnis_einzeln_routen();

// The pupil's participations with their squad and discipline in page order: endurance, sprint, jump, throw,
// then discipline name, then the squad's class (bytes, a prefix first), then participation id. Participations
// whose squad or discipline is missing are left out.
std::expected<std::vector<daten::TeilnahmeMitRiege>, std::string> ergebnisseite_laden(daten::Verbindung &verbindung,
                                                                                      std::int64_t schueler_id);

// Applies the submitted form to the pupil's rows in one write transaction and leaves the outcome as flash
// messages: one per refused value, then the count (or "Keine Änderungen."), then the hint about values
// another device stored meanwhile. The rows are read under the write lock, and only rows this form changes
// are written, so a value saved elsewhere into a row the user left alone stays.
std::expected<void, std::string> ergebnisse_speichern(Zustand &zustand, const Anfrage &anfrage,
                                                      daten::Verbindung &verbindung,
                                                      const daten::Wertungsart &wertungsart, std::int64_t schueler_id,
                                                      const Paare &formular);

} // namespace zuq::server::seiten
