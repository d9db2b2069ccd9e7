/*
 * Answers questions about the active event from values kept in the request and goes to the data
 * layer when they are absent or outdated. The functions build on each other: the settings need the
 * configuration, the configuration needs the id, and the id step calls gueltig, which drops both
 * kept values once veranstaltungsstand has changed. Errors are kept like values, so a failed read
 * is not repeated while the count stays the same.
 */
#include "server/rahmen/anfrage_veranstaltung.hpp"

namespace zuq::server {

namespace {

GeleseneVeranstaltung &gueltig(const Anfrage &anfrage) {
    const auto stand = daten::veranstaltungsstand();
    if (!anfrage.gelesen)
        anfrage.gelesen = std::make_shared<GeleseneVeranstaltung>();
    if (anfrage.gelesen->stand != stand)
        *anfrage.gelesen = GeleseneVeranstaltung{};
    anfrage.gelesen->stand = stand;
    return *anfrage.gelesen;
}

} // namespace

std::expected<std::string, daten::DatenFehler> aktive_veranstaltung_der_anfrage(const daten::Datenkontext &kontext,
                                                                                const Anfrage &anfrage) {
    auto &gelesen = gueltig(anfrage);
    if (!gelesen.aktive_id) {
        auto id = daten::aktive_veranstaltung_id(kontext);
        // Repairing aktiv.json raises the count: what this request read stays valid with it.
        gelesen.stand = daten::veranstaltungsstand();
        gelesen.aktive_id = std::move(id);
    }
    return *gelesen.aktive_id;
}

std::expected<daten::VeranstaltungsKonfiguration, daten::DatenFehler>
veranstaltungskonfiguration_der_anfrage(const daten::Datenkontext &kontext, const Anfrage &anfrage) {
    const auto id = aktive_veranstaltung_der_anfrage(kontext, anfrage);
    // The call above has created gelesen and dropped outdated values, so it must come first; only
    // then may the pointer be used without a check.
    auto &gelesen = *anfrage.gelesen;
    if (!gelesen.konfiguration) {
        if (id)
            gelesen.konfiguration = daten::lade_veranstaltungskonfiguration(kontext, *id);
        else
            gelesen.konfiguration = std::unexpected(id.error());
    }
    return *gelesen.konfiguration;
}

std::expected<daten::Veranstaltungseinstellungen, daten::DatenFehler>
veranstaltungseinstellungen_der_anfrage(const daten::Datenkontext &kontext, const Anfrage &anfrage) {
    auto konfiguration = veranstaltungskonfiguration_der_anfrage(kontext, anfrage);
    if (!konfiguration)
        return std::unexpected(konfiguration.error());
    return daten::einstellungen_lesen(kontext, *konfiguration);
}

} // namespace zuq::server
