/*
 * Builds the template list of certificate kinds, a key and display name pair for each table entry.
 */
#include "server/seiten/urkunden_layout.hpp"

namespace zuq::server::seiten {

vorlagen::Wert urkundentypen_liste() {
    vorlagen::Liste typen;
    for (const auto &eintrag : kern::URKUNDENTYPEN)
        typen.emplace_back(vorlagen::Liste{eintrag.schluessel, eintrag.bezeichnung});
    return typen;
}

} // namespace zuq::server::seiten
