// The performance texts of certificates and what incomplete pupils still lack, on a real event database.
#include "daten/auswertung/urkunden.hpp"
#include "daten/auswertung/urkundenuebersicht.hpp"

#include "daten/hilfen.hpp"
#include "daten/speicher/schema.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuq::daten::test {
namespace {

using Texte = std::vector<std::string>;

// The connection is opened inside the temporary folder, so the folder has to be declared first.
// Members are destroyed in reverse order, which ends the connection before the folder object goes.
struct UrkundenDaten : ::testing::Test {
    TempOrdner ordner;
    Verbindung v = oeffne(ordner.pfad / "zuq.db");
    void SetUp() override {
        ASSERT_TRUE(aktualisiere_schema(v, nullptr));
        // Disciplines: two sprints, a long jump, a throw from the rule set, a throw the rule set does not know,
        // and an endurance run; one squad each (the last one closed).
        sql(zuq::test::disziplin_sql({{.id = 1, .kategorie = "SPRINT"},
                                      {.id = 2, .kategorie = "SPRINT", .kennwert = "100 m", .geschlecht = "M"},
                                      {.id = 3,
                                       .config_key = "weitsprung_w_9_99",
                                       .name = "Weitsprung",
                                       .kategorie = "SPRUNG",
                                       .einheit = "meter",
                                       .wertungsrichtung = "GROESSER_IST_BESSER",
                                       .kennwert = "",
                                       .altersklasse_bis = 99},
                                      {.id = 4,
                                       .config_key = "ballwurf_200g_w_12_99",
                                       .name = "Ballwurf",
                                       .kategorie = "WURF",
                                       .einheit = "meter",
                                       .wertungsrichtung = "GROESSER_IST_BESSER",
                                       .kennwert = "200g",
                                       .altersklasse_bis = 99},
                                      {.id = 5,
                                       .config_key = "gibt_es_nicht",
                                       .name = "Kugelstoß",
                                       .kategorie = "WURF",
                                       .einheit = "meter",
                                       .wertungsrichtung = "GROESSER_IST_BESSER",
                                       .kennwert = nullptr,
                                       .altersklasse_bis = 99},
                                      {.id = 6,
                                       .config_key = "auch_nicht",
                                       .name = "Ausdauerlauf",
                                       .kategorie = "AUSDAUER",
                                       .kennwert = nullptr,
                                       .altersklasse_bis = 99}}));
        // Squads 1 to 6 belong to the discipline with the same number. Squads 1 and 8 name no
        // discipline and get the helper's default, discipline 1, which gives two squads for one
        // sprint. Id 7 stays free for the test that inserts a broken squad.
        sql(zuq::test::riege_sql({{.id = 1, .klasse = "a", .nummer = 1},
                                  {.id = 2, .disziplin_id = 2, .klasse = "a", .nummer = 2},
                                  {.id = 3, .disziplin_id = 3, .klasse = "a", .nummer = 3},
                                  {.id = 4, .disziplin_id = 4, .klasse = "a", .nummer = 4},
                                  {.id = 5, .disziplin_id = 5, .klasse = "a", .nummer = 5},
                                  {.id = 6, .disziplin_id = 6, .klasse = "a", .nummer = 6, .abgeschlossen = 1},
                                  {.id = 8, .klasse = "b", .nummer = 8}}));
        // Pupils 1 to 6 start without participations; each test adds the ones it needs.
        for (int i = 1; i <= 6; ++i)
            sql(zuq::test::schueler_sql({{.id = i, .nachname = fmt::format("N{}", i), .nummer = i}}));
    }
    // A failed ASSERT leaves only this function. The test is marked as failed but goes on with its
    // next statement, so later failures may just be consequences of the first one.
    void sql(const std::string &text) {
        auto r = v.stapel(text);
        ASSERT_TRUE(r) << r.error().anzeige();
    }
    // (riege, leistung, punkte) for pupil `sid`; nullptr for none.
    void teilnahme(std::int64_t sid, int riege, SqlWert leistung, SqlWert punkte = nullptr) {
        sql(zuq::test::teilnahme_sql(
            {{.schueler_id = sid, .riege_id = riege, .leistung = leistung, .punkte = punkte}}));
    }
    // A failed read is reported here and then yields an empty map. Callers use operator[], which
    // would insert an empty entry for an absent pupil, so a check with contains has to come before
    // it.
    std::unordered_map<std::int64_t, UrkundenLeistungen> laden(kern::Wertungssystem system,
                                                               std::vector<std::int64_t> ids) {
        auto r = urkunden_daten_lesen(v, system, ids);
        EXPECT_TRUE(r) << (r ? "" : r.error().anzeige());
        return r ? std::move(*r) : std::unordered_map<std::int64_t, UrkundenLeistungen>{};
    }
};

// A narrow no-break space (U+202F) goes between a digit and a following letter, either inserted or
// in place of an ordinary blank. In "2x15m" that happens twice, after 2 and after 15, but not
// between x and 1, where the letter comes first.
TEST(SchmaleAbstaende, ZwischenZifferUndBuchstabe) {
    struct Fall {
        std::string ein, aus;
    } faelle[] = {
        {"50m", "50\u202Fm"},
        {"50 m", "50\u202Fm"},
        {"7,26kg", "7,26\u202Fkg"},
        {"2x15m", "2\u202Fx15\u202Fm"},
        {"30/45min", "30/45\u202Fmin"},
        {"3 ×", "3 ×"},     // no letter after the blank
        {"10 ", "10 "},     // blank at the end
        {"m 5", "m 5"},     // letter before the digit
        {"5ü", "5\u202Fü"}, // any alphabetic character
        {"", ""},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(schmale_abstaende_setzen(f.ein), f.aus) << f.ein;
}

// The shortest digits that reproduce the double are printed, with a comma for the point. A whole
// number loses its fraction, and 0.1 + 0.2 shows all its digits because it isn't the same double
// as 0.3.
TEST(ZahlMitKomma, KuerzesteForm) {
    EXPECT_EQ(zahl_mit_komma(12.0), "12");
    EXPECT_EQ(zahl_mit_komma(8.1), "8,1");
    EXPECT_EQ(zahl_mit_komma(0.1 + 0.2), "0,30000000000000004");
    EXPECT_EQ(zahl_mit_komma(-2.5), "-2,5");
}

// Inserting under a key already in use replaces the row and hands back the old one; an empty
// result means the key was new.
TEST(Riegenkarte, EinfuegenGibtDieAlteZeileZurueck) {
    Riegenkarte karte;
    Riege a;
    a.nummer = 1;
    Riege b;
    b.nummer = 2;
    EXPECT_FALSE(riegenkarte_einfuegen(karte, 7, a));
    auto alt = riegenkarte_einfuegen(karte, 7, b);
    ASSERT_TRUE(alt);
    EXPECT_EQ(alt->nummer, 1);
    EXPECT_EQ(karte.at(7).nummer, 2);
}

TEST_F(UrkundenDaten, WettkampfZweiKategorienWerdenAufgefuellt) {
    // The best of each category are the sprint with 420 and the throw with 200 points, which fills
    // two of three places. The second sprint with 380 points takes the remaining one, so all three
    // performances count.
    teilnahme(1, 1, 8.1, 420);
    teilnahme(1, 4, 20.0, 200);
    teilnahme(1, 8, 8.4, 380); // the same discipline in another squad
    auto l = laden(kern::Wertungssystem::wettkampf, {1});
    ASSERT_TRUE(l.contains(1));
    // Categories come in their fixed order, so both sprints precede the throw although the throw
    // was inserted between them.
    EXPECT_EQ(l[1].alle_leistungen, (Texte{"Sprint 50\u202Fm: 8,1\u202Fs", "Sprint 50\u202Fm: 8,4\u202Fs",
                                           "Ballwurf 200\u202Fg: 20,0\u202Fm"}));
    EXPECT_EQ(l[1].gewertete_leistungen, l[1].alle_leistungen);
}

TEST_F(UrkundenDaten, WettkampfVierKategorienDieDreiBestenBeiGleichstandFruehereKategorie) {
    // Four categories reach 300 points each but only three count. The tie is settled by category
    // order, so sprint, jump and throw stay and the endurance run drops out.
    teilnahme(1, 1, 8.1, 300);  // sprint
    teilnahme(1, 3, 3.95, 300); // sprung
    teilnahme(1, 4, 20, 300);   // wurf
    teilnahme(1, 6, 300, 300);  // ausdauer: equal points, the later category loses
    // Within the throws the ball wins with 300 to 100 points. This one is missing from the counted
    // list but still appears in the full list.
    teilnahme(1, 5, 6.5, 100);  // second wurf, worse
    auto l = laden(kern::Wertungssystem::wettkampf, {1});
    EXPECT_EQ(l[1].gewertete_leistungen,
              (Texte{"Sprint 50\u202Fm: 8,1\u202Fs", "Weitsprung: 3,95\u202Fm", "Ballwurf 200\u202Fg: 20,0\u202Fm"}));
    // Label order within a category is bytewise ("Ballwurf" before "Kugelstoß"); an unknown rule prints bare.
    EXPECT_EQ(l[1].alle_leistungen, (Texte{"Sprint 50\u202Fm: 8,1\u202Fs", "Weitsprung: 3,95\u202Fm",
                                           "Ballwurf 200\u202Fg: 20,0\u202Fm", "Kugelstoß: 6,5", "Ausdauerlauf: 300"}));
}

TEST_F(UrkundenDaten, WettbewerbJeKategorieDasBesteNachRichtungDesSpaeteren) {
    // No points are stored here, so the best of a category is found from the performance and the
    // discipline's direction. For the two sprints the lower time is better, and 8.1 beats 8.4.
    teilnahme(2, 1, 8.4);
    teilnahme(2, 2, 8.1); // "Sprint 100 m" sorts before "Sprint 50 m" (bytewise, not natural)
    teilnahme(2, 3, 3.1);
    teilnahme(2, 4, 15);
    teilnahme(2, 6, 290);
    auto l = laden(kern::Wertungssystem::wettbewerb, {2});
    EXPECT_EQ(l[2].alle_leistungen.front(), "Sprint 100\u202Fm: 8,1"); // a wettkampf key: no unit here
    // Five performances in four categories leave one each. Unlike in the wettkampf system, the
    // list isn't cut to three.
    EXPECT_EQ(l[2].gewertete_leistungen.size(), 4u);
    EXPECT_EQ(l[2].gewertete_leistungen.front(), "Sprint 100\u202Fm: 8,1");
}

TEST_F(UrkundenDaten, UebersprungenWasNichtDruckbarIst) {
    // Rows whose squad or discipline was deleted behind the database's back.
    sql("PRAGMA foreign_keys = OFF");
    // Discipline 99 doesn't exist. The insert works only because foreign key checks were switched
    // off just before, and the same goes for the participation in squad 42 below.
    sql("INSERT INTO riege (id, disziplin_id, klasse, nummer, abgeschlossen) VALUES (7, 99, 'a', 7, 0)");
    teilnahme(3, 1, nullptr, 100); // no result
    teilnahme(3, 7, 5, 100);       // squad's discipline missing
    teilnahme(3, 42, 5, 100);      // squad missing
    teilnahme(4, 1, 8.0, nullptr); // no points: counted as 0, still counted
    teilnahme(5, 1, 8.0, 10);      // not requested
    // Pupil 4 is requested twice and must still get the performance only once.
    auto l = laden(kern::Wertungssystem::wettkampf, {3, 4, 4});
    // A pupil with nothing printable has no entry at all, rather than one with empty lists. Pupil
    // 5 has a valid result but is absent because the id wasn't requested.
    EXPECT_FALSE(l.contains(3));
    EXPECT_FALSE(l.contains(5));
    ASSERT_TRUE(l.contains(4));
    EXPECT_EQ(l[4].gewertete_leistungen, (Texte{"Sprint 50\u202Fm: 8,0\u202Fs"}));
    EXPECT_TRUE(laden(kern::Wertungssystem::wettkampf, {}).empty());
}

TEST_F(UrkundenDaten, FehlendeBereiche) {
    teilnahme(1, 1, 8.1, 300); // wettkampf: sprint with points, long jump without
    // A participation without a performance marks the discipline as open, so the text names
    // "Weitsprung" itself. Throw and endurance have no participation for this pupil and are named
    // as whole areas.
    teilnahme(1, 3, nullptr);
    teilnahme(2, 1, nullptr); // nothing counts
    // wettbewerb: a sprint performance, the jump open, no throw, the run in a closed squad
    teilnahme(6, 1, 8.1);
    teilnahme(6, 3, nullptr);
    // Squad 6 is closed, so nothing more is expected from the run, and the endurance area is
    // missing from the expected text for pupil 6.
    teilnahme(6, 6, nullptr);
    // The tables are read once, after all inserts, and serve both scoring systems.
    auto tabellen = auswertungstabellen_lesen(v);
    ASSERT_TRUE(tabellen) << tabellen.error().anzeige();
    auto wk = fehlende_ergebnisse(*tabellen, kern::Wertungssystem::wettkampf, std::vector<std::int64_t>{1, 2, 3});
    EXPECT_EQ(wk.at(1), "Weitsprung, Bereich Wurf/Stoß, Bereich Ausdauer");
    // Pupil 2 has only an open participation and pupil 3 has none; both give the same sentence
    // instead of a list of areas.
    EXPECT_EQ(wk.at(2), "Alle Daten fehlen");
    EXPECT_EQ(wk.at(3), "Alle Daten fehlen");
    auto wb = fehlende_ergebnisse(*tabellen, kern::Wertungssystem::wettbewerb, std::vector<std::int64_t>{6});
    EXPECT_EQ(wb.at(6), "Weitsprung, Bereich Wurf/Stoß");
}

// An entry holds the discipline's name, its category, whether a result is there and whether the
// squad is closed. Open disciplines are listed by area and, within an area, in byte order without
// duplicates. If no result exists at all, one sentence replaces the list, even when the only squad
// is closed; if everything is settled, the text is empty.
TEST(FehlendeBereiche, OrdnungUndZusammenfassen) {
    using K = kern::Kategorie;
    // In the case with three areas present, only the open "Ballwurf" is named and the endurance
    // area isn't demanded, because three areas are enough for the wettkampf system. With the
    // sprint alone, each of the other three areas is listed.
    struct Fall {
        const char *name;
        bool wettbewerb;
        std::vector<BereichsEintrag> eintraege;
        std::string text;
    } faelle[] = {
        {"leer", false, {}, "Alle Daten fehlen"},
        {"wettbewerb alle Riegen fertig, nichts erfasst",
         true,
         {{"Sprint", K::sprint, false, true}},
         "Alle Daten fehlen"},
        {"drei Bereiche, Punkte in zweien",
         false,
         {{"Sprint", K::sprint, true, false},
          {"Hochsprung", K::sprung, true, false},
          {"Ballwurf", K::wurf, false, false}},
         "Ballwurf"},
        {"doppelt einmal, Bytefolge, Bereichsfolge",
         false,
         {{"Kugelstoß", K::wurf, false, false},
          {"Ballwurf", K::wurf, false, false},
          {"Ballwurf", K::wurf, false, false},
          {"Ausdauerlauf", K::ausdauer, false, false},
          {"Hochsprung", K::sprung, false, false},
          {"Sprint", K::sprint, true, false}},
         "Hochsprung, Ballwurf, Kugelstoß, Ausdauerlauf"},
        {"ein Bereich mit Punkten",
         false,
         {{"Sprint", K::sprint, true, false}},
         "Bereich Sprung, Bereich Wurf/Stoß, Bereich Ausdauer"},
        {"wettbewerb alles erledigt",
         true,
         {{"Sprint", K::sprint, true, false},
          {"Weitsprung", K::sprung, false, true},
          {"Wurf", K::wurf, true, false},
          {"Lauf", K::ausdauer, false, true}},
         ""},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(fehlende_bereiche(f.wettbewerb ? kern::Wertungssystem::wettbewerb : kern::Wertungssystem::wettkampf,
                                    f.eintraege),
                  f.text)
            << f.name;
}

// An empty filter accepts every class. The prefix "jahrgang_" compares the number at the start of
// the class name with the number in the filter; other filters need an exactly equal class name,
// including case and blanks.
TEST(Klassenfilter, KlasseOderJahrgang) {
    auto kind = [](std::string klasse) {
        Schueler s;
        s.klasse = std::move(klasse);
        return s;
    };
    // "05c" belongs to year 5 because numbers are compared, not characters, and "15a" doesn't
    // although it contains a 5. A year filter with a missing, non-numeric or negative number
    // doesn't match "5a".
    struct Fall {
        std::string filter, klasse;
        bool passt;
    } faelle[] = {
        {"", "Vorklasse", true},     {"jahrgang_5", "5a", true},   {"jahrgang_5", "5 b", true},
        {"jahrgang_5", "05c", true}, {"jahrgang_5", "15a", false}, {"jahrgang_5", "Vorklasse", false},
        {"jahrgang_", "5a", false},  {"jahrgang_x", "5a", false},  {"jahrgang_-5", "5a", false},
        {"5a", "5a", true},          {"5a", "5A", false},          {"5a", " 5a", false},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(klassenfilter_passt(f.filter, kind(f.klasse)), f.passt) << f.filter << " / " << f.klasse;
}

} // namespace
} // namespace zuq::daten::test
