/*
 * Builds the certificate overview from a finished evaluation: the ranked, the incomplete and the
 * special-case pupils, each in pupil order, with the classes and class levels of the event. Every
 * list is first collected as pairs of place and content, sorted by place, and then turned into
 * rows. The texts on missing results come from one call of fehlende_ergebnisse for all incomplete
 * pupils shown. Rows refer to pupils and notes by address, so the evaluation must outlive the
 * overview and stay unchanged.
 */
#include "daten/auswertung/urkundenuebersicht.hpp"

#include "daten/auswertung/urkunden.hpp"
#include "kern/schueler_import.hpp"
#include "kern/sortierung.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace zuq::daten {

namespace {

// The pupils arrive in pupil order; a row's place in that list is its pupil order.
std::unordered_map<std::int64_t, std::size_t> plaetze_bilden(const std::vector<Schueler> &schueler) {
    std::unordered_map<std::int64_t, std::size_t> platz;
    platz.reserve(schueler.size());
    // Should an id occur twice, try_emplace keeps the first place.
    for (std::size_t i = 0; i < schueler.size(); ++i)
        platz.try_emplace(schueler[i].id, i);
    return platz;
}

// Compares the places alone; comparing whole pairs would bring the second part, in some lists a
// pointer, into the order.
template <typename T> void nach_platz_sortieren(std::vector<std::pair<std::size_t, T>> &zeilen) {
    std::stable_sort(zeilen.begin(), zeilen.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
}

std::vector<std::string> klassen_bilden(const std::vector<Schueler> &schueler) {
    std::vector<std::string> klassen;
    // The keys view the class texts in schueler, which stay put. Views into klassen would break
    // when the vector grows and moves its strings.
    std::unordered_map<std::string_view, bool> gesehen;
    for (const auto &s : schueler)
        if (gesehen.try_emplace(s.klasse, true).second)
            klassen.push_back(s.klasse);
    kern::sortiere_natuerlich(klassen, [](const std::string &k) -> std::string_view { return k; });
    return klassen;
}

} // namespace

// Walks the participations once for all wanted pupils, going from participation to squad to
// discipline through the two indexes. These hold pointers into tabellen and are used only during
// the call.
std::unordered_map<std::int64_t, std::string> fehlende_ergebnisse(const Auswertungstabellen &tabellen,
                                                                  kern::Wertungssystem wertungssystem,
                                                                  std::span<const std::int64_t> schueler_ids) {
    Index<Disziplin> disziplin_nach_id;
    for (const auto &d : tabellen.disziplinen)
        index_eintragen(disziplin_nach_id, d.id, d);
    Index<Riege> riege_nach_id;
    for (const auto &r : tabellen.riegen)
        index_eintragen(riege_nach_id, r.id, r);
    std::unordered_map<std::int64_t, std::vector<BereichsEintrag>> je_schueler;
    // Every wanted pupil gets a list in advance. One without participations thus keeps an empty
    // list and still receives a text, and the loop below recognises unwanted pupils by their
    // missing list.
    for (auto id : schueler_ids)
        je_schueler.try_emplace(id);
    for (const auto &t : tabellen.teilnahmen) {
        auto liste = je_schueler.find(t.schueler_id);
        if (liste == je_schueler.end())
            continue;
        // A participation whose squad or discipline is not in the tables is left out, as neither
        // name nor area could be given for it.
        auto riege = riege_nach_id.find(t.riege_id);
        if (riege == riege_nach_id.end())
            continue;
        auto disziplin = disziplin_nach_id.find(riege->second->disziplin_id);
        if (disziplin == disziplin_nach_id.end())
            continue;
        // What counts as a result depends on the system: a stored performance without points is a
        // result under wettbewerb, but still missing under wettkampf.
        liste->second.push_back(
            {disziplin->second->name, disziplin->second->kategorie,
             wertungssystem == kern::Wertungssystem::wettbewerb ? t.leistung.has_value() : t.punkte.has_value(),
             riege->second->abgeschlossen});
    }
    std::unordered_map<std::int64_t, std::string> ergebnis;
    ergebnis.reserve(je_schueler.size());
    for (const auto &[id, liste] : je_schueler)
        ergebnis.insert_or_assign(id, fehlende_bereiche(wertungssystem, liste));
    return ergebnis;
}

Urkundenuebersicht urkundenuebersicht_bilden(const Veranstaltungsauswertung &auswertung, const Urkundenfilter &filter) {
    const auto &schueler = auswertung.schueler;
    const auto &a = auswertung.auswertung;
    const auto platz = plaetze_bilden(schueler);

    std::vector<std::pair<std::size_t, const Einstufung *>> eingestuft;
    for (const auto &e : a.eingestuft) {
        auto p = platz.find(e.schueler_id);
        // The place is tested first because it serves as the index into schueler.
        if (p == platz.end() || !klassenfilter_passt(filter.klasse, schueler[p->second]))
            continue;
        // Without a kind in the filter every kind passes. The kind narrows this list only, as
        // incomplete pupils have none.
        if (filter.urkundentyp && e.urkundentyp != *filter.urkundentyp)
            continue;
        eingestuft.emplace_back(p->second, &e);
    }
    nach_platz_sortieren(eingestuft);
    std::vector<std::pair<std::size_t, std::int64_t>> unvollstaendig;
    for (auto id : a.unvollstaendig) {
        auto p = platz.find(id);
        if (p != platz.end() && klassenfilter_passt(filter.klasse, schueler[p->second]))
            unvollstaendig.emplace_back(p->second, id);
    }
    nach_platz_sortieren(unvollstaendig);
    std::vector<std::pair<std::size_t, const Sonderfall *>> sonderfaelle;
    // Neither filter applies here, so the special cases of the whole event stay visible whatever
    // class or kind is chosen.
    for (const auto &f : a.sonderfaelle)
        if (auto p = platz.find(f.schueler_id); p != platz.end())
            sonderfaelle.emplace_back(p->second, &f);
    nach_platz_sortieren(sonderfaelle);

    Urkundenuebersicht uebersicht;
    // Taken from all pupils, not the filtered ones, so that the choice of classes does not shrink
    // with the filter.
    uebersicht.klassen = klassen_bilden(schueler);
    for (const auto &k : uebersicht.klassen)
        if (auto stufe = kern::klassenstufe(std::string_view(k)))
            uebersicht.jahrgangsstufen.push_back(*stufe);
    auto &stufen = uebersicht.jahrgangsstufen;
    std::sort(stufen.begin(), stufen.end());
    // std::unique drops only neighbouring duplicates, hence the sorting before: levels 7, 5, 7
    // become 5, 7, 7 and then 5, 7.
    stufen.erase(std::unique(stufen.begin(), stufen.end()), stufen.end());

    std::vector<std::int64_t> ids;
    ids.reserve(unvollstaendig.size());
    for (const auto &[p, id] : unvollstaendig)
        ids.push_back(id);
    // Asked only for the pupils left after the class filter, so no text is built for a row that is
    // not shown.
    auto fehlend = fehlende_ergebnisse(auswertung.tabellen, auswertung.einstellungen.wertungssystem, ids);

    uebersicht.eingestuft.reserve(eingestuft.size());
    for (const auto &[p, e] : eingestuft)
        uebersicht.eingestuft.push_back({&schueler[p], e->gesamtpunkte, e->urkundentyp});
    uebersicht.unvollstaendig.reserve(unvollstaendig.size());
    for (const auto &[p, id] : unvollstaendig) {
        // fehlende_ergebnisse answers for every id it is given, so the empty text is a mere
        // fallback that avoids reading past the end of the map.
        auto text = fehlend.find(id);
        uebersicht.unvollstaendig.push_back({&schueler[p], text == fehlend.end() ? std::string() : text->second});
    }
    for (const auto &[p, f] : sonderfaelle)
        uebersicht.zu_pruefen.push_back({&schueler[p], &f->hinweise});
    return uebersicht;
}

} // namespace zuq::daten
