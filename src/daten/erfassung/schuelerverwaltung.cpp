// The pupil pages' writes.
#include "daten/erfassung/schuelerverwaltung.hpp"

#include "daten/speicher/schnappschuss.hpp"
#include "daten/teilnehmer/schueler_riegen.hpp"
#include "kern/behinderung.hpp"
#include "kern/modell.hpp"

#include <fmt/format.h>

namespace zuq::daten {

namespace {

// The pupil's label in the history texts of a deletion and a removed participation, for example
// "Muster, Anna (7b)". Creation and change build the same form from the posted values instead.
std::string etikett(const Schueler &s) {
    return fmt::format("{}, {} ({})", s.nachname, s.vorname, s.klasse);
}

// The name of the squad's discipline. An id without a squad is an error here, not an empty name;
// `teilnahme_entfernen` turns that error into an empty text.
Ergebnis<std::string> riege_disziplinname(Verbindung &verbindung, std::int64_t riege_id) {
    auto st = verbindung.vorbereiten("SELECT d.name FROM riege r JOIN disziplin d ON d.id = r.disziplin_id "
                                     "WHERE r.id = ?1");
    if (!st)
        return std::unexpected(st.error());
    if (auto b = st->binde_alle({riege_id}); !b)
        return std::unexpected(b.error());
    auto zeile = st->schritt();
    if (!zeile)
        return std::unexpected(zeile.error());
    if (!*zeile)
        return std::unexpected(DatenFehler::sqlite("Query returned no rows"));
    return st->text(0);
}

// Inserts the pupil with number 0 (numbering comes later); the new row's id.
Ergebnis<std::int64_t> schuelerzeile_einfuegen(Verbindung &verbindung, const Schuelerdaten &daten) {
    std::optional<std::string_view> behinderung;
    if (daten.behinderungsklasse)
        behinderung = kern::als_text(*daten.behinderungsklasse);
    // Three states are kept apart: unset stays an empty optional, an explicit yes becomes 1 and an
    // explicit no becomes 0.
    std::optional<std::int64_t> nur_zwei;
    if (daten.nur_zwei_disziplinen_moeglich)
        nur_zwei = *daten.nur_zwei_disziplinen_moeglich ? 1 : 0;
    auto eingefuegt = verbindung.ausfuehren(
        "INSERT INTO schueler (vorname, nachname, klasse, geschlecht, geburtsjahr, divers, behinderungsklasse, "
        "nur_zwei_disziplinen_moeglich, nummer) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0)",
        {daten.vorname, daten.nachname, daten.klasse, daten.geschlecht == kern::Geschlecht::M ? "M" : "W",
         daten.geburtsjahr, std::int64_t{daten.divers ? 1 : 0}, behinderung, nur_zwei});
    if (!eingefuegt)
        return std::unexpected(eingefuegt.error());
    // Read directly after the INSERT on the same connection; another insert in between would
    // replace the id.
    return verbindung.letzte_zeilen_id();
}

// The squad placement after a pupil was inserted or changed, and the numbers it calls for.
Ergebnis<std::optional<RiegenbildungErgebnis>>
einordnen_und_nummerieren(Verbindung &verbindung, const Veranstaltungseinstellungen &einstellungen) {
    // Placement comes before numbering, because its outcome decides whether numbers are needed at
    // all. An empty optional means no placement ran, and it is passed on to the caller as such.
    auto einordnung = ordne_in_riegen_ein(verbindung, einstellungen);
    if (!einordnung)
        return std::unexpected(einordnung.error());
    // Without a run nobody got a squad, so nobody needs a number.
    if (*einordnung)
        if (auto n = nummeriere_schueler(verbindung); !n)
            return std::unexpected(n.error());
    return einordnung;
}

} // namespace

// Creates a pupil in one transaction: duplicate check, insert, squad placement with numbering,
// snapshot, history entry, commit. The pupil, his placement and the entry therefore appear
// together or not at all.
Ergebnis<Schueleranlage> schueler_anlegen(Verbindung &verbindung, const Schuelerdaten &daten,
                                          const Veranstaltungseinstellungen &einstellungen,
                                          const Verlaufsquelle &quelle) {
    // Every early return rolls back: the check under the write lock, so a second request with the same
    // pupil is told so instead of failing at the unique identity.
    auto transaktion = Transaktion::beginne(verbindung);
    if (!transaktion)
        return std::unexpected(transaktion.error());
    Schueleranlage anlage;
    auto doppelt =
        schueler_doppelt(verbindung, daten.vorname, daten.nachname, daten.klasse, daten.geburtsjahr, std::nullopt);
    if (!doppelt)
        return std::unexpected(doppelt.error());
    if (*doppelt) {
        // A duplicate is a normal outcome and not an error. Returning without the commit leaves
        // the database as it was.
        anlage.doppelt = true;
        return anlage;
    }
    auto id = schuelerzeile_einfuegen(verbindung, daten);
    if (!id)
        return std::unexpected(id.error());
    anlage.id = *id;
    auto einordnung = einordnen_und_nummerieren(verbindung, einstellungen);
    if (!einordnung)
        return std::unexpected(einordnung.error());
    anlage.einordnung = std::move(*einordnung);
    // Only when no placement ran is it looked up whether squads exist; otherwise
    // `riegen_vorhanden` keeps its default and `einordnung` carries the answer.
    if (!anlage.einordnung) {
        auto riegen = riegen_lesen(verbindung);
        if (!riegen)
            return std::unexpected(riegen.error());
        anlage.riegen_vorhanden = !riegen->empty();
    }
    // Taken after placement and numbering, so the history entry records the pupil as those steps
    // left him, not as first inserted with number 0.
    auto danach = schueler_schnappschuss(verbindung, anlage.id);
    if (!danach)
        return std::unexpected(danach.error());
    // The entry has no state before, as the pupil did not exist; without a snapshot there is no
    // entry, but the pupil is still created.
    if (*danach)
        if (auto r = schreibe_verlauf_oder_melde(
                quelle, verbindung, "schueler_anlegen",
                fmt::format("{}, {} ({}) angelegt", daten.nachname, daten.vorname, daten.klasse), std::nullopt,
                *danach);
            !r)
            return std::unexpected(r.error());
    if (auto r = transaktion->bestaetige(); !r)
        return std::unexpected(r.error());
    return anlage;
}

// Changes a pupil in one transaction. The order matters: snapshot before, update with removal of
// participations that no longer fit, new placement, snapshot after, and a history entry only if
// the pupil's row differs.
Ergebnis<Schueleraenderung> schueler_aendern(Verbindung &verbindung, std::int64_t schueler_id,
                                             const Schuelerdaten &daten,
                                             const Veranstaltungseinstellungen &einstellungen,
                                             const Verlaufsquelle &quelle) {
    auto transaktion = Transaktion::beginne(verbindung);
    if (!transaktion)
        return std::unexpected(transaktion.error());
    Schueleraenderung aenderung;
    // The pupil's own id goes along, where creation passes none: an edit that leaves name, class
    // and birth year alone would otherwise meet his own row.
    auto doppelt =
        schueler_doppelt(verbindung, daten.vorname, daten.nachname, daten.klasse, daten.geburtsjahr, schueler_id);
    if (!doppelt)
        return std::unexpected(doppelt.error());
    if (*doppelt) {
        aenderung.doppelt = true;
        return aenderung;
    }
    // Must be read before the update, which overwrites the old values that the history entry
    // keeps.
    auto davor = schueler_schnappschuss(verbindung, schueler_id);
    if (!davor)
        return std::unexpected(davor.error());
    // Runs inside the transaction begun above: `aktualisiere_schueler` notices it and opens none
    // of its own. What comes back is the number of participations removed.
    auto entfernt = aktualisiere_schueler(verbindung, schueler_id, daten, einstellungen);
    if (!entfernt)
        return std::unexpected(entfernt.error());
    aenderung.entfernt = *entfernt;
    // Placed only after the update, so the placement works with the new values and without the
    // participations just removed.
    auto einordnung = einordnen_und_nummerieren(verbindung, einstellungen);
    if (!einordnung)
        return std::unexpected(einordnung.error());
    aenderung.einordnung = std::move(*einordnung);
    auto danach = schueler_schnappschuss(verbindung, schueler_id);
    if (!danach)
        return std::unexpected(danach.error());
    // Only the pupil's row counts: squads gained or lost alone are no change of the pupil.
    if (*davor && *danach) {
        // A snapshot without a "schueler" part counts as null, so two such snapshots compare
        // equal. Moving a pupil from 7a to 7b makes the rows differ and writes an entry; a save
        // that leaves the row as it was writes none, yet is still committed.
        auto zeile = [](const Json &s) { return s.contains("schueler") ? s["schueler"] : Json(nullptr); };
        if (zeile(**davor) != zeile(**danach))
            if (auto r = schreibe_verlauf_oder_melde(
                    quelle, verbindung, "schueler_aendern",
                    fmt::format("{}, {} ({}) geändert", daten.nachname, daten.vorname, daten.klasse), *davor, *danach);
                !r)
                return std::unexpected(r.error());
    }
    if (auto r = transaktion->bestaetige(); !r)
        return std::unexpected(r.error());
    return aenderung;
}

// Deletes the pupil and writes the history entry in one transaction. The snapshot is read fresh by
// id inside it, while the label comes from the `schueler` passed in, which the caller may have
// read earlier.
Ergebnis<void> schueler_loeschen(Verbindung &verbindung, const Schueler &schueler, const Verlaufsquelle &quelle) {
    auto transaktion = Transaktion::beginne(verbindung);
    if (!transaktion)
        return std::unexpected(transaktion.error());
    auto davor = schueler_schnappschuss(verbindung, schueler.id);
    if (!davor)
        return std::unexpected(davor.error());
    if (auto r = loesche_schueler(verbindung, schueler.id); !r)
        return std::unexpected(r.error());
    // No snapshot means there was nothing to record, so the entry is skipped and the transaction
    // still commits.
    if (*davor)
        if (auto r = schreibe_verlauf_oder_melde(quelle, verbindung, "schueler_loeschen",
                                                 etikett(schueler) + " gelöscht", *davor, std::nullopt);
            !r)
            return r;
    return transaktion->bestaetige();
}

// Removes one participation, but only if it belongs to the given pupil. Everything the outcome and
// the history entry need is read before the DELETE, whose row count then decides whether this
// request removed anything.
Ergebnis<TeilnahmeEntfernung> teilnahme_entfernen(Verbindung &verbindung, std::int64_t schueler_id,
                                                  std::int64_t teilnahme_id, const Verlaufsquelle &quelle) {
    // The whole row is copied as stored, because after the DELETE the history entry could no
    // longer get it. The id alone selects it; whether it is this pupil's is checked further down.
    auto zeilen = zeilen_als_json(verbindung, "SELECT * FROM teilnahme WHERE id = ?1", {teilnahme_id});
    if (!zeilen)
        return std::unexpected(zeilen.error());
    std::optional<Json> davor;
    if (!zeilen->empty())
        davor = std::move(zeilen->front());
    auto schueler = finde_schueler(verbindung, schueler_id);
    if (!schueler)
        return std::unexpected(schueler.error());
    const std::string beschriftung = *schueler ? etikett(**schueler) : std::string();
    auto teilnahmen = teilnahmen_lesen(verbindung);
    if (!teilnahmen)
        return std::unexpected(teilnahmen.error());
    // Points into `teilnahmen`, so that list must stay alive and unchanged while `gefunden` is in
    // use.
    const Teilnahme *gefunden = nullptr;
    // Both ids must match. If participation 12 belongs to pupil 8 and the request names pupil 5,
    // nothing is found and nothing is deleted.
    for (const auto &t : *teilnahmen)
        if (t.id == teilnahme_id && t.schueler_id == schueler_id) {
            gefunden = &t;
            break;
        }
    if (!gefunden)
        return TeilnahmeEntfernung{};
    // Whether the participation held a result is noted now, while the row still exists.
    TeilnahmeEntfernung ergebnis{true, gefunden->leistung.has_value()};

    auto geloescht = verbindung.ausfuehren("DELETE FROM teilnahme WHERE id = ?1", {teilnahme_id});
    if (!geloescht)
        return std::unexpected(geloescht.error());
    // Another request removed it between the check and the DELETE: nothing was removed here, so neither a
    // history entry nor a success message would be true.
    if (*geloescht == 0)
        return TeilnahmeEntfernung{};

    if (davor) {
        // Stays 0 when the copied row has no whole-number `riege_id`; the name lookup below then
        // decides what the text can say.
        std::int64_t riege_id = 0;
        if (davor->contains("riege_id") && (*davor)["riege_id"].is_number_integer())
            riege_id = (*davor)["riege_id"].get<std::int64_t>();
        // The error of this lookup is not returned on purpose: the row is already gone and the
        // name is only wording, so the text goes without it.
        auto disziplin = riege_disziplinname(verbindung, riege_id);
        if (auto r = schreibe_verlauf_oder_melde(
                quelle, verbindung, "teilnahme_entfernen",
                fmt::format("{}: Riegen-Zuordnung {} entfernt", beschriftung, disziplin ? *disziplin : std::string()),
                davor, std::nullopt);
            !r)
            return std::unexpected(r.error());
    }
    return ergebnis;
}

namespace {

// The scores that the pupil's changed row moves. Under wettbewerb the groups he left are found through
// his disciplines: every participation of them is named, and only places that move are written.
Ergebnis<void> punkte_des_schuelers_nachfuehren(Verbindung &verbindung, std::int64_t schueler_id,
                                                const Veranstaltungseinstellungen &einstellungen) {
    // Under wettbewerb the inner query collects the disciplines the pupil still takes part in, and
    // the outer one every participation in them, whoever's it is: with disciplines 2 and 5, all
    // participations in 2 and 5. Otherwise only his own participations are named.
    const std::string_view sql =
        einstellungen.ist_wettbewerb()
            ? "SELECT t.id FROM teilnahme t JOIN riege r ON r.id = t.riege_id WHERE r.disziplin_id IN "
              "(SELECT r2.disziplin_id FROM teilnahme t2 JOIN riege r2 ON r2.id = t2.riege_id "
              "WHERE t2.schueler_id = ?1) ORDER BY t.id"
            : "SELECT id FROM teilnahme WHERE schueler_id = ?1 ORDER BY id";
    auto ids = verbindung.ganzzahlen_abfrage(sql, {schueler_id});
    if (!ids)
        return std::unexpected(ids.error());
    return punkte_neu_berechnen(verbindung, einstellungen, *ids);
}

} // namespace

// Writes the pupil's new values, removes his participations that no longer fit and have no result,
// and recalculates the scores. Returns how many participations were removed.
Ergebnis<std::uint64_t> aktualisiere_schueler(Verbindung &verbindung, std::int64_t schueler_id,
                                              const Schuelerdaten &daten,
                                              const Veranstaltungseinstellungen &einstellungen) {
    // Kept as a lambda so that the same steps can run either in the caller's transaction or in one
    // opened here.
    const auto aktualisieren = [&]() -> Ergebnis<std::uint64_t> {
        std::optional<std::string_view> behinderung;
        if (daten.behinderungsklasse)
            behinderung = kern::als_text(*daten.behinderungsklasse);
        auto r = verbindung.ausfuehren(
            "UPDATE schueler SET vorname = ?1, nachname = ?2, klasse = ?3, geschlecht = ?4, geburtsjahr = ?5, "
            "divers = ?6, behinderungsklasse = ?7, nur_zwei_disziplinen_moeglich = ?8 WHERE id = ?9",
            {daten.vorname, daten.nachname, daten.klasse, daten.geschlecht == kern::Geschlecht::M ? "M" : "W",
             daten.geburtsjahr, daten.divers, behinderung, daten.nur_zwei_disziplinen_moeglich, schueler_id});
        if (!r)
            return std::unexpected(r.error());
        // Read again after the UPDATE, so the fit check below judges the new values.
        auto schueler = finde_schueler(verbindung, schueler_id);
        if (!schueler)
            return std::unexpected(schueler.error());
        // An id without a pupil made the UPDATE touch no row; that counts as 0 removed and not as
        // an error.
        if (!*schueler)
            return std::uint64_t{0};
        auto kriterien = riegenkriterien_ermitteln(verbindung);
        if (!kriterien)
            return std::unexpected(kriterien.error());
        auto teilnahmen = teilnahmen_des_schuelers(verbindung, schueler_id);
        if (!teilnahmen)
            return std::unexpected(teilnahmen.error());
        std::uint64_t entfernt = 0;
        // Without squad criteria no participation can be judged, so none is removed. The scores
        // are still recalculated, since the pupil's changed values can move them.
        if (!*kriterien) {
            if (auto p = punkte_des_schuelers_nachfuehren(verbindung, schueler_id, einstellungen); !p)
                return std::unexpected(p.error());
            return entfernt;
        }
        for (const auto &t : *teilnahmen) {
            // A participation with a result is kept even if it no longer fits, so an edit never
            // deletes a result. Of three participations, one unfit with a result, one unfit
            // without and one fitting, only the second goes and `entfernt` is 1.
            if (t.teilnahme.leistung || teilnahme_passt_noch(t, **schueler, **kriterien, einstellungen))
                continue;
            if (auto d = verbindung.ausfuehren("DELETE FROM teilnahme WHERE id = ?1", {t.teilnahme.id}); !d)
                return std::unexpected(d.error());
            ++entfernt;
        }
        // Comes after the removals, so the recalculation picks up only the participations that
        // remain.
        if (auto p = punkte_des_schuelers_nachfuehren(verbindung, schueler_id, einstellungen); !p)
            return std::unexpected(p.error());
        return entfernt;
    };
    // SQLite allows no BEGIN inside an open transaction. Called from `schueler_aendern`, the steps
    // join that transaction and its commit or rollback covers them; called on its own, they get a
    // write transaction here.
    if (verbindung.in_transaktion())
        return aktualisieren();
    return in_schreibtransaktion<std::uint64_t>(verbindung, aktualisieren);
}

} // namespace zuq::daten
