/*
 * Chains four steps, each of which returns early on failure: open the key file, re-encrypt the
 * database, make the event active, migrate it. The path in vorher is the result of the whole call
 * and is held back until the migration has succeeded, so a later failure returns its error
 * instead.
 */
#include "daten/sicherung/schluesseluebernahme.hpp"

#include "daten/sicherung/migration.hpp"
#include "daten/speicher/schluessel.hpp"
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"

namespace zuq::daten {

Ergebnis<std::filesystem::path> schluessel_uebernehmen(const Datenkontext &kontext, std::string_view veranstaltungs_id,
                                                       std::string_view schluesseldatei, std::string_view passphrase) {
    auto fremd = lies_schluesseldatei(schluesseldatei, passphrase);
    if (!fremd)
        return std::unexpected(std::move(fremd.error()));
    auto vorher = uebernehme_datenbank_schluessel(kontext, veranstaltungs_id, *fremd);
    if (!vorher)
        return vorher;
    if (auto ok = setze_aktive_veranstaltung(kontext, veranstaltungs_id); !ok)
        return std::unexpected(std::move(ok.error()));
    if (auto ok = veranstaltung_migrieren(kontext, veranstaltungs_id); !ok)
        return std::unexpected(std::move(ok.error()));
    return vorher;
}

} // namespace zuq::daten
