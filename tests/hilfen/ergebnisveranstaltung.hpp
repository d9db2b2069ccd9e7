#pragma once
// The event of the tests of the result pages (evaluation, certificates, one pupil's results, the export): the
// active event of a fresh data folder behind the real server, and the girls' disciplines they enter results in,
// each with one squad. Pupils and results stay in the tests: they are what each test is about.
//
//   struct Bericht : Ergebnisveranstaltung {};
//   TEST_F(Bericht, ...) {
//       sql(disziplinen_mit_riegen_sql({sprint_50m(1), weitsprung(2), ballwurf_200g(3)}, "5a"));
//       sql(zuq::test::schueler_sql({{.id = 1}}) + ";" + zuq::test::teilnahme_sql({{.leistung = 9.5}}));
//       auto a = hier.get("/bestenliste");
//   }

#include "daten/speicher/dateien.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zuq::server::test {

using zuq::test::Disziplinzeile;

// Girls' disciplines under their keys of the rule set, for ages from 9 (the sprint to 12, the long sprint from
// 15, the 80 g throw to 11; the others have no upper limit).
inline Disziplinzeile sprint_50m(std::int64_t id) {
    return {.id = id};
}
inline Disziplinzeile sprint_100m(std::int64_t id) {
    return {.id = id,
            .config_key = "sprint_100m_w_15_99",
            .kennwert = "100m",
            .altersklasse_von = 15,
            .altersklasse_bis = 99};
}
inline Disziplinzeile weitsprung(std::int64_t id) {
    return {.id = id,
            .config_key = "weitsprung_w_9_99",
            .name = "Weitsprung",
            .kategorie = "sprung",
            .einheit = "meter",
            .wertungsrichtung = "GROESSER_IST_BESSER",
            .kennwert = nullptr,
            .altersklasse_bis = 99};
}
inline Disziplinzeile ballwurf_200g(std::int64_t id) {
    return {.id = id,
            .config_key = "ballwurf_200g_w_12_99",
            .name = "Ballwurf",
            .kategorie = "wurf",
            .einheit = "meter",
            .wertungsrichtung = "GROESSER_IST_BESSER",
            .kennwert = "200g",
            .altersklasse_bis = 99};
}
inline Disziplinzeile schlagballwurf_80g(std::int64_t id) {
    return {.id = id,
            .config_key = "schlagballwurf_80g_w_9_11",
            .name = "Schlagballwurf",
            .kategorie = "wurf",
            .einheit = "meter",
            .wertungsrichtung = "GROESSER_IST_BESSER",
            .kennwert = "80g",
            .altersklasse_bis = 11};
}
// The throwing discipline as id 1, for ages 8 to 13, and two girls of class 3a born 2016, Anna Adler (id 1, number
// 11) and Berta Brandt (id 2, number 12), as one script: the rows the history and kept-page tests start from; their
// squads and participations follow it.
inline std::string wurf_mit_anna_und_berta_sql() {
    auto wurf = schlagballwurf_80g(1);
    wurf.altersklasse_von = 8;
    wurf.altersklasse_bis = 13;
    return zuq::test::disziplin_sql({wurf}) + ";" +
           zuq::test::schueler_sql(
               {{.id = 1, .vorname = "Anna", .nachname = "Adler", .klasse = "3a", .geburtsjahr = 2016, .nummer = 11},
                {.id = 2,
                 .vorname = "Berta",
                 .nachname = "Brandt",
                 .klasse = "3a",
                 .geburtsjahr = 2016,
                 .nummer = 12}});
}
inline Disziplinzeile ausdauer_800m(std::int64_t id) {
    return {.id = id,
            .config_key = "ausdauer_800m_w_9_99",
            .name = "Ausdauerlauf",
            .kategorie = "ausdauer",
            .kennwert = "800m",
            .altersklasse_bis = 99};
}

// The disciplines (each with an id) and one squad of class `klasse` for each, in their order: squad ids from
// `erste_riege`, squad numbers from `erste_nummer`. One script of two INSERTs.
inline std::string disziplinen_mit_riegen_sql(const std::vector<Disziplinzeile> &disziplinen, const std::string &klasse,
                                              std::int64_t erste_riege = 1, std::int64_t erste_nummer = 1) {
    std::vector<zuq::test::Riegenzeile> riegen;
    for (std::int64_t i = 0; i < std::int64_t(disziplinen.size()); ++i)
        riegen.push_back(
            {.id = erste_riege + i, .disziplin_id = disziplinen[i].id, .klasse = klasse, .nummer = erste_nummer + i});
    return zuq::test::disziplin_sql(disziplinen) + ";" + zuq::test::riege_sql(riegen);
}

// The active event behind the real server, its schema in place; `hier` is the main computer.
struct Ergebnisveranstaltung : ::testing::Test {
    Seitenumgebung u;
    Sitzungsclient hier{u};
    std::string id;

    void SetUp() override {
        ASSERT_EQ(hier.get("/veranstaltungen").status, 200);
        id = daten::Json::parse(datei_lesen(u.veranstaltungen() / "aktiv.json"))["id"].get<std::string>();
        auto v = db();
        ASSERT_TRUE(daten::aktualisiere_schema(v, {}));
    }
    // A connection of the test's own to the event's database, beside the server's.
    daten::Verbindung db() {
        auto v = daten::oeffne_datenbank(zuq::test::prozess(), u.veranstaltungen() / id / "zuq.db", SEITEN_SCHLUESSEL);
        if (!v)
            throw std::runtime_error(v.error().anzeige());
        return std::move(*v);
    }
    void sql(const std::string &text) {
        auto v = db();
        auto r = v.stapel(text);
        ASSERT_TRUE(r) << r.error().anzeige();
    }
};

} // namespace zuq::server::test
