/*
 * Runs an administrative change on the active event behind a backup of it. The public functions
 * hand a reason string and a lambda to verwaltungsaktion_ausfuehren, which has the event read,
 * backed up and opened, then passes the open access to the lambda. A missing backup travels as a
 * value, OhneSicherung, while a failed opening or a failed action travels as the error of
 * Ergebnis. The lambdas touch the test data marker after their change has succeeded.
 */
#include "daten/sicherung/datenverwaltung.hpp"

#include "daten/sicherung/aktionssicherung.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "daten/verlauf/verlauf.hpp"

#include <fmt/format.h>

#include <chrono>
#include <string_view>
#include <utility>

namespace zuq::daten {

namespace {

// The active event, backed up under `anlass`, with its database open; or why the backup was not made.
Ergebnis<std::variant<OhneSicherung, Veranstaltungszugang>> vor_verwaltungsaktion_sichern(const Datenkontext &kontext,
                                                                                          std::string_view anlass) {
    auto veranstaltung = veranstaltung_lesen(kontext);
    if (auto gesichert = vor_aktion_sichern(kontext, veranstaltung, anlass); !gesichert)
        return OhneSicherung{std::move(gesichert.error())};
    // The event read above is moved on, not read again, so the backup and the action concern the
    // same event. It holds a value at this point because vor_aktion_sichern fails when the read
    // did.
    auto zugang = veranstaltung_zugreifen(kontext, std::move(*veranstaltung));
    if (!zugang)
        return std::unexpected(std::move(zugang.error()));
    return std::move(*zugang);
}

// The action on the event backed up under `anlass`; its failure is the operation's error.
template <class Getan, class Aktion>
Ergebnis<Gesichert<Getan>> verwaltungsaktion_ausfuehren(const Datenkontext &kontext, std::string_view anlass,
                                                        Aktion aktion) {
    auto gesichert = vor_verwaltungsaktion_sichern(kontext, anlass);
    if (!gesichert)
        return std::unexpected(std::move(gesichert.error()));
    if (auto *ohne = std::get_if<OhneSicherung>(&*gesichert))
        return std::move(*ohne);
    // std::get needs no check here: the OhneSicherung case has returned above, and the variant has
    // just these two alternatives.
    Ergebnis<Getan> getan = aktion(std::get<Veranstaltungszugang>(*gesichert));
    if (!getan)
        return std::unexpected(std::move(getan.error()));
    return std::move(*getan);
}

} // namespace

Ergebnis<Gesichert<std::int64_t>> leistungsdaten_gesichert_loeschen(const Datenkontext &kontext) {
    return verwaltungsaktion_ausfuehren<std::int64_t>(kontext, "leistungsdaten-loeschen",
                                                      [](Veranstaltungszugang &zugang) -> Ergebnis<std::int64_t> {
                                                          auto anzahl = loesche_leistungsdaten(zugang.verbindung);
                                                          // The marker goes after a successful deletion, and
                                                          // nothing that call does enters the result, so
                                                          // anzahl is returned unchanged.
                                                          if (anzahl)
                                                              entferne_testdaten_markierung(zugang);
                                                          return anzahl;
                                                      });
}

Ergebnis<Gesichert<std::monostate>> veranstaltungsdaten_gesichert_loeschen(const Datenkontext &kontext) {
    return verwaltungsaktion_ausfuehren<std::monostate>(
        kontext, "daten-loeschen", [](Veranstaltungszugang &zugang) -> Ergebnis<std::monostate> {
            if (auto zurueckgesetzt = setze_datenbank_zurueck(zugang.verbindung); !zurueckgesetzt)
                return std::unexpected(std::move(zurueckgesetzt.error()));
            entferne_testdaten_markierung(zugang);
            return std::monostate{};
        });
}

Ergebnis<Gesichert<Testdatenergebnis>> testdaten_gesichert_erzeugen(const Datenkontext &kontext) {
    return verwaltungsaktion_ausfuehren<Testdatenergebnis>(
        kontext, "testdaten", [&kontext](Veranstaltungszugang &zugang) -> Ergebnis<Testdatenergebnis> {
            const auto &einstellungen = zugang.einstellungen;
            // year() gives a chrono::year, which converts explicitly to int and not straight to
            // int64_t, hence the two casts.
            const auto jahr = static_cast<std::int64_t>(static_cast<int>(datum_von(kontext.jetzt()).year()));
            std::uint64_t zufall = zufallsstartwert();
            auto ergebnis = testdaten_erzeugen(zugang.verbindung, einstellungen.wertungssystem, jahr,
                                               einstellungen.vergleichsgruppe, zufall);
            if (ergebnis)
                markiere_testdaten(zugang);
            return ergebnis;
        });
}

} // namespace zuq::daten
