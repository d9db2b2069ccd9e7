// One squad for the entry pages, and the title and status colour of a squad.
#include "daten/erfassung/erfassung.hpp"
#include "daten/erfassung/leistungen_uebernehmen.hpp"
#include "daten/teilnehmer/riegenbildung.hpp"
#include "kern/json_lesen.hpp"
#include "kern/modell.hpp"
#include "kern/sortierung.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

namespace zuq::daten {

// Reads a squad by number with its discipline, participations and pupils, and turns such data into
// sorted rows, a title and a status. riegenteilnahmen_lesen builds on riege_mit_disziplin_lesen,
// so in both a failed read is an error, while an absent squad is a success holding an empty
// optional; a squad whose disziplin_id matches no discipline counts as absent too. The status
// functions reduce their input to two counts for one shared rule, and the resulting Riegenstatus
// then selects a colour and a text.
Ergebnis<std::optional<RiegeMitDisziplin>> riege_mit_disziplin_lesen(Verbindung &verbindung, std::int64_t nummer) {
    auto riege = finde_riege_mit_nummer(verbindung, nummer);
    if (!riege)
        return std::unexpected(riege.error());
    if (!*riege)
        return std::optional<RiegeMitDisziplin>{};
    auto disziplinen = disziplinen_lesen(verbindung);
    if (!disziplinen)
        return std::unexpected(disziplinen.error());
    auto disziplin = std::find_if(disziplinen->begin(), disziplinen->end(),
                                  [&](const Disziplin &d) { return d.id == (*riege)->disziplin_id; });
    if (disziplin == disziplinen->end())
        return std::optional<RiegeMitDisziplin>{};
    // Both sources are locals that end here, so their contents are moved out; the search above is
    // already done with the squad's disziplin_id.
    return std::optional<RiegeMitDisziplin>{RiegeMitDisziplin{std::move(**riege), std::move(*disziplin)}};
}

Ergebnis<std::optional<RiegeMitTeilnahmen>> riegenteilnahmen_lesen(Verbindung &verbindung, std::int64_t nummer) {
    // Squad and participations through their indexes (the number; the table scan by squad is cheap next to
    // reading the table whole), the pupils by id: no whole table of pupils or participations is read.
    auto riege = riege_mit_disziplin_lesen(verbindung, nummer);
    if (!riege)
        return std::unexpected(riege.error());
    if (!*riege)
        return std::optional<RiegeMitTeilnahmen>{};
    auto teilnahmen = teilnahmen_abfrage_lesen(verbindung, "SELECT * FROM teilnahme WHERE riege_id = ?1 ORDER BY id",
                                               {(*riege)->riege.id});
    if (!teilnahmen)
        return std::unexpected(teilnahmen.error());
    // The ids travel as one bound JSON text, so the statement stays the same for any number of
    // rows: pupils 4 and 9 give "[4,9]". A size above 1 means that something follows the opening
    // bracket and a comma is due. Without participations the text is "[]", which json_each expands
    // to no rows.
    std::string schueler_ids = "[";
    for (const auto &t : *teilnahmen)
        schueler_ids += fmt::format("{}{}", schueler_ids.size() > 1 ? "," : "", t.schueler_id);
    schueler_ids += "]";
    auto schueler = schueler_abfrage_lesen(
        verbindung, "SELECT * FROM schueler WHERE id IN (SELECT value FROM json_each(?1)) ORDER BY id", {schueler_ids});
    if (!schueler)
        return std::unexpected(schueler.error());

    // The map points into the vector of pupils, which must not grow, shrink or be moved from while
    // the map is in use.
    std::unordered_map<std::int64_t, const Schueler *> schueler_nach_id;
    for (const auto &s : *schueler)
        schueler_nach_id.emplace(s.id, &s);
    // Carries the folded names beside the row, so they are computed once per row and not again in
    // each comparison of the sort.
    struct Eintrag {
        kern::Faltschluessel nachname;
        kern::Faltschluessel vorname;
        TeilnahmeMitSchueler paar;
    };
    std::vector<Eintrag> eintraege;
    eintraege.reserve(teilnahmen->size());
    for (auto &t : *teilnahmen) {
        auto s = schueler_nach_id.find(t.schueler_id);
        // A participation whose pupil was not found is left out, so the result can hold fewer rows
        // than the squad has participations.
        if (s == schueler_nach_id.end())
            continue;
        // The participation is moved because this loop is its last use, but the pupil is copied:
        // another participation may point to the same one.
        eintraege.push_back({kern::faltschluessel(s->second->nachname),
                             kern::faltschluessel(s->second->vorname),
                             {std::move(t), *s->second}});
    }
    // Two participations of the same pupil tie on all three keys; the stable sort then keeps the
    // order by participation id from the query.
    std::stable_sort(eintraege.begin(), eintraege.end(), [](const Eintrag &a, const Eintrag &b) {
        if (auto c = a.nachname <=> b.nachname; c != 0)
            return c < 0;
        if (auto c = a.vorname <=> b.vorname; c != 0)
            return c < 0;
        return a.paar.schueler.id < b.paar.schueler.id;
    });
    RiegeMitTeilnahmen ergebnis{std::move((*riege)->riege), std::move((*riege)->disziplin), {}};
    ergebnis.teilnahmen.reserve(eintraege.size());
    for (auto &e : eintraege)
        ergebnis.teilnahmen.push_back(std::move(e.paar));
    return std::optional<RiegeMitTeilnahmen>{std::move(ergebnis)};
}

namespace {

// Endurance, sprint, jump, throw: the order of the category names in capitals.
int kategorie_rang(kern::Kategorie k) {
    switch (k) {
    case kern::Kategorie::ausdauer:
        return 0;
    case kern::Kategorie::sprint:
        return 1;
    case kern::Kategorie::sprung:
        return 2;
    case kern::Kategorie::wurf:
        return 3;
    }
    // A value outside the four enumerators sorts behind them.
    return 4;
}

} // namespace

Ergebnis<std::vector<TeilnahmeMitRiege>> ergebnisse_des_schuelers_lesen(Verbindung &verbindung,
                                                                        std::int64_t schueler_id) {
    auto zeilen = teilnahmen_des_schuelers(verbindung, schueler_id);
    if (!zeilen)
        return std::unexpected(zeilen.error());
    // std::string compares its bytes unsigned, a prefix first; the participation id makes the order total.
    std::sort(zeilen->begin(), zeilen->end(), [](const TeilnahmeMitRiege &a, const TeilnahmeMitRiege &b) {
        // The category outranks the name, so a sprint comes before a jump even when its name is
        // later in the alphabet.
        auto ka = kategorie_rang(a.disziplin.kategorie), kb = kategorie_rang(b.disziplin.kategorie);
        if (ka != kb)
            return ka < kb;
        if (auto c = a.disziplin.name.compare(b.disziplin.name); c != 0)
            return c < 0;
        if (auto c = a.riege.klasse.compare(b.riege.klasse); c != 0)
            return c < 0;
        return a.teilnahme.id < b.teilnahme.id;
    });
    return std::move(*zeilen);
}

namespace {

// The pieces of a squad's group key; an empty key has none.
std::vector<std::string_view> stuecke(std::string_view klasse) {
    std::vector<std::string_view> teile;
    if (klasse.empty())
        return teile;
    // The blanks belong to the separator: "7b - M" splits into "7b" and "M", while "7-b" stays
    // whole.
    constexpr std::string_view TRENNER = " - ";
    for (;;) {
        const auto stelle = klasse.find(TRENNER);
        // Without a further separator the position is npos and substr takes the whole rest. The
        // pieces are views into the caller's text and must not outlive it.
        teile.push_back(klasse.substr(0, stelle));
        if (stelle == std::string_view::npos)
            return teile;
        // A separator at the very end leaves an empty rest, which the next round adds as an empty
        // piece.
        klasse.remove_prefix(stelle + TRENNER.size());
    }
}

// A complete JSON document that is an array of strings; anything else gives none.
std::optional<std::vector<std::string>> kriterien_lesen(std::string_view text) {
    // The parser would skip a byte order mark, which is no JSON white space.
    if (!text.empty() && static_cast<unsigned char>(text.front()) == 0xEF)
        return std::nullopt;
    const auto wert = kern::lies_json(text);
    if (!wert || !wert->is_array())
        return std::nullopt;
    std::vector<std::string> schluessel;
    for (const auto &e : *wert) {
        // One element of another type rejects the whole list, since skipping it would shift the
        // later criteria against their pieces.
        if (!e.is_string())
            return std::nullopt;
        schluessel.push_back(e.get<std::string>());
    }
    return schluessel;
}

// Criterion i describes piece i of the group key. If the second criterion reads as the class, "M -
// 7b" gives "7b". Without a readable list the first piece is taken as it is; a readable list
// without a class criterion gives "Unbekannt".
std::string klasse_im_titel(std::string_view klasse, const std::optional<std::string> &kriterien) {
    const auto teile = stuecke(klasse);
    std::optional<std::vector<std::string>> schluessel;
    if (kriterien && !kriterien->empty())
        schluessel = kriterien_lesen(*kriterien);
    if (!schluessel)
        return teile.empty() ? "Unbekannt" : std::string(teile.front());
    // The two lists may differ in length; only positions present in both are looked at.
    const std::size_t n = std::min(schluessel->size(), teile.size());
    // Counts down without letting the unsigned index wrap inside the body: n = 2 visits 1, then 0,
    // and n = 0 visits nothing. If the class criterion occurs twice, the later one wins.
    for (std::size_t i = n; i-- > 0;)
        if (riegenkriterium_aus_text((*schluessel)[i]) == Riegenkriterium::klasse)
            return teile[i].empty() ? "Unbekannt" : std::string(teile[i]);
    return "Unbekannt";
}

} // namespace

std::string riegentitel_bilden(const Disziplin &disziplin, std::string_view klasse,
                               const std::optional<std::string> &kriterien, kern::Wertungssystem system) {
    std::vector<std::string> teile;
    teile.push_back(disziplin.name);
    // A missing or empty value adds no part, so the joined title has no empty gap between two
    // bars.
    if (disziplin.kennwert && !disziplin.kennwert->empty())
        teile.push_back(*disziplin.kennwert);
    // The same two bounds are worded as classes in a competition and as ages otherwise.
    teile.push_back(system == kern::Wertungssystem::wettbewerb
                        ? kern::klassenangabe(disziplin.altersklasse_von, disziplin.altersklasse_bis)
                        : kern::altersangabe(disziplin.altersklasse_von, disziplin.altersklasse_bis));
    teile.push_back(disziplin.geschlecht == kern::Geschlecht::M ? "Jungen" : "Mädchen");
    teile.push_back("Klasse " + klasse_im_titel(klasse, kriterien));
    return fmt::format("{}", fmt::join(teile, " | "));
}

namespace {

// Closed with 3 of 5 values gives abgeschlossen_unvollstaendig, open with 3 of 5 gives teilweise,
// and 5 of 5 gives fertig either way. A closed squad without participations is fertig, because 0 <
// 0 is false.
Riegenstatus status_aus_zahlen(bool abgeschlossen, std::size_t mit_wert, std::size_t alle) {
    if (abgeschlossen)
        return mit_wert < alle ? Riegenstatus::abgeschlossen_unvollstaendig : Riegenstatus::fertig;
    // Must come before the equality test, or an open squad without participations would count 0 of
    // 0 as finished.
    if (mit_wert == 0)
        return Riegenstatus::noch_nichts;
    return mit_wert == alle ? Riegenstatus::fertig : Riegenstatus::teilweise;
}

} // namespace

// Takes one flag per participation, true where a value exists; the length of the span is the
// total.
Riegenstatus riegenstatus_bestimmen(bool abgeschlossen, std::span<const bool> hat_wert) {
    return status_aus_zahlen(
        abgeschlossen, static_cast<std::size_t>(std::count(hat_wert.begin(), hat_wert.end(), true)), hat_wert.size());
}

Riegenstatus riegenstatus_bestimmen(bool abgeschlossen, const std::vector<TeilnahmeMitSchueler> &teilnahmen) {
    const auto mit_wert =
        static_cast<std::size_t>(std::count_if(teilnahmen.begin(), teilnahmen.end(), [](const TeilnahmeMitSchueler &t) {
            // Presence counts, not size: a stored result of 0 is a value.
            return t.teilnahme.leistung.has_value();
        }));
    return status_aus_zahlen(abgeschlossen, mit_wert, teilnahmen.size());
}

// An open squad with all its values also counts as done, since it has the status fertig.
bool riegenstatus_erledigt(Riegenstatus status) {
    return status == Riegenstatus::fertig || status == Riegenstatus::abgeschlossen_unvollstaendig;
}

// The switch has no default, so a compiler can warn when a new status is not handled. noch_nichts
// leaves the switch and shares the last return with values outside the enumeration.
std::string_view riegenstatus_farbe(Riegenstatus status) {
    switch (status) {
    case Riegenstatus::teilweise:
        return "orange";
    case Riegenstatus::fertig:
        return "gruen";
    case Riegenstatus::abgeschlossen_unvollstaendig:
        return "hellgruen";
    case Riegenstatus::noch_nichts:
        break;
    }
    return "rot";
}

// Built like riegenstatus_farbe; a new status needs a case in both, or it shows as not started.
std::string_view riegenstatus_text(Riegenstatus status) {
    switch (status) {
    case Riegenstatus::fertig:
        return "fertig";
    case Riegenstatus::teilweise:
        return "teilweise erfasst";
    case Riegenstatus::abgeschlossen_unvollstaendig:
        return "abgeschlossen, aber nicht alle Ergebnisse erfasst";
    case Riegenstatus::noch_nichts:
        break;
    }
    return "noch nichts erfasst";
}

} // namespace zuq::daten
