#pragma once
// The certificate layout on the pages: the kinds list the templates loop over.

#include "kern/urkunden_layout.hpp"
#include "vorlagen/wert.hpp"

namespace zuq::server::seiten {

// The three certificate kinds for the templates as the value `urkundentypen`: a list of [key, display name]
// in the layout's order (teilnahme, sieger, ehren); templates loop over it as `typ, bezeichnung`.
vorlagen::Wert urkundentypen_liste();

} // namespace zuq::server::seiten
