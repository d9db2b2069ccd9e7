#pragma once
// Event export and import: any event as one ZIP download, and such a ZIP (or any backup) as a new event.
// Both are for the main computer only: the archive carries the settings and the school's stamp and
// signature images, like a backup download. An imported database that does not open with this computer's
// key leaves the new event inactive and leads to the key take-over page.

#include "server/rahmen/router.hpp"

#include <cstdint>
#include <vector>

namespace zuq::server::seiten {

// Whole events with their database may be large.
inline constexpr std::uint64_t IMPORT_KOERPER_GRENZE = 256ull * 1024 * 1024;

// The route rows of this family.
std::vector<Routenzeile> veranstaltungstransfer_routen();

} // namespace zuq::server::seiten
