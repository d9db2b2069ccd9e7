/*
 * Opens one event's database for the time of a schema upgrade and lets the upgrade call back into
 * the backup code. The backup outcome waits in a local slot, so it is reported once the connection
 * is closed and the upgrade has succeeded.
 */
#include "daten/sicherung/migration.hpp"

#include "daten/betrieb/konsole.hpp"
#include "daten/sicherung/sicherung.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <variant>

namespace zuq::daten {

Ergebnis<void> veranstaltung_migrieren(const Datenkontext &kontext, std::string_view veranstaltungs_id) {
    auto pfade = veranstaltungspfade(kontext, veranstaltungs_id);
    if (!pfade)
        return std::unexpected(std::move(pfade.error()));
    Migrationssicherung sicherung;
    Ergebnis<SchemaStand> stand;
    {
        auto verbindung = oeffne_datenbank(*kontext.prozess, pfade->datenbank, kontext.schluessel);
        if (!verbindung)
            return std::unexpected(std::move(verbindung.error()));
        stand = aktualisiere_schema(
            *verbindung, [&](std::int64_t) { sicherung_vor_migration(sicherung, kontext, veranstaltungs_id); });
    } // the connection is closed here, before anything is reported
    if (!stand)
        return std::unexpected(std::move(stand.error()));
    // The slot still holds monostate when the hook was not called, and a path when the backup was
    // written; neither prints anything.
    if (const auto *fehler = std::get_if<DatenFehler>(&sicherung.ausgang))
        konsolenzeile(
            fmt::format("Sicherung vor der Migration von {} fehlgeschlagen: {}", veranstaltungs_id, fehler->anzeige()));
    return {};
}

} // namespace zuq::daten
