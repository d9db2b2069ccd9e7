#include "daten/erfassung/autosave.hpp"

#include "daten/erfassung/erfassung.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"

#include <algorithm>
#include <utility>

namespace zuq::daten {

namespace {

// A failure met while the main computer deletes or replaces the event is the refusal of another event; the
// active event is read afresh for that, since the one the request opened may be gone.
Ergebnis<Autosaveausgang> autosave_fehlschlag(const Datenkontext &kontext, const Autosaveauftrag &auftrag,
                                              DatenFehler fehler) {
    auto aktiv = aktive_veranstaltung_id(kontext);
    if (andere_veranstaltung(aktiv ? &*aktiv : nullptr, auftrag.veranstaltungs_id))
        return Autosaveabbruch::fremde_veranstaltung;
    if (aktiv && aktive_datenbank_ohne_tabellen(kontext))
        return Autosaveabbruch::fremde_veranstaltung;
    return std::unexpected(std::move(fehler));
}

// The row the save is to take, with its squad's discipline, or the refusal that comes first (steps 3 to 5).
using Autosaveziel = std::variant<Teilnahmeauswahl, Autosaveabbruch>;

// Steps 4 and 5 as far as the request alone decides them, once the squad or pupil is found.
std::optional<Autosaveabbruch> auftrag_unvollstaendig(const Autosaveauftrag &auftrag) {
    if (!auftrag.typen_gueltig)
        return Autosaveabbruch::ungueltig;
    if (!auftrag.teilnahme_id)
        return Autosaveabbruch::ohne_zeile;
    return std::nullopt;
}

Ergebnis<Autosaveziel> ziel_finden(Verbindung &verbindung, const Riegenseite &seite, const Autosaveauftrag &auftrag) {
    // Only the squad and its discipline: the row itself is read once, by the save under the write lock.
    auto riege = riege_mit_disziplin_lesen(verbindung, seite.nummer);
    if (!riege)
        return std::unexpected(riege.error());
    if (!*riege)
        return Autosaveabbruch::riege_fehlt;
    if (auto abbruch = auftrag_unvollstaendig(auftrag))
        return *abbruch;
    // Participation ids are reused once rows are deleted: a value typed for one pupil never lands at another.
    return Teilnahmeauswahl{*auftrag.teilnahme_id, (*riege)->riege.id, std::nullopt, std::move((*riege)->disziplin),
                            auftrag.schueler_id};
}

Ergebnis<Autosaveziel> ziel_finden(Verbindung &verbindung, const Schuelerseite &seite, const Autosaveauftrag &auftrag) {
    auto schueler = finde_schueler(verbindung, seite.schueler_id);
    if (!schueler)
        return std::unexpected(schueler.error());
    if (!*schueler)
        return Autosaveabbruch::schueler_fehlt;
    if (auto abbruch = auftrag_unvollstaendig(auftrag))
        return *abbruch;
    // The row's squad and discipline, for the checks before the write lock; the save reads the row again under it.
    auto zeilen = teilnahmen_des_schuelers(verbindung, seite.schueler_id);
    if (!zeilen)
        return std::unexpected(zeilen.error());
    auto zeile = std::find_if(zeilen->begin(), zeilen->end(),
                              [&](const TeilnahmeMitRiege &z) { return z.teilnahme.id == *auftrag.teilnahme_id; });
    if (zeile == zeilen->end())
        return Autosaveabbruch::ohne_zeile;
    return Teilnahmeauswahl{zeile->teilnahme.id, zeile->riege.id, seite.schueler_id, std::move(zeile->disziplin)};
}

} // namespace

Ergebnis<Autosaveausgang> autosave_speichern(const Datenkontext &kontext, const Autosaveseite &seite,
                                             const Autosaveauftrag &auftrag) {
    // Step 1 before the database is opened: a save for an event being deleted must not make its database anew.
    auto veranstaltung = veranstaltung_lesen(kontext);
    if (andere_veranstaltung(veranstaltung, auftrag.veranstaltungs_id))
        return Autosaveabbruch::fremde_veranstaltung;
    if (!veranstaltung)
        return autosave_fehlschlag(kontext, auftrag, std::move(veranstaltung.error()));
    auto zugang = veranstaltung_zugreifen(kontext, std::move(*veranstaltung));
    if (!zugang)
        return autosave_fehlschlag(kontext, auftrag, std::move(zugang.error()));
    // Step 2; an identity that cannot be read is left to the save, which reads it again under the lock.
    if (auftrag.eingabe.datenkennung)
        if (auto kennung = zugang->datenkennung(); kennung && *kennung != *auftrag.eingabe.datenkennung)
            return Autosaveabbruch::daten_ersetzt;

    auto ziel = std::visit([&](const auto &s) { return ziel_finden(zugang->verbindung, s, auftrag); }, seite);
    if (!ziel)
        return autosave_fehlschlag(kontext, auftrag, std::move(ziel.error()));
    if (const auto *abbruch = std::get_if<Autosaveabbruch>(&*ziel))
        return *abbruch;

    const auto leerwert =
        std::holds_alternative<Schuelerseite>(seite) ? Leerwert::setzt_punkte_zurueck : Leerwert::pruefen;
    const auto quelle = verlaufsquelle_bilden(kontext, auftrag.vom_hauptrechner, auftrag.adresse);
    auto ausgang = ergebnis_speichern(zugang->verbindung, zugang->einstellungen, std::get<Teilnahmeauswahl>(*ziel),
                                      auftrag.eingabe, leerwert, erfassungszeit(kontext.jetzt()), quelle);
    if (!ausgang)
        return autosave_fehlschlag(kontext, auftrag, std::move(ausgang.error()));
    return Autosaveausgang{std::move(*ausgang)};
}

} // namespace zuq::daten
