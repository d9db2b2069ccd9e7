/*
 * Tallies an event's evaluation into the dashboard's figures without changing it. The
 * participations are first grouped into value flags by squad, so that each squad's status can be
 * decided from its own flags. The evaluated ids are then joined to the pupils to find their class,
 * which feeds the event totals and the class rows side by side. Class sizes and the sort order
 * come last, once all rows exist.
 */
#include "daten/auswertung/dashboardzahlen.hpp"

#include "daten/erfassung/erfassung.hpp"
#include "kern/sortierung.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>

namespace zuq::daten {

void Urkundenzahlen::zaehlen(kern::Urkundentyp typ) {
    switch (typ) {
    case kern::Urkundentyp::ehren:
        ++ehren;
        return;
    case kern::Urkundentyp::sieger:
        ++sieger;
        return;
    case kern::Urkundentyp::teilnahme:
        ++teilnahme;
        return;
    }
}

namespace {

// The row of `klasse`, appended at the end when it is new.
Urkundenzahlen &klassenzeile(std::vector<Klassenzahlen> &klassen, const std::string &klasse) {
    // The reference returned below holds only until the next row is appended, since that may move
    // the vector; callers use it at once and look it up again for the next pupil.
    auto it = std::find_if(klassen.begin(), klassen.end(), [&](const Klassenzahlen &k) { return k.klasse == klasse; });
    if (it == klassen.end()) {
        klassen.push_back({klasse, 0, {}});
        it = std::prev(klassen.end());
    }
    return it->urkunden;
}

} // namespace

Dashboardzahlen dashboardzahlen_zaehlen(const Veranstaltungsauswertung &a) {
    const auto &riegen = a.tabellen.riegen;
    const auto &teilnahmen = a.tabellen.teilnahmen;
    Dashboardzahlen zahlen;
    zahlen.schueler = a.schueler.size();
    zahlen.riegen = riegen.size();
    zahlen.teilnahmen = teilnahmen.size();

    std::unordered_map<std::int64_t, std::vector<bool>> werte_je_riege;
    for (const auto &t : teilnahmen) {
        werte_je_riege[t.riege_id].push_back(t.leistung.has_value());
        zahlen.teilnahmen_erfasst += t.leistung.has_value();
    }
    // vector<bool> is packed; the status wants the flags as a span, copied into one buffer per squad.
    auto puffer = std::make_unique<bool[]>(teilnahmen.size() + 1);
    for (const auto &r : riegen) {
        // Restarts for each squad, so the flags of the squad before are overwritten; a squad
        // without participations hands over an empty span.
        std::size_t n = 0;
        if (auto it = werte_je_riege.find(r.id); it != werte_je_riege.end())
            for (bool wert : it->second)
                puffer[n++] = wert;
        const auto status = riegenstatus_bestimmen(r.abgeschlossen, std::span<const bool>(puffer.get(), n));
        if (riegenstatus_erledigt(status))
            ++zahlen.riegen_fertig;
        else if (status == Riegenstatus::teilweise)
            ++zahlen.riegen_teilweise;
        else
            ++zahlen.riegen_offen;
    }

    // Both maps point into `a.schueler` instead of copying names, so that vector must stay
    // unchanged while they are in use.
    std::unordered_map<std::int64_t, const std::string *> klasse_je_schueler;
    std::unordered_map<std::string_view, std::uint64_t> schueler_je_klasse;
    for (const auto &s : a.schueler) {
        klasse_je_schueler.emplace(s.id, &s.klasse);
        ++schueler_je_klasse[s.klasse];
    }
    for (const auto &e : a.auswertung.eingestuft) {
        zahlen.urkunden.zaehlen(e.urkundentyp);
        if (auto it = klasse_je_schueler.find(e.schueler_id); it != klasse_je_schueler.end())
            klassenzeile(zahlen.klassen, *it->second).zaehlen(e.urkundentyp);
    }
    for (const auto *liste : {&a.auswertung.unvollstaendig, &a.auswertung.ohne_schwellenwert})
        for (auto id : *liste) {
            ++zahlen.urkunden.unvollstaendig;
            if (auto it = klasse_je_schueler.find(id); it != klasse_je_schueler.end())
                ++klassenzeile(zahlen.klassen, *it->second).unvollstaendig;
        }
    // Rows exist only for classes with an evaluated pupil, but the size counts all: 12 evaluated
    // out of 20 gives 20.
    for (auto &k : zahlen.klassen)
        k.schueler = schueler_je_klasse[k.klasse];
    kern::sortiere_natuerlich(zahlen.klassen, [](const Klassenzahlen &k) -> std::string_view { return k.klasse; });
    return zahlen;
}

} // namespace zuq::daten
