/*
 * Answers each backup request with a fixed error sentence and leaves the context, event and reason
 * unread. The migration hook runs through the same function, so its slot ends up holding that
 * error and not a path.
 */
#include "daten/sicherung.hpp"

namespace zuq::daten {

Ergebnis<std::filesystem::path> sicherung_anlegen(const Datenkontext &, std::string_view,
                                                  std::optional<std::string_view>, bool) {
    return std::unexpected(
        DatenFehler::veranstaltung("Sicherungen sind in dieser Programmversion noch nicht eingebaut."));
}

void sicherung_vor_migration(Migrationssicherung &slot, const Datenkontext &kontext,
                             std::string_view veranstaltungs_id) {
    auto ergebnis = sicherung_anlegen(kontext, veranstaltungs_id, "migration", false);
    if (ergebnis)
        slot.ausgang = std::move(*ergebnis);
    else
        slot.ausgang = std::move(ergebnis.error());
}

} // namespace zuq::daten
