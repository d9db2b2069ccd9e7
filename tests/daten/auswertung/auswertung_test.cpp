/*
 * Checks how stored results turn into certificates and best lists. The database tests enter
 * pupils, squads and participations through a fixture and let teilnehmer_auswerten sort the
 * requested pupils into graded, incomplete and without-threshold lists, with open questions
 * reported beside them. Under wettkampf, points are summed and held against thresholds by age and
 * sex; under wettbewerb, places within the comparison group are summed, so the smaller sum is
 * better. The best-list tests work on rows in memory and a context that points into them, so the
 * rows have to be complete before the context is built.
 */
#include "daten/auswertung/auswertung.hpp"
#include "daten/auswertung/urkunden.hpp"
#include "daten/schueler_hilfen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "daten/veranstaltungs_hilfen.hpp"
#include "kern/behinderung.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zuq::daten::test {
namespace {

using kern::Urkundentyp;

// An event database plus a context whose competition year is 2026; every result gets its own squad (a pupil
// has one participation per squad).
struct AuswertungDb : SchuelerDb {
    Kontext k;
    std::int64_t sprint_id = 0, sprung_id = 0, wurf_id = 0, ausdauer_id = 0;
    // Raised before each use, so the first squad made from it is 101. The fixed squad numbers 77
    // to 80 used further down stay clear of it.
    std::int64_t naechste_riege = 100;

    // The competition year fixes the ages: a pupil born in 2014 counts as 12. The base class has
    // to run first because the statements here already use its database.
    void SetUp() override {
        SchuelerDb::SetUp();
        ASSERT_TRUE(speichere_veranstaltungskonfiguration(k.kontext, {{"wettkampfjahr", "2026"}}));
        sprint_id = disziplin("Sprint", "SPRINT", "50m", "W", 5, 99);
        sprung_id = disziplin("Weitsprung", "SPRUNG", nullptr, "W", 5, 99);
        wurf_id = disziplin("Ballwurf", "WURF", "200g", "W", 5, 99);
        ausdauer_id = disziplin("Ausdauerlauf", "AUSDAUER", "800m", "W", 5, 99);
        // In these two disciplines the lower value wins. The wettbewerb test relies on it: 8.0 in
        // the sprint has to rank before 9.0, and 200 in the endurance run before 210.
        ASSERT_TRUE(v.ausfuehren("UPDATE disziplin SET wertungsrichtung = 'KLEINER_IST_BESSER' WHERE id IN (?1, ?2)",
                                 {sprint_id, ausdauer_id}));
    }
    // A participation with stored points (wettkampf) or a performance (wettbewerb).
    std::int64_t mit_punkten(std::int64_t schueler_id, std::int64_t disziplin_id, SqlWert punkte,
                             SqlWert leistung = 1.0) {
        // A new number per call gives each result its own squad, so one pupil can have several
        // results in the same discipline.
        ++naechste_riege;
        const auto r = riege(disziplin_id, "r" + std::to_string(naechste_riege), nullptr, naechste_riege);
        const auto t = teilnahme(schueler_id, r, leistung);
        // EXPECT instead of ASSERT, because a fatal check returns without a value and does not
        // compile in a function that has to return an id.
        EXPECT_TRUE(v.ausfuehren("UPDATE teilnahme SET punkte = ?1 WHERE id = ?2", {punkte, t}));
        return t;
    }
    // The counter keeps the surnames apart. nur_zwei is stored as given: NULL leaves the question
    // of only two possible disciplines open, 0 answers it with no and 1 with yes.
    std::int64_t kind(std::string klasse, std::string geschlecht, std::int64_t jahrgang, SqlWert behinderung = nullptr,
                      SqlWert nur_zwei = nullptr) {
        const auto id = schueler("Vor", "Nach" + std::to_string(++zaehler), klasse, geschlecht, jahrgang, behinderung);
        EXPECT_TRUE(
            v.ausfuehren("UPDATE schueler SET nur_zwei_disziplinen_moeglich = ?1 WHERE id = ?2", {nur_zwei, id}));
        return id;
    }
    // Sets nothing but the ids. Birth year, sex, class and disability therefore have to come from
    // the database, not from the objects handed in.
    std::vector<Schueler> mit_ids(std::vector<std::int64_t> ids) {
        std::vector<Schueler> s(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i)
            s[i].id = ids[i];
        return s;
    }
    // Runs the evaluation with the two switches turned into the enums; by default it is wettkampf
    // compared by class. An error is recorded as a failure and yields an empty result, so tests
    // that expect an error call teilnehmer_auswerten directly.
    Auswertung auswerten(std::vector<std::int64_t> ids, bool wettbewerb = false, bool jahrgang = false) {
        auto a = teilnehmer_auswerten(
            k.kontext, v, wettbewerb ? kern::Wertungssystem::wettbewerb : kern::Wertungssystem::wettkampf,
            jahrgang ? kern::Vergleichsgruppe::jahrgang : kern::Vergleichsgruppe::klasse, mit_ids(ids));
        EXPECT_TRUE(a) << fehlertext(a);
        return a ? *a : Auswertung{};
    }
};

// Checks which sets of points make a complete total. Without a disability class or the
// two-discipline flag, three categories are needed; with a class, three values from two categories
// are enough; with the flag, exactly two values are expected, even from one category.
TEST_F(AuswertungDb, WettkampfSummenUndRegeln) {
    struct Fall {
        const char *name;
        SqlWert behinderung;
        SqlWert nur_zwei;
        std::vector<std::pair<std::int64_t *, std::int64_t>> ergebnisse;
        std::optional<std::int64_t> gesamt; // none: unvollstaendig
    };
    // In the first case the best of each category are 500, 300, 200 and 150; the top three give
    // 1000, and the second sprint of 480 drops out. With a disability class 500 + 480 + 300 = 1280
    // counts both sprints. Where only two disciplines are possible, 700 + 651 = 1351 is raised by
    // half to 2026.5, of which 2026 is expected.
    std::vector<Fall> faelle = {
        {"beste je Kategorie, drei beste Kategorien",
         nullptr,
         nullptr,
         {{&sprint_id, 500}, {&sprint_id, 480}, {&wurf_id, 300}, {&sprung_id, 200}, {&ausdauer_id, 150}},
         1000},
        {"Behinderung: zwei Kategorien, drei Werte",
         "E",
         nullptr,
         {{&sprint_id, 500}, {&sprint_id, 480}, {&wurf_id, 300}},
         1280},
        {"ohne Behinderung dieselben Werte",
         nullptr,
         nullptr,
         {{&sprint_id, 500}, {&sprint_id, 480}, {&wurf_id, 300}},
         std::nullopt},
        {"Behinderung, nur eine Kategorie",
         "E",
         nullptr,
         {{&sprint_id, 500}, {&sprint_id, 480}, {&sprint_id, 300}},
         std::nullopt},
        {"nur zwei Disziplinen moeglich", nullptr, 1, {{&sprint_id, 700}, {&wurf_id, 651}}, 2026},
        {"nur zwei moeglich, beide Sprint", nullptr, 1, {{&sprint_id, 700}, {&sprint_id, 651}}, 2026},
        {"nur zwei moeglich, aber drei Werte in zwei Kategorien",
         nullptr,
         1,
         {{&sprint_id, 700}, {&sprint_id, 651}, {&wurf_id, 10}},
         std::nullopt},
        {"zwei Werte ohne die Angabe", nullptr, 0, {{&sprint_id, 700}, {&wurf_id, 651}}, std::nullopt},
    };
    // ids[i] belongs to faelle[i]; the checks below depend on this pairing.
    std::vector<std::int64_t> ids;
    for (auto &f : faelle) {
        ids.push_back(kind("5a", "W", 2014, f.behinderung, f.nur_zwei)); // 12 years: 775 / 975
        for (auto [d, p] : f.ergebnisse)
            mit_punkten(ids.back(), *d, p);
    }
    // A result without points and one whose squad is gone count nowhere.
    mit_punkten(ids[0], ausdauer_id, nullptr);
    // Lets the next insert refer to squad 9999, which does not exist. The first pupil's expected
    // 1000 holds only if those 900 points are left out.
    ASSERT_TRUE(v.stapel("PRAGMA foreign_keys = OFF"));
    ASSERT_TRUE(v.ausfuehren("INSERT INTO teilnahme (schueler_id, riege_id, punkte) VALUES (?1, 9999, 900)", {ids[0]}));

    const auto a = auswerten(ids);
    for (std::size_t i = 0; i < faelle.size(); ++i) {
        const auto &f = faelle[i];
        auto e = std::find_if(a.eingestuft.begin(), a.eingestuft.end(),
                              [&](const Einstufung &x) { return x.schueler_id == ids[i]; });
        // Both lists are searched for each pupil, so one who stood in both or in neither would be
        // noticed.
        const bool offen =
            std::find(a.unvollstaendig.begin(), a.unvollstaendig.end(), ids[i]) != a.unvollstaendig.end();
        if (f.gesamt) {
            // Has to be fatal, since the next line dereferences the iterator.
            ASSERT_NE(e, a.eingestuft.end()) << f.name;
            EXPECT_EQ(e->gesamtpunkte, *f.gesamt) << f.name;
            EXPECT_FALSE(offen) << f.name;
        } else {
            EXPECT_EQ(e, a.eingestuft.end()) << f.name;
            EXPECT_TRUE(offen) << f.name;
        }
    }
    // Results follow the order of the request, so the front entry is the first case; its 1000 lies
    // above the 975 needed at age 12.
    EXPECT_EQ(a.eingestuft.front().urkundentyp, Urkundentyp::ehren); // 1000 at 12
    EXPECT_TRUE(a.ohne_schwellenwert.empty());
}

// Pairs of totals sit on a threshold and one point below it. At age 8 (born 2018) a girl needs 625
// for ehren and 475 for sieger, while a boy gets ehren from 575. Below age 8 there is no
// threshold, and ages above 20 use the one for 20.
TEST_F(AuswertungDb, SchwellenNachAlterUndGeschlecht) {
    struct Fall {
        const char *geschlecht;
        std::int64_t jahrgang;
        std::int64_t gesamt;
        std::optional<Urkundentyp> typ; // none: ohne_schwellenwert
    };
    // In the last case 2026 minus the birth year does not fit into 64 bits, so the age must not
    // come from a plain subtraction.
    const std::vector<Fall> faelle = {
        {"W", 2018, 625, Urkundentyp::ehren},
        {"W", 2018, 624, Urkundentyp::sieger},
        {"W", 2018, 475, Urkundentyp::sieger},
        {"W", 2018, 474, Urkundentyp::teilnahme},
        {"M", 2018, 575, Urkundentyp::ehren},
        {"M", 2018, 574, Urkundentyp::sieger},
        {"W", 2019, 2000, std::nullopt},
        {"M", 2030, 2000, std::nullopt}, // 7, and born after the year
        {"M", 2001, 1550, Urkundentyp::ehren},
        {"M", 2001, 1549, Urkundentyp::sieger}, // 25 uses 20
        {"M", 2006, 1275, Urkundentyp::sieger},
        {"W", 2007, 1150, Urkundentyp::ehren},
        // The lowest birth year the pupil form stores: no age follows from it.
        {"W", -std::numeric_limits<std::int64_t>::max(), 2000, std::nullopt},
    };
    std::vector<std::int64_t> ids;
    for (const auto &f : faelle) {
        ids.push_back(kind("5a", f.geschlecht, f.jahrgang));
        // Splits the total over three categories so that it is complete and still exact: 625
        // becomes 623 + 1 + 1.
        mit_punkten(ids.back(), sprint_id, f.gesamt - 2);
        mit_punkten(ids.back(), wurf_id, 1);
        mit_punkten(ids.back(), sprung_id, 1);
    }
    // Both lists could claim this pupil: age 7 has no threshold, and there are no results. Being
    // incomplete comes first, so the id is expected only in unvollstaendig.
    const auto ohne_gesamt = kind("5a", "W", 2019); // 7 years, nothing entered
    ids.push_back(ohne_gesamt);
    // Caller order decides the order of every list: ask in reverse.
    std::vector<std::int64_t> rueckwaerts(ids.rbegin(), ids.rend());
    const auto a = auswerten(rueckwaerts);
    EXPECT_EQ(a.unvollstaendig, std::vector<std::int64_t>{ohne_gesamt});
    std::vector<std::int64_t> ohne;
    std::vector<Einstufung> erwartet;
    // Builds the expected lists in the same reverse order as the request. The condition compares
    // before it decrements, so the body sees the last index down to 0 and the unsigned counter
    // ends the loop without a wrapped index being used.
    for (std::size_t i = faelle.size(); i-- > 0;) {
        if (faelle[i].typ)
            erwartet.push_back({ids[i], faelle[i].gesamt, *faelle[i].typ});
        else
            ohne.push_back(ids[i]);
    }
    EXPECT_EQ(a.eingestuft, erwartet);
    EXPECT_EQ(a.ohne_schwellenwert, ohne);
}

// Covers the two questions the evaluation can raise for a pupil with a disability class: whether
// only two disciplines are possible, and whether a jump was done without a sports prosthesis. For
// each question there are pupils for whom it must not come up.
TEST_F(AuswertungDb, SonderfaelleBeiBehinderung) {
    // The two-discipline flag stays NULL, so with two scored results the question is still open.
    const auto zwei = kind("5a", "W", 2014, "B1");
    mit_punkten(zwei, sprint_id, 400);
    mit_punkten(zwei, wurf_id, 300);
    // The flag is 0 here, which answers the first question and leaves only the one about the
    // prosthesis.
    const auto weit = kind("5a", "W", 2014, "C2", 0);
    const auto weit_riege = riege(sprung_id, "s77", nullptr, 77);
    teilnahme(weit, weit_riege); // no result yet, question still open
    const auto geklaert = kind("5a", "W", 2014, "C2", 0);
    const auto t = teilnahme(geklaert, riege(sprung_id, "s78", nullptr, 78));
    // A stored 0 counts as an answer; only NULL keeps the question open.
    ASSERT_TRUE(v.ausfuehren("UPDATE teilnahme SET ohne_sportprothese = 0 WHERE id = ?1", {t}));
    // Same jump without a disability class, so there is nothing to ask.
    const auto ohne_klasse = kind("5a", "W", 2014);
    teilnahme(ohne_klasse, riege(sprung_id, "s79", nullptr, 79));
    const auto klein = kind("5a", "W", 2014, "C2", 0);
    // The category is SPRUNG as before, but the name is in lower case, and no hint is expected.
    // The category alone does not raise the question.
    teilnahme(klein, riege(disziplin("weitsprung", "SPRUNG", nullptr, "W", 5, 99), "5a", nullptr, 80));

    auto a = auswerten({zwei, weit, geklaert, ohne_klasse, klein, 4711});
    // The question of two disciplines concerns the pupil as a whole and has no squad number; the
    // one about the prosthesis names squad 77. The order is that of the request.
    const std::vector<Sonderfall> erwartet = {
        {{{std::nullopt, std::string(HINWEIS_ZWEI_DISZIPLINEN)}}, zwei},
        {{{77, std::string(HINWEIS_SPORTPROTHESE)}}, weit},
    };
    EXPECT_EQ(a.sonderfaelle, erwartet);
    // Every pupil stands in one list; the unknown id in none.
    EXPECT_EQ(a.unvollstaendig, (std::vector<std::int64_t>{zwei, weit, geklaert, ohne_klasse, klein}));

    // A third scored result settles the question of two disciplines.
    mit_punkten(zwei, ausdauer_id, 200);
    // Three categories are now scored: 400 + 300 + 200 = 900, a complete total, so the pupil moves
    // from incomplete to graded.
    a = auswerten({zwei});
    EXPECT_TRUE(a.sonderfaelle.empty());
    EXPECT_EQ(a.eingestuft.size(), 1u);
}

// Shows that places come from the whole comparison group stored in the database, not from the
// pupils asked for, and how a missing result depends on whether its squad is closed.
TEST_F(AuswertungDb, WettbewerbRangtImGanzenVergleich) {
    // Class 5a, girls: three pupils in four single-discipline squads each; 5b is its own group.
    const auto a1 = kind("5a", "W", 2014), a2 = kind("5a", "W", 2014), a3 = kind("5a", "W", 2014);
    const auto b1 = kind("5b", "W", 2014);
    const auto m1 = kind("5a", "M", 2014);
    struct Satz {
        std::int64_t *disziplin;
        double werte[3]; // a1, a2, a3
    };
    // a1 is best and a3 last in each row, with falling times and rising distances. The places are
    // therefore 1, 2 and 3 four times over, which gives the sums 4, 8 and 12.
    const Satz saetze[] = {{&sprint_id, {8.0, 9.0, 10.0}},
                           {&sprung_id, {4.0, 3.0, 2.0}},
                           {&wurf_id, {30.0, 20.0, 10.0}},
                           {&ausdauer_id, {200.0, 210.0, 220.0}}};
    for (const auto &s : saetze) {
        ++naechste_riege;
        const auto r = riege(*s.disziplin, "5a", nullptr, naechste_riege);
        teilnahme(a1, r, s.werte[0]);
        teilnahme(a2, r, s.werte[1]);
        teilnahme(a3, r, s.werte[2]);
    }
    // b1 is alone in its class and takes place 1 four times, so its sum is 4 whatever the values
    // are.
    for (auto *d : {&sprint_id, &sprung_id, &wurf_id, &ausdauer_id})
        teilnahme(b1, riege(*d, "5b", nullptr, ++naechste_riege), 5.0);

    // Asked for alone, a3 is still ranked third of its group (alone it would have the sum 4).
    auto a = auswerten({a3}, true);
    EXPECT_EQ(a.eingestuft, (std::vector<Einstufung>{{a3, 12, Urkundentyp::sieger}}));
    EXPECT_TRUE(a.unvollstaendig.empty());

    // The Sieger count follows after the Ehren count: place 1 gets ehren and the next two sieger,
    // so a3 is still included. In 5b one pupil is ranked and ceil(0.2) = 1 gives b1 ehren. m1 has
    // no results and is incomplete.
    a = auswerten({m1, a2, a1, b1, a3}, true);
    // 3 ranked: E = ceil(0.6) = 1, S = ceil(1.5) = 2.
    EXPECT_EQ(a.eingestuft, (std::vector<Einstufung>{{a1, 4, Urkundentyp::ehren},
                                                     {a2, 8, Urkundentyp::sieger},
                                                     {a3, 12, Urkundentyp::sieger},
                                                     {b1, 4, Urkundentyp::ehren}}));
    EXPECT_EQ(a.unvollstaendig, std::vector<std::int64_t>{m1});
    EXPECT_TRUE(a.ohne_schwellenwert.empty());
    EXPECT_TRUE(a.sonderfaelle.empty());

    // A gap in an open squad leaves a1 unranked; once the squad is closed it counts as place 3 (three members
    // with results), 3 + 1 + 1 + 1 = 6.
    const auto sprint_a1 =
        v.ganzzahl_abfrage("SELECT MIN(t.id) FROM teilnahme t JOIN riege r ON r.id = t.riege_id "
                           "WHERE t.schueler_id = " +
                           std::to_string(a1) + " AND r.disziplin_id = " + std::to_string(sprint_id));
    // a1 has one sprint participation, so MIN only turns that row into a single number.
    ASSERT_TRUE(sprint_a1);
    ASSERT_TRUE(v.ausfuehren("UPDATE teilnahme SET leistung = NULL WHERE id = ?1", {*sprint_a1}));
    a = auswerten({a1}, true);
    EXPECT_EQ(a.unvollstaendig, std::vector<std::int64_t>{a1});
    ASSERT_TRUE(v.ausfuehren("UPDATE riege SET abgeschlossen = 1 WHERE id = (SELECT riege_id FROM teilnahme "
                             "WHERE id = ?1)",
                             {*sprint_a1}));
    a = auswerten({a1}, true);
    // With a1 out of the sprint, a2 moves up to 1 + 2 + 2 + 2 = 7. The 6 of a1 is still the
    // smallest sum and keeps ehren.
    EXPECT_EQ(a.eingestuft, (std::vector<Einstufung>{{a1, 6, Urkundentyp::ehren}}));
}

TEST_F(AuswertungDb, LeereAnfrageUndFehler) {
    kind("5a", "W", 2014);
    // A pupil exists in the database, so an empty result shows that only requested pupils are
    // reported.
    for (bool wettbewerb : {false, true})
        EXPECT_EQ(auswerten({}, wettbewerb), Auswertung{}) << wettbewerb;
    // A table that cannot be read ends the evaluation with that error.
    ASSERT_TRUE(v.stapel("UPDATE disziplin SET kategorie = 'HUEPFEN' WHERE id = 1"));
    auto a = teilnehmer_auswerten(k.kontext, v, kern::Wertungssystem::wettkampf, kern::Vergleichsgruppe::klasse,
                                  mit_ids({1}));
    ASSERT_FALSE(a);
    // The message has to name the category it could not read, so that the bad row can be found.
    EXPECT_NE(a.error().anzeige().find("HUEPFEN"), std::string::npos) << a.error().anzeige();
}

TEST(Urkundentexte, ZahlMitKomma) {
    struct Fall {
        double wert;
        const char *text;
    };
    // The text is the shortest run of digits that reads back as the same double, which is why 0.1
    // + 0.2 keeps its long tail. Very large and very small values are written out in full and
    // never with an exponent.
    const Fall faelle[] = {{12.0, "12"},
                           {7.85, "7,85"},
                           {8.1, "8,1"},
                           {0.1 + 0.2, "0,30000000000000004"},
                           {2012, "2012"},
                           {-3.5, "-3,5"},
                           {1e21, "1000000000000000000000"},
                           {1.5e-7, "0,00000015"},
                           {0.0, "0"}};
    for (const auto &f : faelle)
        EXPECT_EQ(zahl_mit_komma(f.wert), f.text) << f.text;
}

TEST(Urkundentexte, LeistungMitEinheit) {
    const auto *sprint = kern::disziplin_finden(kern::regelwerk_wettkampf(), "sprint_50m_w_9_12");
    const auto *lauf = kern::disziplin_finden(kern::regelwerk_wettkampf(), "ausdauer_800m_w_9_99");
    // Both entries are looked up by key and dereferenced below, so a key missing from the rule set
    // has to end the test here.
    ASSERT_TRUE(sprint && lauf);
    EXPECT_EQ(leistung_mit_einheit(8.1, *sprint), "8,1\u202Fs");
    // Endurance times are stored in seconds and shown as minutes: 263 = 4 * 60 + 23.
    EXPECT_EQ(leistung_mit_einheit(263, *lauf), "4:23\u202Fmin");
    // Works on a copy because the rule-set entry is const. With an empty unit the narrow space
    // before it has to go as well.
    auto ohne = *sprint;
    ohne.anzeige_einheit.clear();
    EXPECT_EQ(leistung_mit_einheit(8.1, ohne), "8,1");
}

// The pupils are entered out of order, so the expected list cannot come from the ids. The class is
// compared by its number first: as plain text "10a" would stand before "9b".
TEST_F(SchuelerDb, LadeSchuelerSortiert) {
    const auto z = schueler("Anna", "Zeh", "10a", "W", 2012);
    const auto b = schueler("Ben", "Öz", "5a", "M", 2014);
    const auto a = schueler("Anna", "Ober", "5a", "W", 2014);
    const auto g = schueler("Gus", "Abel", "5A", "M", 2014);
    const auto n = schueler("Nora", "Berg", "9b", "W", 2013);
    auto liste = schueler_sortiert_lesen(v);
    ASSERT_TRUE(liste);
    std::vector<std::int64_t> ids;
    for (const auto &s : *liste)
        ids.push_back(s.id);
    // 5A before 5a; Ober before Öz (folded "oz"); 9b before 10a.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{g, a, b, n, z}));
}

// ---------------------------------------------------------------------------------------------------------
// Best lists

struct Bestenlistendaten {
    // kontext() and zeiger() hand out addresses of elements in these vectors. Adding a row
    // afterwards can move the elements and leave those pointers dangling, so fill everything first
    // and keep this object alive as long as the context.
    std::vector<Schueler> schueler;
    std::vector<Einstufung> einstufungen;
    std::vector<Disziplin> disziplinen;
    std::vector<Teilnahme> teilnahmen;

    // The returned reference holds only until schueler has to grow; reserving the capacity
    // beforehand keeps it valid.
    Schueler &kind(std::int64_t id, std::optional<kern::Behinderungsklasse> klasse = std::nullopt) {
        Schueler s;
        s.id = id;
        s.nachname = "N" + std::to_string(id);
        s.geschlecht = kern::Geschlecht::M;
        s.behinderungsklasse = klasse;
        schueler.push_back(s);
        return schueler.back();
    }
    Bestenlistenkontext kontext(bool wettkampf = true) {
        Bestenlistenkontext k;
        k.wertungssystem = wettkampf ? kern::Wertungssystem::wettkampf : kern::Wertungssystem::wettbewerb;
        for (const auto &e : einstufungen)
            k.einstufungen_nach_schueler[e.schueler_id] = &e;
        for (const auto &t : teilnahmen) {
            // Participations keep the order in which they were added.
            k.teilnahmen_nach_schueler[t.schueler_id].push_back(&t);
            for (const auto &d : disziplinen)
                if (d.id == t.riege_id) // here a participation's squad id names its discipline directly
                    k.disziplin_nach_teilnahme[t.id] = &d;
        }
        return k;
    }
    // The order of these pointers matters, since it decides between equal totals.
    std::vector<const Schueler *> zeiger() {
        std::vector<const Schueler *> z;
        for (const auto &s : schueler)
            z.push_back(&s);
        return z;
    }
};

// The overall list and the certificate list treat ties differently: the first numbers its entries
// one by one, the second gives equal totals the same rank and then skips ahead.
TEST(Bestenliste, GesamtMitTop10UndGeteiltenRaengen) {
    Bestenlistendaten d;
    d.schueler.reserve(13);
    // 13 totals; the 10th, 11th and 12th tie, the 13th is lower. Pupils come in reverse order of their totals.
    const std::int64_t punkte[13] = {100, 99, 99, 97, 96, 95, 94, 93, 92, 90, 90, 90, 80};
    // Pupil i + 1 gets punkte[i], and counting down puts pupil 13 with 80 first and pupil 1 with
    // 100 last. A list left unsorted would fail.
    for (int i = 12; i >= 0; --i) {
        d.kind(i + 1);
        d.einstufungen.push_back({i + 1, punkte[i], Urkundentyp::sieger});
    }
    auto k = d.kontext();
    const auto z = d.zeiger();
    // The last argument limits the overall list to the top ten. The entries tied with the tenth
    // stay in, so 12 remain and only the 80 drops out, while the certificate list keeps all 13.
    const auto l = bestenliste_berechnen(z, k, true);
    ASSERT_EQ(l.gesamt.size(), 12u);
    ASSERT_EQ(l.urkundenliste.size(), 13u);
    std::vector<std::int64_t> raenge, ids;
    for (const auto &g : l.urkundenliste)
        raenge.push_back(g.rang);
    // The two totals of 99 share rank 2 and the next is 4. The three of 90 share 10, so the last
    // one is 13.
    EXPECT_EQ(raenge, (std::vector<std::int64_t>{1, 2, 2, 4, 5, 6, 7, 8, 9, 10, 10, 10, 13}));
    for (std::size_t i = 0; i < l.gesamt.size(); ++i) {
        EXPECT_EQ(l.gesamt[i].rang, static_cast<std::int64_t>(i) + 1);
        ids.push_back(l.gesamt[i].schueler->id);
    }
    // Equal totals keep the pupils' order: 3 came before 2, 12 before 11 before 10.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3, 2, 4, 5, 6, 7, 8, 9, 12, 11, 10}));
    EXPECT_EQ(bestenliste_berechnen(z, k, false).gesamt.size(), 13u);

    // wettbewerb: the smaller sum first, shared ranks 1, 2, 2, 4.
    Bestenlistendaten w;
    // Pupil 3 leads with 9, pupils 2 and 4 share rank 2 with 12, and pupil 1 with 15 comes fourth.
    const std::int64_t summen[] = {15, 12, 9, 12};
    for (std::int64_t i = 0; i < 4; ++i) {
        w.kind(i + 1);
        w.einstufungen.push_back({i + 1, summen[i], Urkundentyp::teilnahme});
    }
    auto wk = w.kontext(false);
    const auto wl = bestenliste_berechnen(w.zeiger(), wk, true);
    std::vector<std::pair<std::int64_t, std::int64_t>> folge;
    for (const auto &u : wl.urkundenliste)
        folge.emplace_back(u.schueler->id, u.rang);
    EXPECT_EQ(folge, (std::vector<std::pair<std::int64_t, std::int64_t>>{{3, 1}, {2, 2}, {4, 2}, {1, 4}}));
    // No participations were entered, so there is nothing to list by discipline.
    EXPECT_TRUE(wl.je_disziplin.empty());
}

// Follows eight results into the lists by discipline: which disciplines share a list, how the
// lists are sorted, where the text comes from and when the disability factor affects the ranking.
TEST(Bestenliste, DisziplinlistenMitFaktorUndErsatztext) {
    Bestenlistendaten d;
    auto disziplin = [&](std::int64_t id, std::string name, std::optional<std::string> kennwert, std::string key,
                         kern::Kategorie kategorie, kern::Wertungsrichtung richtung, kern::Geschlecht g) {
        Disziplin x;
        x.id = id;
        x.name = std::move(name);
        x.kennwert = std::move(kennwert);
        x.config_key = std::move(key);
        x.kategorie = kategorie;
        x.wertungsrichtung = richtung;
        x.geschlecht = g;
        x.einheit = "meter";
        d.disziplinen.push_back(x);
    };
    using kern::Kategorie;
    using R = kern::Wertungsrichtung;
    d.disziplinen.reserve(5);
    // The only discipline with a rule-set key. The others leave it empty and so fall back to the
    // unit stored in the row.
    disziplin(1, "Weitsprung", std::nullopt, "weitsprung_w_9_99", Kategorie::sprung, R::groesser_ist_besser,
              kern::Geschlecht::W);
    disziplin(2, "Ballwurf", "200g", "", Kategorie::wurf, R::groesser_ist_besser, kern::Geschlecht::W);
    disziplin(3, "Ballwurf", "200g", "", Kategorie::wurf, R::groesser_ist_besser, kern::Geschlecht::M);
    disziplin(4, "Sprint", std::nullopt, "", Kategorie::sprint, R::kleiner_ist_besser, kern::Geschlecht::W);
    // Has the same label as discipline 4, but with an empty kennwert instead of none. The two are
    // not merged, which accounts for two lists named "Sprint".
    disziplin(5, "Sprint", "", "", Kategorie::sprint, R::kleiner_ist_besser, kern::Geschlecht::W);
    d.schueler.reserve(3);
    d.kind(1);
    d.kind(2, kern::Behinderungsklasse::A1);
    d.kind(3);
    auto ergebnis = [&](std::int64_t id, std::int64_t schueler, std::int64_t disziplin_id, std::optional<double> w) {
        Teilnahme t;
        t.id = id;
        t.schueler_id = schueler;
        // Puts the discipline id into riege_id, because kontext() looks the discipline up by that
        // field.
        t.riege_id = disziplin_id;
        t.leistung = w;
        d.teilnahmen.push_back(t);
    };
    ergebnis(1, 1, 1, 3.0);
    ergebnis(2, 2, 1, 2.9);
    ergebnis(3, 3, 1, std::nullopt); // no result: in no list
    ergebnis(4, 1, 2, 12.0);
    ergebnis(5, 3, 3, 3.5);
    // Pupil 1 is handled before pupil 3, so this discipline is met before discipline 4 and its 9.0
    // leads the first "Sprint" list.
    ergebnis(6, 1, 5, 9.0);
    ergebnis(7, 3, 4, 8.0);
    ergebnis(8, 2, 99, 1.0); // discipline unknown

    const auto z = d.zeiger();
    auto wettkampf = d.kontext(true);
    const auto l = bestenliste_berechnen(z, wettkampf, false);
    // Five disciplines give four lists because the two for "Ballwurf 200g" fall together. Pupil
    // 2's result in discipline 99 opens none.
    ASSERT_EQ(l.je_disziplin.size(), 4u);
    // Sorted by label; one list for both sexes of "Ballwurf 200g"; the two "Sprint" lists keep the order in
    // which they were met (the one with an empty kennwert first).
    EXPECT_EQ(l.je_disziplin[0].disziplin_name, "Ballwurf 200g");
    EXPECT_EQ(l.je_disziplin[1].disziplin_name, "Sprint");
    EXPECT_EQ(l.je_disziplin[1].eintraege.front().leistung, 9.0);
    EXPECT_EQ(l.je_disziplin[2].disziplin_name, "Sprint");
    EXPECT_EQ(l.je_disziplin[3].disziplin_name, "Weitsprung");
    // Without a rule-set entry: shortest number with comma, U+202F and the row's unit.
    const auto &ball = l.je_disziplin[0].eintraege;
    ASSERT_EQ(ball.size(), 2u);
    EXPECT_EQ(ball[0].leistung_text, "12\u202Fmeter");
    EXPECT_EQ(ball[1].leistung_text, "3,5\u202Fmeter");
    // The A1 pupil's 2.9 m count with his long-jump factor (above 1) and so rank before 3.0 m; the text is the
    // recorded performance through the rule-set entry.
    const auto faktor =
        kern::behinderungsfaktor(kern::Faktorkategorie::weitsprung, kern::Geschlecht::M, kern::Behinderungsklasse::A1);
    // The ranking below means something only if the factor lifts 2.9 above 3.0, so it has to
    // exceed about 1.035. This stops the test if the rule set no longer provides that.
    ASSERT_TRUE(faktor && *faktor * 2.9 > 3.0);
    const auto &weit = l.je_disziplin[3].eintraege;
    ASSERT_EQ(weit.size(), 2u);
    EXPECT_EQ(weit[0].schueler->id, 2);
    // The factor affects only the order; the entry keeps the value as recorded.
    EXPECT_EQ(weit[0].leistung, 2.9);
    EXPECT_EQ(weit[0].leistung_text, "2,90\u202Fm");
    // Under wettbewerb the recorded value ranks.
    auto wettbewerb = d.kontext(false);
    // Without the factor 3.0 beats 2.9, so pupil 1 now leads the same list.
    EXPECT_EQ(bestenliste_berechnen(z, wettbewerb, false).je_disziplin[3].eintraege[0].schueler->id, 1);
}

} // namespace
} // namespace zuq::daten::test
