/*
 * Fills a loaded event with random sample results, closes some of its squads, and keeps a marker
 * file that records this. `testdaten_erzeugen` reads all the rows, lets a `Lauf` change them in
 * memory under one of the two scoring systems, and only then opens the transaction that writes the
 * changed rows back. Place points are ranked from those in-memory performances, so they have to
 * follow the `wettbewerb` fill. Every draw advances the one generator state the caller passes in,
 * so the order of pupils and draws decides the values. The marker functions touch only the file
 * system, not the database.
 */
#include "daten/erfassung/testdaten.hpp"

#include "daten/erfassung/erfassung.hpp"
#include "daten/speicher/zeilen.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "kern/punkte.hpp"
#include "kern/regelwerke/konfiguration.hpp"
#include "kern/regelwerke/wettbewerb/platzpunkte.hpp"
#include "kern/schwellen.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace zuq::daten {

// Advances the state by a fixed odd step and returns a mixed copy of it. The output depends on
// nothing but the state, so the same starting state and the same order of calls repeat the same
// run; an added or dropped draw shifts all later values.
std::uint64_t splitmix64(std::uint64_t &zustand) {
    zustand += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = zustand;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Keeps the upper 53 bits, as many as a double holds exactly, and scales them by 2^-53. The result
// lies in [0, 1): the largest is (2^53 - 1) / 2^53, so 1 is never reached.
double zufall_einheit(std::uint64_t &zustand) {
    return static_cast<double>(splitmix64(zustand) >> 11) * 0x1.0p-53;
}

// Gives 0 to `grenze` - 1 by remainder. A limit of 0 counts as 1 and gives 0 instead of dividing
// by zero; the state still advances by one draw.
std::uint64_t zufall_unter(std::uint64_t &zustand, std::uint64_t grenze) {
    return splitmix64(zustand) % std::max<std::uint64_t>(grenze, 1);
}

namespace {

// Decimal places of a performance derived from points.
std::int32_t eingabestellen(kern::Kategorie kategorie) {
    // Sprint and throw leave the switch and share the one decimal place returned at the end.
    switch (kategorie) {
    case kern::Kategorie::sprung:
        return 2;
    case kern::Kategorie::ausdauer:
        return 0;
    case kern::Kategorie::sprint:
    case kern::Kategorie::wurf:
        break;
    }
    return 1;
}

// `kennwert` is passed on as a view of the discipline's own text, so keep the discipline alive
// while the result is in use.
kern::DisziplinMerkmale merkmale(const Disziplin &d) {
    std::optional<std::string_view> kennwert;
    if (d.kennwert)
        kennwert = *d.kennwert;
    return {d.name, kennwert, d.kategorie, d.geschlecht};
}

// As a decimal text with exactly `stellen` places, read back.
double runde_testwert(double x, std::uint32_t stellen) {
    // The number of places is capped before the cast, since a larger unsigned value would turn
    // into a negative count.
    return kern::runde_auf_stellen(
        static_cast<std::int32_t>(std::min<std::uint32_t>(stellen, std::numeric_limits<std::int32_t>::max())), x);
}

// Rounded half to even (the default rounding mode), as an integer.
std::int64_t gerundet(double x) {
    // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The rounded value must fit into
    // 64 bits.
    return static_cast<std::int64_t>(std::nearbyint(x));
}

// One draw: a plausible value of the built-in wettbewerb configuration, else of the category.
double testwert(const Disziplin &d, std::uint64_t &zufall) {
    // A single draw serves every branch: `u` and the remainder below both come from `roh`, so the
    // state moves on by the same amount whichever range is used.
    const std::uint64_t roh = splitmix64(zufall);
    const double u = static_cast<double>(roh >> 11) * 0x1.0p-53;
    // An entry without a plausible range, and with a unit other than the two handled here, falls
    // through to the category ranges below, as does a discipline the configuration lacks.
    if (const auto *k = kern::disziplin_finden(kern::regelwerk_wettbewerb(), d.config_key)) {
        if (k->plausibel_min && k->plausibel_max)
            return runde_testwert(*k->plausibel_min + u * (*k->plausibel_max - *k->plausibel_min), k->nachkommastellen);
        // From 1: the entry check refuses 0, so a teacher correcting a value could not type a 0 back.
        if (k->einheit == "punkte")
            return static_cast<double>(1 + roh % 50);
        if (k->einheit == "sekunden")
            return runde_testwert(60.0 + u * 540.0, k->nachkommastellen);
    }
    struct Bereich {
        double min, max;
        std::uint32_t stellen;
    };
    // The starting value is the sprint range, which is why the sprint case only breaks. With `u` =
    // 0.2 it gives 7.5 + 0.2 * 10.5 = 9.6.
    Bereich b{7.5, 18.0, 1};
    switch (d.kategorie) {
    case kern::Kategorie::sprung:
        b = {1.8, 4.8, 2};
        break;
    case kern::Kategorie::wurf:
        b = {2.0, 20.0, 1};
        break;
    case kern::Kategorie::ausdauer:
        b = {60.0, 600.0, 1};
        break;
    case kern::Kategorie::sprint:
        break;
    }
    return runde_testwert(b.min + u * (b.max - b.min), b.stellen);
}

DatenFehler meldung(std::string text) {
    return DatenFehler::veranstaltung(std::move(text));
}

// The state of one run: the loaded rows, the indexes over them and the changes made in memory.
class Lauf {
public:
    // The initialisers run in the order the fields are declared. `geaendert_` takes its size from
    // the field `teilnahmen_`, which is filled by then, and not from the parameter, which has been
    // moved from.
    Lauf(std::vector<Schueler> schueler, std::vector<Teilnahme> teilnahmen, std::vector<Disziplin> disziplinen,
         const std::vector<Riege> &riegen, std::uint64_t &zufall)
        : schueler_(std::move(schueler)), teilnahmen_(std::move(teilnahmen)), disziplinen_(std::move(disziplinen)),
          geaendert_(teilnahmen_.size(), false), zufall_(zufall) {
        // These pointers serve only inside the constructor; the lasting index by squad holds
        // copies of the disciplines.
        std::unordered_map<std::int64_t, const Disziplin *> disziplin_nach_id;
        for (const auto &d : disziplinen_)
            disziplin_nach_id.emplace(d.id, &d);
        // A squad whose discipline is missing gets no entry. That becomes an error only when a
        // participation in such a squad is looked up.
        for (const auto &r : riegen)
            if (auto d = disziplin_nach_id.find(r.disziplin_id); d != disziplin_nach_id.end())
                disziplin_der_riege_.emplace(r.id, kopiere_disziplin(*d->second));
        // Participations are indexed by position, so `teilnahmen_` must not be reordered or
        // resized afterwards; `geaendert_` relies on the same positions.
        for (std::size_t i = 0; i < teilnahmen_.size(); ++i)
            teilnahmen_des_schuelers_[teilnahmen_[i].schueler_id].push_back(i);
    }

    const std::vector<Schueler> &schueler() const { return schueler_; }
    const std::vector<Teilnahme> &teilnahmen() const { return teilnahmen_; }
    bool geaendert(std::size_t i) const { return geaendert_[i]; }
    // Handed out for writing because the caller adds the counts that arise only while saving:
    // closed squads and filled participations.
    Testdatenergebnis &ergebnis() { return ergebnis_; }

    // A pupil without participations gets a shared empty list, so the returned reference stays
    // valid in either case.
    const std::vector<std::size_t> &teilnahmen_von(std::int64_t schueler_id) const {
        static const std::vector<std::size_t> keine;
        auto it = teilnahmen_des_schuelers_.find(schueler_id);
        return it == teilnahmen_des_schuelers_.end() ? keine : it->second;
    }

    // The pointer leads into `disziplin_der_riege_` and is valid as long as this object. Callers
    // pass the error on, so one dangling participation ends the whole run before anything is
    // committed.
    Ergebnis<const Disziplin *> disziplin_der_teilnahme(std::size_t i) const {
        auto it = disziplin_der_riege_.find(teilnahmen_[i].riege_id);
        if (it == disziplin_der_riege_.end())
            return std::unexpected(DatenFehler::sqlite(
                fmt::format("Teilnahme {} verweist auf die Riege {}, die es oder deren Disziplin es nicht gibt",
                            teilnahmen_[i].id, teilnahmen_[i].riege_id)));
        return &it->second;
    }

    // ---- wettbewerb

    Ergebnis<void> wettbewerb() {
        // About one pupil in ten is skipped, and his stored values stay as they were loaded. Of
        // the others about one in twenty gets only his first participation filled. A pupil who is
        // not skipped and has no participations counts as fully filled.
        for (const auto &s : schueler_) {
            if (zufall_einheit(zufall_) < 0.1) {
                ++ergebnis_.leer_gelassen;
                continue;
            }
            const auto &liste = teilnahmen_von(s.id);
            const double r2 = zufall_einheit(zufall_);
            std::size_t anzahl = liste.size();
            if (r2 < 0.05 && !liste.empty()) {
                anzahl = 1;
                ++ergebnis_.teilweise_belegt;
            } else {
                ++ergebnis_.voll_belegt;
            }
            for (std::size_t k = 0; k < anzahl; ++k) {
                auto d = disziplin_der_teilnahme(liste[k]);
                if (!d)
                    return std::unexpected(d.error());
                Teilnahme &t = teilnahmen_[liste[k]];
                t.leistung = testwert(**d, zufall_);
                // The old points and place belong to the replaced performance. The place is set
                // anew by `platzpunkte_vergeben`, which has to run afterwards.
                t.punkte.reset();
                t.platzpunkte.reset();
                geaendert_[liste[k]] = true;
            }
        }
        return {};
    }

    // Place points over every participation of a known pupil, grouped by discipline, sex and comparison group.
    Ergebnis<void> platzpunkte_vergeben(kern::Vergleichsgruppe vergleichsgruppe) {
        std::unordered_map<std::int64_t, const Schueler *> schueler_nach_id;
        for (const auto &s : schueler_)
            schueler_nach_id.emplace(s.id, &s);
        struct Gruppe {
            const Disziplin *disziplin = nullptr;
            std::vector<std::size_t> mitglieder;
        };
        // The discipline id is part of the key, not the squad, so squads of the same discipline
        // are ranked together.
        std::map<std::tuple<std::int64_t, kern::Geschlecht, std::string>, Gruppe> gruppen;
        const bool jahrgang = vergleichsgruppe == kern::Vergleichsgruppe::jahrgang;
        // Participations this run left alone are ranked as well, since a new performance can move
        // the places of everyone in its group.
        for (std::size_t i = 0; i < teilnahmen_.size(); ++i) {
            auto s = schueler_nach_id.find(teilnahmen_[i].schueler_id);
            if (s == schueler_nach_id.end())
                continue;
            auto d = disziplin_der_teilnahme(i);
            if (!d)
                return std::unexpected(d.error());
            // Classes that give no group key share one group per discipline and sex instead of
            // being left out.
            auto schluessel = kern::gruppenschluessel(s->second->klasse, jahrgang).value_or("unbekannt");
            Gruppe &g = gruppen[{(*d)->id, s->second->geschlecht, std::move(schluessel)}];
            g.disziplin = *d;
            g.mitglieder.push_back(i);
        }
        for (auto &[schluessel, g] : gruppen) {
            // `werte`, `plaetze` and `mitglieder` run in parallel: position k means the same
            // participation in all three.
            std::vector<std::optional<double>> werte;
            werte.reserve(g.mitglieder.size());
            for (std::size_t i : g.mitglieder)
                werte.push_back(teilnahmen_[i].leistung);
            const auto plaetze =
                kern::platzierungen(werte, g.disziplin->wertungsrichtung == kern::Wertungsrichtung::kleiner_ist_besser);
            for (std::size_t k = 0; k < g.mitglieder.size(); ++k) {
                std::optional<std::int64_t> platz;
                if (plaetze[k])
                    platz = static_cast<std::int64_t>(*plaetze[k]);
                Teilnahme &t = teilnahmen_[g.mitglieder[k]];
                // A row is marked only when its place differs, which spares a write for untouched
                // participations whose rank stayed the same. An empty place replaces a stored one
                // too.
                if (t.platzpunkte != platz) {
                    t.platzpunkte = platz;
                    geaendert_[g.mitglieder[k]] = true;
                }
            }
        }
        return {};
    }

    // ---- wettkampf

    Ergebnis<void> wettkampf(std::int64_t jahr) {
        struct Altersgruppe {
            std::int64_t alter;
            kern::Geschlecht geschlecht;
            std::vector<const Schueler *> schueler;
        };
        // The groups sit in a vector in order of first appearance and the map only finds their
        // position. Pupils keep the order they were read in, which matters because the first of
        // each group receive the boundary cases.
        std::vector<Altersgruppe> gruppen;
        std::map<std::pair<std::int64_t, kern::Geschlecht>, std::size_t> stelle;
        for (const auto &s : schueler_) {
            // Years are any stored 64-bit values; a difference beyond that range is clamped.
            const __int128 a = static_cast<__int128>(jahr) - s.geburtsjahr;
            const std::int64_t alter = static_cast<std::int64_t>(std::clamp<__int128>(
                a, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()));
            // The current size is the index the new group will have, so it must be taken before
            // the group is appended.
            auto [it, neu] = stelle.try_emplace({alter, s.geschlecht}, gruppen.size());
            if (neu)
                gruppen.push_back({alter, s.geschlecht, {}});
            gruppen[it->second].schueler.push_back(&s);
        }
        for (const auto &g : gruppen)
            if (auto r = altersgruppe_fuellen(g.schueler, kern::schwellen_fuer_alter(g.geschlecht, g.alter)); !r)
                return r;
        return {};
    }

private:
    // `w` walks through the group once and gives each pupil one role: first the boundary sums,
    // then one pupil left empty, one with a single result, and the rest filled. A small group runs
    // out early: with four sums and five pupils the fifth is left empty and nobody is partly
    // filled.
    Ergebnis<void> altersgruppe_fuellen(const std::vector<const Schueler *> &gruppe,
                                        const std::optional<kern::Schwellen> &schwellen) {
        const std::size_t n = gruppe.size();
        std::size_t w = 0;
        if (schwellen) {
            // Totals just below and exactly on both thresholds. With `sieger` 700 and `ehren` 900
            // they are 699, 700, 899 and 900. Thresholds that lie close together or at 0 give
            // equal totals, which are merged so that no pupil is spent on a repeat.
            std::vector<std::int64_t> summen = {std::max<std::int64_t>(schwellen->sieger - 1, 0), schwellen->sieger,
                                                std::max<std::int64_t>(schwellen->ehren - 1, 0), schwellen->ehren};
            std::sort(summen.begin(), summen.end());
            summen.erase(std::unique(summen.begin(), summen.end()), summen.end());
            for (std::int64_t summe : summen) {
                if (w >= n)
                    break;
                const Schueler &s = *gruppe[w++];
                // The pupil and the total are both used up here: he stays as loaded and the next
                // pupil gets the next total.
                if (teilnahmen_von(s.id).size() < 3)
                    continue;
                auto getroffen = punkte_verteilen(s, summe);
                if (!getroffen)
                    return std::unexpected(getroffen.error());
                ergebnis_.grenzfaelle += *getroffen ? 1 : 0;
            }
        }
        // Only counted, not cleared: results already stored for this pupil remain.
        if (w < n) {
            ++w;
            ++ergebnis_.leer_gelassen;
        }
        if (w < n) {
            // The pupil is passed over even when he has no participation; he then appears in none
            // of the counts.
            const auto &liste = teilnahmen_von(gruppe[w++]->id);
            if (!liste.empty()) {
                if (auto r = mit_testwert_fuellen(liste[0], schwellen); !r)
                    return r;
                ++ergebnis_.teilweise_belegt;
            }
        }
        for (; w < n; ++w) {
            const Schueler &s = *gruppe[w];
            const auto &liste = teilnahmen_von(s.id);
            // Counted before the participations are looked at, so a pupil without any is included.
            ++ergebnis_.voll_belegt;
            if (schwellen && liste.size() >= 3) {
                const std::int64_t e = schwellen->ehren, sg = schwellen->sieger;
                // `r1` picks the band and `k` the total within it. With `sieger` 700 and `ehren`
                // 900, a fifth of the pupils get 900 to 1170, half get 700 to 899 and the rest 0
                // to 699. The lower bound of 1 on each width keeps the remainder from dividing by
                // zero when a band is empty.
                const double r1 = zufall_einheit(zufall_);
                const std::uint64_t k = splitmix64(zufall_);
                std::int64_t summe = 0;
                if (r1 < 0.2) {
                    const std::int64_t obergrenze = gerundet(1.3 * static_cast<double>(e));
                    summe = e + static_cast<std::int64_t>(
                                    k % static_cast<std::uint64_t>(std::max<std::int64_t>(obergrenze - e + 1, 1)));
                } else if (r1 < 0.7) {
                    summe = sg + static_cast<std::int64_t>(
                                     k % static_cast<std::uint64_t>(std::max<std::int64_t>(e - sg, 1)));
                } else {
                    summe = static_cast<std::int64_t>(k % static_cast<std::uint64_t>(std::max<std::int64_t>(sg, 1)));
                }
                auto getroffen = punkte_verteilen(s, summe);
                if (!getroffen)
                    return std::unexpected(getroffen.error());
                // When no split of the total was found, the pupil falls through to single random
                // values instead of staying empty.
                if (*getroffen)
                    continue;
            }
            for (std::size_t i : liste)
                if (auto r = mit_testwert_fuellen(i, schwellen); !r)
                    return r;
        }
        return {};
    }

    Ergebnis<void> mit_testwert_fuellen(std::size_t i, const std::optional<kern::Schwellen> &schwellen) {
        auto d = disziplin_der_teilnahme(i);
        if (!d)
            return std::unexpected(d.error());
        auto x = wettkampf_testwert(**d, schwellen);
        if (!x)
            return std::unexpected(x.error());
        ergebnis_eintragen(i, **d, *x);
        return {};
    }

    // The discipline's entry in the wettkampf rule set, looked up once; none when the rule set lacks it.
    const kern::DisziplinKonfiguration *regel_von(const Disziplin &d) {
        // The null entry goes in before the lookup, so a discipline without a rule is remembered
        // too and not searched for again.
        auto [it, neu] = regel_.try_emplace(d.id, nullptr);
        if (neu)
            if (auto regel = disziplinregel_finden(kern::Wertungssystem::wettkampf, d))
                it->second = *regel;
        return it->second;
    }

    // Whether the entry check takes the value as the entry page shows it: one it refused ("unrealistisch")
    // could not be typed back by a teacher who corrects it. A discipline without an entry in the rule set
    // cannot be entered at all, so nothing is gained by refusing its values here.
    bool eintragbar(const Disziplin &d, double x) {
        const auto *regel = regel_von(d);
        return regel == nullptr || leistung_pruefen(formatiere_leistung(x, *regel), *regel).has_value();
    }

    // The last resort where no points give an enterable value: the middle of the rule set's plausible range,
    // in the places of a derived performance.
    std::optional<double> mitte_des_fensters(const Disziplin &d) {
        const auto *regel = regel_von(d);
        if (regel == nullptr || !regel->plausibel_min || !regel->plausibel_max)
            return std::nullopt;
        // A plausible range of 1.0 to 8.0 gives 4.5. Rounding can push the middle of a very narrow
        // range outside it, hence the check that follows.
        const double x = runde_testwert((*regel->plausibel_min + *regel->plausibel_max) / 2,
                                        static_cast<std::uint32_t>(eingabestellen(d.kategorie)));
        return eintragbar(d, x) ? std::optional(x) : std::nullopt;
    }

    // A performance worth a random number of points in the group's band.
    Ergebnis<double> wettkampf_testwert(const Disziplin &d, const std::optional<kern::Schwellen> &schwellen) {
        // The band used when the age group has no thresholds.
        std::int64_t unten = 80, oben = 420;
        if (schwellen) {
            // Works on a third of each total, the share of one of three disciplines. With `ehren`
            // 900 and `sieger` 700 the band runs from 300 * 0.25 = 75 to about 233.3 * 1.35 = 315
            // points.
            unten = std::max<std::int64_t>(gerundet(static_cast<double>(schwellen->ehren) / 3.0 * 0.25), 0);
            oben = gerundet(static_cast<double>(schwellen->sieger) / 3.0 * 1.35);
        }
        // Both ends count, so 75 to 315 makes 241 values. If the upper end is not above the lower
        // one, 51 values starting at the lower end are used instead.
        const std::uint64_t anzahl = oben > unten ? static_cast<std::uint64_t>(oben - unten) + 1 : 51;
        const auto m = merkmale(d);
        const std::int32_t stellen = eingabestellen(d.kategorie);
        for (int versuch = 0; versuch < 20; ++versuch) {
            const auto punkte = unten + static_cast<std::int64_t>(zufall_unter(zufall_, anzahl));
            if (auto x = kern::leistung_fuer_punkte(m, punkte, stellen); x && eintragbar(d, *x))
                return *x;
        }
        // After 20 failed draws the performance for 0 points is taken, or the middle of the
        // plausible range if that one cannot be entered. With no usable middle either, the 0-point
        // value is returned all the same; only a failed conversion is an error.
        auto x = kern::leistung_fuer_punkte(m, 0, stellen);
        if (!x)
            return std::unexpected(meldung(std::move(x.error())));
        if (!eintragbar(d, *x))
            if (auto mitte = mitte_des_fensters(d))
                return *mitte;
        return *x;
    }

    // (discipline id, participation index) per discipline, in order of first participation; a later
    // participation of the same discipline takes the place of the earlier one.
    Ergebnis<std::vector<std::pair<const Disziplin *, std::size_t>>>
    disziplinen_des_schuelers(const Schueler &s) const {
        std::vector<std::pair<const Disziplin *, std::size_t>> paare;
        for (std::size_t i : teilnahmen_von(s.id)) {
            auto d = disziplin_der_teilnahme(i);
            if (!d)
                return std::unexpected(d.error());
            // Participations 4, 5 and 9 in disciplines A, B and A give (A, 9) and (B, 5).
            // Participation 4 then gets no value from `punkte_verteilen`.
            auto gleich =
                std::find_if(paare.begin(), paare.end(), [&](const auto &p) { return p.first->id == (*d)->id; });
            if (gleich != paare.end())
                gleich->second = i;
            else
                paare.emplace_back(*d, i);
        }
        return paare;
    }

    // Splits `summe` over the pupil's first three disciplines so that their points add up exactly; the
    // further disciplines get 0 to 30 points each. False after 300 attempts, nothing stored then.
    Ergebnis<bool> punkte_verteilen(const Schueler &s, std::int64_t summe) {
        auto paare = disziplinen_des_schuelers(s);
        if (!paare)
            return std::unexpected(paare.error());
        // Can be below three although the caller asks for three participations, since several in
        // one discipline count once here. The total is then split over fewer parts.
        const std::size_t m = std::min<std::size_t>(paare->size(), 3);
        if (m == 0)
            return false;
        std::vector<std::int64_t> teile(m);
        std::vector<double> leistungen(m);
        for (int versuch = 0; versuch < 300; ++versuch) {
            // Each part but the last is drawn from what is left, and the last takes the remainder,
            // so the parts always add up. For 700: 300 of 700, then 150 of 400, leaving 250. A
            // negative total counts as 0.
            std::uint64_t rest = static_cast<std::uint64_t>(std::max<std::int64_t>(summe, 0));
            for (std::size_t k = 0; k + 1 < m; ++k) {
                const std::uint64_t p = zufall_unter(zufall_, rest + 1);
                teile[k] = static_cast<std::int64_t>(p);
                rest -= p;
            }
            teile[m - 1] = static_cast<std::int64_t>(rest);
            // Early draws have more to take from and tend to be larger, so the parts are shuffled
            // to keep the first discipline from being favoured. With one part the loop does not
            // run.
            for (std::size_t i = m - 1; i >= 1; --i)
                std::swap(teile[i], teile[zufall_unter(zufall_, i + 1)]);
            // Performances are collected first and stored only when all of them can be entered, so
            // a failed attempt leaves the participations untouched.
            bool alle = true;
            for (std::size_t k = 0; k < m && alle; ++k) {
                const Disziplin &d = *(*paare)[k].first;
                auto x = kern::leistung_fuer_punkte(merkmale(d), teile[k], eingabestellen(d.kategorie));
                if (x && eintragbar(d, *x))
                    leistungen[k] = *x;
                else
                    alle = false;
            }
            if (!alle)
                continue;
            for (std::size_t k = 0; k < m; ++k)
                ergebnis_eintragen((*paare)[k].second, *(*paare)[k].first, leistungen[k]);
            for (std::size_t k = m; k < paare->size(); ++k) {
                const Disziplin &d = *(*paare)[k].first;
                const auto mm = merkmale(d);
                const std::int32_t stellen = eingabestellen(d.kategorie);
                // Draws 0 to 30 points. If that gives no enterable value, 0 points and then the
                // middle of the plausible range are tried.
                auto x = kern::leistung_fuer_punkte(mm, static_cast<std::int64_t>(zufall_unter(zufall_, 31)), stellen);
                if (!x || !eintragbar(d, *x))
                    x = kern::leistung_fuer_punkte(mm, 0, stellen);
                if (!x)
                    return std::unexpected(meldung(std::move(x.error())));
                if (!eintragbar(d, *x))
                    if (auto mitte = mitte_des_fensters(d))
                        x = *mitte;
                ergebnis_eintragen((*paare)[k].second, d, *x);
            }
            return true;
        }
        return false;
    }

    // The disability factor is deliberately not applied: these are sample values.
    void ergebnis_eintragen(std::size_t i, const Disziplin &d, double leistung) {
        Teilnahme &t = teilnahmen_[i];
        t.leistung = leistung;
        // Points are computed from the performance actually stored, not taken from the number
        // aimed at, so the two columns agree.
        t.punkte = kern::punkte_berechnen(merkmale(d), leistung, false);
        geaendert_[i] = true;
    }

    std::vector<Schueler> schueler_;
    std::vector<Teilnahme> teilnahmen_;
    std::vector<Disziplin> disziplinen_;
    // Holds copies by squad id. The pointers given out by `disziplin_der_teilnahme` lead here, so
    // entries must not be removed while one is in use.
    std::unordered_map<std::int64_t, Disziplin> disziplin_der_riege_;
    std::unordered_map<std::int64_t, std::vector<std::size_t>> teilnahmen_des_schuelers_;
    std::unordered_map<std::int64_t, const kern::DisziplinKonfiguration *> regel_; // by discipline id, once looked up
    // Must stay declared after `teilnahmen_`, whose size it takes in the constructor.
    std::vector<bool> geaendert_;
    // The caller's own state, not a copy: it has to outlive this object, and a second run with it
    // continues the sequence.
    std::uint64_t &zufall_;
    Testdatenergebnis ergebnis_;
};

} // namespace

Ergebnis<Testdatenergebnis> testdaten_erzeugen(Verbindung &verbindung, kern::Wertungssystem system, std::int64_t jahr,
                                               kern::Vergleichsgruppe vergleichsgruppe, std::uint64_t &zufall) {
    auto schueler = schueler_lesen(verbindung);
    if (!schueler)
        return std::unexpected(schueler.error());
    auto teilnahmen = teilnahmen_lesen(verbindung);
    if (!teilnahmen)
        return std::unexpected(teilnahmen.error());
    auto disziplinen = disziplinen_lesen(verbindung, DisziplinReihenfolge::nach_id);
    if (!disziplinen)
        return std::unexpected(disziplinen.error());
    auto riegen = riegen_lesen(verbindung);
    if (!riegen)
        return std::unexpected(riegen.error());

    const bool wettbewerb = system == kern::Wertungssystem::wettbewerb;
    // The fill happens before the transaction opens, so an error in it leaves the database
    // unchanged and the write transaction stays short.
    Lauf lauf(std::move(*schueler), std::move(*teilnahmen), std::move(*disziplinen), *riegen, zufall);
    if (auto r = wettbewerb ? lauf.wettbewerb() : lauf.wettkampf(jahr); !r)
        return std::unexpected(r.error());

    // Rolls back in its destructor on every early return below.
    auto transaktion = Transaktion::beginne(verbindung);
    if (!transaktion)
        return std::unexpected(transaktion.error());
    {
        auto gefunden = verbindung.ganzzahlen_abfrage("SELECT id FROM riege ORDER BY nummer, id");
        if (!gefunden)
            return std::unexpected(gefunden.error());
        const std::vector<std::int64_t> &ids = *gefunden;
        // Closes every seventh squad in order of number: positions 7, 14, 21 and so on. With 20
        // squads that makes two, with fewer than seven none.
        for (std::size_t i = 6; i < ids.size(); i += 7) {
            if (auto r = verbindung.ausfuehren("UPDATE riege SET abgeschlossen = 1 WHERE id = ?1", {ids[i]}); !r)
                return std::unexpected(r.error());
            ++lauf.ergebnis().abgeschlossene_riegen;
        }
    }
    // Needs the performances the fill has just put into memory; the stored rows still hold the old
    // ones at this point.
    if (wettbewerb) {
        if (auto r = lauf.platzpunkte_vergeben(vergleichsgruppe); !r)
            return std::unexpected(r.error());
    }
    {
        auto st =
            verbindung.vorbereiten("UPDATE teilnahme SET leistung = ?1, punkte = ?2, platzpunkte = ?3 WHERE id = ?4");
        if (!st)
            return std::unexpected(st.error());
        const auto &teilnahmen_jetzt = lauf.teilnahmen();
        for (std::size_t i = 0; i < teilnahmen_jetzt.size(); ++i) {
            if (!lauf.geaendert(i))
                continue;
            const Teilnahme &t = teilnahmen_jetzt[i];
            // One prepared statement serves all rows, so it is reset before the next values are
            // bound.
            st->zuruecksetzen();
            if (auto b = st->binde_alle({t.leistung, t.punkte, t.platzpunkte, t.id}); !b)
                return std::unexpected(b.error());
            if (auto r = st->ausfuehren(); !r)
                return std::unexpected(r.error());
            // A row may be here only because its place changed, so it counts only when it has a
            // performance.
            if (t.leistung)
                ++lauf.ergebnis().belegte_teilnahmen;
        }
    }
    // Squads and participations become lasting together here, and the counts are returned only
    // once this has succeeded.
    if (auto r = transaktion->bestaetige(); !r)
        return std::unexpected(r.error());
    return lauf.ergebnis();
}

// ---------------------------------------------------------------------------------------------------------
// Marker

std::optional<std::filesystem::path> testdaten_markierung_pfad(const Datenkontext &kontext) {
    // Without a determinable active event there is no path, and the caller gets none instead of an
    // error.
    auto pfade = aktive_veranstaltungspfade(kontext);
    if (!pfade)
        return std::nullopt;
    return pfade->ordner / "testdaten_erzeugt.txt";
}

std::optional<std::filesystem::path> testdaten_markierung_pfad(const Datenkontext &kontext,
                                                               const std::string &veranstaltungs_id) {
    auto pfade = veranstaltungspfade(kontext, veranstaltungs_id);
    if (!pfade)
        return std::nullopt;
    return testdaten_markierung_pfad(*pfade);
}

std::filesystem::path testdaten_markierung_pfad(const VeranstaltungsPfade &pfade) {
    // The same file name is spelled out in the active-event overload and in `markierung_in`; all
    // three must match, or a marker that was written would not be found.
    return pfade.ordner / "testdaten_erzeugt.txt";
}

namespace {

std::filesystem::path markierung_in(const Veranstaltungsangaben &veranstaltung) {
    return veranstaltung.pfade.ordner / "testdaten_erzeugt.txt";
}

} // namespace

void markiere_testdaten(const Veranstaltungsangaben &veranstaltung) {
    // An existing marker is replaced, so marking twice leaves the same file. Binary mode keeps the
    // line end a single byte on every platform.
    std::ofstream aus(markierung_in(veranstaltung), std::ios::binary | std::ios::trunc);
    aus << "Testdaten erzeugt\n";
}

void entferne_testdaten_markierung(const Veranstaltungsangaben &veranstaltung) {
    std::error_code fehler;
    // The overload with an error code does not throw for file system errors, and a marker that
    // does not exist is not an error.
    std::filesystem::remove(markierung_in(veranstaltung), fehler);
}

} // namespace zuq::daten
