/*
 * Runs squad formation against a real SQLite database and checks what it leaves: squads with text,
 * criteria and number, participations, and the disciplines left without pupils. The Riegen fixture
 * writes disciplines and pupils, bilden starts a run, and reading helpers fetch the rows back for
 * comparison. Disciplines and pupils must be stored before a run. Squads and participations carry
 * over from one run to the next, so tests either build on that or clear the tables between cases.
 * The last tests call the parts that need no database: sort keys, class numbers, criteria texts
 * and the criteria tree.
 */
#include "daten/teilnehmer/riegenbildung.hpp"

#include "daten/hilfen.hpp"
#include "daten/schueler_hilfen.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "daten/veranstaltungs_hilfen.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zuq::daten::test {
namespace {

// The pupil tests' database and row writers; a discipline's key also names its age range.
struct Riegen : SchuelerDb {
    // Hides the inherited disziplin and builds the key for it from name, sex, range and a running
    // counter. The counter keeps keys apart when the other parts repeat, for instance two Sprint
    // rows for girls from 8 to 13.
    std::int64_t disziplin(std::string name, std::string kategorie, SqlWert kennwert, std::string geschlecht,
                           std::int64_t von, std::int64_t bis) {
        std::string key = name + "_" + geschlecht + "_" + std::to_string(von) + "_" + std::to_string(bis) + "_" +
                          std::to_string(++zaehler);
        return SchuelerDb::disziplin(name, kategorie, kennwert, geschlecht, von, bis, key);
    }
    // Hands the same list over twice, as grouping criteria and as order keys, so the numbering
    // follows the grouping. A test that needs the two to differ calls riegen_bilden directly.
    Ergebnis<RiegenbildungErgebnis> bilden(std::vector<std::string> kriterien, std::int64_t jahr = 2026,
                                           std::string system = "wettkampf") {
        return riegen_bilden(v, kriterien, jahr, KriterienWahl{KriterienWahl::Liste{kriterien}},
                             lies_wertungssystem(system));
    }
    // Names of the disciplines a pupil has a participation in, by discipline id.
    std::vector<std::string> disziplinen_von(std::int64_t schueler_id) {
        // One name comes back per participation, not per discipline: a pupil in two Sprint squads
        // gives Sprint twice. The inner joins leave out a participation whose squad has no
        // discipline row.
        auto st = v.vorbereiten("SELECT d.name FROM teilnahme t JOIN riege r ON r.id = t.riege_id "
                                "JOIN disziplin d ON d.id = r.disziplin_id WHERE t.schueler_id = ?1 ORDER BY d.id");
        EXPECT_TRUE(st);
        EXPECT_TRUE(st->binde_alle({schueler_id}));
        std::vector<std::string> namen;
        while (*st->schritt())
            namen.push_back(*st->text(0));
        return namen;
    }
    // kriterien is optional because NULL and the text [] are different states: class-only squads
    // store NULL, a run without criteria stores []. The defaulted comparison lets a whole list be
    // checked at once.
    struct RiegenZeile {
        std::string klasse;
        std::optional<std::string> kriterien;
        std::int64_t nummer;
        bool operator==(const RiegenZeile &) const = default;
    };
    std::vector<RiegenZeile> riegen() {
        std::vector<RiegenZeile> liste;
        // The expected lists in the tests stand in insertion order, not by number, so an entry
        // also shows when its squad was created.
        auto geladen = riegen_lesen(v);
        EXPECT_TRUE(geladen);
        for (const auto &r : *geladen)
            liste.push_back({r.klasse, r.kriterien, r.nummer});
        return liste;
    }
    std::int64_t anzahl(std::string_view tabelle) {
        // The table name is pasted into the SQL because a name cannot be a bound parameter; pass
        // only fixed names from this code.
        return *v.ganzzahl_abfrage(std::string("SELECT COUNT(*) FROM ").append(tabelle));
    }
};

// ---------------------------------------------------------------------------------------------------------
// Which disciplines a pupil gets

TEST_F(Riegen, AnwendbareDisziplinen) {
    // behinderung is an SqlWert so that a case can store either NULL or a text such as A2.
    struct Schuelerdaten {
        std::string klasse, geschlecht;
        std::int64_t geburtsjahr;
        SqlWert behinderung;
    };
    // von and bis are ages under wettkampf but class levels under wettbewerb; the same columns
    // serve both systems.
    struct Dis {
        std::string name, kategorie;
        SqlWert kennwert;
        std::string geschlecht;
        std::int64_t von, bis;
    };
    // erwartet follows the order of disziplinen, because disziplinen_von sorts by discipline id
    // and the rows are inserted in that order. It also has to be a subset of disziplinen: the last
    // check of the loop subtracts the two sizes, which are unsigned.
    struct Fall {
        const char *was;
        std::string system;
        Schuelerdaten s;
        std::vector<Dis> disziplinen;
        std::vector<std::string> erwartet;
    };
    // Both throws fit the ages 12 and 13, where the ball wins although the shot put has the higher
    // lower limit. The last case below, class 12a under wettbewerb, uses the same ranges and gets
    // the shot put: there the higher limit decides, and the ball has no precedence.
    const std::vector<Dis> wuerfe = {{"Schlagballwurf", "WURF", "80g", "W", 8, 13},
                                     {"Kugelstoß", "WURF", "3kg", "W", 12, 17}};
    // Two jumps with the same range stand side by side, so a class without jumps has to lose both,
    // while a pupil without such a class keeps both.
    const std::vector<Dis> alle_arten = {{"Sprint", "SPRINT", "50m", "W", 8, 99},
                                         {"Weitsprung", "SPRUNG", nullptr, "W", 8, 99},
                                         {"Hochsprung", "SPRUNG", nullptr, "W", 8, 99},
                                         {"Ausdauerlauf", "AUSDAUER", "800m", "W", 8, 99},
                                         {"Ballwurf", "WURF", "200g", "W", 8, 99}};
    // Age is the competition year minus the birth year: 2014 gives 12 in 2026. If several
    // disciplines of a category fit, the highest lower limit wins: at 14, shot put from 12 beats
    // the ball from 8. Runs that tie there go by the smaller upper limit (10 to 13 before 10 to
    // 99), and identical ranges keep both; tied jumps are both kept whatever their upper limit.
    // Birth year 0 gives age 2026, beyond the ranges used. Under wettbewerb the digits at the
    // start of the class decide, so 5a is level 5 and Klasse 5 has none.
    const std::vector<Fall> faelle = {
        {"12 Jahre: Ball vor Kugel", "wettkampf", {"6a", "W", 2014, nullptr}, wuerfe, {"Schlagballwurf"}},
        {"13 Jahre: Ball vor Kugel", "wettkampf", {"7a", "W", 2013, nullptr}, wuerfe, {"Schlagballwurf"}},
        {"14 Jahre: die groessere Untergrenze",
         "wettkampf",
         {"8a", "W", 2012, nullptr},
         {{"Schlagballwurf", "WURF", "80g", "W", 8, 14}, {"Kugelstoß", "WURF", "3kg", "W", 12, 17}},
         {"Kugelstoß"}},
        {"11 Jahre: nur der Ball passt", "wettkampf", {"5a", "W", 2015, nullptr}, wuerfe, {"Schlagballwurf"}},
        {"ohne Klasse alles",
         "wettkampf",
         {"5a", "W", 2015, nullptr},
         alle_arten,
         {"Sprint", "Weitsprung", "Hochsprung", "Ausdauerlauf", "Ballwurf"}},
        {"A2 ohne Ausdauer",
         "wettkampf",
         {"5a", "W", 2015, "A2"},
         alle_arten,
         {"Sprint", "Weitsprung", "Hochsprung", "Ballwurf"}},
        {"E ohne Ausdauer und Spruenge", "wettkampf", {"5a", "W", 2015, "E"}, alle_arten, {"Sprint", "Ballwurf"}},
        {"A3 ohne Spruenge", "wettkampf", {"5a", "W", 2015, "A3"}, alle_arten, {"Sprint", "Ausdauerlauf", "Ballwurf"}},
        {"Klasse: Sprung und Wurf ohne Faktorkategorie",
         "wettkampf",
         {"5a", "W", 2015, "A1"},
         {{"Zonensprung", "SPRUNG", nullptr, "W", 8, 99}, {"Drehwurf", "WURF", nullptr, "W", 8, 99}},
         {}},
        {"zwei Laeufe gleicher Untergrenze: das kleinere Ende",
         "wettkampf",
         {"5a", "W", 2014, nullptr},
         {{"Ausdauerlauf", "AUSDAUER", "800m", "W", 10, 99}, {"Ausdauerlauf", "AUSDAUER", "2000m", "W", 10, 13}},
         {"Ausdauerlauf"}},
        {"gleiche Grenzen: beide",
         "wettkampf",
         {"5a", "W", 2014, nullptr},
         {{"Lauf A", "AUSDAUER", "800m", "W", 10, 13}, {"Lauf B", "AUSDAUER", "2000m", "W", 10, 13}},
         {"Lauf A", "Lauf B"}},
        {"zwei Spruenge gleicher Untergrenze: beide",
         "wettkampf",
         {"5a", "W", 2014, nullptr},
         {{"Weitsprung", "SPRUNG", nullptr, "W", 8, 99}, {"Hochsprung", "SPRUNG", nullptr, "W", 8, 12}},
         {"Weitsprung", "Hochsprung"}},
        {"anderes Geschlecht", "wettkampf", {"5a", "M", 2015, nullptr}, alle_arten, {}},
        {"Geburtsjahr 0", "wettkampf", {"5a", "W", 0, nullptr}, alle_arten, {}},
        {"wettbewerb: Klassenstufe",
         "wettbewerb",
         {"5a", "W", 2015, nullptr},
         {{"Sprint", "SPRINT", "50m", "W", 5, 6}, {"Sprint", "SPRINT", "60m", "W", 7, 8}},
         {"Sprint"}},
        {"wettbewerb: Klasse 5 hat keine Stufe",
         "wettbewerb",
         {"Klasse 5", "W", 2015, nullptr},
         {{"Sprint", "SPRINT", "50m", "W", 5, 6}},
         {}},
        {"wettbewerb: die Behinderungsklasse zaehlt nicht",
         "wettbewerb",
         {"5a", "W", 2015, "E"},
         {{"Weitsprung in die Zone", "SPRUNG", nullptr, "W", 5, 6}},
         {"Weitsprung in die Zone"}},
        {"WETTBEWERB gross geschrieben: Klassenstufe wie wettbewerb",
         "WETTBEWERB",
         {"5a", "W", 2015, nullptr},
         {{"Sprint", "SPRINT", "50m", "W", 5, 6}, {"Sprint", "SPRINT", "60m", "W", 7, 8}},
         {"Sprint"}},
        {"wettbewerb: kein Ballwurf-Vorrang",
         "wettbewerb",
         {"12a", "W", 2014, nullptr},
         {{"Schlagballwurf", "WURF", "80g", "W", 8, 13}, {"Kugelstoß", "WURF", "3kg", "W", 12, 17}},
         {"Kugelstoß"}},
    };
    for (const auto &f : faelle) {
        // Rows that refer to others go first: participations, then squads, then pupils and
        // disciplines, so that the foreign keys hold during the deletes. Without the clearing, the
        // disciplines of earlier cases would be applied to the next pupil as well.
        ASSERT_TRUE(v.stapel("DELETE FROM teilnahme; DELETE FROM riege; DELETE FROM schueler; DELETE FROM disziplin"));
        for (const auto &d : f.disziplinen)
            disziplin(d.name, d.kategorie, d.kennwert, d.geschlecht, d.von, d.bis);
        auto id = schueler("Ada", "Berg", f.s.klasse, f.s.geschlecht, f.s.geburtsjahr, f.s.behinderung);
        // Without criteria a discipline gets a single squad, so with one pupil the number of new
        // participations equals the number of disciplines chosen.
        auto r = bilden({}, 2026, f.system);
        ASSERT_TRUE(r) << f.was << ": " << r.error().anzeige();
        EXPECT_EQ(disziplinen_von(id), f.erwartet) << f.was;
        EXPECT_EQ(r->neue_teilnahmen, f.erwartet.size()) << f.was;
        // A discipline that fits but loses against another is reported too: with the ball chosen
        // at 12, the shot put counts as one without participants.
        EXPECT_EQ(r->disziplinen_ohne_teilnehmer.size(), f.disziplinen.size() - f.erwartet.size()) << f.was;
    }
}

// There are no pupils, so the run reports each discipline, in id order. An upper limit of 99 is
// written as open (ab 18 Jahren), equal limits as one number (12 Jahre), and wettbewerb names
// classes instead of years.
TEST_F(Riegen, DisziplinenOhneTeilnehmerBeschrieben) {
    disziplin("Weitsprung", "SPRUNG", nullptr, "W", 8, 9);
    disziplin("Sprint", "SPRINT", "50m", "M", 12, 12);
    disziplin("Kugelstoß", "WURF", "4kg", "W", 18, 99);
    auto r = bilden({"klasse"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->disziplinen_ohne_teilnehmer,
              (std::vector<std::string>{"Weitsprung (Mädchen, 8–9 Jahre)", "Sprint (Jungen, 12 Jahre)",
                                        "Kugelstoß (Mädchen, ab 18 Jahren)"}));
    // Left in place, the first three disciplines would be reported again by the next run.
    ASSERT_TRUE(v.stapel("DELETE FROM disziplin"));
    disziplin("Sprint", "SPRINT", "40m", "M", 3, 4);
    r = bilden({"klasse"}, 2026, "wettbewerb");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->disziplinen_ohne_teilnehmer, (std::vector<std::string>{"Sprint (Jungen, Klassen 3–4)"}));
}

// ---------------------------------------------------------------------------------------------------------
// Squads, their texts and numbers

TEST_F(Riegen, KlasseUndGeschlecht) {
    // The boys' discipline gets the lower id, so its squad is inserted first. Both have the same
    // range, and the pupil's sex alone decides between them.
    auto sprint_m = disziplin("Sprint", "SPRINT", "50m", "M", 8, 13);
    auto sprint_w = disziplin("Sprint", "SPRINT", "50m", "W", 8, 13);
    schueler("Bea", "Zorn", "5b", "W", 2015);
    schueler("Carl", "Abel", "5a", "M", 2015);
    schueler("Dora", "abel", "5a", "W", 2015);
    schueler("Emil", "Abel", "5a", "M", 2015);
    auto r = bilden({"klasse", "geschlecht"});
    ASSERT_TRUE(r) << r.error().anzeige();
    // Four pupils make three squads: Carl and Emil share 5a - m, Dora gets 5a - w, and Bea gets 5b
    // - w.
    EXPECT_EQ(r->neue_riegen, 3u);
    EXPECT_EQ(r->neue_teilnahmen, 4u);
    const std::string k = R"(["klasse", "geschlecht"])";
    // Inserted per discipline in leaf order; numbered by class text, then sex (boys first), then id.
    EXPECT_EQ(riegen(), (std::vector<RiegenZeile>{{"5a - m", k, 1}, {"5a - w", k, 2}, {"5b - w", k, 3}}));
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT disziplin_id FROM riege WHERE klasse = '5a - m'"), sprint_m);
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT disziplin_id FROM riege WHERE klasse = '5b - w'"), sprint_w);
    // Members in pupil order: Abel before abel (folded equal, exact bytes decide), Carl before Emil.
    EXPECT_EQ(text_abfrage(v, "SELECT group_concat(s.vorname, ',') FROM (SELECT s.vorname FROM teilnahme t JOIN "
                              "schueler s ON s.id = t.schueler_id ORDER BY t.id) s"),
              "Carl,Emil,Dora,Bea");

    // A second run over unchanged data finds its squads and participations again and adds nothing.
    // The empty list in the result says that both disciplines still count as having participants,
    // although no participation is new.
    auto zweiter = bilden({"klasse", "geschlecht"});
    ASSERT_TRUE(zweiter);
    EXPECT_EQ(*zweiter, (RiegenbildungErgebnis{{}, 0, 0}));
    EXPECT_EQ(riegen().size(), 3u);
}

// With an empty list the grouping has a single leaf named default, which takes pupils of different
// classes together. Its stored criteria are [] and not NULL, because NULL is read as grouped by
// class alone.
TEST_F(Riegen, OhneKriterienEineRiegeDefault) {
    disziplin("Sprint", "SPRINT", "50m", "W", 8, 13);
    schueler("Bea", "Zorn", "5b", "W", 2015);
    schueler("Ida", "Zorn", "6c", "W", 2014);
    auto r = bilden({});
    ASSERT_TRUE(r);
    EXPECT_EQ(riegen(), (std::vector<RiegenZeile>{{"default", "[]", 1}}));
    EXPECT_EQ(r->neue_teilnahmen, 2u);
}

TEST_F(Riegen, NurKlasseEinfuegenNatuerlichNummernBytweise) {
    disziplin("Sprint", "SPRINT", "50m", "W", 8, 13);
    schueler("A", "A", "10a", "W", 2015);
    schueler("B", "B", "5b", "W", 2015);
    schueler("C", "C", "5a", "W", 2015);
    // An empty class is grouped under Unbekannt, which comes last both in the natural order of
    // insertion and in the numbering, where U sorts behind the digits.
    schueler("D", "D", "", "W", 2015);
    auto r = bilden({"klasse"});
    ASSERT_TRUE(r);
    // Inserted in natural order, kriterien NULL; numbered by the class text bytewise, so 10a comes first.
    EXPECT_EQ(riegen(), (std::vector<RiegenZeile>{{"5a", std::nullopt, 2},
                                                  {"5b", std::nullopt, 3},
                                                  {"10a", std::nullopt, 1},
                                                  {"Unbekannt", std::nullopt, 4}}));
    // Order keys other than "klasse" alone switch class-only mode off.
    ASSERT_TRUE(v.stapel("DELETE FROM teilnahme; DELETE FROM riege"));
    std::vector<std::string> kriterien = {"klasse"};
    // The pupils are still grouped by klasse alone; only the order keys gain geschlecht. The
    // criteria are then stored as a list instead of NULL, and squads are inserted in the order in
    // which pupils sorted by name first reach them, so pupil A brings 10a to the front.
    auto mit_geschlecht =
        riegen_bilden(v, kriterien, 2026, KriterienWahl{KriterienWahl::Liste{{"klasse", "geschlecht"}}},
                      kern::Wertungssystem::wettkampf);
    ASSERT_TRUE(mit_geschlecht);
    EXPECT_EQ(riegen()[0], (RiegenZeile{"10a", R"(["klasse"])", 1}));
}

TEST_F(Riegen, VorhandeneRiegenWiederverwendet) {
    auto sprint = disziplin("Sprint", "SPRINT", "50m", "W", 8, 13);
    auto bea = schueler("Bea", "Zorn", "5a", "W", 2015);
    // The first squad has no stored list, the second a different one. The run matches squads by
    // discipline and text, so it takes up both, even the one marked abgeschlossen. It fills in the
    // missing list, leaves the present one as it is, and renumbers 9 to 1 and 4 to 2, since no
    // result is stored yet.
    ASSERT_TRUE(v.stapel(
        zuq::test::riege_sql({{.disziplin_id = sprint, .klasse = "5a - w", .nummer = 9, .abgeschlossen = 1},
                              {.disziplin_id = sprint, .klasse = "5b - w", .kriterien = R"(["alt"])", .nummer = 4}})));
    ASSERT_TRUE(zuq::test::teilnahme_einfuegen(v, {.schueler_id = bea}));
    auto ida = schueler("Ida", "Adam", "5b", "W", 2015);
    auto r = bilden({"klasse", "geschlecht"});
    ASSERT_TRUE(r);
    // Bea already sits in 5a - w and Ida finds 5b - w waiting, so no squad and just one
    // participation is new.
    EXPECT_EQ(r->neue_riegen, 0u);
    EXPECT_EQ(r->neue_teilnahmen, 1u);
    EXPECT_EQ(riegen(),
              (std::vector<RiegenZeile>{{"5a - w", R"(["klasse", "geschlecht"])", 1}, {"5b - w", R"(["alt"])", 2}}));
    EXPECT_EQ(disziplinen_von(ida), std::vector<std::string>{"Sprint"});

    // A changed class adds the new squad's participation and leaves the old one.
    ASSERT_TRUE(v.ausfuehren("UPDATE schueler SET klasse = '5b' WHERE id = ?1", {bea}));
    r = bilden({"klasse", "geschlecht"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->neue_teilnahmen, 1u);
    // Both participations are in Sprint, one in 5a - w and one in 5b - w. A run adds
    // participations but does not move a pupil, so the old squad has to be dealt with elsewhere
    // after a change of class.
    EXPECT_EQ(disziplinen_von(bea).size(), 2u);
}

// Which criteria the existing squads were formed with, and when a run with other ones would double them.
TEST_F(Riegen, AbweichendeKriterienDerVorhandenenRiegen) {
    using Listen = std::vector<std::vector<std::string>>;
    auto sprint = disziplin("Sprint", "SPRINT", "50m", "W", 8, 13);
    // An event without squads has no criteria a run could differ from, so the list geschlecht
    // raises no objection.
    EXPECT_EQ(*bestehende_riegenkriterien(v), Listen{});
    EXPECT_EQ(*abweichende_riegenkriterien(v, std::vector<std::string>{"geschlecht"}), Listen{}) << "ohne Riegen";

    // Class-only squads store no list; a NULL list beside a " - " text and an unreadable list tell nothing.
    ASSERT_TRUE(v.stapel(zuq::test::riege_sql(
        {{.disziplin_id = sprint, .klasse = "5a", .nummer = 1},
         {.disziplin_id = sprint, .klasse = "5b", .kriterien = "", .nummer = 2},
         {.disziplin_id = sprint, .klasse = "6a - m", .nummer = 3},
         {.disziplin_id = sprint, .klasse = "6b", .kriterien = R"(["klasse", 3])", .nummer = 4},
         {.disziplin_id = sprint, .klasse = "x - w", .kriterien = R"(["klasse", "geschlecht"])", .nummer = 5},
         {.disziplin_id = sprint, .klasse = "y - w", .kriterien = R"( ["klasse","geschlecht"] )", .nummer = 6}})));
    // Six squads give two lists. 5a with NULL and 5b with an empty text both count as klasse
    // alone, and the last two squads differ only in the blanks of their JSON, so their list
    // appears once.
    const Listen bestehend{{"klasse"}, {"klasse", "geschlecht"}};
    EXPECT_EQ(*bestehende_riegenkriterien(v), bestehend);

    // abweichend is true when none of the stored lists equals the requested one. The function then
    // returns the stored lists, otherwise an empty result; matching one of several is enough, as
    // klasse alone shows.
    struct Fall {
        std::vector<std::string> kriterien;
        bool abweichend;
    };
    const std::vector<Fall> faelle = {
        {{"klasse"}, false},
        {{"klasse", "geschlecht"}, false},
        {{"geschlecht", "klasse"}, true}, // another order gives other squad texts
        {{"klasse", "klasse"}, true},
        {{"klasse", "geschlecht", "altersklasse"}, true},
        {{}, true},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(::testing::PrintToString(f.kriterien));
        auto a = abweichende_riegenkriterien(v, f.kriterien);
        ASSERT_TRUE(a);
        EXPECT_EQ(*a, f.abweichend ? bestehend : Listen{});
    }
    // Known keys get a label and are joined in list order. klasse_desc is a valid key without a
    // label and stays as written, and an empty list reads keine.
    EXPECT_EQ(kriterien_bezeichnung(std::vector<std::string>{"klasse", "disziplin", "geschlecht", "altersklasse"}),
              "Klasse » Disziplin » Geschlecht » Altersklasse");
    EXPECT_EQ(kriterien_bezeichnung(std::vector<std::string>{"klasse_desc"}), "klasse_desc");
    EXPECT_EQ(kriterien_bezeichnung(std::vector<std::string>{}), "keine");
}

// Helpers type the squad number from the printed sheet: once a result is stored, a late pupil's run and an
// additional run with other criteria add squads behind the highest number and move none. Before the first
// result the whole event is numbered anew by the order keys.
TEST_F(Riegen, NachDemErstenErgebnisBleibenDieNummern) {
    // Both cases run the same three formations on the same pupils; only the stored result differs,
    // so a difference in the numbers comes from it alone.
    struct Fall {
        const char *was;
        bool ergebnis;
        std::vector<std::string> nach_spaetem; // "number squad text discipline", in id order
        std::vector<std::string> nach_zusatz;
    };
    // With a result, 10a - m goes behind 3 as number 4, then the run by geschlecht adds m as 5 and
    // w as 6: boys first, though w has the lower id. Without one, the second run numbers by class
    // text and sex, so 10a - m becomes 1. The third orders by sex alone: the three boys' squads
    // take 1 to 3 and the girls' 4 to 6, each in id order.
    const std::vector<Fall> faelle = {
        {"mit Ergebnis",
         true,
         {"2 5a - w Sprint/W", "3 5b - w Sprint/W", "1 5a - m Sprint/M", "4 10a - m Sprint/M"},
         {"2 5a - w Sprint/W", "3 5b - w Sprint/W", "1 5a - m Sprint/M", "4 10a - m Sprint/M", "6 w Sprint/W",
          "5 m Sprint/M"}},
        {"ohne Ergebnis",
         false,
         {"3 5a - w Sprint/W", "4 5b - w Sprint/W", "2 5a - m Sprint/M", "1 10a - m Sprint/M"},
         {"4 5a - w Sprint/W", "5 5b - w Sprint/W", "1 5a - m Sprint/M", "2 10a - m Sprint/M", "6 w Sprint/W",
          "3 m Sprint/M"}},
    };
    // Sorting by id keeps a squad at its place in the list, so a renumbering shows as a changed
    // line and not as a changed order. The discipline's sex is added because both disciplines are
    // called Sprint.
    auto stand = [&] {
        std::vector<std::string> liste;
        auto st =
            v.vorbereiten("SELECT r.nummer || ' ' || r.klasse || ' ' || d.name || '/' || d.geschlecht FROM riege r "
                          "JOIN disziplin d ON d.id = r.disziplin_id ORDER BY r.id");
        EXPECT_TRUE(st);
        while (*st->schritt())
            liste.push_back(*st->text(0));
        return liste;
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.was);
        ASSERT_TRUE(v.stapel("DELETE FROM teilnahme; DELETE FROM riege; DELETE FROM schueler; DELETE FROM disziplin"));
        disziplin("Sprint", "SPRINT", "50m", "W", 8, 13);
        disziplin("Sprint", "SPRINT", "50m", "M", 8, 13);
        schueler("Ada", "Berg", "5a", "W", 2016);
        schueler("Eva", "Kern", "5b", "W", 2016);
        const auto tom = schueler("Tom", "Abel", "5a", "M", 2016);
        ASSERT_TRUE(bilden({"klasse", "geschlecht"}));
        // The common starting point: boys come first within 5a, so the squad inserted last has
        // number 1. The later lists only make sense against these three numbers.
        ASSERT_EQ(stand(), (std::vector<std::string>{"2 5a - w Sprint/W", "3 5b - w Sprint/W", "1 5a - m Sprint/M"}));
        // One result of one boy is enough to hold the numbers of the whole event: the girls'
        // squads 2 and 3 have no result and stay as well.
        if (f.ergebnis) {
            ASSERT_TRUE(v.ausfuehren("UPDATE teilnahme SET leistung = 9.4 WHERE schueler_id = ?1", {tom}));
        }
        // "10a" sorts before "5a" bytewise: numbered anew it would take number 1.
        schueler("Ben", "Zorn", "10a", "M", 2016);
        ASSERT_TRUE(bilden({"klasse", "geschlecht"}));
        EXPECT_EQ(stand(), f.nach_spaetem);
        ASSERT_TRUE(bilden({"geschlecht"}));
        EXPECT_EQ(stand(), f.nach_zusatz);
    }
}

// The whole outcome of the building page's runs on a school full of ties: pupils equal in every name byte and class, names
// equal only once folded, classes equal only in case, an empty class, birth year 0, several criteria, a later
// pupil, and a later run by other criteria after the first result. Pinned row by row (squads with discipline,
// text and number; participations in id order; pupil numbers), so a faster formation cannot reorder anything.
TEST_F(Riegen, GanzesErgebnisBeiGleichstaenden) {
    // The row ids matter: disciplines get 1 to 7 and pupils 1 to 11 in this order, and the
    // expected lines name them by these numbers. Adding or moving a row here shifts many of those
    // lines.
    disziplin("Sprint", "SPRINT", "50m", "W", 8, 12);
    disziplin("Sprint", "SPRINT", "50m", "M", 8, 12);
    disziplin("Weitsprung", "SPRUNG", nullptr, "W", 8, 99);
    disziplin("Weitsprung", "SPRUNG", nullptr, "M", 8, 99);
    disziplin("Ballwurf", "WURF", "80g", "W", 10, 13);
    disziplin("Ballwurf", "WURF", "80g", "M", 10, 13);
    disziplin("Hochsprung", "SPRUNG", nullptr, "M", 14, 99);
    // Where last name, first name and class are equal, the id decides: pupil 1 gets pupil number 2
    // and pupil 2 gets 3, although the birth years would suggest the reverse. Pupil 3, equal only
    // once folded, follows as 4 because capitals sort before small letters.
    schueler("Anna", "Müller", "5a", "W", 2015);
    schueler("Anna", "Müller", "5a", "W", 2014);
    schueler("anna", "muller", "5a", "W", 2015);
    schueler("Ben", "Zeller", "5a", "M", 2014);
    schueler("Ben", "Zeller", "5A", "M", 2014);
    // Cem is 15. Of the two boys' jumps that fit, Hochsprung from 14 beats Weitsprung from 8,
    // while Sprint ends at 12 and Ballwurf at 13, so T27 is his only participation in the first
    // run.
    schueler("Cem", "Adler", "10a", "M", 2011);
    schueler("Dora", "Adler", "", "W", 2016);
    // Birth year 0 makes Eva's age 2026, which fits no range. She gets a pupil number (S8) but
    // appears in no T line and opens no squad.
    schueler("Eva", "Berg", "5b", "W", 0);
    schueler("Finn", "Berg", "10a", "M", 2013);
    schueler("Gül", "Öz", "5b", "W", 2014);
    schueler("Anna", "Müller", "5b", "W", 2014);

    // Three queries fill one list. R lines hold squad id, discipline id, number and text; T lines
    // hold participation id, pupil id and squad id; S lines hold pupil id and number. As the ids
    // are included, another order of insertion shows even when the content is the same.
    auto stand = [&] {
        std::vector<std::string> zeilen;
        for (const char *sql :
             {"SELECT 'R' || r.id || ' ' || r.disziplin_id || ' ' || r.nummer || ' ' || r.klasse FROM riege r ORDER BY "
              "r.id",
              "SELECT 'T' || t.id || ' ' || t.schueler_id || ' ' || t.riege_id FROM teilnahme t ORDER BY t.id",
              "SELECT 'S' || s.id || ' ' || s.nummer FROM schueler s ORDER BY s.id"}) {
            auto st = v.vorbereiten(sql);
            EXPECT_TRUE(st);
            while (*st->schritt())
                zeilen.push_back(*st->text(0));
        }
        return zeilen;
    };
    // A run can fail on two levels: the Ergebnis itself, or fehler inside a run that did come
    // back. ausgang is checked too, so a run that returned without forming squads does not pass
    // unnoticed.
    auto lauf = [&](std::vector<std::string> kriterien, bool bestaetigt) {
        auto r = riegenbildung_durchfuehren(v, std::move(kriterien), bestaetigt,
                                            {.wertungssystem = kern::Wertungssystem::wettkampf, .wettkampfjahr = 2026});
        EXPECT_TRUE(r) << r.error().anzeige();
        EXPECT_EQ(r->ausgang, Riegenbildungslauf::Ausgang::gebildet);
        // The message dereferences fehler, which works because GoogleTest evaluates the streamed
        // part only after the check has failed, that is, when fehler is set.
        EXPECT_FALSE(r->fehler) << r->fehler->anzeige();
    };

    lauf({"klasse", "geschlecht", "altersklasse"}, false);
    // Squads are inserted per discipline as pupils sorted by last name first reach them, so Dora
    // Adler's Unbekannt is R1. Numbers compare the class text by bytes, then sex, birth year and
    // id: 10a takes 1 to 3, 5A 4 to 6, 5a 7 to 15, 5b 16 to 18, Unbekannt 19 to 21. Pupil numbers
    // use the natural class order instead: 5A, 5a, 5b, 10a, then the empty class, so Dora is 11.
    const std::vector<std::string> erster = {"R1 1 19 Unbekannt - w - Jahrgang 2016",
                                             "R2 1 13 5a - w - Jahrgang 2015",
                                             "R3 1 10 5a - w - Jahrgang 2014",
                                             "R4 1 16 5b - w - Jahrgang 2014",
                                             "R5 2 7 5a - m - Jahrgang 2014",
                                             "R6 2 4 5A - m - Jahrgang 2014",
                                             "R7 3 20 Unbekannt - w - Jahrgang 2016",
                                             "R8 3 14 5a - w - Jahrgang 2015",
                                             "R9 3 11 5a - w - Jahrgang 2014",
                                             "R10 3 17 5b - w - Jahrgang 2014",
                                             "R11 4 2 10a - m - Jahrgang 2013",
                                             "R12 4 8 5a - m - Jahrgang 2014",
                                             "R13 4 5 5A - m - Jahrgang 2014",
                                             "R14 5 21 Unbekannt - w - Jahrgang 2016",
                                             "R15 5 15 5a - w - Jahrgang 2015",
                                             "R16 5 12 5a - w - Jahrgang 2014",
                                             "R17 5 18 5b - w - Jahrgang 2014",
                                             "R18 6 3 10a - m - Jahrgang 2013",
                                             "R19 6 9 5a - m - Jahrgang 2014",
                                             "R20 6 6 5A - m - Jahrgang 2014",
                                             "R21 7 1 10a - m - Jahrgang 2011",
                                             "T1 7 1",
                                             "T2 1 2",
                                             "T3 3 2",
                                             "T4 2 3",
                                             "T5 11 4",
                                             "T6 10 4",
                                             "T7 4 5",
                                             "T8 5 6",
                                             "T9 7 7",
                                             "T10 1 8",
                                             "T11 3 8",
                                             "T12 2 9",
                                             "T13 11 10",
                                             "T14 10 10",
                                             "T15 9 11",
                                             "T16 4 12",
                                             "T17 5 13",
                                             "T18 7 14",
                                             "T19 1 15",
                                             "T20 3 15",
                                             "T21 2 16",
                                             "T22 11 17",
                                             "T23 10 17",
                                             "T24 9 18",
                                             "T25 4 19",
                                             "T26 5 20",
                                             "T27 6 21",
                                             "S1 2",
                                             "S2 3",
                                             "S3 4",
                                             "S4 5",
                                             "S5 1",
                                             "S6 9",
                                             "S7 11",
                                             "S8 6",
                                             "S9 10",
                                             "S10 8",
                                             "S11 7"};
    EXPECT_EQ(stand(), erster);

    // Anna is the first girl of 5a born in 2016, so the next run needs new squads for her, R22 to
    // R24. Hans, in the line below, finds the 5A squads R6, R13 and R20 already there.
    schueler("Anna", "Müller", "5a", "W", 2016);
    schueler("Hans", "Adler", "5A", "M", 2014);
    // The stored result holds squad numbers and pupil numbers alike. New pupils go behind the
    // highest number in their own sort order: Hans becomes 12 and Anna 13, because 5A comes before
    // 5a.
    ASSERT_TRUE(v.ausfuehren("UPDATE teilnahme SET leistung = 7.5 WHERE id = 1"));
    lauf({"klasse", "geschlecht", "altersklasse"}, false);
    // The criteria differ from the stored lists, so bestaetigt is true here. Even the swapped
    // order alone gives other squad texts, and the run forms a second set of squads beside the
    // first.
    lauf({"geschlecht", "klasse"}, true);
    // R1 to R21, T1 to T27 and S1 to S11 are the same as in the first list. The second run adds
    // six participations (T28 to T33); the third repeats the resulting 33 in squads of its own
    // (T34 to T66). Those squads, R25 to R42, take the numbers 25 to 42 by sex before class: boys
    // 10a, 5A, 5a, then girls 5a, 5b, Unbekannt.
    const std::vector<std::string> zweiter = {"R1 1 19 Unbekannt - w - Jahrgang 2016",
                                              "R2 1 13 5a - w - Jahrgang 2015",
                                              "R3 1 10 5a - w - Jahrgang 2014",
                                              "R4 1 16 5b - w - Jahrgang 2014",
                                              "R5 2 7 5a - m - Jahrgang 2014",
                                              "R6 2 4 5A - m - Jahrgang 2014",
                                              "R7 3 20 Unbekannt - w - Jahrgang 2016",
                                              "R8 3 14 5a - w - Jahrgang 2015",
                                              "R9 3 11 5a - w - Jahrgang 2014",
                                              "R10 3 17 5b - w - Jahrgang 2014",
                                              "R11 4 2 10a - m - Jahrgang 2013",
                                              "R12 4 8 5a - m - Jahrgang 2014",
                                              "R13 4 5 5A - m - Jahrgang 2014",
                                              "R14 5 21 Unbekannt - w - Jahrgang 2016",
                                              "R15 5 15 5a - w - Jahrgang 2015",
                                              "R16 5 12 5a - w - Jahrgang 2014",
                                              "R17 5 18 5b - w - Jahrgang 2014",
                                              "R18 6 3 10a - m - Jahrgang 2013",
                                              "R19 6 9 5a - m - Jahrgang 2014",
                                              "R20 6 6 5A - m - Jahrgang 2014",
                                              "R21 7 1 10a - m - Jahrgang 2011",
                                              "R22 1 22 5a - w - Jahrgang 2016",
                                              "R23 3 23 5a - w - Jahrgang 2016",
                                              "R24 5 24 5a - w - Jahrgang 2016",
                                              "R25 1 40 w - Unbekannt",
                                              "R26 1 34 w - 5a",
                                              "R27 1 37 w - 5b",
                                              "R28 2 28 m - 5A",
                                              "R29 2 31 m - 5a",
                                              "R30 3 41 w - Unbekannt",
                                              "R31 3 35 w - 5a",
                                              "R32 3 38 w - 5b",
                                              "R33 4 29 m - 5A",
                                              "R34 4 25 m - 10a",
                                              "R35 4 32 m - 5a",
                                              "R36 5 42 w - Unbekannt",
                                              "R37 5 36 w - 5a",
                                              "R38 5 39 w - 5b",
                                              "R39 6 30 m - 5A",
                                              "R40 6 26 m - 10a",
                                              "R41 6 33 m - 5a",
                                              "R42 7 27 m - 10a",
                                              "T1 7 1",
                                              "T2 1 2",
                                              "T3 3 2",
                                              "T4 2 3",
                                              "T5 11 4",
                                              "T6 10 4",
                                              "T7 4 5",
                                              "T8 5 6",
                                              "T9 7 7",
                                              "T10 1 8",
                                              "T11 3 8",
                                              "T12 2 9",
                                              "T13 11 10",
                                              "T14 10 10",
                                              "T15 9 11",
                                              "T16 4 12",
                                              "T17 5 13",
                                              "T18 7 14",
                                              "T19 1 15",
                                              "T20 3 15",
                                              "T21 2 16",
                                              "T22 11 17",
                                              "T23 10 17",
                                              "T24 9 18",
                                              "T25 4 19",
                                              "T26 5 20",
                                              "T27 6 21",
                                              "T28 12 22",
                                              "T29 13 6",
                                              "T30 12 23",
                                              "T31 13 13",
                                              "T32 12 24",
                                              "T33 13 20",
                                              "T34 7 25",
                                              "T35 1 26",
                                              "T36 2 26",
                                              "T37 12 26",
                                              "T38 3 26",
                                              "T39 11 27",
                                              "T40 10 27",
                                              "T41 13 28",
                                              "T42 5 28",
                                              "T43 4 29",
                                              "T44 7 30",
                                              "T45 1 31",
                                              "T46 2 31",
                                              "T47 12 31",
                                              "T48 3 31",
                                              "T49 11 32",
                                              "T50 10 32",
                                              "T51 13 33",
                                              "T52 5 33",
                                              "T53 9 34",
                                              "T54 4 35",
                                              "T55 7 36",
                                              "T56 1 37",
                                              "T57 2 37",
                                              "T58 12 37",
                                              "T59 3 37",
                                              "T60 11 38",
                                              "T61 10 38",
                                              "T62 13 39",
                                              "T63 5 39",
                                              "T64 9 40",
                                              "T65 4 41",
                                              "T66 6 42",
                                              "S1 2",
                                              "S2 3",
                                              "S3 4",
                                              "S4 5",
                                              "S5 1",
                                              "S6 9",
                                              "S7 11",
                                              "S8 6",
                                              "S9 10",
                                              "S10 8",
                                              "S11 7",
                                              "S12 13",
                                              "S13 12"};
    EXPECT_EQ(stand(), zweiter);
}

TEST_F(Riegen, RiegeOhneDisziplinBehaeltNummer) {
    disziplin("Sprint", "SPRINT", "50m", "W", 8, 13);
    // Older databases hold squads whose discipline was deleted; the schema's foreign keys would refuse one now.
    ASSERT_TRUE(v.stapel("PRAGMA foreign_keys = OFF; INSERT INTO riege (disziplin_id, klasse, kriterien, nummer, "
                         "abgeschlossen) VALUES (999, 'verwaist', NULL, 1, 0);" +
                         zuq::test::riege_sql({{.klasse = "b"}, {.klasse = "a", .nummer = 7}}) +
                         ";"
                         "PRAGMA foreign_keys = ON"));
    // There are no pupils, so the run only renumbers. The squad of discipline 999 is left out of
    // the numbering: a gets 1, b gets 2, and verwaist keeps its 1, which then occurs twice.
    ASSERT_TRUE(bilden({"klasse"}));
    EXPECT_EQ(riegen(), (std::vector<RiegenZeile>{
                            {"verwaist", std::nullopt, 1}, {"b", std::nullopt, 2}, {"a", std::nullopt, 1}}));
}

TEST_F(Riegen, FehlerRolltAllesZurueck) {
    disziplin("Sprint", "SPRINT", "50m", "W", 8, 13);
    disziplin("Weitsprung", "SPRUNG", nullptr, "W", 8, 13);
    schueler("Bea", "Zorn", "5a", "W", 2015);
    // A squad from before the run shows whether the renumbering is undone as well, not just the
    // inserts: its number has to be 5 again after each failure.
    ASSERT_TRUE(v.stapel(zuq::test::riege_sql({{.klasse = "x", .nummer = 5}})));
    struct Fall {
        const char *ausloeser;
    };
    // The first trigger strikes at the second participation, when one is already written. The
    // second strikes in the numbering: the two new 5a squads take 1 and 2, and x sorts behind them
    // as 3. Between them they show that inserts and numbering belong to one transaction.
    const Fall faelle[] = {
        {"CREATE TRIGGER kaputt BEFORE INSERT ON teilnahme WHEN (SELECT COUNT(*) FROM teilnahme) = 1 "
         "BEGIN SELECT RAISE(ABORT, 'kaputt'); END"},
        {"CREATE TRIGGER kaputt BEFORE UPDATE OF nummer ON riege WHEN NEW.nummer = 3 "
         "BEGIN SELECT RAISE(ABORT, 'kaputt'); END"},
    };
    for (const auto &f : faelle) {
        ASSERT_TRUE(v.stapel(f.ausloeser));
        auto r = bilden({"klasse"});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().anzeige(), "Datenbankfehler: kaputt");
        // A transaction left open would keep its lock and make the next BEGIN on this connection
        // fail, so the error path has to end it too.
        EXPECT_FALSE(v.in_transaktion());
        EXPECT_EQ(riegen(), (std::vector<RiegenZeile>{{"x", std::nullopt, 5}}));
        EXPECT_EQ(anzahl("teilnahme"), 0);
        // Both cases name their trigger kaputt, so the first has to go before the second can be
        // created.
        ASSERT_TRUE(v.stapel("DROP TRIGGER kaputt"));
    }
    // This second connection holds the write lock from BEGIN IMMEDIATE on without writing
    // anything. The busy_timeout of 10 milliseconds makes the run give up quickly, and the refusal
    // arrives as an error value of the kind Sqlite.
    auto andere = oeffne(ordner.pfad / "zuq.db");
    ASSERT_TRUE(andere.stapel("BEGIN IMMEDIATE"));
    ASSERT_TRUE(v.stapel("PRAGMA busy_timeout = 10"));
    auto gesperrt = bilden({"klasse"});
    ASSERT_FALSE(gesperrt);
    EXPECT_EQ(gesperrt.error().art, DatenFehler::Art::Sqlite);
}

// The competition year comes from the settings unchecked; a pupil's age must not overflow.
TEST(RiegenJahr, ExtremeJahreAusDenEinstellungen) {
    // Works with a Kontext instead of the Riegen fixture, because the year has to pass through the
    // event's settings, which are saved and read by way of the context.
    Kontext k;
    ASSERT_TRUE(lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", "Fest"}}, true));
    auto v = oeffne(k.ordner.pfad / "veranstaltungen" / "fest" / "zuq.db");
    ASSERT_TRUE(aktualisiere_schema(v, nullptr));
    ASSERT_TRUE(
        v.stapel(zuq::test::disziplin_sql({{.config_key = "a",
                                            .kategorie = "SPRINT",
                                            .einheit = "s",
                                            .kennwert = nullptr,
                                            .altersklasse_von = -9223372036854775807LL,
                                            .altersklasse_bis = 9223372036854775807LL}}) +
                 ";" +
                 zuq::test::schueler_sql({{.vorname = "A", .nachname = "A", .geburtsjahr = 2015},
                                          {.vorname = "B", .nachname = "B", .geburtsjahr = 0},
                                          {.vorname = "C", .nachname = "C", .geburtsjahr = -9223372036854775807LL},
                                          {.vorname = "D", .nachname = "D", .geburtsjahr = 9223372036854775807LL}})));
    struct Fall {
        const char *einstellung; // the settings text; none: the year is handed over directly
        std::int64_t jahr;
        std::uint64_t teilnahmen; // only ages that fit 64 bits can lie in the (huge) range
    };
    // The settings cannot hold the smallest value (its text reads as no number), but a caller may pass it.
    const Fall faelle[] = {
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), 3},
        {"-9223372036854775807", -std::numeric_limits<std::int64_t>::max(), 2},
        {nullptr, std::numeric_limits<std::int64_t>::min(), 1},
    };
    // Largest year: the ages against 2015, 0 and the largest birth year fit 64 bits and the fourth
    // overflows, so 3. Negated largest year: only birth year 0 and the equal year fit, so 2.
    // Smallest year: against 0 the age is the smallest value itself, which fits 64 bits but lies
    // one below the range; only birth year -9223372036854775807 remains, with age -1, so 1.
    for (const auto &f : faelle) {
        ASSERT_TRUE(v.stapel("DELETE FROM teilnahme; DELETE FROM riege"));
        std::int64_t jahr = f.jahr;
        // A case with a settings text takes the whole way: saved as text, read back by
        // bestimme_wettkampfjahr, then handed to the formation.
        if (f.einstellung) {
            ASSERT_TRUE(speichere_veranstaltungskonfiguration(k.kontext, {{"wettkampfjahr", f.einstellung}}));
            auto gelesen = bestimme_wettkampfjahr(k.kontext);
            ASSERT_TRUE(gelesen);
            ASSERT_EQ(*gelesen, f.jahr);
            jahr = *gelesen;
        }
        std::vector<std::string> kriterien = {"altersklasse", "klasse"};
        auto r = riegen_bilden(v, kriterien, jahr, KriterienWahl{KriterienWahl::Liste{kriterien}},
                               kern::Wertungssystem::wettkampf);
        ASSERT_TRUE(r) << r.error().anzeige();
        EXPECT_EQ(r->neue_teilnahmen, f.teilnahmen) << f.jahr;
    }
    // With the real rule-set ranges such a year forms no squad at all.
    ASSERT_TRUE(v.stapel("DELETE FROM teilnahme; DELETE FROM riege; UPDATE disziplin SET altersklasse_von = 8, "
                         "altersklasse_bis = 99"));
    // The year is passed directly this time. The ages that can be computed are 0, -1 or of
    // enormous size, so none lies between 8 and 99. The run still succeeds and reports the
    // discipline as one without participants.
    for (const auto &f : faelle) {
        std::vector<std::string> kriterien = {"altersklasse"};
        auto r = riegen_bilden(v, kriterien, f.jahr, KriterienWahl{KriterienWahl::Liste{kriterien}},
                               kern::Wertungssystem::wettkampf);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, (RiegenbildungErgebnis{{"Sprint (Mädchen, ab 8 Jahren)"}, 0, 0})) << f.jahr;
    }
    // Under wettbewerb the class decides; "minus 10" of the smallest year is written in full, and the
    // numbering reads a year it cannot hold as 9999.
    std::vector<std::string> kriterien = {"altersklasse"};
    // With the range 5 to 5 read as class levels, the age no longer matters, and the four pupils
    // take part even where year minus birth year overflows.
    ASSERT_TRUE(v.stapel("UPDATE disziplin SET altersklasse_von = 5, altersklasse_bis = 5"));
    auto r = riegen_bilden(v, kriterien, std::numeric_limits<std::int64_t>::min(),
                           KriterienWahl{KriterienWahl::Liste{kriterien}}, kern::Wertungssystem::wettbewerb);
    ASSERT_TRUE(r);
    // In number order the years are -9223372036854775807, 2015, 9999 and 9223372036854775807. The
    // third is the pupil with birth year 0: the smallest year minus 10 ends in 818 and does not
    // fit 64 bits, so its squad sorts as 9999, behind 2015, while the text keeps the true value.
    EXPECT_EQ(text_abfrage(v, "SELECT group_concat(klasse || '=' || nummer, ';') FROM riege"),
              "Jahrgang 2015=2;Jahrgang -9223372036854775818=3;Jahrgang -9223372036854775807=1;"
              "Jahrgang 9223372036854775807=4");
}

// ---------------------------------------------------------------------------------------------------------
// Pure parts

TEST(Riegenschluessel, TeileNachReihenfolge) {
    using T = Schluesselteil;
    // A boys' jump and a girls' throw: in the expected keys sex sorts as 0 for M and 1 for W, and
    // the category as 1 for sprung and 2 for wurf.
    const Disziplin weit{1, "k", "Weitsprung", kern::Kategorie::sprung, "m", {}, {}, kern::Geschlecht::M, 8, 99};
    const Disziplin wurf{2, "k", "Ballwurf", kern::Kategorie::wurf, "m", {}, {}, kern::Geschlecht::W, 8, 99};
    struct Fall {
        std::string klasse;
        const Disziplin *d;
        KriterienWahl wahl;
        Riegenschluessel erwartet;
    };
    using L = KriterienWahl::Liste;
    using E = KriterienWahl::Einzeln;
    const std::vector<std::string> standard = {"klasse", "disziplin", "geschlecht", "altersklasse"};
    // With a list, the squad text is split at its dashes; klasse and altersklasse read the part at
    // their own position, while disziplin and geschlecht come from the discipline, even where the
    // text says Alle. A key named twice reads its last position, so a - b gives b twice.
    // klasse_desc negates the number in the klasse part: 10b gives -10. Unknown keys add nothing,
    // and a missing or unreadable year becomes 9999. Einzeln puts its key first and adds further
    // parts to break ties; an unknown key there acts like klasse.
    const std::vector<Fall> faelle = {
        {"5a - Alle - m - Jahrgang 2014",
         &weit,
         {L{standard}},
         {T::aus_text("5a"), T::aus_text("Weitsprung"), T::aus_zahl(0), T::aus_zahl(2014)}},
        {"5a - Alle - m - Jahrgang 2014 und mehr",
         &weit,
         {L{standard}},
         {T::aus_text("5a"), T::aus_text("Weitsprung"), T::aus_zahl(0), T::aus_zahl(2014)}},
        {"5a - Alle - w - Jahrgang abc",
         &wurf,
         {L{standard}},
         {T::aus_text("5a"), T::aus_text("Ballwurf"), T::aus_zahl(1), T::aus_zahl(9999)}},
        {"5a - Alle - w - Jahrgang",
         &wurf,
         {L{standard}},
         {T::aus_text("5a"), T::aus_text("Ballwurf"), T::aus_zahl(1), T::aus_zahl(9999)}},
        {"5a - Alle - w - Jahrgang ",
         &wurf,
         {L{standard}},
         {T::aus_text("5a"), T::aus_text("Ballwurf"), T::aus_zahl(1), T::aus_zahl(9999)}},
        // Fewer parts than keys: only the first m keys select parts.
        {"Jahrgang 2014", &weit, {L{{"klasse", "altersklasse"}}}, {T::aus_text("Jahrgang 2014"), T::aus_zahl(9999)}},
        {"", &weit, {L{{"klasse", "altersklasse"}}}, {T::aus_text(""), T::aus_zahl(9999)}},
        {"m - 10b - x",
         &weit,
         {L{{"geschlecht", "klasse", "klasse_desc", "unbekannt"}}},
         {T::aus_zahl(0), T::aus_text("10b"), T::aus_zahl(-10)}},
        {"a - b", &weit, {L{{"klasse", "klasse"}}}, {T::aus_text("b"), T::aus_text("b")}},
        {"x", &weit, {L{{"neu", "alt"}}}, {}},
        {"5a - Alle - Jahrgang 2014",
         &weit,
         {E{"klasse"}},
         {T::aus_text("5a"), T::aus_zahl(1), T::aus_text("m"), T::aus_zahl(2014)}},
        {"5a", &wurf, {E{"sonstwas"}}, {T::aus_text("5a"), T::aus_zahl(2), T::aus_text("w"), T::aus_zahl(9999)}},
        {"5a",
         &wurf,
         {E{"disziplin"}},
         {T::aus_text("Ballwurf"), T::aus_text("5a"), T::aus_text("w"), T::aus_zahl(9999)}},
        {"5a", &wurf, {E{"geschlecht"}}, {T::aus_zahl(1), T::aus_text("5a"), T::aus_zahl(2), T::aus_zahl(9999)}},
        {"5a", &wurf, {E{"klasse_desc"}}, {T::aus_zahl(-5), T::aus_zahl(2), T::aus_text("w"), T::aus_zahl(9999)}},
        {"5a", &wurf, {E{"altersklasse"}}, {T::aus_zahl(9999), T::aus_text("5a"), T::aus_zahl(2), T::aus_text("w")}},
    };
    for (const auto &f : faelle) {
        Riege r{1, f.d->id, f.klasse, std::nullopt, 0, false};
        EXPECT_EQ(riegenschluessel(r, *f.d, f.wahl), f.erwartet) << f.klasse;
    }
    // Numbers before texts, texts bytewise, a prefix first.
    EXPECT_LT(T::aus_zahl(5), T::aus_text(""));
    // By bytes 10a comes before 5a, because the character 1 is less than 5. The numbering by
    // klasse therefore differs from the natural order used for inserting class-only squads.
    EXPECT_LT(T::aus_text("10a"), T::aus_text("5a"));
    // Number parts have 128 bits, since a class number may need that many and klasse_desc negates
    // it; a comparison cut down to 64 bits would lose this value.
    EXPECT_LT(T::aus_zahl(-(__int128{1} << 100)), T::aus_zahl(0));
    EXPECT_LT((Riegenschluessel{T::aus_text("5a")}), (Riegenschluessel{T::aus_text("5a"), T::aus_zahl(0)}));
    // The first byte of the umlaut has to compare as 195, behind Z with 90. Compared as a signed
    // char it would be negative and sort in front.
    EXPECT_LT(T::aus_text("Z"), T::aus_text("\xc3\xa4"));
}

// The ASCII digits of the whole text are strung together, so 5a1 gives 51 and not 5. A text
// without such digits gives 0, the same value as one whose number is too large.
TEST(Riegenschluessel, KlassennummerAusZiffern) {
    struct Fall {
        std::string text;
        __int128 erwartet;
    };
    // The largest value has 39 digits and is still accepted; one more gives 0 instead of wrapping
    // round. The count of digits is not the limit: a longer text of zeros ending in 7 gives 7.
    const __int128 groesste = std::numeric_limits<__int128>::max();
    const std::vector<Fall> faelle = {
        {"5a", 5},
        {"10b", 10},
        {"5a1", 51},
        {"Klasse", 0},
        {"", 0},
        {"\xd9\xa5", 0}, // ARABIC-INDIC DIGIT FIVE is no ASCII digit
        {"170141183460469231731687303715884105727", groesste},
        {"170141183460469231731687303715884105728", 0},
        {"000000000000000000000000000000000000000000007", 7},
    };
    for (const auto &f : faelle)
        EXPECT_TRUE(klassennummer_aus_ziffern(f.text) == f.erwartet) << f.text;
}

// Lists keep their texts; only the spelling a list stores names a key, so a stored list with another spelling
// groups, orders and is named as it did before the keys had a type.
TEST(Kriterien, NurDieGespeicherteSchreibungIstEinSchluessel) {
    // The text als_text gives for a key has to lead back to the same key, because a stored list
    // holds that text and is read again by later runs.
    for (auto k : {Riegenkriterium::klasse, Riegenkriterium::geschlecht, Riegenkriterium::disziplin,
                   Riegenkriterium::altersklasse, Riegenkriterium::klasse_desc})
        EXPECT_EQ(riegenkriterium_aus_text(als_text(k)), k) << als_text(k);
    Schueler s;
    s.klasse = "5a";
    const Riegenwerte werte{"5a", 2014, 0, "m", 0, "Sprint", 5};
    // Nothing is trimmed or folded: another case, a leading blank, a trailing newline and the
    // empty text are unknown keys. Such a key groups a pupil under Unbekannt, yields no sort key
    // and is shown as written. The empty text gives an empty label and not keine, since the list
    // still has one entry.
    for (std::string_view text : {"Klasse", "KLASSE", " klasse", "klasse\n", "klasse_DESC", ""}) {
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(riegenkriterium_aus_text(text), std::nullopt);
        EXPECT_EQ(kriterienwert(s, text, 2026), "Unbekannt");
        EXPECT_EQ(riegen_sortierschluessel(text, werte), std::nullopt);
        EXPECT_EQ(kriterien_bezeichnung(std::vector<std::string>{std::string(text)}), text);
    }
    // A list with the unknown key Klasse must not switch on class-only mode, where squads are
    // stored with NULL criteria and later read as grouped by klasse.
    EXPECT_FALSE(ist_nur_klasse(std::vector<std::string>{"Klasse"}));
    EXPECT_TRUE(ist_nur_klasse(nur_klasse_kriterien()));
}

TEST(Kriterien, TextInAscii) {
    struct Fall {
        std::vector<std::string> kriterien;
        std::string erwartet;
    };
    // The text is JSON in pure ASCII with a blank after each comma. Control characters without a
    // short form, and also 7F, become hexadecimal escapes, a character beyond 16 bits becomes a
    // surrogate pair, and a byte that is not valid UTF-8 becomes fffd. The string holding a zero
    // byte has to give its length, because the constructor would otherwise stop there and leave it
    // empty.
    const std::vector<Fall> faelle = {
        {{}, "[]"},
        {{"klasse", "geschlecht"}, R"(["klasse", "geschlecht"])"},
        {{"a\"b\\c"}, R"(["a\"b\\c"])"},
        {{std::string("\b\t\n\f\r\x01\x1f\x7f", 8)}, R"(["\b\t\n\f\r\u0001\u001f\u007f"])"},
        {{std::string("\0", 1)}, R"(["\u0000"])"},
        {{"Größe", "€"}, R"(["Gr\u00f6\u00dfe", "\u20ac"])"},
        {{"\xf0\x9f\x98\x80"}, R"(["\ud83d\ude00"])"},
        {{"a\xff"}, R"(["a\ufffd"])"},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(kriterientext(f.kriterien), f.erwartet);
}

TEST(Kriterien, BeschreibungUndPfade) {
    // Sets the id and the three fields the criteria read; the rest keeps its defaults. The id
    // serves only to name the members in the expected paths.
    auto schueler = [](std::int64_t id, std::string klasse, kern::Geschlecht g, std::int64_t jahr) {
        Schueler s;
        s.id = id;
        s.klasse = std::move(klasse);
        s.geschlecht = g;
        s.geburtsjahr = jahr;
        return s;
    };
    // The tree holds pointers into this vector, so the vector has to outlive the tree and must not
    // be changed while the tree is in use.
    const std::vector<Schueler> s = {
        schueler(1, "5a", kern::Geschlecht::M, 2014), schueler(2, "5b", kern::Geschlecht::W, 0),
        schueler(3, "5a", kern::Geschlecht::W, 2014), schueler(4, "", kern::Geschlecht::M, 2013)};
    const std::vector<std::string> kriterien = {"klasse", "disziplin", "geschlecht", "altersklasse", "neu"};
    // The year matters only for pupil 2: with birth year 0 the group is named after 2026 minus 10,
    // Jahrgang 2016.
    auto baum = riegen_beschreibung(std::span<const Schueler>(s), kriterien, 2026);
    std::vector<std::string> pfade;
    // A leaf's pfad holds the group names from the top level down. Joined by dashes it has the
    // form of a squad text, and the ids of the members are added behind it.
    for (const auto &blatt : kriterienbaum_abflachen(baum)) {
        std::string pfad;
        for (const auto &teil : blatt.pfad)
            pfad += (pfad.empty() ? "" : " - ") + teil;
        for (const auto *m : blatt.mitglieder)
            pfad += " #" + std::to_string(m->id);
        pfade.push_back(pfad);
    }
    // Groups stand in the order in which a pupil first reaches them, so pupil 3 comes before pupil
    // 2: 5a was opened by pupil 1. The grouping sees pupils and no discipline, so disziplin gives
    // Alle for each of them, and the unknown key neu gives Unbekannt as a level of its own.
    EXPECT_EQ(pfade, (std::vector<std::string>{"5a - Alle - m - Jahrgang 2014 - Unbekannt #1",
                                               "5a - Alle - w - Jahrgang 2014 - Unbekannt #3",
                                               "5b - Alle - w - Jahrgang 2016 - Unbekannt #2",
                                               "Unbekannt - Alle - m - Jahrgang 2013 - Unbekannt #4"}));
    // Members hang on the leaves; an upper group such as 5a has none of its own, so code that
    // wants its pupils has to go down to the leaves.
    EXPECT_TRUE(baum[0].mitglieder.empty());
    // A span of one pupil from the middle, without criteria, gives a single leaf default. Its
    // member has to be the address of s[1] itself, which shows that the tree refers to the
    // caller's pupils and does not copy them.
    auto einer = riegen_beschreibung(std::span<const Schueler>(s).subspan(1, 1), {}, 2026);
    ASSERT_EQ(einer.size(), 1u);
    EXPECT_EQ(einer[0].name, "default");
    EXPECT_EQ(einer[0].mitglieder, std::vector<const Schueler *>{&s[1]});
}

} // namespace
} // namespace zuq::daten::test
