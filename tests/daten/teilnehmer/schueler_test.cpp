/*
 * Tests reading, looking up, ordering, numbering and deleting pupils, together with reading their
 * participations. Most cases write rows into the event database of the SchuelerDb fixture, often
 * as raw SQL because the values are meant to be wrong, and read them back through the function
 * under test. The readers are strict: one bad value fails the whole read instead of dropping a
 * row, and the numbering relies on this to write nothing when a pupil is unreadable. The name keys
 * are tested without a database, and so is the pupil order built on them.
 */
#include "daten/teilnehmer/schueler.hpp"

#include "daten/hilfen.hpp"
#include "daten/schueler_hilfen.hpp"
#include "daten/speicher/dateiwaechter.hpp"
#include "daten/speicher/datenstand.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/teilnehmer/schueler_riegen.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gtest/gtest.h>

namespace zuq::daten::test {
namespace {

// Bo is inserted before Al but has the higher id, so the checks by position also show that the
// list comes back in id order.
TEST_F(SchuelerDb, LadenUndUmwandeln) {
    ASSERT_TRUE(v.stapel(
        zuq::test::schueler_sql({{.id = 2,
                                  .vorname = "Bo",
                                  .nachname = "Berg",
                                  .geschlecht = "m",
                                  .divers = 2,
                                  .behinderungsklasse = "D",
                                  .nur_zwei_disziplinen_moeglich = 0,
                                  .nummer = 7},
                                 {.id = 1, .vorname = "Al", .nachname = "Au", .klasse = "", .geburtsjahr = 0}})));
    auto s = schueler_lesen(v);
    ASSERT_TRUE(s) << s.error().anzeige();
    ASSERT_EQ(s->size(), 2u);
    EXPECT_EQ((*s)[0].id, 1);
    // NULL stays apart from a real value: it reads as no value here, while the stored 0 of the
    // other pupil reads as false.
    EXPECT_EQ((*s)[0].behinderungsklasse, std::nullopt);
    EXPECT_EQ((*s)[0].nur_zwei_disziplinen_moeglich, std::nullopt);
    // The lower-case "m" reads as M, and a divers of 2 as true. The row above names no class and
    // no birth year, so "5a" and 2014 are the defaults of the SQL helper.
    Schueler bo{2, "Bo", "Berg", "5a", kern::Geschlecht::M, 2014, true, kern::Behinderungsklasse::D, false, 7};
    EXPECT_EQ((*s)[1], bo);

    struct Fall {
        const char *zeilen;
        const char *anzeige;
    };
    // The gender has to be a single known letter, so "WM" fails as a whole. Where gender and
    // disability class are both wrong, as in the second case, the gender is reported.
    const Fall faelle[] = {
        {"(3, 'x', 'y', '5a', 'F', 2014, 0, NULL, NULL, 0)", "Unerwarteter Wert \"F\" in schueler.geschlecht"},
        {"(3, 'x', 'y', '5a', 'WM', 2014, 0, 'a1', NULL, 0)", "Unerwarteter Wert \"WM\" in schueler.geschlecht"},
        {"(3, 'x', 'y', '5a', 'W', 2014, 0, 'a1', NULL, 0)", "Unerwarteter Wert \"a1\" in schueler.behinderungsklasse"},
        {"(3, 'x', 'y', '5a', 'W', 2014, 0, '', NULL, 0)", "Unerwarteter Wert \"\" in schueler.behinderungsklasse"},
        // A bad storage class in a later row wins over a bad gender in an earlier one.
        {"(3, 'x', 'y', '5a', 'F', 2014, 0, NULL, NULL, 0), (4, 'x', 'z', '5a', 'W', 'alt', 0, NULL, NULL, 0)",
         nullptr},
    };
    for (const auto &f : faelle) {
        // The two good pupils stay in the table, so a bad row behind good ones must still fail the
        // entire read.
        ASSERT_TRUE(v.stapel("DELETE FROM schueler WHERE id > 2"));
        ASSERT_TRUE(v.stapel(std::string("INSERT INTO schueler VALUES ") + f.zeilen));
        auto r = schueler_lesen(v);
        ASSERT_FALSE(r) << f.zeilen;
        // For a database error the kind is compared and the wording is left open.
        if (f.anzeige)
            EXPECT_EQ(r.error().anzeige(), f.anzeige);
        else
            EXPECT_EQ(r.error().art, DatenFehler::Art::Sqlite);
    }
}

TEST(Namensschluessel, Reihenfolge) {
    auto schluessel = [](std::int64_t id, std::string vorname, std::string nachname) {
        Schueler s;
        s.id = id;
        s.vorname = std::move(vorname);
        s.nachname = std::move(nachname);
        return namensschluessel(s);
    };
    struct Fall {
        Namensschluessel a, b;
        std::strong_ordering erwartet;
    };
    // The surname decides before the first name, and it does so down to its spelling: "Abel" comes
    // before "abel" although Zoe would come after Al. "Ohm" comes before "Öhm" and, as the shorter
    // text, before "Ohmann". The id settles what is left, 2 before 9, so two keys are equal only
    // if the id matches too.
    const std::vector<Fall> faelle = {
        {schluessel(1, "Zoe", "abel"), schluessel(2, "Al", "Berg"), std::strong_ordering::less},
        {schluessel(1, "Zoe", "Abel"), schluessel(2, "Al", "abel"), std::strong_ordering::less}, // surname first
        {schluessel(1, "Al", "Öhm"), schluessel(2, "Al", "Ohm"), std::strong_ordering::greater},
        {schluessel(1, "Al", "Ohm"), schluessel(2, "Al", "Ohmann"), std::strong_ordering::less},
        {schluessel(9, "Al", "Ohm"), schluessel(2, "Al", "Ohm"), std::strong_ordering::greater},
        {schluessel(2, "Al", "Ohm"), schluessel(2, "Al", "Ohm"), std::strong_ordering::equal},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(vergleiche_namensschluessel(f.a, f.b), f.erwartet) << f.a.nachname.ausgangstext;
}

// ---------------------------------------------------------------------------------------------------------
// Strict readers

TEST_F(SchuelerDb, StrengeLeserMeldenDenErstenFehler) {
    // The field anzeige has three meanings: an empty text stands for a row that reads well, any
    // other text is the exact message of a bad value, and a null pointer is described below.
    struct Fall {
        const char *was;
        const char *zeilen;
        const char *anzeige; // nullptr: a database error
    };
    // Values are compared as stored, without trimming, so "B2 " fails. SQLite turns a numeric text
    // into a number in an INTEGER column but keeps '2014a' as text, which is what makes the type
    // errors possible. In the UTF-8 case the byte C3 opens a sequence of two bytes and 28 cannot
    // continue it.
    const Fall faelle[] = {
        {"kleines w", "(1, 'x', 'y', '5a', 'w', 2014, 0, NULL, NULL, 0)", ""},
        {"x", "(1, 'x', 'y', '5a', 'x', 2014, 0, NULL, NULL, 0)", "Unerwarteter Wert \"x\" in schueler.geschlecht"},
        {"leer", "(1, 'x', 'y', '5a', '', 2014, 0, NULL, NULL, 0)", "Unerwarteter Wert \"\" in schueler.geschlecht"},
        {"b2", "(1, 'x', 'y', '5a', 'W', 2014, 0, 'b2', NULL, 0)",
         "Unerwarteter Wert \"b2\" in schueler.behinderungsklasse"},
        {"mit Leerzeichen", "(1, 'x', 'y', '5a', 'W', 2014, 0, 'B2 ', NULL, 0)",
         "Unerwarteter Wert \"B2 \" in schueler.behinderungsklasse"},
        {"Geschlecht vor Klasse", "(1, 'x', 'y', '5a', 'q', 2014, 0, 'b2', NULL, 0)",
         "Unerwarteter Wert \"q\" in schueler.geschlecht"},
        {"Text in INTEGER-Spalte", "(1, 'x', 'y', '5a', 'W', 2014, 'ja', NULL, NULL, 0)", nullptr},
        {"Text in nummer", "(1, 'x', 'y', '5a', 'W', 2014, 0, NULL, NULL, 'eins')", nullptr},
        {"ungueltiges UTF-8", "(1, CAST(X'C328' AS TEXT), 'y', '5a', 'W', 2014, 0, NULL, NULL, 0)", nullptr},
        {"spaeter Typfehler schlaegt fruehes x",
         "(1, 'x', 'y', '5a', 'x', 2014, 0, NULL, NULL, 0), (2, 'x', 'z', '5a', 'W', '2014a', 0, NULL, NULL, 0)",
         nullptr},
    };
    for (const auto &f : faelle) {
        ASSERT_TRUE(v.stapel("DELETE FROM schueler"));
        ASSERT_TRUE(v.stapel(std::string("INSERT INTO schueler VALUES ") + f.zeilen)) << f.was;
        // The same row goes through the list and through the single lookup, which have to agree on
        // the pupil as well as on the error.
        auto alle = schueler_lesen(v);
        auto einer = finde_schueler(v, 1);
        // The pointer is tested before it is read, since database errors carry a null pointer
        // here.
        if (f.anzeige && !*f.anzeige) {
            ASSERT_TRUE(alle) << f.was << ": " << alle.error().anzeige();
            EXPECT_EQ((*alle)[0].geschlecht, kern::Geschlecht::W);
            // The outer result says that the read worked, the inner optional that a pupil with
            // this id exists.
            ASSERT_TRUE(einer && *einer) << f.was;
            EXPECT_EQ(**einer, (*alle)[0]);
            continue;
        }
        ASSERT_FALSE(alle) << f.was;
        if (f.anzeige)
            EXPECT_EQ(alle.error().anzeige(), f.anzeige) << f.was;
        else
            EXPECT_EQ(alle.error().art, DatenFehler::Art::Sqlite) << f.was << ": " << alle.error().anzeige();
        // The pupil's own row fails his lookup the same way (the late row of the last case is not his).
        if (std::string_view(f.was) != "spaeter Typfehler schlaegt fruehes x") {
            ASSERT_FALSE(einer) << f.was;
            // The complete errors are compared, not just their texts, so kind and column have to
            // match too.
            EXPECT_EQ(einer.error(), alle.error()) << f.was;
        }
    }
}

// The first participation names neither pupil nor squad, so the helper's defaults have to hit s
// and r, the first ids given out. The second one points to squad 2, which is why a second squad is
// created.
TEST_F(SchuelerDb, TeilnahmenLesen) {
    const auto s = schueler("A", "B", "5a", "W", 2014);
    const auto d = disziplin("Sprint", "SPRINT", "50m", "W", 8, 99);
    const auto r = riege(d, "5a", nullptr);
    riege(d, "5b", nullptr);
    ASSERT_TRUE(v.stapel(zuq::test::teilnahme_sql({{.id = 1,
                                                    .leistung = 8,
                                                    .messmethode = "elektronisch",
                                                    .ohne_sportprothese = 1,
                                                    .punkte = 500,
                                                    .gesamtpunktzahl = 7,
                                                    .erfasst_am = "2026-05-01 10:00:00"},
                                                   {.id = 2, .riege_id = 2, .platzpunkte = 3}})));
    auto t = teilnahmen_lesen(v);
    ASSERT_TRUE(t) << t.error().anzeige();
    ASSERT_EQ(t->size(), 2u);
    const Teilnahme erste{
        1, s, r, 8.0, kern::Messmethode::elektronisch, true, 500, std::nullopt, 7, "2026-05-01 10:00:00"};
    EXPECT_EQ((*t)[0], erste);
    // A result that was not entered reads as no value and not as 0.
    EXPECT_EQ((*t)[1].leistung, std::nullopt);
    EXPECT_EQ((*t)[1].platzpunkte, 3);

    struct Fall {
        const char *wert;
        const char *anzeige; // nullptr: a database error
    };
    // The stored spelling is matched with its case, so the capital E fails although "elektronisch"
    // was read above. An empty text is a bad value here, not a missing one.
    const Fall faelle[] = {
        {"'Elektronisch'", "Unerwarteter Wert \"Elektronisch\" in teilnahme.messmethode"},
        {"''", "Unerwarteter Wert \"\" in teilnahme.messmethode"},
        {"X'4D414E5545'", nullptr}, // a blob stays a blob in a text column
    };
    for (const auto &f : faelle) {
        // The value is put into the statement as an SQL literal, so each case also picks the
        // storage class, text or blob.
        ASSERT_TRUE(v.stapel(std::string("UPDATE teilnahme SET messmethode = ") + f.wert + " WHERE id = 2"));
        auto fehler = teilnahmen_lesen(v);
        ASSERT_FALSE(fehler) << f.wert;
        if (f.anzeige)
            EXPECT_EQ(fehler.error().anzeige(), f.anzeige);
        else
            EXPECT_EQ(fehler.error().art, DatenFehler::Art::Sqlite);
    }
    // The blob of the last case would give the same kind of error. Replacing it with text leaves
    // the unconvertible leistung as the cause.
    ASSERT_TRUE(v.stapel("UPDATE teilnahme SET messmethode = 'MANUELL', leistung = 'schnell' WHERE id = 2"));
    auto fehler = teilnahmen_lesen(v);
    ASSERT_FALSE(fehler);
    EXPECT_EQ(fehler.error().art, DatenFehler::Art::Sqlite);
}

// ---------------------------------------------------------------------------------------------------------
// Lookups, duplicates, deletion

TEST_F(SchuelerDb, ZaehlenDoppeltLoeschen) {
    // An empty table and an unknown id are ordinary answers, 0 and no pupil, and not errors.
    EXPECT_EQ(*zaehle_schueler(v), 0);
    EXPECT_EQ(*finde_schueler(v, 1), std::nullopt);
    const auto a = schueler("Ada", "Berg", "5a", "W", 2014);
    const auto b = schueler("Bo", "Berg", "5a", "M", 2014);
    EXPECT_EQ(*zaehle_schueler(v), 2);

    struct Fall {
        const char *vorname, *nachname, *klasse;
        std::int64_t geburtsjahr;
        std::optional<std::int64_t> eigene_id;
        bool doppelt;
    };
    // A pupil's own id is left out of the search, so saving Ada unchanged is no duplicate, while
    // giving her data to Bo is one. Class, name and year have to match exactly: "5A", a trailing
    // blank or the year 2015 make a different pupil.
    const Fall faelle[] = {
        {"Ada", "Berg", "5a", 2014, std::nullopt, true},
        {"Ada", "Berg", "5a", 2014, a, false},
        {"Ada", "Berg", "5a", 2014, b, true},
        {"Ada", "Berg", "5A", 2014, std::nullopt, false},
        {"Ada ", "Berg", "5a", 2014, std::nullopt, false},
        {"Ada", "Berg", "5a", 2015, std::nullopt, false},
    };
    for (const auto &f : faelle) {
        auto r = schueler_doppelt(v, f.vorname, f.nachname, f.klasse, f.geburtsjahr, f.eigene_id);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, f.doppelt) << f.vorname << "|" << f.klasse << "|" << f.geburtsjahr;
    }

    const auto d = disziplin("Sprint", "SPRINT", "50m", "W", 8, 99);
    const auto r = riege(d, "5a", nullptr);
    // Both pupils share one squad, so the deletion has to pick participations by pupil and not by
    // squad.
    teilnahme(a, r, 8.1);
    teilnahme(b, r);
    ASSERT_TRUE(loesche_schueler(v, a));
    EXPECT_EQ(*finde_schueler(v, a), std::nullopt);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 1);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme WHERE schueler_id = " + std::to_string(b)), 1);
    // Deleting an id that does not exist succeeds and removes nobody.
    ASSERT_TRUE(loesche_schueler(v, 999));
    EXPECT_EQ(*zaehle_schueler(v), 1);
    EXPECT_FALSE(v.in_transaktion());

    // A failing statement leaves everything as it was: the trigger stops the pupil's deletion.
    ASSERT_TRUE(v.stapel("CREATE TRIGGER halt BEFORE DELETE ON schueler BEGIN SELECT RAISE(ABORT, 'halt'); END"));
    auto fehler = loesche_schueler(v, b);
    ASSERT_FALSE(fehler);
    EXPECT_FALSE(v.in_transaktion());
    // The remaining participation is Bo's. Had the call removed it in a step that stayed in force,
    // the count would be 0.
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 1);
}

TEST_F(SchuelerDb, TeilnahmenDesSchuelers) {
    // Rows whose squad or discipline is gone can only arise with the foreign-key checks off.
    ASSERT_TRUE(v.stapel("PRAGMA foreign_keys = OFF"));
    const auto s = schueler("A", "B", "5a", "W", 2014);
    const auto andere = schueler("C", "D", "5a", "W", 2014);
    const auto sprint = disziplin("Sprint", "SPRINT", "50m", "W", 8, 99);
    const auto lauf = disziplin("Ausdauerlauf", "AUSDAUER", "800m", "W", 8, 99);
    // The classes are chosen for their order: "10a" against "5a" tells text order from natural
    // order, and "Z" against the umlaut tells byte order from alphabetical order.
    const auto r5 = riege(sprint, "5a", nullptr);
    const auto r10 = riege(sprint, "10a", nullptr);
    const auto rgross = riege(sprint, "Z", nullptr);
    const auto rumlaut = riege(sprint, "\u00c4", nullptr);
    const auto rlauf = riege(lauf, "5a", nullptr);
    // This squad is deleted further down, after the pupil has been entered in it; the next one
    // refers to a discipline that does not exist.
    const auto rweg = riege(sprint, "weg", nullptr);
    const auto rohne = riege(999, "ohne Disziplin", nullptr);
    // The entries are made in an order other than the expected one, so insertion order cannot pass
    // by chance.
    for (auto r : {r5, rumlaut, rgross, r10, rlauf, rweg, rohne})
        teilnahme(s, r);
    // Another pupil in the same squad must not show up in the list.
    teilnahme(andere, r5);
    ASSERT_TRUE(v.ausfuehren("DELETE FROM riege WHERE id = ?1", {rweg}));

    auto liste = teilnahmen_des_schuelers(v, s);
    ASSERT_TRUE(liste) << liste.error().anzeige();
    std::vector<std::pair<std::string, std::string>> folge;
    // Each entry joins three rows, and the ids have to link up from pupil to squad to discipline.
    for (const auto &t : *liste) {
        EXPECT_EQ(t.teilnahme.schueler_id, s);
        EXPECT_EQ(t.riege.id, t.teilnahme.riege_id);
        EXPECT_EQ(t.disziplin.id, t.riege.disziplin_id);
        folge.emplace_back(t.disziplin.name, t.riege.klasse);
    }
    // Sorted by discipline name and then by class as plain text: "10a" comes before "5a", unlike
    // in sortiere_schueler, and the umlaut follows "Z" because its first UTF-8 byte is larger. The
    // two orphaned entries are left out.
    const std::vector<std::pair<std::string, std::string>> erwartet = {
        {"Ausdauerlauf", "5a"}, {"Sprint", "10a"}, {"Sprint", "5a"}, {"Sprint", "Z"}, {"Sprint", "\u00c4"}};
    EXPECT_EQ(folge, erwartet);
    // Seven entries of this pupil and one of the other make 8.
    EXPECT_EQ(teilnahmen_lesen(v)->size(), 8u); // the orphans stay in the table
    // A pupil without entries, even an unknown one, gives an empty list and no error.
    EXPECT_TRUE(teilnahmen_des_schuelers(v, 12345)->empty());
}

// ---------------------------------------------------------------------------------------------------------
// Order and numbering

TEST(Schuelerordnung, KlasseNatuerlichDannName) {
    auto p = [](std::int64_t id, std::string klasse, std::string nachname, std::string vorname = "A") {
        Schueler s;
        s.id = id;
        s.klasse = std::move(klasse);
        s.nachname = std::move(nachname);
        s.vorname = std::move(vorname);
        return s;
    };
    std::vector<Schueler> liste = {p(1, "10a", "Abel"), p(2, "2b", "Zorn"), p(3, "5c", "Mai"),
                                   p(4, "2b", "abel"),  p(5, "2b", "Abel"), p(6, "2b", "Abel")};
    sortiere_schueler(liste);
    std::vector<std::int64_t> ids;
    for (const auto &s : liste)
        ids.push_back(s.id);
    // By number 2b comes before 5c and 10a. Within 2b both "Abel" come first, 5 before 6 by id,
    // then "abel" with id 4 and "Zorn" with id 2.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{5, 6, 4, 2, 3, 1}));

    // Lists of one and of no pupil have nothing to move and must pass through unharmed.
    std::vector<Schueler> einer = {p(9, "x", "y")};
    sortiere_schueler(einer);
    EXPECT_EQ(einer[0].id, 9);
    std::vector<Schueler> keiner;
    sortiere_schueler(keiner);
    EXPECT_TRUE(keiner.empty());
}

// The sort keeps class ranks and folded names aside and applies its order in place: it must give the order of the
// keys themselves, on a list with many ties after folding and long cycles to move.
TEST(Schuelerordnung, WieDieSchluesselSelbst) {
    const char *klassen[] = {"5a", "05a", "5A", "10b", "9b", "", "5 a", "Klasse 9", "Klasse 10"};
    const char *nachnamen[] = {"Müller", "Muller", "MÜLLER", "Mueller", "Weiß", "Weiss", "Ölz", "Olz", "abel", "Abel"};
    const char *vornamen[] = {"Zoë", "Zoe", "ZOE", "Anna", "anna", "Ümit"};
    std::vector<Schueler> liste;
    // The steps 5, 3 and 11 share no factor with the table sizes 9, 10 and 6, so each entry gets
    // used. Class and names repeat together after 90 pupils, which leaves 400 pupils with 90
    // combinations and many ties for the id to settle.
    for (std::int64_t i = 0; i < 400; ++i) {
        Schueler s;
        s.id = (i * 7919) % 400 + (i % 3 == 0 ? 0 : 1000); // ids neither in list order nor all distinct
        s.klasse = klassen[(i * 5) % 9];
        s.nachname = nachnamen[(i * 3) % 10];
        s.vorname = vornamen[(i * 11) % 6];
        liste.push_back(s);
    }
    std::vector<std::size_t> erwartet(liste.size());
    for (std::size_t i = 0; i < erwartet.size(); ++i)
        erwartet[i] = i;
    // Sorts indices and leaves the list alone, building the keys anew in each comparison. That is
    // slow but follows the definition directly: class key first, name key where the classes are
    // equal.
    std::stable_sort(erwartet.begin(), erwartet.end(), [&](std::size_t a, std::size_t b) {
        if (auto c = kern::sortierschluessel(liste[a].klasse) <=> kern::sortierschluessel(liste[b].klasse); c != 0)
            return c < 0;
        return vergleiche_namensschluessel(namensschluessel(liste[a]), namensschluessel(liste[b])) < 0;
    });
    // The original has to keep its order, because the expected indices point into it.
    std::vector<Schueler> sortiert = liste;
    sortiere_schueler(sortiert);
    ASSERT_EQ(sortiert.size(), liste.size());
    // Whole pupils are compared, so a field lost or mixed up while moving shows as well as a wrong
    // position.
    for (std::size_t i = 0; i < sortiert.size(); ++i)
        EXPECT_EQ(sortiert[i], liste[erwartet[i]]) << i;
}

TEST_F(SchuelerDb, Nummerieren) {
    // Returns the pupils in the order of their ids, so a changed number shows without the list
    // changing its order.
    auto nummern = [&] {
        std::vector<std::pair<std::string, std::int64_t>> liste;
        auto alle = schueler_lesen(v);
        for (const auto &s : alle.value())
            liste.emplace_back(s.klasse + " " + s.nachname, s.nummer);
        return liste;
    };
    EXPECT_EQ(*nummeriere_schueler(v), 0u);
    schueler("A", "Ost", "10a", "W", 2014);
    schueler("A", "Nord", "2b", "W", 2014);
    schueler("A", "West", "5c", "W", 2014);
    schueler("A", "Sued", "2b", "W", 2014);
    schueler("A", "Mitte", "5c", "W", 2014);
    ASSERT_EQ(*nummeriere_schueler(v), 5u);
    using N = std::vector<std::pair<std::string, std::int64_t>>;
    // Numbers follow class and then name: 2b Nord 1, 2b Sued 2, 5c Mitte 3, 5c West 4, 10a Ost 5.
    // The rows stay in the order in which they were inserted.
    EXPECT_EQ(nummern(), (N{{"10a Ost", 5}, {"2b Nord", 1}, {"5c West", 4}, {"2b Sued", 2}, {"5c Mitte", 3}}));
    // Nobody left to number: nothing is written, so what is kept for the file's data state stays valid.
    const auto stand = [&] {
        return datenstand(zuq::test::prozess(), dateiwaechter_schluessel(zuq::test::prozess(), v.pfad()));
    };
    // Taken before the call that has nothing to do; a write to the file would show as a different
    // state afterwards.
    const auto vorher = stand();
    EXPECT_EQ(*nummeriere_schueler(v), 0u);
    EXPECT_EQ(stand(), vorher);
    EXPECT_FALSE(v.in_transaktion());

    struct Fall {
        std::int64_t geloescht;
        std::int64_t neue_nummer;
    };
    // A new pupil gets the highest number in use plus one. Without number 5 the highest is 4 and
    // the new one is 5; without number 3 the highest is still 5, so the gap stays and the new one
    // is 6.
    for (const Fall f : {Fall{5, 5}, Fall{3, 6}}) {
        ASSERT_TRUE(v.stapel("DELETE FROM schueler"));
        for (std::int64_t n = 1; n <= 5; ++n)
            schueler("A", "Alt" + std::to_string(n), "1a", "W", 2014, nullptr, n);
        ASSERT_TRUE(v.ausfuehren("DELETE FROM schueler WHERE nummer = ?1", {f.geloescht}));
        // Created without a number, which is stored as 0 and marks the pupil as still to be
        // numbered.
        const auto neu = schueler("A", "Neu", "1a", "W", 2014);
        ASSERT_EQ(*nummeriere_schueler(v), 1u);
        EXPECT_EQ(finde_schueler(v, neu).value()->nummer, f.neue_nummer) << "geloescht " << f.geloescht;
    }

    // One bad row anywhere: nobody gets a number.
    schueler("A", "Ohne", "1a", "W", 2014);
    // The damaged pupil already has a number, so the failure comes from reading the whole list and
    // not from the pupil waiting for one.
    ASSERT_TRUE(v.stapel("UPDATE schueler SET geschlecht = 'x' WHERE nachname = 'Alt2'"));
    auto fehler = nummeriere_schueler(v);
    ASSERT_FALSE(fehler);
    EXPECT_EQ(fehler.error().anzeige(), "Unerwarteter Wert \"x\" in schueler.geschlecht");
    EXPECT_FALSE(v.in_transaktion());
    // The pupil added last is still waiting.
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM schueler WHERE nummer = 0"), 1);
}

} // namespace
} // namespace zuq::daten::test
