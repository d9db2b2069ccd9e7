#pragma once
// The diagnostics pages: the newest crash report, the downloads of error.log and of the application log,
// deleting error.log and opening the data folder in the file manager. All of them serve the main
// computer only; another device gets nur_hauptrechner's refusal and nothing happens.

#include "server/rahmen/router.hpp"

#include <vector>

namespace zuq::server::seiten {

std::vector<Routenzeile> protokoll_routen();

} // namespace zuq::server::seiten
