/*
 * Carries one undo from the request to its result: the active event is read and compared with the
 * page's event, its database opened, the entry undone, and the follow-ups run on the same
 * connection. Each step before the undo can end the call, whereas a follow-up error travels inside
 * the successful result, so callers must look at both.
 */
#include "daten/erfassung/verlaufsruecknahme.hpp"

#include "daten/erfassung/erfassung.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/teilnehmer/schueler_riegen.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"

#include <utility>

namespace zuq::daten {

namespace {

// Scores of the restored squads, then squad assignment and numbers for a restored pupil change; the first
// failure, after which the rest is skipped.
std::optional<DatenFehler> folgearbeiten_der_ruecknahme(Veranstaltungszugang &zugang, const Erledigt &erledigt) {
    auto &verbindung = zugang.verbindung;
    const auto &einstellungen = zugang.einstellungen;
    // Independent of the block below: with riegen_ids {3, 7} and neu_einordnen false, only scores
    // are recomputed; with both set, scores come first.
    if (!erledigt.riegen_ids.empty()) {
        auto teilnahmen = teilnahmen_der_riegen(verbindung, erledigt.riegen_ids);
        if (!teilnahmen)
            return std::move(teilnahmen.error());
        if (auto r = punkte_neu_berechnen(verbindung, einstellungen, *teilnahmen); !r)
            return std::move(r.error());
    }
    if (erledigt.neu_einordnen) {
        auto eingeordnet = ordne_in_riegen_ein(verbindung, einstellungen);
        if (!eingeordnet)
            return std::move(eingeordnet.error());
        if (*eingeordnet) // no squads, or criteria not clear: nobody got a squad, so nobody needs a number
            if (auto r = nummeriere_schueler(verbindung); !r)
                return std::move(r.error());
    }
    return std::nullopt;
}

} // namespace

Ergebnis<Ruecknahmeausgang> verlaufseintrag_zuruecknehmen(const Datenkontext &kontext,
                                                          const Ruecknahmeauftrag &auftrag) {
    auto veranstaltung = veranstaltung_lesen(kontext);
    // Stands before the error check because it takes the unread result too: a failed read can thus
    // still end as a refusal.
    if (andere_veranstaltung(veranstaltung, auftrag.veranstaltungs_id))
        return FremdeRuecknahme{};
    if (!veranstaltung)
        return std::unexpected(std::move(veranstaltung.error()));
    // Moves in the event just compared, so the database opened belongs to that same event.
    auto zugang = veranstaltung_zugreifen(kontext, std::move(*veranstaltung));
    if (!zugang)
        return std::unexpected(std::move(zugang.error()));
    // Only the timestamp of the source is kept; the address goes no further.
    const auto zeitpunkt = verlaufsquelle_bilden(kontext, auftrag.vom_hauptrechner, auftrag.adresse).zeitpunkt;
    auto ruecknahme = verlaufseintrag_rueckgaengig_machen(zugang->verbindung, auftrag.eintrag_id, zeitpunkt,
                                                          auftrag.vom_hauptrechner);
    if (!ruecknahme)
        return std::unexpected(std::move(ruecknahme.error()));
    if (auto *abgelehnt = std::get_if<Abgelehnt>(&*ruecknahme))
        return std::move(*abgelehnt);
    auto &erledigt = std::get<Erledigt>(*ruecknahme);
    auto folgefehler = folgearbeiten_der_ruecknahme(*zugang, erledigt);
    // The message is moved out only now, after the follow-ups have used `erledigt`.
    return Zurueckgenommen{std::move(erledigt.rueckmeldung), std::move(folgefehler)};
}

} // namespace zuq::daten
