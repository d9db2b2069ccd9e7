/*
 * Turns a request to clear the history into one of three outcomes or an error, opening the
 * database only after both refusals are ruled out.
 */
#include "daten/veranstaltung/verlaufsleerung.hpp"

#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "daten/verlauf/verlauf.hpp"

#include <utility>

namespace zuq::daten {

Ergebnis<Verlaufsleerung> verlauf_der_veranstaltung_leeren(const Datenkontext &kontext,
                                                           std::optional<std::string_view> veranstaltungs_id,
                                                           bool bestaetigt) {
    // A read error is held back here: a page that names an event gets fremde_veranstaltung
    // instead, and an unnamed, unconfirmed one gets unbestaetigt. Only an unnamed, confirmed
    // request sees the error itself.
    auto veranstaltung = veranstaltung_lesen(kontext);
    if (andere_veranstaltung(veranstaltung, veranstaltungs_id))
        return Verlaufsleerung::fremde_veranstaltung;
    if (!bestaetigt)
        return Verlaufsleerung::unbestaetigt;
    if (!veranstaltung)
        return std::unexpected(std::move(veranstaltung.error()));
    // Opens the very event compared above, without asking again which one is active.
    auto zugang = veranstaltung_zugreifen(kontext, std::move(*veranstaltung));
    if (!zugang)
        return std::unexpected(std::move(zugang.error()));
    if (auto geleert = leere_verlauf(zugang->verbindung); !geleert)
        return std::unexpected(std::move(geleert.error()));
    return Verlaufsleerung::geleert;
}

} // namespace zuq::daten
