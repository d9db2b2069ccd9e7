// schicht: server
// The change history through the real server, on one event with 2,500 pupils in 75 classes and four
// disciplines of the "wettkampf" rule set (every participation with a result):
//  1. POST /verlauf/<id>/rueckgaengig of a "riegen_loeschen" entry holding 300 squads and 10,000
//     participations, including the recomputation of every score after the commit: median of the rounds
//     (the squads are deleted again and a new entry written before each); goal <= 2 s.
//  2. GET /verlauf?q=... with 2,000 entries, a search that every third description matches: median and
//     p99 on fresh loopback connections; goal median <= 30 ms; against nginx serving the same bytes round by round,
//     and Jinja2 rendering the same template from the same context (seitenvergleich.hpp), goal ours at least 5
//     times faster.
#include "daten/verlauf/verlauf.hpp"
#include "daten/erfassung/erfassung.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/speicher/schnappschuss.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"

#include "benchumgebung.hpp"
#include "messhilfen.hpp"
#include "seitenvergleich.hpp"
#include "veranstaltungsdaten.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace zuq;
using Uhr = std::chrono::steady_clock;

constexpr int KLASSEN = 75;
constexpr int SCHUELER = 2500;
constexpr int RUECKNAHME_RUNDEN = 5;
constexpr int GET_RUNDEN = 60;
constexpr int VERLAUF_EINTRAEGE = 2000;
constexpr double ZIEL_RUECKNAHME_MS = 2000.0;
constexpr double ZIEL_GET_MS = 30.0;

using messung::anteil;
using messung::ms_seit;
using veranstaltungsdaten::abbruch;
using veranstaltungsdaten::pruefe;

// Four girls' disciplines of the wettkampf rule set, 75 classes of 10-year-old girls, one squad per
// discipline and class (300), every pupil in the four squads of her class (10,000) with a result.
void veranstaltung_fuellen(daten::Verbindung &v, std::int64_t jahr) {
    pruefe(daten::aktualisiere_schema(v, nullptr), "schema");
    auto t = pruefe(daten::Transaktion::beginne(v), "begin");
    struct Disziplin {
        const char *schluessel, *name, *kategorie, *einheit, *richtung;
        std::optional<std::string> kennwert;
        double basis;
    };
    const Disziplin disziplinen[] = {
        {"sprint_50m_w_9_12", "Sprint", "sprint", "sekunden", "KLEINER_IST_BESSER", "50m", 8.5},
        {"schlagballwurf_80g_w_9_11", "Schlagballwurf", "wurf", "meter", "GROESSER_IST_BESSER", "80g", 20.0},
        {"weitsprung_w_9_99", "Weitsprung", "sprung", "meter", "GROESSER_IST_BESSER", std::nullopt, 3.0},
        {"ausdauer_800m_w_9_99", "Ausdauer", "ausdauer", "sekunden", "KLEINER_IST_BESSER", "800m", 240.0},
    };
    for (int d = 0; d < 4; ++d)
        pruefe(v.ausfuehren("INSERT INTO disziplin (id, config_key, name, kategorie, einheit, wertungsrichtung, "
                            "kennwert, geschlecht, altersklasse_von, altersklasse_bis) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                            "?7, 'W', 8, 13)",
                            {d + 1, disziplinen[d].schluessel, disziplinen[d].name, disziplinen[d].kategorie,
                             disziplinen[d].einheit, disziplinen[d].richtung, disziplinen[d].kennwert}),
               "disziplin");
    for (int k = 0; k < KLASSEN; ++k)
        for (int d = 0; d < 4; ++d)
            pruefe(v.ausfuehren("INSERT INTO riege (id, disziplin_id, klasse, kriterien, nummer, abgeschlossen) "
                                "VALUES (?1, ?2, ?3, '[\"klasse\"]', ?1, 0)",
                                {k * 4 + d + 1, d + 1, fmt::format("4{}", k)}),
                   "riege");
    std::int64_t teilnahme = 0;
    veranstaltungsdaten::Befueller befueller(v);
    for (int s = 0; s < SCHUELER; ++s) {
        const int k = s % KLASSEN;
        befueller.schueler({.id = s + 1,
                            .vorname = fmt::format("Vorname{}", s),
                            .nachname = fmt::format("Nachname{}", s),
                            .klasse = fmt::format("4{}", k),
                            .geburtsjahr = jahr - 10,
                            .nummer = s + 1});
        for (int d = 0; d < 4; ++d)
            pruefe(v.ausfuehren("INSERT INTO teilnahme (id, schueler_id, riege_id, leistung, messmethode) VALUES "
                                "(?1, ?2, ?3, ?4, 'MANUELL')",
                                {++teilnahme, s + 1, k * 4 + d + 1, disziplinen[d].basis * (1.0 + (s % 17) / 100.0)}),
                   "teilnahme");
    }
    pruefe(t.bestaetige(), "commit");
}

} // namespace

int main() {
    benchumgebung::Umgebung u("zuq-bench-verlauf");
    auto v = u.oeffnen();
    veranstaltung_fuellen(v, u.jahr);

    benchumgebung::Server dienst(u.kontext);
    const auto port = dienst.port();

    // 1. Undo of the squad deletion, with the recomputation of 10,000 scores. The scores once beforehand, to
    //    know how many a recomputation gives.
    {
        auto wertungsart = pruefe(daten::veranstaltungseinstellungen_lesen(u.kontext), "einstellungen");
        std::vector<std::int64_t> alle;
        for (std::int64_t i = 1; i <= SCHUELER * 4; ++i)
            alle.push_back(i);
        pruefe(daten::punkte_neu_berechnen(v, wertungsart, alle), "punkte");
    }
    const auto mit_punkten =
        pruefe(v.ganzzahl_abfrage("SELECT COUNT(*) FROM teilnahme WHERE punkte IS NOT NULL"), "zaehlen");
    std::vector<double> ruecknahme_zeiten;
    std::int64_t riegen = 0, teilnahmen = 0;
    for (int runde = 0; runde < RUECKNAHME_RUNDEN; ++runde) {
        // Without stored points, so that the recomputation writes every one of them.
        pruefe(v.stapel("UPDATE teilnahme SET punkte = NULL"), "punkte");
        auto davor = pruefe(daten::riegen_schnappschuss(v), "schnappschuss");
        pruefe(v.stapel("DELETE FROM teilnahme; DELETE FROM riege"), "loeschen");
        pruefe(daten::schreibe_verlaufseintrag(v, "2026-06-18 09:00:00", "riegen_loeschen", "Alle Riegen gelöscht",
                                               "Hauptrechner", davor, std::nullopt),
               "eintrag");
        const auto id = v.letzte_zeilen_id();
        std::size_t antwortlaenge = 0;
        auto t0 = Uhr::now();
        int status = messung::senden(port, "POST", fmt::format("/verlauf/{}/rueckgaengig", id), "", antwortlaenge);
        ruecknahme_zeiten.push_back(ms_seit(t0));
        if (status != 302)
            abbruch(fmt::format("POST rueckgaengig: Status {}", status));
        riegen = pruefe(v.ganzzahl_abfrage("SELECT COUNT(*) FROM riege"), "zaehlen");
        teilnahmen = pruefe(v.ganzzahl_abfrage("SELECT COUNT(*) FROM teilnahme WHERE punkte IS NOT NULL"), "zaehlen");
        if (riegen != KLASSEN * 4 || teilnahmen != mit_punkten)
            abbruch(fmt::format("zurueck: {} Riegen, {} Teilnahmen mit Punkten", riegen, teilnahmen));
    }

    // 2. The list with a search over the 2,000 entries kept.
    pruefe(v.stapel("BEGIN"), "begin");
    for (int i = 0; i < VERLAUF_EINTRAEGE; ++i)
        pruefe(daten::schreibe_verlaufseintrag(v, "2026-06-18 09:00:00", "ergebnis",
                                               fmt::format("{}, Vorname{} (4{}), Sprint: 8,{} s → 8,{} s",
                                                           i % 3 == 0 ? "Müller" : "Nachname", i, i % KLASSEN, i % 10,
                                                           (i + 1) % 10),
                                               "Gerät 192.168.1.20", std::nullopt, std::nullopt),
               "eintrag");
    pruefe(v.stapel("COMMIT"), "commit");
    fmt::print("Gegen nginx (gleiche Bytes) und Jinja2 (gleiche Vorlage, gleicher Kontext):\n");
    seitenvergleich::Abrufvergleich liste;
    bool jinja_ok = false;
    {
        seitenvergleich::Nginx nginx(u.ordner / "nginx");
        jinja_ok = seitenvergleich::seite_vergleichen(dienst.zustand(), port, nginx, u.ordner, "GET /verlauf?q=...",
                                                      "/verlauf?q=M%C3%9CLLER", "verlauf.html", GET_RUNDEN, 10, &liste);
    }
    const auto &get_zeiten = liste.zuq;
    const std::size_t laenge = liste.bytes;

    dienst.anhalten();

    const double ruecknahme_median = anteil(ruecknahme_zeiten, 0.5), get_median = anteil(get_zeiten, 0.5);
    const bool ruecknahme_ok = ruecknahme_median <= ZIEL_RUECKNAHME_MS, get_ok = get_median <= ZIEL_GET_MS;
    fmt::print("Aenderungsverlauf, {} Schueler in {} Klassen:\n", SCHUELER, KLASSEN);
    fmt::print("  POST /verlauf/<id>/rueckgaengig (riegen_loeschen, {} Riegen, {} Teilnahmen, {} Punkte neu "
               "berechnet, {} Runden): Median {:.0f} ms (min {:.0f}, max {:.0f}); Ziel <= {:.0f} ms: {}\n",
               riegen, SCHUELER * 4, teilnahmen, RUECKNAHME_RUNDEN, ruecknahme_median, anteil(ruecknahme_zeiten, 0.0),
               anteil(ruecknahme_zeiten, 1.0), ZIEL_RUECKNAHME_MS, ruecknahme_ok ? "eingehalten" : "UEBERSCHRITTEN");
    fmt::print("  GET /verlauf?q=... ({} Eintraege, 300 Treffer gelistet, {} Bytes, {} Abrufe): Median {:.2f} ms, "
               "p99 {:.2f} ms; Ziel Median <= {:.0f} ms: {}\n",
               VERLAUF_EINTRAEGE, laenge, GET_RUNDEN, get_median, anteil(get_zeiten, 0.99), ZIEL_GET_MS,
               get_ok ? "eingehalten" : "UEBERSCHRITTEN");
    return jinja_ok && ruecknahme_ok && get_ok ? 0 : 1;
}
