#include "server/rahmen/datenfehler.hpp"

#include "daten/veranstaltung/veranstaltungen.hpp"
#include "server/rahmen/anfrage_veranstaltung.hpp"

namespace zuq::server {

std::string datenfehler_diagnose(const daten::DatenFehler &fehler) {
    return fehler.debug();
}

std::string datenfehler_text(const daten::DatenFehler &fehler) {
    return fehler.debug() + "\n" + fehler.anzeige();
}

namespace {

daten::Ergebnis<daten::Verbindung> holen(const daten::Datenkontext &kontext,
                                         const std::expected<std::string, daten::DatenFehler> &id) {
    if (!id)
        return std::unexpected(id.error());
    auto pfade = daten::veranstaltungspfade(kontext, *id);
    if (!pfade)
        return std::unexpected(std::move(pfade.error()));
    // From the file's pool: the WAL and the decrypted pages stay between two requests.
    return daten::hole_datenbank(pfade->datenbank, kontext.schluessel);
}

std::expected<daten::Verbindung, std::string> oeffnen(const daten::Datenkontext &kontext,
                                                      const std::expected<std::string, daten::DatenFehler> &id) {
    auto verbindung = holen(kontext, id);
    if (!verbindung)
        return std::unexpected(datenfehler_text(verbindung.error()));
    return std::move(*verbindung);
}

} // namespace

std::expected<daten::Verbindung, std::string> veranstaltung_oeffnen(const daten::Datenkontext &kontext) {
    return oeffnen(kontext, daten::aktive_veranstaltung_id(kontext));
}

std::expected<daten::Verbindung, std::string> veranstaltung_oeffnen(const daten::Datenkontext &kontext,
                                                                    const Anfrage &anfrage) {
    return oeffnen(kontext, aktive_veranstaltung_der_anfrage(kontext, anfrage));
}

daten::Ergebnis<daten::Verbindung> veranstaltung_holen(const daten::Datenkontext &kontext, const Anfrage &anfrage) {
    return holen(kontext, aktive_veranstaltung_der_anfrage(kontext, anfrage));
}

} // namespace zuq::server
