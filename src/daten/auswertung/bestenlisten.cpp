/*
 * Turns a finished evaluation into the tables of the best list page. bestenlisten_bilden joins
 * participations to disciplines and classifications to pupils once, then groups the pupils, splits
 * each group by sex if wanted and has bestenliste_berechnen fill every part from that shared
 * context. Groups, parts and rows carry pointers to the evaluation's pupils instead of copies, so
 * the evaluation must outlive the result. The conversions between grouping and text serve the
 * choice itself.
 */
#include "daten/auswertung/bestenlisten.hpp"

#include "kern/schueler_import.hpp"
#include "kern/sortierung.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace zuq::daten {

std::string_view als_text(Bestenlistengruppierung gruppierung) {
    switch (gruppierung) {
    case Bestenlistengruppierung::klasse:
        return "klasse";
    case Bestenlistengruppierung::klassenstufe:
        return "klassenstufe";
    case Bestenlistengruppierung::geburtsjahr:
        return "geburtsjahr";
    }
    // Reached only by a value outside the enumeration, which is treated as grouping by class.
    return "klasse";
}

std::optional<Bestenlistengruppierung> bestenlistengruppierung_aus_text(std::string_view text) {
    // Compares with the output of als_text, so the names stand in one place. The match is exact,
    // and a different case gives no grouping.
    for (auto g :
         {Bestenlistengruppierung::klasse, Bestenlistengruppierung::klassenstufe, Bestenlistengruppierung::geburtsjahr})
        if (als_text(g) == text)
            return g;
    return std::nullopt;
}

std::vector<Bestenlistengruppe> bestenlistengruppen_bilden(std::span<const Schueler> schueler,
                                                           Bestenlistengruppierung gruppierung) {
    std::vector<Bestenlistengruppe> gruppen;
    // The maps store positions, not pointers, because `gruppen` moves its elements when it grows.
    std::unordered_map<std::int64_t, std::size_t> nach_zahl;
    // The keys are views of the pupils' own class texts, which stay in place during the call.
    std::unordered_map<std::string_view, std::size_t> nach_text;
    for (const auto &s : schueler) {
        std::size_t *platz = nullptr;
        if (gruppierung == Bestenlistengruppierung::klasse) {
            // The size before the insertion is the position the new group will get. Classes 5a,
            // 5b, 5a yield positions 0, 1 and again 0, so the third pupil joins the first group.
            auto [it, neu] = nach_text.try_emplace(s.klasse, gruppen.size());
            if (neu)
                gruppen.push_back({s.klasse, {}});
            platz = &it->second;
        } else {
            std::int64_t zahl = s.geburtsjahr;
            if (gruppierung == Bestenlistengruppierung::klassenstufe) {
                auto stufe = kern::klassenstufe(s.klasse);
                if (!stufe)
                    continue;
                zahl = *stufe;
            }
            auto [it, neu] = nach_zahl.try_emplace(zahl, gruppen.size());
            if (neu)
                gruppen.push_back({zahl, {}});
            platz = &it->second;
        }
        gruppen[*platz].schueler.push_back(&s);
    }
    // Sorting comes last, since it makes the positions in both maps invalid.
    if (gruppierung == Bestenlistengruppierung::klasse) {
        kern::sortiere_natuerlich(gruppen, [](const Bestenlistengruppe &g) -> std::string_view {
            return std::get<std::string>(g.schluessel);
        });
    } else {
        std::stable_sort(gruppen.begin(), gruppen.end(), [](const auto &a, const auto &b) {
            return std::get<std::int64_t>(a.schluessel) < std::get<std::int64_t>(b.schluessel);
        });
    }
    return gruppen;
}

std::vector<Teilgruppe> nach_geschlecht_teilen(const Bestenlistengruppe &gruppe, bool nach_geschlecht) {
    if (!nach_geschlecht)
        return {{gruppe.schueler, {}}};
    std::vector<Teilgruppe> teile;
    for (auto [geschlecht, anzeige] : {std::pair{kern::Geschlecht::W, std::string_view("weiblich")},
                                       std::pair{kern::Geschlecht::M, std::string_view("männlich")}}) {
        Teilgruppe teil{{}, anzeige};
        for (const auto *s : gruppe.schueler)
            if (s->geschlecht == geschlecht)
                teil.schueler.push_back(s);
        if (!teil.schueler.empty())
            teile.push_back(std::move(teil));
    }
    return teile;
}

std::vector<Bestenlistentabelle> bestenlisten_bilden(const Veranstaltungsauswertung &a, const Bestenlistenwahl &wahl) {
    Bestenlistenkontext kontext;
    std::unordered_map<std::int64_t, const Disziplin *> disziplinen_nach_id;
    for (const auto &d : a.tabellen.disziplinen)
        disziplinen_nach_id.try_emplace(d.id, &d);
    std::unordered_map<std::int64_t, std::int64_t> disziplin_je_riege;
    for (const auto &r : a.tabellen.riegen)
        disziplin_je_riege.try_emplace(r.id, r.disziplin_id);
    for (const auto &t : a.tabellen.teilnahmen) {
        // Entered before the join is checked: a participation without squad or discipline stays in
        // this list but gets no discipline below, and bestenliste_berechnen skips it for that
        // reason.
        kontext.teilnahmen_nach_schueler[t.schueler_id].push_back(&t);
        auto r = disziplin_je_riege.find(t.riege_id);
        if (r == disziplin_je_riege.end())
            continue;
        if (auto d = disziplinen_nach_id.find(r->second); d != disziplinen_nach_id.end())
            kontext.disziplin_nach_teilnahme.emplace(t.id, d->second);
    }
    // If a pupil is classified more than once, the last entry counts, whereas the id maps above
    // keep the first.
    for (const auto &e : a.auswertung.eingestuft)
        kontext.einstufungen_nach_schueler.insert_or_assign(e.schueler_id, &e);
    kontext.wertungssystem = a.einstellungen.wertungssystem;

    std::vector<Bestenlistentabelle> tabellen;
    // The groups and parts are temporary. The tables keep copies of the key and pointers to the
    // pupils themselves, so nothing refers to a group after the loop.
    for (const auto &g : bestenlistengruppen_bilden(a.schueler, wahl.gruppierung))
        for (const auto &teil : nach_geschlecht_teilen(g, wahl.nach_geschlecht))
            tabellen.push_back({g.schluessel, teil.geschlecht_anzeige, teil.schueler.size(),
                                bestenliste_berechnen(teil.schueler, kontext, wahl.top10)});
    return tabellen;
}

} // namespace zuq::daten
