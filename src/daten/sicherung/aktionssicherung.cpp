/*
 * Turns the outcome of reading an event into a backup attempt: a read error becomes the backup's
 * own error without an archive being started, and either kind of failure ends in one console line
 * before the result goes back to the caller.
 */
#include "daten/sicherung/aktionssicherung.hpp"

#include "daten/betrieb/konsole.hpp"
#include "daten/sicherung/sicherung.hpp"

#include <fmt/format.h>

#include <utility>

namespace zuq::daten {

Ergebnis<std::filesystem::path> vor_aktion_sichern(const Datenkontext &kontext,
                                                   const Ergebnis<Veranstaltungsangaben> &veranstaltung,
                                                   std::string_view anlass) {
    auto gesichert = veranstaltung ? sicherung_anlegen(kontext, veranstaltung->id, anlass, false)
                                   : Ergebnis<std::filesystem::path>(std::unexpected(veranstaltung.error()));
    if (!gesichert)
        konsolenzeile(fmt::format("Sicherung vor Aktion '{}' fehlgeschlagen: {}", anlass, gesichert.error().anzeige()));
    return gesichert;
}

} // namespace zuq::daten
