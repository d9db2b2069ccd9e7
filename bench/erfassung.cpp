// schicht: daten
// Result entry on an event with 2,000 pupils and 10,000 participations (five sprint disciplines per sex,
// squads by class): `punkte_neu_berechnen` after one changed sprint result, called as the squad autosave
// calls it (with every participation of the squad), under wettkampf and under wettbewerb (where the group
// spans the squads of that discipline), and `riegenteilnahmen_lesen` of one squad.
// Goals: recomputation at most 5 ms, the loader at most 2 ms. Each figure is the median of its runs.
// The call with its own COMMIT waits for the disk's fsync, which is not ours and swings with the disk: beside
// every timed call a bare fsync'd commit (one row, its own file in the same folder, same settings) is timed,
// and that figure may exceed the 5 ms by the bare commit's median; the call inside the caller's transaction
// has the 5 ms alone.
#include "daten/erfassung/erfassung.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "prozess.hpp"

#include "blanker_commit.hpp"
#include "veranstaltungsdaten.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zuq::daten;

const std::string SCHLUESSEL(64, 'a');

[[noreturn]] void abbruch(const char *wo, const DatenFehler &fehler) {
    fmt::print(stderr, "{}: {}\n", wo, fehler.anzeige());
    std::exit(1);
}

template <class T> T pruefe(Ergebnis<T> ergebnis, const char *wo) {
    if (!ergebnis)
        abbruch(wo, ergebnis.error());
    if constexpr (!std::is_void_v<T>)
        return std::move(*ergebnis);
}

double ms_seit(std::chrono::steady_clock::time_point beginn) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - beginn).count();
}

// The median of `n` runs of `arbeit(i)`, in milliseconds.
template <class Arbeit> double median(int n, Arbeit &&arbeit) {
    std::vector<double> zeiten;
    for (int i = 0; i < n; ++i) {
        auto beginn = std::chrono::steady_clock::now();
        arbeit(i);
        zeiten.push_back(ms_seit(beginn));
    }
    std::sort(zeiten.begin(), zeiten.end());
    return zeiten[zeiten.size() / 2];
}

// Five sprint disciplines per sex (keys of the rule set, so the wettkampf branch finds its entries), 80
// classes of 25, every pupil in every discipline of his sex: 2,000 pupils, 10,000 participations, 800
// squads. Every tenth pupil has a disability class, so the wettkampf branch looks up rule-set entries too.
using Schluessel = std::array<const char *, 5>;

Verbindung lege_veranstaltung_an(const fs::path &datei, const Schluessel &config_w, const Schluessel &config_m) {
    auto v = pruefe(oeffne_datenbank(benchzustand::prozess(), datei, SCHLUESSEL), "oeffnen");
    pruefe(aktualisiere_schema(v, nullptr), "schema");
    auto t = pruefe(Transaktion::beginne(v), "begin");
    for (int g = 0; g < 2; ++g)
        for (int k = 0; k < 5; ++k)
            pruefe(v.ausfuehren("INSERT INTO disziplin (config_key, name, kategorie, einheit, wertungsrichtung, "
                                "geschlecht, altersklasse_von, altersklasse_bis, kennwert) VALUES "
                                "(?1, 'Sprint', 'SPRINT', 'sekunden', 'KLEINER_IST_BESSER', ?2, ?3, ?3, '50m')",
                                {(g ? config_m : config_w)[k], g ? "M" : "W", 5 + k}),
                   "disziplin");
    int nummer = 0;
    veranstaltungsdaten::Befueller befueller(v);
    for (int klasse = 0; klasse < 80; ++klasse) {
        const std::string name = fmt::format("{}{}", 5 + klasse / 10, static_cast<char>('a' + klasse % 10));
        for (int d = 1; d <= 10; ++d)
            pruefe(v.ausfuehren("INSERT INTO riege (disziplin_id, klasse, kriterien, nummer, abgeschlossen) VALUES "
                                "(?1, ?2, '[\"klasse\"]', ?3, 0)",
                                {d, name, ++nummer}),
                   "riege");
        for (int i = 0; i < 25; ++i) {
            const bool m = i % 2 == 1;
            const std::int64_t schueler =
                befueller.schueler({.vorname = fmt::format("Vorname{}", i),
                                    .nachname = fmt::format("Nachname{}", (i * 7) % 25),
                                    .klasse = name,
                                    .geschlecht = m ? "M" : "W",
                                    .behinderungsklasse = i % 10 == 3 ? SqlWert("B2") : SqlWert(nullptr)});
            for (int k = 0; k < 5; ++k) {
                const std::int64_t riege = klasse * 10 + (m ? 5 : 0) + k + 1;
                pruefe(v.ausfuehren("INSERT INTO teilnahme (schueler_id, riege_id, leistung, messmethode) VALUES "
                                    "(?1, ?2, ?3, 'MANUELL')",
                                    {schueler, riege, 7.0 + ((schueler * 37 + k) % 60) / 10.0}),
                       "teilnahme");
            }
        }
    }
    pruefe(t.bestaetige(), "commit");
    return v;
}

std::vector<std::int64_t> ids_der_riege(Verbindung &v, std::int64_t riege) {
    std::vector<std::int64_t> ids;
    auto st = pruefe(v.vorbereiten("SELECT id FROM teilnahme WHERE riege_id = ?1 ORDER BY id"), "ids");
    pruefe(st.binde_alle({riege}), "binden");
    while (pruefe(st.schritt(), "schritt"))
        ids.push_back(pruefe(st.ganzzahl(0), "id"));
    return ids;
}

struct Zeiten {
    double gesamt;      // the call as the autosave makes it, with its own transaction and commit
    double ohne_commit; // the same inside a caller's transaction: reading, computing, writing
    double boden;       // the bare fsync'd commit timed beside it: what the disk takes
    bool erreicht() const { return ohne_commit <= 5 && gesamt <= 5 + boden; }
};

// Sets the first participation of `riege` to a new value and recomputes the squad, `n` times; only the
// recomputation is timed.
Zeiten neuberechnung(Verbindung &v, veranstaltungsdaten::BlankerCommit &boden, const Veranstaltungseinstellungen &art,
                     std::int64_t riege, int n) {
    const auto ids = ids_der_riege(v, riege);
    pruefe(punkte_neu_berechnen(v, art, ids), "vorab"); // the first call fills every score
    auto aendern = [&](int i) {
        pruefe(v.ausfuehren("UPDATE teilnahme SET leistung = ?1 WHERE id = ?2", {8.0 + (i % 20) / 10.0, ids[0]}),
               "leistung");
    };
    std::vector<double> gesamt, innen, bodenzeiten;
    for (int i = 0; i < n; ++i) {
        bodenzeiten.push_back(boden.messen(i));
        aendern(i);
        auto beginn = std::chrono::steady_clock::now();
        pruefe(punkte_neu_berechnen(v, art, ids), "neu berechnen");
        gesamt.push_back(ms_seit(beginn));

        pruefe(v.stapel("BEGIN IMMEDIATE"), "begin");
        aendern(i + 7);
        beginn = std::chrono::steady_clock::now();
        pruefe(punkte_neu_berechnen(v, art, ids), "neu berechnen");
        innen.push_back(ms_seit(beginn));
        pruefe(v.stapel("COMMIT"), "commit");
    }
    auto mitte = [](std::vector<double> &z) {
        std::sort(z.begin(), z.end());
        return z[z.size() / 2];
    };
    return {mitte(gesamt), mitte(innen), mitte(bodenzeiten)};
}

} // namespace

const char *bewertet(bool erreicht, bool &alle) {
    alle = alle && erreicht;
    return erreicht ? "erreicht" : "VERFEHLT";
}

int main() {
    bool ok = true;
    std::string muster = (fs::temp_directory_path() / "zuq-bench-XXXXXX").string();
    const fs::path ordner = mkdtemp(muster.data());
    {
        veranstaltungsdaten::BlankerCommit boden(ordner / "boden.db"); // closed before the folder goes
        {
            auto v = lege_veranstaltung_an(ordner / "wettkampf.db",
                                           {"sprint_50m_w_9_12", "sprint_75m_w_13_14", "sprint_100m_w_15_99",
                                            "weitsprung_w_9_99", "ausdauer_800m_w_9_99"},
                                           {"sprint_50m_m_9_12", "sprint_75m_m_13_14", "sprint_100m_m_15_99",
                                            "weitsprung_m_9_99", "ausdauer_800m_m_10_99"});
            const auto schueler = pruefe(v.ganzzahl_abfrage("SELECT COUNT(*) FROM schueler"), "zaehlen");
            const auto teilnahmen = pruefe(v.ganzzahl_abfrage("SELECT COUNT(*) FROM teilnahme"), "zaehlen");
            const auto riegen = pruefe(v.ganzzahl_abfrage("SELECT COUNT(*) FROM riege"), "zaehlen");
            fmt::print("{} Schueler, {} Riegen, {} Teilnahmen\n", schueler, riegen, teilnahmen);

            const Veranstaltungseinstellungen wettkampf{.wertungssystem = zuq::kern::Wertungssystem::wettkampf};
            const Zeiten punkte = neuberechnung(v, boden, wettkampf, 401, 50);
            fmt::print(
                "punkte_neu_berechnen wettkampf, eine Riege ({} Teilnahmen): Median {:.3f} ms mit eigenem COMMIT, "
                "{:.3f} ms in der Transaktion des Aufrufers; blanker COMMIT daneben {:.3f} ms (Ziel <= 5, mit "
                "eigenem COMMIT <= 5 + blanker COMMIT: {})\n",
                ids_der_riege(v, 401).size(), punkte.gesamt, punkte.ohne_commit, punkte.boden,
                bewertet(punkte.erreicht(), ok));

            std::size_t n = 0;
            const double laden = median(50, [&](int i) {
                auto r = pruefe(riegenteilnahmen_lesen(v, 1 + (i * 37) % 800), "laden");
                n = r ? r->teilnahmen.size() : 0;
            });
            fmt::print("riegenteilnahmen_lesen einer Riege ({} Teilnahmen): Median {:.3f} ms (Ziel <= 2: {})\n", n,
                       laden, bewertet(laden <= 2, ok));
        }
        {
            const Schluessel schluessel = {"sprint_50m_klasse_5_6", "sprint_30m_klasse_1_2", "sprint_40m_klasse_3_4",
                                           "hindernissprint_30m_klasse_1_2", "hindernissprint_30_40m_klasse_3_4"};
            auto v = lege_veranstaltung_an(ordner / "wettbewerb.db", schluessel, schluessel);
            // One discipline spans 80 squads; under class level the group of one sex and level spans ten of them.
            const Veranstaltungseinstellungen nach_klasse{.wertungssystem = zuq::kern::Wertungssystem::wettbewerb};
            const Veranstaltungseinstellungen nach_jahrgang{.wertungssystem = zuq::kern::Wertungssystem::wettbewerb,
                                                            .vergleichsgruppe = zuq::kern::Vergleichsgruppe::jahrgang};
            const Zeiten klasse = neuberechnung(v, boden, nach_klasse, 401, 50);
            const Zeiten jahrgang = neuberechnung(v, boden, nach_jahrgang, 401, 50);
            fmt::print(
                "punkte_neu_berechnen wettbewerb, Gruppe Klasse: Median {:.3f} ms mit eigenem COMMIT, {:.3f} ms "
                "in der Transaktion des Aufrufers; Gruppe Jahrgang (10 Riegen): {:.3f} ms, {:.3f} ms; blanker COMMIT "
                "daneben {:.3f} / {:.3f} ms (Ziel <= 5, mit eigenem COMMIT <= 5 + blanker COMMIT: {})\n",
                klasse.gesamt, klasse.ohne_commit, jahrgang.gesamt, jahrgang.ohne_commit, klasse.boden, jahrgang.boden,
                bewertet(klasse.erreicht() && jahrgang.erreicht(), ok));
        }
    }
    fs::remove_all(ordner);
    return ok ? 0 : 1;
}
