/*
 * Runs the test data generator against an in-test database and checks what it writes and what it
 * counts. The fixture builds disciplines, pupils, squads and participations through inherited
 * helpers, then hands the connection and a random state to testdaten_erzeugen. Its own queries
 * read the rows back, as whole result lines, point sums per pupil or counts of filled results. The
 * random state belongs to the caller and is advanced by each draw, so a test fixes its start value
 * to fix the outcome. Failure cases check that neither a result nor an open transaction is left
 * behind. The last test covers the marker file, which needs only a context and its data folder.
 */
#include "daten/erfassung/testdaten.hpp"

#include "daten/schueler_hilfen.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/veranstaltungs_hilfen.hpp"
#include "hilfen/alle_disziplinen.hpp"

#include <gtest/gtest.h>

#include <map>

namespace zuq::daten::test {
namespace {

// The state moves by the same increment on each call, so after two calls from 0 it is twice the
// increment, wrapped at 64 bits. Checking the state as well as the outputs pins both halves of the
// generator.
TEST(SplitMix64, BekannteFolge) {
    std::uint64_t zustand = 0;
    EXPECT_EQ(splitmix64(zustand), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(splitmix64(zustand), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(zustand, 2 * 0x9E3779B97F4A7C15ULL);
    // Two equal states let b replay by hand what zufall_einheit does to a: one draw, the upper 53
    // bits kept, scaled by 2^-53. The largest possible value is 1 - 2^-53, which is why 1.0 is
    // excluded.
    std::uint64_t a = 42, b = 42;
    const double u = zufall_einheit(a);
    EXPECT_EQ(u, static_cast<double>(splitmix64(b) >> 11) * 0x1.0p-53);
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
    EXPECT_EQ(zufall_unter(a, 0), 0u); // a bound of 0 counts as 1
    // The bound of 0 still uses up a draw: b has made one step and a two, so they differ by one
    // increment. Skipping the draw would shift all later values of a seeded run.
    EXPECT_EQ(a, b + 0x9E3779B97F4A7C15ULL);
}

// Birth years below are written relative to this fixed year, so ages do not depend on the day the
// tests run.
constexpr std::int64_t JAHR = 2026;

struct Testdaten : SchuelerDb {
    // Per participation: pupil id, leistung, punkte, platzpunkte, by participation id.
    struct Ergebniszeile {
        std::int64_t schueler_id;
        std::optional<double> leistung;
        std::optional<std::int64_t> punkte, platzpunkte, gesamtpunktzahl;
        std::optional<std::string> erfasst_am;
        // The comparison is exact, including the doubles and the time stamp, so two runs count as
        // equal only if they produced the same values and not merely close ones.
        bool operator==(const Ergebniszeile &) const = default;
    };
    std::vector<Ergebniszeile> ergebnisse() {
        std::vector<Ergebniszeile> liste;
        const auto teilnahmen = teilnahmen_lesen(v).value();
        for (const auto &t : teilnahmen)
            liste.push_back({t.schueler_id, t.leistung, t.punkte, t.platzpunkte, t.gesamtpunktzahl, t.erfasst_am});
        return liste;
    }
    // Total points per pupil over his participations with points.
    std::map<std::int64_t, std::int64_t> summen() {
        // A pupil without any points gets no entry here. Reading such an id with [] in a test then
        // yields 0, because the map inserts a zero.
        std::map<std::int64_t, std::int64_t> s;
        const auto teilnahmen = teilnahmen_lesen(v).value();
        for (const auto &t : teilnahmen)
            if (t.punkte)
                s[t.schueler_id] += *t.punkte;
        return s;
    }
    std::int64_t mit_ergebnis(std::int64_t schueler_id) {
        return zahl("SELECT COUNT(*) FROM teilnahme WHERE leistung IS NOT NULL AND schueler_id = " +
                    std::to_string(schueler_id));
    }
};

// Seven girls of the same class and age in three disciplines give 21 participations, enough to
// show each kind of pupil the generator distinguishes.
TEST_F(Testdaten, GrenzfaelleTreffenDieSchwellen) {
    disziplin("Sprint", "SPRINT", "50m", "W", 8, 99);
    disziplin("Weitsprung", "SPRUNG", nullptr, "W", 8, 99);
    disziplin("Ballwurf", "WURF", "200g", "W", 8, 99);
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 7; ++i)
        ids.push_back(schueler("M" + std::to_string(i), "Acht", "3a", "W", JAHR - 8));
    bilden({"klasse"}, JAHR);
    ASSERT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 21);
    // Results entered before stay untouched where the generator does not write.
    ASSERT_TRUE(v.stapel("UPDATE teilnahme SET gesamtpunktzahl = 5, erfasst_am = '2026-01-01 08:00:00'"));

    std::uint64_t zufall = 7;
    auto e = testdaten_erzeugen(v, kern::Wertungssystem::wettkampf, JAHR, kern::Vergleichsgruppe::klasse, zufall);
    ASSERT_TRUE(e) << e.error().anzeige();
    // The last number is the count of results written: four boundary pupils with 3 each, one left
    // empty, one with a single result and one with all 3, so 12 + 0 + 1 + 3 = 16.
    EXPECT_EQ(*e, (Testdatenergebnis{4, 1, 1, 1, 0, 16}));
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme WHERE leistung IS NOT NULL"), 16);
    auto s = summen();
    // The sums come in pairs one point apart, 474 and 475, then 624 and 625: one pupil just misses
    // a threshold and the next just reaches it.
    EXPECT_EQ(s[ids[0]], 474);
    EXPECT_EQ(s[ids[1]], 475);
    EXPECT_EQ(s[ids[2]], 624);
    EXPECT_EQ(s[ids[3]], 625);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(mit_ergebnis(ids[i]), 3);
    EXPECT_EQ(mit_ergebnis(ids[4]), 0);
    EXPECT_EQ(mit_ergebnis(ids[5]), 1);
    EXPECT_EQ(mit_ergebnis(ids[6]), 3);
    // All 21 rows must keep both values, also the 16 that received a result: the generator leaves
    // the total and the entry time alone.
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme WHERE gesamtpunktzahl = 5 AND "
                   "erfasst_am = '2026-01-01 08:00:00'"),
              21);
    // The state is passed by reference and has moved on, so a second call with the same variable
    // would not repeat these data.
    EXPECT_NE(zufall, 7u);
}

TEST_F(Testdaten, GleicherStartwertGleicheDatenbank) {
    struct Fall {
        bool wettbewerb;
        kern::Vergleichsgruppe gruppe;
    };
    // Both rule sets are run, each with another comparison group, since one awards points by
    // formula and the other by placing.
    for (const Fall f : {Fall{false, kern::Vergleichsgruppe::klasse}, Fall{true, kern::Vergleichsgruppe::jahrgang}}) {
        std::vector<std::vector<Ergebniszeile>> laeufe;
        std::vector<Testdatenergebnis> zaehlungen;
        // Each run empties the tables, referencing rows before the rows they refer to, and
        // rebuilds the same pupils. Leftovers of the first run would change the second.
        for (int lauf = 0; lauf < 2; ++lauf) {
            // Emptied tables hand out the same row ids again.
            ASSERT_TRUE(v.stapel("DELETE FROM teilnahme; DELETE FROM riege; DELETE FROM schueler; "
                                 "DELETE FROM disziplin"));
            for (const char *g : {"W", "M"}) {
                disziplin("Sprint", "SPRINT", "50m", g, 8, 99, std::string("sprint_50m_") + g);
                disziplin("Weitsprung", "SPRUNG", nullptr, g, 8, 99, std::string("weitsprung_") + g);
                disziplin("Ballwurf", "WURF", "200g", g, 8, 99, std::string("ballwurf_200g_") + g);
                disziplin("Ausdauerlauf", "AUSDAUER", "800m", g, 8, 99, std::string("lauf_800m_") + g);
            }
            // The remainders spread the pupils over names, classes, sexes and ages. Pupil 5, for
            // example, is V5 N5 in class 6a, a girl born in 2015 (2026 - 9 - 2).
            for (int i = 0; i < 60; ++i)
                schueler("V" + std::to_string(i), "N" + std::to_string(i % 7), std::to_string(5 + i % 4) + "a",
                         i % 2 ? "W" : "M", JAHR - 9 - i % 3);
            bilden({"klasse", "geschlecht"}, JAHR, f.wettbewerb ? "wettbewerb" : "wettkampf");
            // Declared inside the loop so that each run starts from the same value again. One
            // variable for both runs would carry on where the first stopped.
            std::uint64_t zufall = 0x5EED;
            auto e =
                testdaten_erzeugen(v, f.wettbewerb ? kern::Wertungssystem::wettbewerb : kern::Wertungssystem::wettkampf,
                                   JAHR, f.gruppe, zufall);
            ASSERT_TRUE(e) << e.error().anzeige();
            zaehlungen.push_back(*e);
            laeufe.push_back(ergebnisse());
        }
        EXPECT_EQ(laeufe[0], laeufe[1]) << f.wettbewerb;
        EXPECT_EQ(zaehlungen[0], zaehlungen[1]);
        const auto &z = zaehlungen[0];
        // The four groups do not overlap and leave nobody out, so their counts add up to the 60
        // pupils.
        EXPECT_EQ(z.grenzfaelle + z.leer_gelassen + z.teilweise_belegt + z.voll_belegt, 60u);
        EXPECT_GT(z.voll_belegt, 0u);
        // Contest results carry placing points and no formula points, and there are no boundary
        // pupils. In the other rule set each result must come with its points.
        if (f.wettbewerb) {
            EXPECT_EQ(z.grenzfaelle, 0u);
            EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme WHERE punkte IS NOT NULL"), 0);
            EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme WHERE leistung IS NOT NULL AND platzpunkte IS NULL"), 0);
            EXPECT_GT(zahl("SELECT COUNT(*) FROM teilnahme WHERE platzpunkte = 1"), 0);
        } else {
            EXPECT_GT(z.grenzfaelle, 0u);
            EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme WHERE leistung IS NOT NULL AND punkte IS NULL"), 0);
        }
    }
}

TEST_F(Testdaten, JederWertBestehtDiePruefungDerEingabe) {
    // Every discipline of both rule sets, every age or class level and both sexes, over many seeds: a value
    // that the entry check refused could not be typed back by a teacher who corrects it.
    for (const bool wettbewerb : {false, true}) {
        ASSERT_TRUE(v.stapel("DELETE FROM teilnahme; DELETE FROM riege; DELETE FROM schueler; "
                             "DELETE FROM disziplin"));
        ASSERT_NO_THROW(zuq::test::alle_disziplinen_anlegen(
            v, wettbewerb ? kern::Wertungssystem::wettbewerb : kern::Wertungssystem::wettkampf, JAHR, 10));
        for (std::uint64_t startwert = 1; startwert <= 12; ++startwert) {
            // Clears the previous seed's results, so each check sees only values of the current
            // start value.
            ASSERT_TRUE(v.stapel("UPDATE teilnahme SET leistung = NULL, punkte = NULL, platzpunkte = NULL"));
            std::uint64_t zufall = startwert;
            auto e =
                testdaten_erzeugen(v, wettbewerb ? kern::Wertungssystem::wettbewerb : kern::Wertungssystem::wettkampf,
                                   JAHR, kern::Vergleichsgruppe::klasse, zufall);
            ASSERT_TRUE(e) << e.error().anzeige();
            std::size_t geprueft = 0;
            const auto abgelehnt = zuq::test::abgelehnte_leistungen(v, wettbewerb, &geprueft);
            // Guards against an empty success: the list of refused values would also be empty if
            // hardly anything had been checked.
            EXPECT_GT(geprueft, 1000u);
            // On failure the message names the rule set, the seed and at most eight refused
            // values, enough to repeat the case.
            EXPECT_TRUE(abgelehnt.empty())
                << (wettbewerb ? "wettbewerb" : "wettkampf") << ", Startwert " << startwert << ": " << abgelehnt.size()
                << " abgelehnt, etwa "
                << testing::PrintToString(std::vector<std::string>(
                       abgelehnt.begin(), abgelehnt.begin() + std::min<std::size_t>(abgelehnt.size(), 8)));
        }
    }
}

TEST_F(Testdaten, JedeSiebteRiegeWirdAbgeschlossen) {
    const auto d = disziplin("Sprint", "SPRINT", "50m", "W", 8, 99);
    // Numbers 14 down to 1: the 7th and 14th by number are the squads with ids 8 and 1.
    for (int i = 0; i < 14; ++i)
        riege(d, "R" + std::to_string(i), nullptr, 14 - i);
    // Squad 1 is closed beforehand and is also one of the two chosen. The expected count is still
    // 2, so the figure includes chosen squads that were closed already.
    ASSERT_TRUE(v.stapel("UPDATE riege SET abgeschlossen = 1 WHERE id = 1"));
    schueler("A", "B", "5a", "W", JAHR - 10);
    std::uint64_t zufall = 1;
    auto e = testdaten_erzeugen(v, kern::Wertungssystem::wettbewerb, JAHR, kern::Vergleichsgruppe::klasse, zufall);
    ASSERT_TRUE(e) << e.error().anzeige();
    EXPECT_EQ(e->abgeschlossene_riegen, 2u);
    // The only pupil has no participations, yet is still counted once, either as left empty or as
    // fully filled.
    EXPECT_EQ(e->leer_gelassen + e->voll_belegt, 1u);
    EXPECT_EQ(
        text_abfrage(v, "SELECT group_concat(id) FROM (SELECT id FROM riege WHERE abgeschlossen = 1 ORDER BY id)"),
        "1,8");
}

TEST_F(Testdaten, DisziplinOhneFormelSchreibtNichts) {
    const auto d = disziplin("Seilspringen", "SPRINT", nullptr, "W", 5, 99);
    for (int i = 0; i < 2; ++i)
        schueler("S" + std::to_string(i), "Sieben", "1a", "W", JAHR - 7);
    // Seven squads, so that one would be due for closing. That none is closed afterwards shows
    // that the error keeps this step from taking effect too.
    for (int i = 0; i < 7; ++i)
        riege(d, "R" + std::to_string(i), nullptr, i + 1);
    bilden({"klasse"}, JAHR);
    ASSERT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 2);
    std::uint64_t zufall = 3;
    auto e = testdaten_erzeugen(v, kern::Wertungssystem::wettkampf, JAHR, kern::Vergleichsgruppe::klasse, zufall);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().art, DatenFehler::Art::Veranstaltung);
    EXPECT_EQ(e.error().anzeige(), "Keine Formel fur Seilspringen bekannt.");
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme WHERE leistung IS NOT NULL"), 0);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM riege WHERE abgeschlossen = 1"), 0);
    EXPECT_FALSE(v.in_transaktion());
}

TEST_F(Testdaten, FehlendeRiegeIstEinInternerFehler) {
    // With foreign keys enforced, the participation in the nonexistent squad 4711 below could not
    // be inserted.
    ASSERT_TRUE(v.stapel("PRAGMA foreign_keys = OFF"));
    const auto d = disziplin("Sprint", "SPRINT", "50m", "W", 8, 99);
    const auto s = schueler("A", "B", "5a", "W", JAHR - 10);
    teilnahme(s, riege(d, "5a", nullptr));
    teilnahme(s, 4711);
    std::uint64_t zufall = 0;
    auto e = testdaten_erzeugen(v, kern::Wertungssystem::wettbewerb, JAHR, kern::Vergleichsgruppe::klasse, zufall);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().art, DatenFehler::Art::Sqlite);
    // The pupil's other participation belongs to a real squad, but it must stay empty too: the
    // call writes all or nothing.
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme WHERE leistung IS NOT NULL OR platzpunkte IS NOT NULL"), 0);
    EXPECT_FALSE(v.in_transaktion());
}

struct Markierung : Kontext, ::testing::Test {};

TEST_F(Markierung, SchreibenUndEntfernen) {
    auto pfad = testdaten_markierung_pfad(kontext);
    ASSERT_TRUE(pfad);
    EXPECT_EQ(pfad->filename(), "testdaten_erzeugt.txt");
    auto veranstaltung = veranstaltung_lesen(kontext);
    ASSERT_TRUE(veranstaltung);
    entferne_testdaten_markierung(*veranstaltung); // missing: no complaint
    markiere_testdaten(*veranstaltung);
    EXPECT_EQ(lies(*pfad), "Testdaten erzeugt\n");
    // The 17 characters and one line feed make 18 bytes. The size would reveal a carriage return
    // that reading in text mode can hide.
    EXPECT_EQ(std::filesystem::file_size(*pfad), 18u);
    entferne_testdaten_markierung(*veranstaltung);
    EXPECT_FALSE(std::filesystem::exists(*pfad));
}

} // namespace
} // namespace zuq::daten::test
