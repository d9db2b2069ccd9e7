/*
 * Gives handlers an error's report text in a short and a long form and sorts its kind; kinds
 * outside the four compared below count as program faults.
 */
#include "server/rahmen/datenfehler.hpp"

namespace zuq::server {

std::string datenfehler_diagnose(const daten::DatenFehler &fehler) {
    return fehler.debug();
}

std::string datenfehler_text(const daten::DatenFehler &fehler) {
    return fehler.debug() + "\n" + fehler.anzeige();
}

bool ist_nutzerfehler(const daten::DatenFehler &fehler) {
    using Art = daten::DatenFehler::Art;
    return fehler.art == Art::Datentraeger || fehler.art == Art::Veranstaltung || fehler.art == Art::Schluessel ||
           fehler.art == Art::FalscherSchluessel;
}

} // namespace zuq::server
