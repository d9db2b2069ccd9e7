#include "server/rahmen/datenfehler.hpp"

#include "daten/veranstaltungen.hpp"

namespace zuq::server {

std::string datenfehler_diagnose(const daten::DatenFehler &fehler) {
    return fehler.debug();
}

std::string datenfehler_text(const daten::DatenFehler &fehler) {
    return fehler.debug() + "\n" + fehler.anzeige();
}

std::expected<daten::Verbindung, std::string> veranstaltung_oeffnen(const daten::Datenkontext &kontext) {
    auto pfade = daten::aktive_veranstaltungspfade(kontext);
    if (!pfade)
        return std::unexpected(datenfehler_text(pfade.error()));
    auto verbindung = daten::oeffne_datenbank(pfade->datenbank, kontext.schluessel);
    if (!verbindung)
        return std::unexpected(datenfehler_text(verbindung.error()));
    return std::move(*verbindung);
}

} // namespace zuq::server
