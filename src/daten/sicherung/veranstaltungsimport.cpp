/*
 * Runs the import as a chain in which each step needs the one before: the new list entry supplies
 * the id, the id the paths, the paths the database to test. That test separates three ends: an
 * error for the disk, an early success with `fremder_schluessel` set, or activation and upgrade.
 */
#include "daten/sicherung/veranstaltungsimport.hpp"

#include "daten/sicherung/migration.hpp"
#include "daten/sicherung/veranstaltungstransfer.hpp"
#include "daten/speicher/dateien.hpp"
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungsbestand.hpp"

#include <utility>

namespace zuq::daten {

namespace {

// An entry that is no object, a missing key and a non-string value all give an empty string.
std::string text_von(const Json &eintrag, const char *schluessel) {
    if (eintrag.is_object()) {
        auto it = eintrag.find(schluessel);
        if (it != eintrag.end() && it->is_string())
            return it->get<std::string>();
    }
    return {};
}

} // namespace

Ergebnis<Veranstaltungsimport> veranstaltung_importieren(const Datenkontext &kontext, std::string zip,
                                                         std::optional<std::string_view> neuer_name) {
    Veranstaltungsimport ausgang;
    auto eintrag = backup_importieren(kontext, zip, neuer_name, &ausgang.hinweise);
    // Swapping with an empty temporary gives the buffer back, which clear() need not do;
    // `backup_importieren` reads `zip` through a view, so this must follow it.
    std::string().swap(zip); // an archive may be large; the check below opens the whole database
    if (!eintrag)
        return std::unexpected(std::move(eintrag.error()));
    ausgang.veranstaltungs_id = text_von(*eintrag, "id");
    ausgang.name = text_von(*eintrag, "name");
    auto pfade = veranstaltungspfade(kontext, ausgang.veranstaltungs_id);
    if (!pfade)
        return std::unexpected(std::move(pfade.error()));
    if (veranstaltungsdatenbank_vorhanden(*pfade)) {
        auto geprueft = pruefe_datenbank(*kontext.prozess, pfade->datenbank, kontext.schluessel);
        if (!geprueft && geprueft.error().art == DatenFehler::Art::Datentraeger)
            return std::unexpected(std::move(geprueft.error())); // the disk, not the key
        if (!geprueft) {
            ausgang.fremder_schluessel = geprueft.error().anzeige();
            return ausgang;
        }
    }
    if (auto ok = setze_aktive_veranstaltung(kontext, ausgang.veranstaltungs_id); !ok)
        return std::unexpected(std::move(ok.error()));
    // An error here leaves the activation above in place; nothing in this function takes it back.
    if (auto ok = veranstaltung_migrieren(kontext, ausgang.veranstaltungs_id); !ok)
        return std::unexpected(std::move(ok.error()));
    return ausgang;
}

} // namespace zuq::daten
