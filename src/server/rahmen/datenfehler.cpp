#include "server/rahmen/datenfehler.hpp"

namespace zuq::server {

std::string datenfehler_diagnose(const daten::DatenFehler &fehler) {
    return fehler.debug();
}

std::string datenfehler_text(const daten::DatenFehler &fehler) {
    return fehler.debug() + "\n" + fehler.anzeige();
}

} // namespace zuq::server
