// The evaluation and the best lists. Each call loads the four tables once and joins them through maps keyed by
// id; nothing is kept between calls here (veranstaltungsauswertung.cpp keeps the whole event's evaluation).
#include "daten/auswertung/auswertung.hpp"

#include "daten/auswertung/urkunden.hpp"
#include "daten/erfassung/erfassung.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "kern/behinderung.hpp"
#include "kern/punkte.hpp"
#include "kern/regelwerke/konfiguration.hpp"
#include "kern/schwellen.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_set>
#include <utility>

namespace zuq::daten {

namespace {

// A participation with the squad and discipline it joins to.
struct Gezaehlt {
    // Neither pointer to squad or discipline is ever null: verknuepfen adds an entry only after
    // both lookups have succeeded.
    const Teilnahme *teilnahme;
    const Riege *riege;
    const Disziplin *disziplin;
};

// The tables joined by id; the rows stay in the caller's tables.
struct Tabellen {
    const std::vector<Schueler> &schueler;
    std::unordered_map<std::int64_t, const Schueler *> schueler_nach_id;
    std::unordered_map<std::int64_t, std::vector<Gezaehlt>> gezaehlt_nach_schueler; // participation id order
};

// Builds the id maps first and then walks the participations once, so the join takes one pass per
// table. Should an id occur twice, try_emplace keeps the first row. The result holds pointers and
// a reference into `t`, so the tables must neither change nor go away while it is in use.
Tabellen verknuepfen(const Auswertungstabellen &t) {
    Tabellen v{t.schueler, {}, {}};
    v.schueler_nach_id.reserve(t.schueler.size());
    for (const auto &s : t.schueler)
        v.schueler_nach_id.try_emplace(s.id, &s);
    std::unordered_map<std::int64_t, const Disziplin *> disziplin_nach_id;
    disziplin_nach_id.reserve(t.disziplinen.size());
    for (const auto &d : t.disziplinen)
        disziplin_nach_id.try_emplace(d.id, &d);
    std::unordered_map<std::int64_t, const Riege *> riege_nach_id;
    riege_nach_id.reserve(t.riegen.size());
    for (const auto &r : t.riegen)
        riege_nach_id.try_emplace(r.id, &r);
    v.gezaehlt_nach_schueler.reserve(t.schueler.size());
    for (const auto &teilnahme : t.teilnahmen) {
        // A participation whose squad or discipline row is missing is dropped here and counts
        // nowhere in the evaluation.
        auto r = riege_nach_id.find(teilnahme.riege_id);
        if (r == riege_nach_id.end())
            continue;
        auto d = disziplin_nach_id.find(r->second->disziplin_id);
        if (d == disziplin_nach_id.end())
            continue;
        // The pupil's id is not checked against the pupils: an entry under an unknown id stays
        // unread, because lookups start from pupil rows.
        v.gezaehlt_nach_schueler[teilnahme.schueler_id].push_back({&teilnahme, r->second, d->second});
    }
    return v;
}

// A pupil without any joined participation has no map entry. The static empty vector gives the
// returned reference something that outlives the call.
const std::vector<Gezaehlt> &gezaehlte(const Tabellen &t, std::int64_t schueler_id) {
    static const std::vector<Gezaehlt> keine;
    auto it = t.gezaehlt_nach_schueler.find(schueler_id);
    return it == t.gezaehlt_nach_schueler.end() ? keine : it->second;
}

// The fallbacks apply only where the rule set leaves a value empty; a value that is set, even
// zero, is kept.
kern::UrkundenAnteile wettbewerbsvorgaben() {
    const auto &u = kern::regelwerk_wettbewerb().urkunden;
    kern::UrkundenAnteile vorgaben;
    vorgaben.ehren_prozent = u.ehren_prozent.value_or(0.2);
    vorgaben.sieger_prozent = u.sieger_prozent.value_or(0.5);
    vorgaben.min_ehrenurkunden = u.min_ehrenurkunden.value_or(1);
    vorgaben.min_siegerurkunden = u.min_siegerurkunden.value_or(1);
    return vorgaben;
}

// Ranks one set of pupils and reports another: `gereiht` goes into the calculation, `angefragt`
// filters what comes out. Asking for 1 pupil of an event of 300 sends 300 rows through
// wettbewerb_auswerten and passes on that pupil's result alone.
void wettbewerb_einstufen(const Tabellen &t, const std::vector<const Schueler *> &bewertet,
                          const std::unordered_set<std::int64_t> &angefragt, kern::Vergleichsgruppe vergleichsgruppe,
                          Auswertung &aus) {
    // Ranks come from whole comparison groups: unless every pupil of the event was asked for, the whole event
    // is ranked and only the asked-for pupils are reported. Distinct ids count, so a repeated id cannot stand
    // in for a pupil that was not asked for.
    std::vector<const Schueler *> gereiht;
    // einstufen puts only ids found in the table into `angefragt`, so a smaller set means that
    // somebody is missing. With pupils 7, 8 and 9 in the table, a request for 7, 7, 8 has three
    // entries but two distinct ids, and 2 < 3 ranks the whole event.
    if (angefragt.size() < t.schueler.size()) {
        gereiht.reserve(t.schueler.size());
        for (const auto &s : t.schueler)
            gereiht.push_back(&s);
    } else {
        // A pupil asked for twice must enter the ranking once, or he would compete against himself
        // and push others down. The first occurrence sets the order.
        std::unordered_set<std::int64_t> gesehen;
        for (const auto *s : bewertet)
            if (gesehen.insert(s->id).second)
                gereiht.push_back(s);
    }
    std::vector<kern::WettbewerbTeilnehmer> zeilen;
    zeilen.reserve(gereiht.size());
    for (const auto *s : gereiht) {
        kern::WettbewerbTeilnehmer zeile;
        zeile.klasse = s->klasse;
        zeile.schueler_id = s->id;
        zeile.geschlecht = s->geschlecht;
        // Nothing is filtered at this point: participations without a performance and those of
        // squads not yet closed go in as well, the latter marked by the squad's flag.
        for (const auto &g : gezaehlte(t, s->id))
            zeile.leistungen.push_back({g.teilnahme->leistung, g.disziplin->id,
                                        g.disziplin->wertungsrichtung == kern::Wertungsrichtung::kleiner_ist_besser,
                                        g.riege->abgeschlossen, g.disziplin->kategorie});
        zeilen.push_back(std::move(zeile));
    }
    auto ergebnis =
        kern::wettbewerb_auswerten(zeilen, wettbewerbsvorgaben(), vergleichsgruppe == kern::Vergleichsgruppe::jahrgang);
    for (const auto &e : ergebnis.eingestuft)
        if (angefragt.contains(e.schueler_id))
            aus.eingestuft.push_back(e);
    for (auto id : ergebnis.nicht_eingestuft)
        if (angefragt.contains(id))
            aus.unvollstaendig.push_back(id);
}

// Takes its own copy because it sorts. Values of 400, 700, 600 and 650 give 700 + 650 + 600 =
// 1950; with fewer than three values it adds up what there is.
std::int64_t summe_der_besten_drei(std::vector<std::int64_t> werte) {
    std::sort(werte.begin(), werte.end(), std::greater<>());
    std::int64_t summe = 0;
    for (std::size_t i = 0; i < 3 && i < werte.size(); ++i)
        summe = kern::punkte_addieren(summe, werte[i]);
    return summe;
}

// Works in three steps: open questions, total, certificate. The last two put the pupil into
// exactly one of `eingestuft`, `unvollstaendig` and `ohne_schwellenwert`; the questions are
// independent of that, so a classified pupil can still have some.
void wettkampf_einstufen(const Tabellen &t, const Schueler &s, std::int64_t wettkampfjahr, Auswertung &aus) {
    const auto &teilnahmen = gezaehlte(t, s.id);
    // The questions are gathered before the total because the code below returns early for pupils
    // without a total or thresholds, and their questions must be reported too.
    if (s.behinderungsklasse) {
        std::size_t mit_punkten = 0;
        for (const auto &g : teilnahmen)
            if (g.teilnahme->punkte)
                ++mit_punkten;
        Sonderfall fall;
        fall.schueler_id = s.id;
        // Counts participations with points, not categories: two scored runs and one scored jump
        // make three and end this question.
        if (!s.nur_zwei_disziplinen_moeglich && mit_punkten < 3)
            fall.hinweise.push_back({std::nullopt, std::string(HINWEIS_ZWEI_DISZIPLINEN)});
        // The name is searched for the word, so a longer name that contains it matches too. Each
        // matching participation adds its own hint, told apart by the squad number.
        for (const auto &g : teilnahmen)
            if (g.disziplin->name.find("Weitsprung") != std::string::npos && !g.teilnahme->ohne_sportprothese)
                fall.hinweise.push_back({g.riege->nummer, std::string(HINWEIS_SPORTPROTHESE)});
        // Keeps the rule that a reported case has at least one hint.
        if (!fall.hinweise.empty())
            aus.sonderfaelle.push_back(std::move(fall));
    }

    // A holds the points of every scored participation, B the best points in each category. Runs
    // of 500 and 450 and a jump of 400 give A = 500, 450, 400 and B = 500, 400.
    std::vector<std::int64_t> alle;                     // A
    std::array<std::optional<std::int64_t>, 4> beste{}; // B, by category
    for (const auto &g : teilnahmen) {
        if (!g.teilnahme->punkte)
            continue;
        const auto p = *g.teilnahme->punkte;
        alle.push_back(p);
        // The numeric value of the category is the index, so the enumeration has to stay within 0
        // to 3 or the array must grow with it.
        auto &b = beste[std::to_underlying(g.disziplin->kategorie)];
        if (!b || p > *b)
            b = p;
    }
    std::vector<std::int64_t> kategoriebeste;
    for (const auto &b : beste)
        if (b)
            kategoriebeste.push_back(*b);

    std::int64_t gesamt = 0;
    // The order of the branches matters: three different categories take precedence over both
    // exceptions for pupils with fewer. With four categories the weakest one drops out.
    if (kategoriebeste.size() >= 3) {
        gesamt = summe_der_besten_drei(std::move(kategoriebeste));
    } else if (s.behinderungsklasse && kategoriebeste.size() == 2 && alle.size() >= 3) {
        // With a disability class, two categories are enough if there are three scored
        // participations; the three best then count whatever their category. Runs of 500 and 450
        // and a jump of 400 give 1350.
        gesamt = summe_der_besten_drei(std::move(alle));
    } else if (alle.size() == 2 && s.nur_zwei_disziplinen_moeglich == true) {
        // Two results stand in for three by adding half their sum, which is their average. Points
        // of 500 and 401 give 901, half of it rounded down is 450, and the total is 1351. For a
        // sum of -3, the division yields -1 and the correction makes it -2.
        const auto summe = kern::punkte_addieren(alle[0], alle[1]);
        // floor, also for a negative sum
        const auto halb = summe / 2 - ((summe % 2 != 0 && summe < 0) ? 1 : 0);
        gesamt = kern::punkte_addieren(summe, halb);
    } else {
        // No branch produced a total. Pupils without any scored participation end here as well.
        aus.unvollstaendig.push_back(s.id);
        return;
    }

    // A birth year no age follows from (one typed far outside any calendar) has no thresholds.
    std::int64_t alter = 0;
    // The age is the plain difference of the years, so the birthday plays no part: born in 2012,
    // competing in 2024, gives 12. The checked subtraction is needed because signed overflow would
    // be undefined behaviour.
    const auto schwellen = __builtin_sub_overflow(wettkampfjahr, s.geburtsjahr, &alter)
                               ? std::nullopt
                               : kern::schwellen_fuer_alter(s.geschlecht, alter);
    if (!schwellen) {
        aus.ohne_schwellenwert.push_back(s.id);
        return;
    }
    aus.eingestuft.push_back({s.id, gesamt, kern::urkundentyp_fuer_punkte(*schwellen, gesamt)});
}

} // namespace

// Stops at the first table that cannot be read and hands on its error, so a caller gets all four
// tables or none.
Ergebnis<Auswertungstabellen> auswertungstabellen_lesen(Verbindung &verbindung) {
    auto schueler = schueler_lesen(verbindung);
    if (!schueler)
        return std::unexpected(std::move(schueler.error()));
    auto disziplinen = disziplinen_lesen(verbindung, DisziplinReihenfolge::nach_id);
    if (!disziplinen)
        return std::unexpected(std::move(disziplinen.error()));
    auto riegen = riegen_lesen(verbindung);
    if (!riegen)
        return std::unexpected(std::move(riegen.error()));
    auto teilnahmen = teilnahmen_lesen(verbindung);
    if (!teilnahmen)
        return std::unexpected(std::move(teilnahmen.error()));
    return Auswertungstabellen{std::move(*schueler), std::move(*disziplinen), std::move(*riegen),
                               std::move(*teilnahmen)};
}

namespace {

// The common end of the three public overloads, which differ only in where the year and the tables
// come from. It cannot fail, since everything has been read by then.
Auswertung einstufen(std::int64_t jahr, const Auswertungstabellen &tabellen, kern::Wertungssystem wertungssystem,
                     kern::Vergleichsgruppe vergleichsgruppe, std::span<const Schueler> schueler) {
    const auto t = verknuepfen(tabellen);
    std::vector<const Schueler *> bewertet;
    bewertet.reserve(schueler.size());
    std::unordered_set<std::int64_t> angefragt;
    angefragt.reserve(schueler.size());
    for (const auto &s : schueler) {
        // The caller's row serves only for its id; the row from the tables is the one evaluated.
        // `bewertet` keeps order and repetitions, `angefragt` the distinct ids, so under wettkampf
        // a repeated pupil is evaluated once per occurrence.
        auto it = t.schueler_nach_id.find(s.id);
        if (it == t.schueler_nach_id.end())
            continue;
        bewertet.push_back(it->second);
        angefragt.insert(s.id);
    }

    Auswertung aus;
    if (wertungssystem == kern::Wertungssystem::wettbewerb) {
        // Without a known pupil the whole event would be ranked and the filter would then discard
        // every result.
        if (!bewertet.empty())
            wettbewerb_einstufen(t, bewertet, angefragt, vergleichsgruppe, aus);
        return aus;
    }
    for (const auto *s : bewertet)
        wettkampf_einstufen(t, *s, jahr, aus);
    return aus;
}

} // namespace

Ergebnis<Auswertung> teilnehmer_auswerten(const Datenkontext &kontext, Verbindung &verbindung,
                                          kern::Wertungssystem wertungssystem, kern::Vergleichsgruppe vergleichsgruppe,
                                          std::span<const Schueler> schueler) {
    // The year comes first, so that its failure is reported before any table is read.
    auto jahr = bestimme_wettkampfjahr(kontext);
    if (!jahr)
        return std::unexpected(std::move(jahr.error()));
    auto tabellen = auswertungstabellen_lesen(verbindung);
    if (!tabellen)
        return std::unexpected(std::move(tabellen.error()));
    return einstufen(*jahr, *tabellen, wertungssystem, vergleichsgruppe, schueler);
}

Ergebnis<Auswertung> teilnehmer_auswerten(const Datenkontext &kontext, const Auswertungstabellen &tabellen,
                                          kern::Wertungssystem wertungssystem, kern::Vergleichsgruppe vergleichsgruppe,
                                          std::span<const Schueler> schueler) {
    auto jahr = bestimme_wettkampfjahr(kontext);
    if (!jahr)
        return std::unexpected(std::move(jahr.error()));
    return einstufen(*jahr, tabellen, wertungssystem, vergleichsgruppe, schueler);
}

// The year is already in the settings, which removes the one step that could fail in the overload
// above.
Auswertung teilnehmer_auswerten(const Auswertungstabellen &tabellen, const Veranstaltungseinstellungen &einstellungen,
                                std::span<const Schueler> schueler) {
    return einstufen(einstellungen.wettkampfjahr, tabellen, einstellungen.wertungssystem,
                     einstellungen.vergleichsgruppe, schueler);
}

// ---------------------------------------------------------------------------------------------------------
// Best lists

namespace {

// An entry is created only for a participation with a recorded performance, so the code below may
// dereference `leistung` without asking again. `rangwert` decides the order, the recorded
// performance is what gets shown.
struct Sammeleintrag {
    const Schueler *schueler;
    const Teilnahme *teilnahme;
    const Disziplin *disziplin;
    double rangwert;
};

// Name and kennwert refer to the discipline row that opened the list. The first entry is added
// right after the list is created, so `eintraege` is never empty once collecting is done.
struct Sammelliste {
    std::string_view name;
    const std::optional<std::string> *kennwert;
    std::vector<Sammeleintrag> eintraege;
};

// Discipline rows with different ids share a list when both texts agree. A missing kennwert and an
// empty one are different keys, although listenname gives both the same title.
bool gleicher_schluessel(const Sammelliste &l, const Disziplin &d) {
    return l.name == d.name && *l.kennwert == d.kennwert;
}

std::string listenname(const Disziplin &d) {
    if (d.kennwert && !d.kennwert->empty())
        return d.name + " " + *d.kennwert;
    return d.name;
}

// A recorded 4.0 with a factor of 1.5 is ranked as 6.0. Where no factor category or no factor is
// found, the performance itself is used, so the pupil stays in the list.
double rangwert(const Schueler &s, const Disziplin &d, double leistung, kern::Wertungssystem wertungssystem) {
    if (wertungssystem != kern::Wertungssystem::wettkampf || !s.behinderungsklasse)
        return leistung;
    const kern::DisziplinMerkmale merkmale{
        d.name, d.kennwert ? std::optional<std::string_view>(*d.kennwert) : std::nullopt, d.kategorie, d.geschlecht};
    const auto kategorie = kern::faktorkategorie(merkmale);
    if (!kategorie)
        return leistung;
    const auto faktor = kern::behinderungsfaktor(*kategorie, s.geschlecht, *s.behinderungsklasse);
    return faktor ? leistung * *faktor : leistung;
}

// How many of `n` sorted rows go out: all, or with `top10` the first 10 and those after them equal to the
// 10th by `gleich`.
template <class Gleich> std::size_t ausgabelaenge(std::size_t n, bool top10, Gleich gleich) {
    if (!top10 || n <= 10)
        return n;
    // The comparison is always with index 9, the 10th row. If rows 10 to 12 of 15 are equal and
    // row 13 differs, `ende` stops at 12 and 12 rows go out.
    std::size_t ende = 10;
    while (ende < n && gleich(9, ende))
        ++ende;
    return ende;
}

} // namespace

Bestenliste bestenliste_berechnen(std::span<const Schueler *const> schueler, const Bestenlistenkontext &kontext,
                                  bool top10) {
    Bestenliste liste;

    // Totals and certificates.
    std::vector<Gesamtzeile> zeilen;
    std::vector<const Einstufung *> einstufungen;
    for (const auto *s : schueler) {
        auto it = kontext.einstufungen_nach_schueler.find(s->id);
        if (it == kontext.einstufungen_nach_schueler.end())
            continue;
        // `zeilen` and `einstufungen` grow together, so one index addresses both. The rank stays 0
        // until the sorted copy is made. Pupils without a classification are missing here but can
        // still appear in the discipline lists.
        zeilen.push_back({s, 0, it->second->gesamtpunkte});
        einstufungen.push_back(it->second);
    }
    // Indices are sorted instead of the rows, so that `zeilen` keeps its order and stays aligned
    // with `einstufungen`, and the shared ranks can be written back by original position.
    std::vector<std::size_t> folge(zeilen.size());
    for (std::size_t i = 0; i < folge.size(); ++i)
        folge[i] = i;
    // Under wettkampf more points are better, under wettbewerb the total is a sum of places and
    // the smaller one leads. Equal totals keep the order of `schueler`.
    std::stable_sort(folge.begin(), folge.end(), [&](std::size_t a, std::size_t b) {
        return kontext.wertungssystem == kern::Wertungssystem::wettkampf
                   ? zeilen[a].gesamtpunkte > zeilen[b].gesamtpunkte
                   : zeilen[a].gesamtpunkte < zeilen[b].gesamtpunkte;
    });
    std::vector<std::int64_t> geteilt(zeilen.size()); // shared rank per row of `zeilen`
    std::vector<Gesamtzeile> sortiert;
    sortiert.reserve(zeilen.size());
    for (std::size_t pos = 0; pos < folge.size(); ++pos) {
        auto z = zeilen[folge[pos]];
        z.rang = static_cast<std::int64_t>(pos) + 1;
        // Has to run before the row is appended, while back() is still the previous row. Totals of
        // 1500, 1400, 1400 and 1300 get positions 1, 2, 3, 4 and shared ranks 1, 2, 2, 4.
        geteilt[folge[pos]] =
            (pos > 0 && z.gesamtpunkte == sortiert.back().gesamtpunkte) ? geteilt[folge[pos - 1]] : z.rang;
        sortiert.push_back(z);
    }
    sortiert.resize(ausgabelaenge(sortiert.size(), top10, [&](std::size_t a, std::size_t b) {
        return sortiert[a].gesamtpunkte == sortiert[b].gesamtpunkte;
    }));
    liste.gesamt = std::move(sortiert);

    // Built from `zeilen`, not from the list cut above, so every classified pupil gets a line even
    // with `top10`.
    liste.urkundenliste.reserve(zeilen.size());
    for (std::size_t i = 0; i < zeilen.size(); ++i)
        liste.urkundenliste.push_back(
            {zeilen[i].schueler, geteilt[i], zeilen[i].gesamtpunkte, einstufungen[i]->urkundentyp});
    std::stable_sort(liste.urkundenliste.begin(), liste.urkundenliste.end(),
                     [](const Urkundenzeile &a, const Urkundenzeile &b) { return a.rang < b.rang; });

    // Per discipline: every recorded performance counts on its own.
    std::vector<Sammelliste> sammlung;
    for (const auto *s : schueler) {
        auto teilnahmen = kontext.teilnahmen_nach_schueler.find(s->id);
        if (teilnahmen == kontext.teilnahmen_nach_schueler.end())
            continue;
        for (const auto *t : teilnahmen->second) {
            if (!t->leistung)
                continue;
            auto d = kontext.disziplin_nach_teilnahme.find(t->id);
            if (d == kontext.disziplin_nach_teilnahme.end())
                continue;
            const Disziplin &disziplin = *d->second;
            auto ziel = std::find_if(sammlung.begin(), sammlung.end(),
                                     [&](const Sammelliste &l) { return gleicher_schluessel(l, disziplin); });
            if (ziel == sammlung.end()) {
                // The pointer to the kennwert leads into the discipline row, not into `sammlung`,
                // and so survives the vector's growth. The iterator does not, which is why it is
                // set again after the insertion.
                sammlung.push_back({disziplin.name, &disziplin.kennwert, {}});
                ziel = std::prev(sammlung.end());
            }
            ziel->eintraege.push_back(
                {s, t, &disziplin, rangwert(*s, disziplin, *t->leistung, kontext.wertungssystem)});
        }
    }
    // Holds pointers to the elements of `sammlung`, which must not grow from here on.
    std::vector<std::pair<std::string, Sammelliste *>> benannt;
    benannt.reserve(sammlung.size());
    for (auto &l : sammlung)
        benannt.emplace_back(listenname(*l.eintraege.front().disziplin), &l);
    std::stable_sort(benannt.begin(), benannt.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    for (auto &[name, l] : benannt) {
        // Fixed before the entries are sorted: the discipline of the first collected entry
        // supplies direction, unit and rule for the whole list, whoever ends up in front.
        const Disziplin &erste = *l->eintraege.front().disziplin;
        auto regel = disziplinregel_finden(kontext.wertungssystem, erste);
        const bool groesser = erste.wertungsrichtung == kern::Wertungsrichtung::groesser_ist_besser;
        auto &eintraege = l->eintraege;
        // NaN compares false both ways and so keeps its collected place.
        std::stable_sort(eintraege.begin(), eintraege.end(),
                         [groesser](const Sammeleintrag &a, const Sammeleintrag &b) {
                             return groesser ? a.rangwert > b.rangwert : a.rangwert < b.rangwert;
                         });
        const auto n = ausgabelaenge(eintraege.size(), top10, [&](std::size_t a, std::size_t b) {
            return *eintraege[a].teilnahme->leistung == *eintraege[b].teilnahme->leistung;
        });
        Disziplinliste aus;
        aus.disziplin_name = std::move(name);
        aus.einheit = erste.einheit;
        aus.eintraege.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double leistung = *eintraege[i].teilnahme->leistung;
            // Without a rule for the discipline, the text is the number, a narrow no-break space
            // and the unit from the discipline row.
            std::string text =
                regel ? leistung_mit_einheit(leistung, **regel) : zahl_mit_komma(leistung) + "\u202F" + erste.einheit;
            aus.eintraege.push_back(
                {eintraege[i].schueler, static_cast<std::int64_t>(i) + 1, leistung, std::move(text)});
        }
        liste.je_disziplin.push_back(std::move(aus));
    }
    return liste;
}

} // namespace zuq::daten
