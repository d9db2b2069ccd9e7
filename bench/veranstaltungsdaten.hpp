#pragma once
// How the benchmarks fill their events: every pupil row goes through `Befueller::schueler` (one prepared statement
// per connection), and the event shapes several benchmarks share are built here once: the evaluation event (2,000
// pupils in 80 mixed classes, five disciplines per sex, 10,000 results), the 66 single-age disciplines and the
// pupils by class level of the squad and pupil benchmarks. Also the timed GET of one page.
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"

#include "messhilfen.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace veranstaltungsdaten {

using namespace zuq;

constexpr int SCHUELER = 2000;
constexpr int KLASSEN = 80;

[[noreturn]] inline void abbruch(const std::string &was) {
    fmt::print(stderr, "{}: {}\n", program_invocation_short_name, was);
    std::exit(1);
}

template <class T> T pruefe(daten::Ergebnis<T> ergebnis, const char *wo) {
    if (!ergebnis)
        abbruch(fmt::format("{}: {}", wo, ergebnis.error().anzeige()));
    if constexpr (!std::is_void_v<T>)
        return std::move(*ergebnis);
}

// One pupil row; a field left out has the value most benchmarks' pupils have (girl, born 2014, not diverse, no
// disability class, number 0); id nullptr lets the database choose it.
struct Schuelerzeile {
    daten::SqlWert id = nullptr;
    daten::SqlWert vorname = "Vorname";
    daten::SqlWert nachname = "Nachname";
    daten::SqlWert klasse = "5a";
    daten::SqlWert geschlecht = "W";
    daten::SqlWert geburtsjahr = 2014;
    daten::SqlWert divers = 0;
    daten::SqlWert behinderungsklasse = nullptr;
    daten::SqlWert nummer = 0;
};

// Writes pupil rows on one connection through a statement prepared once.
class Befueller {
public:
    explicit Befueller(daten::Verbindung &v) : v_(v) {}
    // The row id of the new pupil.
    std::int64_t schueler(const Schuelerzeile &z) {
        if (!anweisung_)
            anweisung_.emplace(pruefe(
                v_.vorbereiten("INSERT INTO schueler (id, vorname, nachname, klasse, geschlecht, geburtsjahr, "
                               "divers, behinderungsklasse, nummer) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"),
                "schueler vorbereiten"));
        anweisung_->zuruecksetzen();
        pruefe(anweisung_->binde_alle({z.id, z.vorname, z.nachname, z.klasse, z.geschlecht, z.geburtsjahr, z.divers,
                                       z.behinderungsklasse, z.nummer}),
               "schueler binden");
        pruefe(anweisung_->ausfuehren(), "schueler");
        return v_.letzte_zeilen_id();
    }

private:
    daten::Verbindung &v_;
    std::optional<daten::Anweisung> anweisung_;
};

// 66 disciplines: per sex one single-age row per category for the ages 10 to 17, and a high jump for all ages that
// the single-age jumps win against, so each pupil fits exactly four. Brings the schema up to date first.
inline void disziplinen_je_alter(daten::Verbindung &v) {
    pruefe(daten::aktualisiere_schema(v, nullptr), "schema");
    auto t = pruefe(daten::Transaktion::beginne(v), "begin");
    const char *kategorien[] = {"SPRINT", "SPRUNG", "WURF", "AUSDAUER"};
    const char *namen[] = {"Sprint", "Weitsprung", "Ballwurf", "Ausdauerlauf"};
    for (const char *g : {"W", "M"}) {
        for (int k = 0; k < 4; ++k)
            for (int alter = 10; alter <= 17; ++alter)
                pruefe(v.ausfuehren("INSERT INTO disziplin (config_key, name, kategorie, einheit, wertungsrichtung, "
                                    "geschlecht, altersklasse_von, altersklasse_bis, kennwert) VALUES "
                                    "(?1, ?2, ?3, 'meter', 'GROESSER_IST_BESSER', ?4, ?5, ?5, NULL)",
                                    {fmt::format("{}_{}_{}", namen[k], g, alter), namen[k], kategorien[k], g, alter}),
                       "disziplin");
        pruefe(v.ausfuehren("INSERT INTO disziplin (config_key, name, kategorie, einheit, wertungsrichtung, "
                            "geschlecht, altersklasse_von, altersklasse_bis, kennwert) VALUES "
                            "(?1, 'Hochsprung', 'SPRUNG', 'meter', 'GROESSER_IST_BESSER', ?2, 8, 99, NULL)",
                            {fmt::format("hochsprung_{}", g), g}),
               "disziplin");
    }
    pruefe(t.bestaetige(), "commit");
}

// `anzahl` pupils in `klassen` classes of the levels 5 to 12 (ten classes a level), aged level + 5 in the
// competition year `jahr`. With `gemischt` every class has girls and boys, otherwise each class is of one sex; with
// `nummeriert` pupil i has number i, otherwise 0. In one transaction of its own.
inline void schueler_nach_stufen(daten::Verbindung &v, std::int64_t jahr, int anzahl, int klassen, bool gemischt,
                                 bool nummeriert) {
    auto t = pruefe(daten::Transaktion::beginne(v), "begin");
    Befueller b(v);
    for (int i = 0; i < anzahl; ++i) {
        const int klasse = i % klassen, stufe = 5 + klasse / 10;
        b.schueler({.vorname = fmt::format("Vorname{}", (i * 7919) % 2000),
                    .nachname = fmt::format("Nachname{}", (i * 104729) % 997),
                    .klasse = fmt::format("{}{}", stufe, static_cast<char>('a' + klasse % 10)),
                    .geschlecht = (gemischt ? (i / klassen) % 2 : klasse % 2) ? "W" : "M",
                    .geburtsjahr = jahr - (stufe + 5),
                    .nummer = nummeriert ? std::int64_t{i + 1} : std::int64_t{0}});
    }
    pruefe(t.bestaetige(), "commit");
}

// The evaluation event: five disciplines per sex, points drawn between the two bounds; every pupil takes part in the
// five of his sex, in the squad of his class.
inline void auswertungsveranstaltung_anlegen(daten::Verbindung &v, std::int64_t jahr, int punkte_von, int punkte_bis) {
    pruefe(daten::aktualisiere_schema(v, nullptr), "schema");
    auto t = pruefe(daten::Transaktion::beginne(v), "begin");
    struct D {
        const char *name, *kategorie, *kennwert, *richtung, *einheit;
        double basis, spanne;
    };
    const D arten[] = {{"Sprint", "SPRINT", "50m", "KLEINER_IST_BESSER", "sekunden", 7.5, 3.0},
                       {"Weitsprung", "SPRUNG", nullptr, "GROESSER_IST_BESSER", "meter", 2.5, 2.5},
                       {"Ballwurf", "WURF", "200g", "GROESSER_IST_BESSER", "meter", 15, 35},
                       {"Ausdauerlauf", "AUSDAUER", "800m", "KLEINER_IST_BESSER", "sekunden", 170, 120},
                       {"Hochsprung", "SPRUNG", nullptr, "GROESSER_IST_BESSER", "meter", 0.8, 0.7}};
    // The rule set's own keys of each discipline, girls' then boys' (a key it lacks fails every page of a pupil).
    const char *schluessel[2][5] = {{"sprint_50m_w_9_12", "weitsprung_w_9_99", "ballwurf_200g_w_12_99",
                                     "ausdauer_800m_w_9_99", "hochsprung_w_9_99"},
                                    {"sprint_50m_m_9_12", "weitsprung_m_9_99", "ballwurf_200g_m_11_99",
                                     "ausdauer_800m_m_10_99", "hochsprung_m_9_99"}};
    for (int g = 0; g < 2; ++g)
        for (int d = 0; d < 5; ++d)
            pruefe(v.ausfuehren("INSERT INTO disziplin (id, config_key, name, kategorie, einheit, wertungsrichtung, "
                                "kennwert, geschlecht, altersklasse_von, altersklasse_bis) VALUES "
                                "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 8, 99)",
                                {std::int64_t{g * 5 + d + 1}, std::string(schluessel[g][d]), arten[d].name,
                                 arten[d].kategorie, arten[d].einheit, arten[d].richtung,
                                 arten[d].kennwert ? daten::SqlWert(arten[d].kennwert) : daten::SqlWert(nullptr),
                                 g ? "M" : "W"}),
                   "disziplin");
    std::mt19937 zufall(42);
    std::uniform_real_distribution<double> anteil01(0.0, 1.0);
    std::uniform_int_distribution<int> punkte(punkte_von, punkte_bis);
    std::int64_t riege = 0;
    for (int k = 0; k < KLASSEN; ++k)
        for (int g = 0; g < 2; ++g)
            for (int d = 0; d < 5; ++d) {
                ++riege;
                pruefe(v.ausfuehren(
                           "INSERT INTO riege (id, disziplin_id, klasse, nummer, abgeschlossen) VALUES "
                           "(?1, ?2, ?3, ?1, ?4)",
                           {riege, std::int64_t{g * 5 + d + 1}, fmt::format("k{}g{}", k, g), std::int64_t{k % 3 == 0}}),
                       "riege");
            }
    Befueller befueller(v);
    for (int i = 0; i < SCHUELER; ++i) {
        const int k = i % KLASSEN, g = (i / KLASSEN) % 2, stufe = 5 + k / 10;
        const auto id = std::int64_t{i + 1};
        befueller.schueler({.id = id,
                            .vorname = fmt::format("Vorname{} Maria", (i * 7919) % 2000),
                            .nachname = fmt::format("Nachname{}", (i * 104729) % 997),
                            .klasse = fmt::format("{}{}", stufe, static_cast<char>('a' + k % 10)),
                            .geschlecht = g ? "M" : "W",
                            .geburtsjahr = jahr - (stufe + 5),
                            .behinderungsklasse = i % 97 == 0 ? daten::SqlWert("C1") : daten::SqlWert(nullptr),
                            .nummer = id});
        for (int d = 0; d < 5; ++d) {
            const std::int64_t r = (k * 2 + g) * 5 + d + 1;
            const double wert = arten[d].basis + arten[d].spanne * anteil01(zufall);
            pruefe(
                v.ausfuehren("INSERT INTO teilnahme (schueler_id, riege_id, leistung, punkte) VALUES (?1, ?2, ?3, ?4)",
                             {id, r, std::round(wert * 100) / 100, std::int64_t{punkte(zufall)}}),
                "teilnahme");
        }
    }
    pruefe(t.bestaetige(), "commit");
}

inline std::vector<double> abrufe(std::uint16_t port, const std::string &pfad, int runden, std::size_t &laenge) {
    std::vector<double> zeiten;
    for (int runde = 0; runde < runden + 2; ++runde) {
        auto t0 = std::chrono::steady_clock::now();
        const int status = messung::abrufen(port, pfad, laenge);
        const double ms = messung::ms_seit(t0);
        if (status != 200)
            abbruch(fmt::format("GET {}: Status {}", pfad, status));
        if (runde >= 2)
            zeiten.push_back(ms);
    }
    return zeiten;
}

} // namespace veranstaltungsdaten
