// The recomputation of points (wettkampf) and place points (wettbewerb) after results changed.
//
// Only the rows that the genannte_ids participations reach are read: their pupils and themselves under wettkampf;
// under wettbewerb every participation of their disciplines with its pupil, since a group spans all squads
// of one discipline; of the squads only those of the participations read. For sound data this gives what
// reading the whole tables gives, and a save stays fast in an event with thousands of participations. The
// small table of disciplines is read whole.
#include "daten/erfassung/erfassung.hpp"
#include "daten/erfassung/leistungen_uebernehmen.hpp"
#include "kern/behinderung.hpp"
#include "kern/regelwerke/wettbewerb/platzpunkte.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

namespace zuq::daten {

namespace {

// The ids as a JSON array for json_each, sorted and without repeats.
std::string id_liste(std::span<const std::int64_t> ids) {
    // The list is bound as a single parameter, so the SQL text stays the same for any number of
    // ids. 7, 3, 7 becomes "[3,7]"; an empty input becomes "[]", from which json_each yields no
    // rows.
    std::vector<std::int64_t> sortiert(ids.begin(), ids.end());
    std::sort(sortiert.begin(), sortiert.end());
    sortiert.erase(std::unique(sortiert.begin(), sortiert.end()), sortiert.end());
    return fmt::format("[{}]", fmt::join(sortiert, ","));
}

// The rows of one recomputation with their lookup tables. The two pointer maps refer to elements
// of `schueler` and `disziplinen`: those vectors must not grow or be reordered once the maps are
// filled. Moving the struct keeps the pointers good, since the elements stay where they are; a
// copy would still point into its source.
struct Zeilen {
    std::vector<Schueler> schueler;
    std::vector<Disziplin> disziplinen;
    std::vector<Teilnahme> teilnahmen;
    std::unordered_map<std::int64_t, const Schueler *> schueler_nach_id;
    std::unordered_map<std::int64_t, const Disziplin *> disziplin_nach_id;
    std::unordered_map<std::int64_t, std::int64_t> disziplin_der_riege; // squad id -> its disziplin_id

    template <class T> static const T *finde(const std::unordered_map<std::int64_t, const T *> &m, std::int64_t id) {
        auto it = m.find(id);
        return it == m.end() ? nullptr : it->second;
    }
    // Null means that either the squad or its discipline row is missing; callers treat both alike
    // and skip the participation.
    const Disziplin *disziplin_der_teilnahme(const Teilnahme &t) const {
        auto r = disziplin_der_riege.find(t.riege_id);
        return r == disziplin_der_riege.end() ? nullptr : finde(disziplin_nach_id, r->second);
    }
};

// The discipline of every squad named in `riegen_ids` (a JSON array); squads that do not exist are left out.
Ergebnis<std::unordered_map<std::int64_t, std::int64_t>> disziplinen_der_riegen(Verbindung &verbindung,
                                                                                const std::string &riegen_ids) {
    // A squad without a row simply yields nothing here, and its absence from the map is what later
    // marks its participations as not scorable.
    auto st =
        verbindung.vorbereiten("SELECT id, disziplin_id FROM riege WHERE id IN (SELECT value FROM json_each(?1))");
    if (!st)
        return std::unexpected(st.error());
    if (auto b = st->binde_alle({riegen_ids}); !b)
        return std::unexpected(b.error());
    std::unordered_map<std::int64_t, std::int64_t> zuordnung;
    for (;;) {
        auto zeile = st->schritt();
        if (!zeile)
            return std::unexpected(zeile.error());
        if (!*zeile)
            return zuordnung;
        auto id = st->ganzzahl(0);
        if (!id)
            return std::unexpected(id.error());
        auto disziplin = st->ganzzahl(1);
        if (!disziplin)
            return std::unexpected(disziplin.error());
        zuordnung.emplace(*id, *disziplin);
    }
}

// The participations of `teilnahmen_sql` first (it may have to scan the table, which has no index by squad),
// then their pupils by id, the disciplines and the squads.
Ergebnis<Zeilen> zeilen_laden(Verbindung &verbindung, std::string_view teilnahmen_sql, const std::string &ids) {
    // Any failed read ends the loading, so the callers never compute from a partial set of rows.
    Zeilen z;
    auto teilnahmen = teilnahmen_abfrage_lesen(verbindung, teilnahmen_sql, {ids});
    if (!teilnahmen)
        return std::unexpected(teilnahmen.error());
    z.teilnahmen = std::move(*teilnahmen);
    std::vector<std::int64_t> schueler_ids, riegen_ids;
    schueler_ids.reserve(z.teilnahmen.size());
    riegen_ids.reserve(z.teilnahmen.size());
    // Pupils and squads repeat across participations; `id_liste` removes the repeats before the
    // queries.
    for (const auto &t : z.teilnahmen) {
        schueler_ids.push_back(t.schueler_id);
        riegen_ids.push_back(t.riege_id);
    }
    auto schueler = schueler_abfrage_lesen(
        verbindung, "SELECT * FROM schueler WHERE id IN (SELECT value FROM json_each(?1)) ORDER BY id",
        {id_liste(schueler_ids)});
    if (!schueler)
        return std::unexpected(schueler.error());
    z.schueler = std::move(*schueler);
    auto disziplinen = disziplinen_lesen(verbindung);
    if (!disziplinen)
        return std::unexpected(disziplinen.error());
    z.disziplinen = std::move(*disziplinen);
    auto riegen = disziplinen_der_riegen(verbindung, id_liste(riegen_ids));
    if (!riegen)
        return std::unexpected(riegen.error());
    z.disziplin_der_riege = std::move(*riegen);
    // The maps are filled last, when both vectors have their final contents. Taking the addresses
    // before the moves into `z` were done would tie them to the wrong objects.
    for (const auto &s : z.schueler)
        z.schueler_nach_id.emplace(s.id, &s);
    for (const auto &d : z.disziplinen)
        z.disziplin_nach_id.emplace(d.id, &d);
    return z;
}

// One prepared statement serves many rows. The reset comes first because SQLite refuses new
// bindings on a statement that has been stepped and not reset. An empty `wert` is bound like any
// other, so a participation can also lose its score.
Ergebnis<void> spalte_setzen(Anweisung &st, std::optional<std::int64_t> wert, std::int64_t id) {
    st.zuruecksetzen();
    if (auto b = st.binde_alle({wert, id}); !b)
        return b;
    return st.ausfuehren();
}

// The wettkampf points of a participation as stored, from its pupil and its squad's discipline.
Ergebnis<std::optional<std::int64_t>> wettkampfpunkte(const Teilnahme &t, const Schueler &s, const Disziplin &d,
                                                      const Veranstaltungseinstellungen &einstellungen) {
    // The decimals matter only for the converted sprint times of a disability class.
    std::uint32_t stellen = 0;
    // Without a disability class the rule-set lookup is skipped and `stellen` stays 0. A
    // discipline without a valid `config_key` therefore stops the recomputation only when a pupil
    // with such a class takes part in it.
    if (s.behinderungsklasse) {
        auto wirksam = disziplinregel_mit_genauigkeit(kern::Wertungssystem::wettkampf, d, t.messmethode,
                                                      einstellungen.sprint_messgenauigkeit);
        if (!wirksam)
            return std::unexpected(wirksam.error());
        stellen = wirksam->nachkommastellen;
    }
    // The measuring method is reduced to a flag, so a participation without a method is scored as
    // not electronic, in line with `genauigkeit_anwenden`.
    kern::Punkteanfrage anfrage{
        .leistung = t.leistung,
        .disziplin = {d.name, d.kennwert, d.kategorie, d.geschlecht},
        .stellen = stellen,
        .elektronisch = t.messmethode == kern::Messmethode::elektronisch,
        .geschlecht = s.geschlecht,
        .ohne_sportprothese = t.ohne_sportprothese,
        .behinderungsklasse = s.behinderungsklasse,
    };
    return kern::punkte_mit_behinderung(anfrage);
}

// Points under wettkampf depend on the participation, its pupil and its discipline alone, so only
// the named rows are loaded and written. This is the difference from `wettbewerb`, where one
// result can move others.
Ergebnis<void> wettkampf(Verbindung &verbindung, const Veranstaltungseinstellungen &einstellungen,
                         const std::string &ids) {
    auto z = zeilen_laden(verbindung,
                          "SELECT * FROM teilnahme WHERE id IN (SELECT value FROM json_each(?1)) ORDER BY id", ids);
    if (!z)
        return std::unexpected(z.error());
    // Prepared at the first row that really changes; a recomputation that finds everything up to
    // date prepares no UPDATE.
    std::optional<Anweisung> st;
    for (const Teilnahme &t : z->teilnahmen) {
        const Schueler *s = Zeilen::finde(z->schueler_nach_id, t.schueler_id);
        const Disziplin *d = z->disziplin_der_teilnahme(t);
        // A row with a missing pupil, squad or discipline keeps the points it has; it neither
        // fails the call nor is cleared.
        if (!s || !d)
            continue;
        const auto punkte = wettkampfpunkte(t, *s, *d, einstellungen);
        if (!punkte)
            return std::unexpected(punkte.error());
        // Both sides may be empty, and two empty values count as equal.
        if (*punkte == t.punkte)
            continue;
        if (!st) {
            auto neu = verbindung.vorbereiten("UPDATE teilnahme SET punkte = ?1 WHERE id = ?2");
            if (!neu)
                return std::unexpected(neu.error());
            st.emplace(std::move(*neu));
        }
        if (auto w = spalte_setzen(*st, *punkte, t.id); !w)
            return w;
    }
    return {};
}

// The key of those who are ranked against each other. Equality over all three fields decides
// membership, so another field here would split the rankings.
struct Gruppe {
    std::int64_t disziplin_id;
    kern::Geschlecht geschlecht;
    std::string vergleich;
    bool operator==(const Gruppe &) const = default;
};

// No group means that pupil or squad is missing, and such a participation is left out of the
// ranking. A class from which no group key can be formed is different: those pupils are ranked
// among themselves under "unbekannt".
std::optional<Gruppe> gruppe_der_teilnahme(const Zeilen &z, const Teilnahme &t, bool nach_jahrgang) {
    const Schueler *s = Zeilen::finde(z.schueler_nach_id, t.schueler_id);
    auto r = z.disziplin_der_riege.find(t.riege_id);
    if (!s || r == z.disziplin_der_riege.end())
        return std::nullopt;
    return Gruppe{r->second, s->geschlecht, kern::gruppenschluessel(s->klasse, nach_jahrgang).value_or("unbekannt")};
}

// Places are relative: if values 7.5 and 8.0 hold the first two places and the second improves to
// 7.4, both rows change although only one was named. So whole groups are loaded and ranked again,
// but groups without a named participation are left alone.
Ergebnis<void> wettbewerb(Verbindung &verbindung, const Veranstaltungseinstellungen &einstellungen,
                          std::span<const std::int64_t> genannt, const std::string &ids) {
    // Every participation of the disciplines that the genannte_ids ones belong to, and their pupils.
    static constexpr std::string_view DISZIPLINEN =
        "(SELECT r2.disziplin_id FROM teilnahme t2 JOIN riege r2 ON r2.id = t2.riege_id "
        "WHERE t2.id IN (SELECT value FROM json_each(?1)))";
    // The inner join drops participations whose squad is missing. The order by id fixes the order
    // of the members within a group.
    const std::string teilnahmen_sql = fmt::format(
        "SELECT t.* FROM teilnahme t JOIN riege r ON r.id = t.riege_id WHERE r.disziplin_id IN {} ORDER BY t.id",
        DISZIPLINEN);
    auto z = zeilen_laden(verbindung, teilnahmen_sql, ids);
    if (!z)
        return std::unexpected(z.error());

    // The caller's ids may come in any order, and `binary_search` below needs them sorted.
    std::vector<std::int64_t> genannte_ids(genannt.begin(), genannt.end());
    std::sort(genannte_ids.begin(), genannte_ids.end());
    // Runs parallel to `z->teilnahmen`: index i is the group of participation i. An entry is
    // pushed for rows without a group too, otherwise the indexes would drift apart.
    std::vector<std::optional<Gruppe>> schluessel;
    schluessel.reserve(z->teilnahmen.size());
    std::vector<Gruppe> betroffen;
    for (const Teilnahme &t : z->teilnahmen) {
        schluessel.push_back(gruppe_der_teilnahme(*z, t, einstellungen.nach_jahrgang()));
        // Only a named participation makes its group affected; the other loaded rows merely have
        // their key recorded.
        if (schluessel.back() && std::binary_search(genannte_ids.begin(), genannte_ids.end(), t.id) &&
            std::find(betroffen.begin(), betroffen.end(), *schluessel.back()) == betroffen.end())
            betroffen.push_back(*schluessel.back());
    }
    // Members per affected group in participation order; groups in the order of their first members.
    std::vector<std::pair<Gruppe, std::vector<const Teilnahme *>>> gruppen;
    // A second pass is needed because a later row can make an earlier one relevant: if rows 4 and
    // 9 share a group and only 9 is named, the group is not yet known when row 4 is visited.
    for (std::size_t i = 0; i < z->teilnahmen.size(); ++i) {
        if (!schluessel[i] || std::find(betroffen.begin(), betroffen.end(), *schluessel[i]) == betroffen.end())
            continue;
        auto g = std::find_if(gruppen.begin(), gruppen.end(), [&](const auto &p) { return p.first == *schluessel[i]; });
        if (g == gruppen.end()) {
            gruppen.push_back({*schluessel[i], {}});
            g = std::prev(gruppen.end());
        }
        // The members are pointers into `z->teilnahmen`, which must stay unchanged until the last
        // update is written.
        g->second.push_back(&z->teilnahmen[i]);
    }
    std::optional<Anweisung> st;
    for (const auto &[gruppe, mitglieder] : gruppen) {
        const Disziplin *d = Zeilen::finde(z->disziplin_nach_id, gruppe.disziplin_id);
        if (!d)
            continue;
        // Values, places and members share one index. Participations without a value are passed
        // along as empty entries rather than left out, which keeps the three aligned.
        std::vector<std::optional<double>> werte;
        werte.reserve(mitglieder.size());
        for (const Teilnahme *t : mitglieder)
            werte.push_back(t->leistung);
        // The flag gives the direction of the ranking: true where the smaller value is better, as
        // for times.
        const auto plaetze =
            kern::platzierungen(werte, d->wertungsrichtung == kern::Wertungsrichtung::kleiner_ist_besser);
        for (std::size_t i = 0; i < mitglieder.size(); ++i) {
            // Stays empty when the ranking gives no place, and is then compared and written like a
            // number, so an old place does not survive.
            std::optional<std::int64_t> platz;
            if (plaetze[i])
                platz = static_cast<std::int64_t>(*plaetze[i]);
            if (platz == mitglieder[i]->platzpunkte)
                continue;
            if (!st) {
                auto neu = verbindung.vorbereiten("UPDATE teilnahme SET platzpunkte = ?1 WHERE id = ?2");
                if (!neu)
                    return std::unexpected(neu.error());
                st.emplace(std::move(*neu));
            }
            if (auto w = spalte_setzen(*st, platz, mitglieder[i]->id); !w)
                return w;
        }
    }
    return {};
}

} // namespace

Ergebnis<void> punkte_neu_berechnen(Verbindung &verbindung, const Veranstaltungseinstellungen &einstellungen,
                                    std::span<const std::int64_t> ids) {
    // Checked before the transaction begins, so an empty list does not take the write lock.
    if (ids.empty())
        return {};
    // Remembered at the start, because only the call that began the transaction may end it.
    const bool eigene = !verbindung.in_transaktion();
    if (eigene) {
        // IMMEDIATE takes SQLite's write lock before the first read. With a plain BEGIN another
        // connection could write between reading the results and storing the scores derived from
        // them.
        if (auto b = verbindung.stapel("BEGIN IMMEDIATE"); !b)
            return b;
    }
    const std::string liste = id_liste(ids);
    Ergebnis<void> ergebnis = einstellungen.ist_wettbewerb() ? wettbewerb(verbindung, einstellungen, ids, liste)
                                                             : wettkampf(verbindung, einstellungen, liste);
    // Errors go back to the caller with the transaction still open; rolling back here would also
    // discard the caller's own changes.
    if (!eigene)
        return ergebnis;
    if (!ergebnis) {
        // SQLite ends the transaction by itself after some errors, such as a full disk, and a
        // ROLLBACK would then fail. Its outcome is ignored so that the first error is the one
        // returned.
        if (verbindung.in_transaktion())
            (void)verbindung.stapel("ROLLBACK");
        return ergebnis;
    }
    auto commit = verbindung.stapel("COMMIT");
    // A COMMIT can fail and leave the transaction open, for instance when the database is busy.
    // Without the rollback the connection would keep its lock and later calls would join the stale
    // transaction.
    if (!commit && verbindung.in_transaktion())
        (void)verbindung.stapel("ROLLBACK");
    return commit;
}

// The short way for a single saved row: under wettkampf it computes from the row and discipline
// the caller already holds instead of loading them. `zeile` must therefore match the stored row,
// including its old `punkte`, since the comparison below decides whether anything is written. This
// path begins no transaction of its own.
Ergebnis<void> punkte_der_zeile_neu_berechnen(Verbindung &verbindung, const Veranstaltungseinstellungen &einstellungen,
                                              const Teilnahme &zeile, const Disziplin &disziplin) {
    const std::int64_t id[] = {zeile.id};
    // Place points need the whole group, so there is no shortcut under wettbewerb.
    if (einstellungen.ist_wettbewerb())
        return punkte_neu_berechnen(verbindung, einstellungen, id);
    auto riege = verbindung.vorbereiten("SELECT disziplin_id FROM riege WHERE id = ?1");
    if (!riege)
        return std::unexpected(riege.error());
    if (auto b = riege->binde_alle({zeile.riege_id}); !b)
        return b;
    auto gefunden = riege->schritt();
    if (!gefunden)
        return std::unexpected(gefunden.error());
    if (!*gefunden)
        return {}; // no squad: no points, as the whole recomputation skips such a row
    // Only the squad's current discipline id is read, to confirm that `disziplin` still belongs to
    // this row.
    auto disziplin_id = riege->ganzzahl(0);
    if (!disziplin_id)
        return std::unexpected(disziplin_id.error());
    // The squad's discipline is no longer the one the caller holds: the recomputation reads it.
    if (*disziplin_id != disziplin.id)
        return punkte_neu_berechnen(verbindung, einstellungen, id);
    auto schueler = finde_schueler(verbindung, zeile.schueler_id);
    if (!schueler)
        return std::unexpected(schueler.error());
    // As in `wettkampf`, a row without its pupil keeps its points and counts as success.
    if (!*schueler)
        return {};
    auto punkte = wettkampfpunkte(zeile, **schueler, disziplin, einstellungen);
    if (!punkte)
        return std::unexpected(punkte.error());
    if (*punkte == zeile.punkte)
        return {};
    auto r = verbindung.ausfuehren("UPDATE teilnahme SET punkte = ?1 WHERE id = ?2", {*punkte, zeile.id});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

// One statement is reset and bound again for each squad. A squad named twice contributes its ids
// twice, which `punkte_neu_berechnen` tolerates; a squad without participations adds nothing.
Ergebnis<std::vector<std::int64_t>> teilnahmen_der_riegen(Verbindung &verbindung,
                                                          std::span<const std::int64_t> riegen_ids) {
    std::vector<std::int64_t> ids;
    auto anweisung = verbindung.vorbereiten("SELECT id FROM teilnahme WHERE riege_id = ?1 ORDER BY id");
    if (!anweisung)
        return std::unexpected(anweisung.error());
    for (std::int64_t riege_id : riegen_ids) {
        anweisung->zuruecksetzen();
        if (auto r = anweisung->binde_alle({riege_id}); !r)
            return std::unexpected(r.error());
        // Appends to `ids` instead of replacing it, so the results of earlier squads stay in
        // front.
        if (auto r = anweisung->ganzzahlen_anhaengen(ids); !r)
            return std::unexpected(r.error());
    }
    return ids;
}

Ergebnis<void> speichere_sprint_messgenauigkeit(const Datenkontext &kontext, Verbindung &verbindung,
                                                Sprintgenauigkeit sprint_messgenauigkeit) {
    auto konfiguration = veranstaltungskonfiguration_lesen(kontext);
    if (!konfiguration)
        return std::unexpected(konfiguration.error());
    // The new precision is set in this copy only. The recomputation can thus use it before the
    // configuration file has changed.
    Veranstaltungseinstellungen einstellungen = einstellungen_lesen(kontext, *konfiguration);
    einstellungen.sprint_messgenauigkeit = sprint_messgenauigkeit;
    // Because this transaction is open, `punkte_neu_berechnen` joins it and does not commit;
    // scores and setting are settled together at the end.
    auto transaktion = Transaktion::beginne(verbindung);
    if (!transaktion)
        return std::unexpected(transaktion.error());
    // Both spellings of the category are matched. With no sprint participation the list is empty,
    // the recomputation does nothing, and the setting is still saved.
    auto ids = verbindung.ganzzahlen_abfrage("SELECT t.id FROM teilnahme t JOIN riege r ON r.id = t.riege_id JOIN "
                                             "disziplin d ON d.id = r.disziplin_id WHERE d.kategorie IN ('SPRINT', "
                                             "'sprint') ORDER BY t.id");
    if (!ids)
        return std::unexpected(ids.error());
    // Runs before the file is touched, so a failure here needs no repair of the configuration.
    if (auto p = punkte_neu_berechnen(verbindung, einstellungen, *ids); !p)
        return p;
    // The file is written under the database's write lock, so no save recomputes with the old precision in
    // between; should the commit fail, the old precision goes back into the file.
    if (auto s = speichere_veranstaltungskonfiguration(
            kontext, {{"sprint_messgenauigkeit", std::string(als_text(sprint_messgenauigkeit))}});
        !s)
        return s;
    // The file is not part of the database transaction and has to be put back by hand.
    // `konfiguration` still holds the value read at the start; the result of this second write is
    // ignored so that the commit's error reaches the caller.
    if (auto c = transaktion->bestaetige(); !c) {
        (void)speichere_veranstaltungskonfiguration(
            kontext, {{"sprint_messgenauigkeit", konfiguration->sprint_messgenauigkeit}});
        return c;
    }
    return {};
}

} // namespace zuq::daten
