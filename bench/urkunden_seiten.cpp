// schicht: server
// The certificate pages on one event with 2,000 pupils in 80 mixed classes and 10,000 participations with results:
//  1. GET /urkunden (evaluation, completeness, rendering): median; goal <= 100 ms.
//  2. GET /urkunden/pdf/typ/teilnahme, every Teilnahmeurkunde of the event in one PDF: median; goal <= 4 s.
//  3. GET /urkunden/pdf/schueler/<id> under wettbewerb, which ranks the whole comparison group: median;
//     goal <= 150 ms.
#include "daten/auswertung.hpp"
#include "daten/datenbank.hpp"
#include "daten/datenkontext.hpp"
#include "daten/schema.hpp"
#include "daten/urkunden.hpp"
#include "daten/veranstaltungen.hpp"
#include "daten/veranstaltungskonfiguration.hpp"
#include "server/start/starten.hpp"
#include "server/start/zustand.hpp"

#include "messhilfen.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zuq;
using Uhr = std::chrono::steady_clock;
using messung::anteil;
using messung::ms_seit;
namespace fs = std::filesystem;

constexpr int SCHUELER = 2000;
constexpr int KLASSEN = 80;
constexpr int RUNDEN = 15;
constexpr int PDF_RUNDEN = 3;

[[noreturn]] void abbruch(const std::string &was) {
    fmt::print(stderr, "bench_urkunden_seiten: {}\n", was);
    std::exit(1);
}

template <class T> T pruefe(daten::Ergebnis<T> ergebnis, const char *wo) {
    if (!ergebnis)
        abbruch(fmt::format("{}: {}", wo, ergebnis.error().anzeige()));
    if constexpr (!std::is_void_v<T>)
        return std::move(*ergebnis);
}

// Five disciplines per sex; every pupil takes part in the five of his sex, in the squad of his class.
void daten_anlegen(daten::Verbindung &v, std::int64_t jahr) {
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
    const char *schluessel[] = {"sprint_50m_{}_9_12", "weitsprung_{}_9_99", "ballwurf_200g_{}_9_99",
                                "ausdauer_800m_{}_9_99", "hochsprung_{}_9_99"};
    for (int g = 0; g < 2; ++g)
        for (int d = 0; d < 5; ++d)
            pruefe(v.ausfuehren("INSERT INTO disziplin (id, config_key, name, kategorie, einheit, wertungsrichtung, "
                                "kennwert, geschlecht, altersklasse_von, altersklasse_bis) VALUES "
                                "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 8, 99)",
                                {std::int64_t{g * 5 + d + 1}, fmt::format(fmt::runtime(schluessel[d]), g ? "m" : "w"),
                                 arten[d].name, arten[d].kategorie, arten[d].einheit, arten[d].richtung,
                                 arten[d].kennwert ? daten::SqlWert(arten[d].kennwert) : daten::SqlWert(nullptr),
                                 g ? "M" : "W"}),
                   "disziplin");
    std::mt19937 zufall(42);
    std::uniform_real_distribution<double> anteil01(0.0, 1.0);
    // Low points: nearly every pupil gets a Teilnehmerurkunde, so the PDF by kind holds about 2,000 pages.
    std::uniform_int_distribution<int> punkte(20, 60);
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
    for (int i = 0; i < SCHUELER; ++i) {
        const int k = i % KLASSEN, g = (i / KLASSEN) % 2, stufe = 5 + k / 10;
        const auto id = std::int64_t{i + 1};
        pruefe(v.ausfuehren("INSERT INTO schueler (id, vorname, nachname, klasse, geschlecht, geburtsjahr, divers, "
                            "behinderungsklasse, nummer) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?1)",
                            {id, fmt::format("Vorname{} Maria", (i * 7919) % 2000),
                             fmt::format("Nachname{}", (i * 104729) % 997),
                             fmt::format("{}{}", stufe, static_cast<char>('a' + k % 10)), g ? "M" : "W",
                             jahr - (stufe + 5), i % 97 == 0 ? daten::SqlWert("C1") : daten::SqlWert(nullptr)}),
               "schueler");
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

std::vector<double> abrufe(std::uint16_t port, const std::string &pfad, int runden, std::size_t &laenge) {
    std::vector<double> zeiten;
    for (int runde = 0; runde < runden + 2; ++runde) {
        auto t0 = Uhr::now();
        const int status = messung::abrufen(port, pfad, laenge);
        const double ms = ms_seit(t0);
        if (status != 200)
            abbruch(fmt::format("GET {}: Status {}", pfad, status));
        if (runde >= 2)
            zeiten.push_back(ms);
    }
    return zeiten;
}

} // namespace

int main() {
    std::random_device zufall;
    const fs::path ordner = fs::temp_directory_path() / ("zuq-bench-urkunden-" + std::to_string(zufall()));
    fs::create_directories(ordner);
    struct Aufraeumen {
        fs::path ordner;
        ~Aufraeumen() {
            std::error_code e;
            fs::remove_all(ordner, e);
        }
    } aufraeumen{ordner};
    const std::string schluessel(64, 'a');
    auto kontext = daten::datenkontext_anlegen(ordner, schluessel, daten::systemzeit_lokal);
    auto e = daten::lege_veranstaltung_an(kontext, {{"veranstaltungsname", "Sportfest"}}, true);
    if (!e)
        abbruch("Veranstaltung nicht angelegt");
    const fs::path db = ordner / "veranstaltungen" / (*e)["id"].get<std::string>() / "zuq.db";
    auto jahr = daten::bestimme_wettkampfjahr(kontext);
    if (!jahr)
        abbruch("Wettkampfjahr nicht lesbar");
    {
        auto v = pruefe(daten::oeffne_datenbank(db, schluessel), "oeffnen");
        daten_anlegen(v, *jahr);
    }

    server::Schluesselstand stand;
    stand.schluesseldatei = ordner / ".db_schluessel";
    auto zustand = server::zustand_anlegen(kontext, stand);
    server::startmeldung_setzen(*zustand, std::nullopt);
    auto server = server::server_binden(zustand, 0, server::server_router(), "127.0.0.1");
    if (!server)
        abbruch(server.error().message());
    (*server)->starten();
    const auto port = (*server)->port();

    std::size_t laenge = 0;
    // With a query, so that the remembered filter does not redirect the later rounds.
    const std::string seite = "/urkunden?klasse=&urkundentyp=";
    auto uebersicht = abrufe(port, seite, RUNDEN, laenge);
    fmt::print("GET {}: {} Bytes, Median {:.1f} ms, p90 {:.1f} ms (Ziel Median <= 100 ms)\n", seite, laenge,
               anteil(uebersicht, 0.5), anteil(uebersicht, 0.9));

    std::size_t teilnahme = 0;
    {
        auto v = pruefe(daten::oeffne_datenbank(db, schluessel), "oeffnen");
        auto schueler = pruefe(daten::lade_schueler_sortiert(v), "schueler");
        auto a = pruefe(daten::teilnehmer_auswerten(kontext, v, false, false, schueler), "auswerten");
        for (const auto &e : a.eingestuft)
            teilnahme += e.urkundentyp == kern::Urkundentyp::teilnahme;
    }
    auto alle = abrufe(port, "/urkunden/pdf/typ/teilnahme", PDF_RUNDEN, laenge);
    fmt::print(
        "GET /urkunden/pdf/typ/teilnahme: {} Seiten, {} Bytes, Median {:.0f} ms, max {:.0f} ms (Ziel <= 4000 ms)\n",
        teilnahme, laenge, anteil(alle, 0.5), anteil(alle, 1.0));

    if (!daten::speichere_veranstaltungskonfiguration(kontext, {{"wertungssystem", "wettbewerb"}}))
        abbruch("Wertungssystem nicht gespeichert");
    auto einzeln = abrufe(port, "/urkunden/pdf/schueler/1", RUNDEN, laenge);
    fmt::print("GET /urkunden/pdf/schueler/1 (wettbewerb): {} Bytes, Median {:.1f} ms, p90 {:.1f} ms "
               "(Ziel Median <= 150 ms)\n",
               laenge, anteil(einzeln, 0.5), anteil(einzeln, 0.9));
    (*server)->anhalten();
    return 0;
}
