#pragma once
// All results of one pupil on one page: the rows across every squad the pupil belongs to, the form save of
// the whole list, and the autosave endpoint the entry script calls for each field. The page leads back to
// the page that opened it (pupil list, squad print view or certificate overview).

#include "daten/erfassung/erfassung.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/router.hpp"
#include "server/rahmen/zustand.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace zuq::server::seiten {

// The route rows of this family.
std::vector<Routenzeile> ergebnis_einzeln_routen();

} // namespace zuq::server::seiten
