#pragma once
// The certificate overview with its filters, and the certificate PDFs: all of one kind, or one pupil's.

#include "server/rahmen/router.hpp"

#include <vector>

namespace zuq::server::seiten {

std::vector<Routenzeile> urkunden_routen();

} // namespace zuq::server::seiten
