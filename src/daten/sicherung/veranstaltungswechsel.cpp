/*
 * Creates, switches and deletes events, and follows each change of the active event with
 * veranstaltung_migrieren on the event now active. The migration comes last, so its failure is
 * returned after the change has been made, and nothing here takes that change back. Only the
 * switch examines the database beforehand.
 */
#include "daten/sicherung/veranstaltungswechsel.hpp"

#include "daten/sicherung/migration.hpp"
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungsbestand.hpp"
#include "daten/veranstaltung/veranstaltungsuebersicht.hpp"

#include <utility>

namespace zuq::daten {

Ergebnis<void> neue_veranstaltung_anlegen(const Datenkontext &kontext, const Felder &felder) {
    auto eintrag = lege_veranstaltung_an(kontext, felder, true);
    if (!eintrag)
        return std::unexpected(std::move(eintrag.error()));
    const auto id = eintrag->find("id");
    return veranstaltung_migrieren(kontext, id != eintrag->end() && id->is_string() ? id->get<std::string>() : "");
}

std::expected<void, Wechselhindernis> wechsle_veranstaltung(const Datenkontext &kontext, std::string_view id) {
    using Grund = Wechselhindernis::Grund;
    auto pfade = veranstaltungspfade(kontext, id);
    if (!pfade || !veranstaltungsordner_vorhanden(*pfade))
        return std::unexpected(Wechselhindernis{Grund::NichtGefunden, {}});
    // An event without a database file skips this check and can still be made active. The check
    // must stay ahead of setze_aktive_veranstaltung, since a refusal here leaves the active event
    // as it was.
    if (veranstaltungsdatenbank_vorhanden(*pfade))
        if (auto geprueft = pruefe_datenbank(*kontext.prozess, pfade->datenbank, kontext.schluessel); !geprueft)
            return std::unexpected(Wechselhindernis{Grund::Unbrauchbar, std::move(geprueft.error())});
    auto ergebnis = setze_aktive_veranstaltung(kontext, id);
    // Runs only once the event is active; either step's failure ends up in `ergebnis` and is
    // reported as Grund::Wechsel.
    if (ergebnis)
        ergebnis = veranstaltung_migrieren(kontext, id);
    if (!ergebnis)
        return std::unexpected(Wechselhindernis{Grund::Wechsel, std::move(ergebnis.error())});
    return {};
}

Ergebnis<void> loesche_veranstaltung_und_aktualisiere_nachfolger(const Datenkontext &kontext, std::string_view id) {
    auto nachfolger = loesche_veranstaltung_mit_nachfolger(kontext, id);
    if (!nachfolger)
        return std::unexpected(std::move(nachfolger.error()));
    // Deleted, but no successor was named, so there is nothing to migrate.
    if (!*nachfolger)
        return {};
    return veranstaltung_migrieren(kontext, **nachfolger);
}

} // namespace zuq::daten
