#include "daten/sicherung/veranstaltungswechsel.hpp"

#include "daten/sicherung/migration.hpp"
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungsbestand.hpp"
#include "daten/veranstaltung/veranstaltungsuebersicht.hpp"

#include <utility>

namespace zuq::daten {

std::expected<void, Wechselhindernis> wechsle_veranstaltung(const Datenkontext &kontext, std::string_view id) {
    using Grund = Wechselhindernis::Grund;
    auto pfade = veranstaltungspfade(kontext, id);
    if (!pfade || !veranstaltungsordner_vorhanden(*pfade))
        return std::unexpected(Wechselhindernis{Grund::NichtGefunden, {}});
    if (veranstaltungsdatenbank_vorhanden(*pfade))
        if (auto geprueft = pruefe_datenbank(*kontext.prozess, pfade->datenbank, kontext.schluessel); !geprueft)
            return std::unexpected(Wechselhindernis{Grund::Unbrauchbar, std::move(geprueft.error())});
    auto ergebnis = setze_aktive_veranstaltung(kontext, id);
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
    if (!*nachfolger)
        return {};
    return veranstaltung_migrieren(kontext, **nachfolger);
}

} // namespace zuq::daten
