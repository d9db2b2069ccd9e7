#pragma once
// An event that holds every discipline of its rule set, and the check a teacher's typing would make of every
// stored performance: for the test data, whose values must all be enterable again.
//
//   alle_disziplinen_anlegen(v, kern::Wertungssystem::wettkampf, 2026, 10);   // disciplines, pupils, squads
//   auto falsch = abgelehnte_leistungen(v, false);         // empty when every value passes the entry check

#include "daten/erfassung/erfassung.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/zeilen.hpp"
#include "daten/teilnehmer/disziplinen_matrix.hpp"
#include "daten/teilnehmer/riegenbildung.hpp"
#include "daten/teilnehmer/schueler.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::test {

// Every discipline of the rule set of `wertungssystem` for both sexes over its whole range; `je_gruppe` pupils
// of each sex for every age from 8 to 22 (wettkampf) or every class level from 1 to 10 (wettbewerb); squads
// by class and sex. Throws when a step fails.
inline void alle_disziplinen_anlegen(daten::Verbindung &v, kern::Wertungssystem wertungssystem, std::int64_t jahr,
                                     int je_gruppe) {
    const bool wettbewerb = wertungssystem == kern::Wertungssystem::wettbewerb;
    daten::MatrixAuswahl auswahl;
    for (auto [geschlecht, kurz] : {std::pair{kern::Geschlecht::W, "w"}, std::pair{kern::Geschlecht::M, "m"}})
        for (const auto &d : daten::regeldisziplinen_fuer_geschlecht(wertungssystem, geschlecht))
            auswahl[{d.config_key, kurz}] = {d.ak_von, d.ak_bis};
    auto matrix = daten::matrix_anwenden(v, wertungssystem, auswahl);
    if (!matrix)
        throw std::runtime_error(matrix.error().anzeige());
    const int von = wettbewerb ? 1 : 8, bis = wettbewerb ? 10 : 22;
    int n = 0;
    for (int stufe = von; stufe <= bis; ++stufe) {
        for (const char *geschlecht : {"W", "M"}) {
            for (int i = 0; i < je_gruppe; ++i) {
                // Under wettbewerb the class level counts, under wettkampf the age.
                const std::int64_t alter = wettbewerb ? stufe + 5 : stufe;
                const std::string klasse = std::to_string(wettbewerb ? stufe : std::max(1, stufe - 5)) + "a";
                auto r = v.ausfuehren("INSERT INTO schueler (vorname, nachname, klasse, geschlecht, geburtsjahr, "
                                      "divers, nummer) VALUES (?1, ?2, ?3, ?4, ?5, 0, 0)",
                                      {"V" + std::to_string(++n), "N" + std::to_string(n), klasse,
                                       std::string(geschlecht), jahr - alter});
                if (!r)
                    throw std::runtime_error(r.error().anzeige());
            }
        }
    }
    const std::vector<std::string> kriterien = {"klasse", "geschlecht"};
    auto r = daten::riegen_bilden(v, kriterien, jahr, daten::KriterienWahl{daten::KriterienWahl::Liste{kriterien}},
                                  wertungssystem);
    if (!r)
        throw std::runtime_error(r.error().anzeige());
}

// Every stored performance as the entry page shows it, typed back and checked with `leistung_pruefen` against
// the discipline's entry of the event's rule set: one line per value that is refused or reads back as another.
inline std::vector<std::string> abgelehnte_leistungen(daten::Verbindung &v, bool ist_wettbewerb,
                                                      std::size_t *gepruefte = nullptr) {
    auto teilnahmen = daten::teilnahmen_lesen(v);
    auto riegen = daten::riegen_lesen(v);
    auto disziplinen = daten::disziplinen_lesen(v);
    if (!teilnahmen || !riegen || !disziplinen)
        throw std::runtime_error("laden");
    std::map<std::int64_t, const daten::Disziplin *> nach_id, der_riege;
    for (const auto &d : *disziplinen)
        nach_id[d.id] = &d;
    for (const auto &r : *riegen)
        der_riege[r.id] = nach_id.at(r.disziplin_id);
    std::vector<std::string> abgelehnt;
    std::size_t anzahl = 0;
    for (const auto &t : *teilnahmen) {
        if (!t.leistung)
            continue;
        ++anzahl;
        const daten::Disziplin &d = *der_riege.at(t.riege_id);
        auto regel = daten::disziplinregel_finden(
            ist_wettbewerb ? kern::Wertungssystem::wettbewerb : kern::Wertungssystem::wettkampf, d);
        if (!regel) {
            abgelehnt.push_back(d.config_key + ": " + regel.error().anzeige());
            continue;
        }
        const std::string text = daten::formatiere_leistung(t.leistung, **regel);
        auto geprueft = daten::leistung_pruefen(text, **regel);
        if (!geprueft)
            abgelehnt.push_back(fmt::format("{} ({}): {} -> {}", d.config_key, *t.leistung, text, geprueft.error()));
        else if (!*geprueft || std::abs(**geprueft - *t.leistung) > 1e-9)
            abgelehnt.push_back(
                fmt::format("{} ({}): {} liest sich als {}", d.config_key, *t.leistung, text, geprueft->value_or(-1)));
    }
    if (gepruefte)
        *gepruefte = anzahl;
    return abgelehnt;
}

} // namespace zuq::test
