// Undoing history entries on a real event database: each kind with the snapshots its writer takes, the
// refusals when the current rows no longer match, and the frame that marks the entry in the same transaction.
#include "daten/verlauf/ruecknahme.hpp"

#include "daten/hilfen.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <limits>

namespace zuq::daten::test {
namespace {

// Folds the three possible outcomes into one string: a database error in angle brackets, a refusal
// with the prefix "abgelehnt: ", a success as its bare message. One comparison therefore checks
// both the kind of outcome and its wording.
std::string meldung(const Ergebnis<Ruecknahme> &r) {
    if (!r)
        return "<Fehler " + r.error().anzeige() + ">";
    if (auto *a = std::get_if<Abgelehnt>(&*r))
        return "abgelehnt: " + a->rueckmeldung;
    return std::get<Erledigt>(*r).rueckmeldung;
}

// Returns a reference into `r`, so the result must outlive its use. Anything but a success is
// recorded as a failure with its message, and the empty static object lets the test run on without
// reading the wrong alternative.
const Erledigt &erledigt(const Ergebnis<Ruecknahme> &r) {
    static const Erledigt LEER;
    if (!r || !std::holds_alternative<Erledigt>(*r)) {
        ADD_FAILURE() << meldung(r);
        return LEER;
    }
    return std::get<Erledigt>(*r);
}

// A sprint discipline (1) and a throw (2); squads 1 and 2 of the sprint, 3 of the throw; Anna (id 1,
// number 1) in all three squads, Ben (id 2, number 2) in squad 1.
struct Ruecknahmen : ::testing::Test {
    // Has to stand before `v`, whose initialiser uses the path. Destruction runs in reverse order,
    // so the connection goes before the folder object.
    TempOrdner ordner;
    Verbindung v = oeffne(ordner.pfad / "zuq.db");

    // Participations 1 and 3 carry results, 2 and 4 none, so a test can pick either sort of row.
    // The ids are fixed: a test that calls this again by hand must empty the four tables first, or
    // the inserts collide.
    void SetUp() override {
        ASSERT_TRUE(aktualisiere_schema(v, nullptr));
        ASSERT_TRUE(v.stapel(
            zuq::test::disziplin_sql(
                {{.id = 1, .config_key = "sprint", .einheit = "s", .altersklasse_von = 8, .altersklasse_bis = 99},
                 {.id = 2,
                  .config_key = "wurf",
                  .name = "Wurf",
                  .kategorie = "wurf",
                  .einheit = "m",
                  .wertungsrichtung = "GROESSER_IST_BESSER",
                  .kennwert = nullptr,
                  .altersklasse_von = 8,
                  .altersklasse_bis = 99}}) +
            ";" +
            zuq::test::riege_sql(
                {{.id = 1, .kriterien = R"(["klasse"])", .nummer = 1},
                 {.id = 2, .klasse = "5b", .kriterien = R"(["klasse"])", .nummer = 2},
                 {.id = 3, .disziplin_id = 2, .kriterien = R"(["klasse"])", .nummer = 3, .abgeschlossen = 1}}) +
            ";" +
            zuq::test::schueler_sql({{.id = 1, .vorname = "Anna", .nachname = "Berg", .nummer = 1},
                                     {.id = 2,
                                      .vorname = "Ben",
                                      .nachname = "Cron",
                                      .geschlecht = "M",
                                      .behinderungsklasse = "A1",
                                      .nur_zwei_disziplinen_moeglich = 1,
                                      .nummer = 2}}) +
            ";" +
            zuq::test::teilnahme_sql({{.id = 1,
                                       .leistung = 7.5,
                                       .punkte = 30,
                                       .platzpunkte = 2,
                                       .gesamtpunktzahl = 32,
                                       .erfasst_am = "2024-06-18 09:41:07.000000"},
                                      {.id = 2, .riege_id = 2},
                                      {.id = 3,
                                       .riege_id = 3,
                                       .leistung = 21.25,
                                       .messmethode = "ELEKTRONISCH",
                                       .ohne_sportprothese = 0,
                                       .punkte = 40,
                                       .gesamtpunktzahl = 40,
                                       .erfasst_am = "2024-06-18 09:42:00.000000"},
                                      {.id = 4, .schueler_id = 2}})));
    }

    // A failed query is recorded and answered with -1, which no count or id expected in these
    // tests equals.
    std::int64_t zahl(const std::string &sql) {
        auto z = v.ganzzahl_abfrage(sql);
        if (!z)
            ADD_FAILURE() << sql << ": " << z.error().anzeige();
        return z.value_or(-1);
    }
    // The query becomes a scalar subquery cast to text, so numbers and strings compare alike. It
    // must yield a single column and carry no closing semicolon.
    std::string text(const std::string &sql) { return text_abfrage(v, "SELECT CAST((" + sql + ") AS TEXT)"); }
    std::string stand() { // every table, to show that a refused undo changed nothing
        std::string alles;
        // The history table is not in this list, because a refusal and a success differ there by
        // the mark, which `markiert` reads. Ordering by id makes two dumps comparable as plain
        // text.
        for (auto tabelle : {"schueler", "riege", "teilnahme", "disziplin"}) {
            auto zeilen = zeilen_als_json(v, fmt::format("SELECT * FROM {} ORDER BY id", tabelle));
            for (const auto &zeile : zeilen.value())
                alles += zeile.dump() + "\n";
        }
        return alles;
    }
    // Only records a change; the caller makes it. `davor` has to be taken before the change and
    // `danach` after it, since an undo compares the current row with `danach`. The highest id is
    // the entry just written, because later entries get larger ids.
    std::int64_t eintrag(std::string_view art, const std::optional<Json> &davor, const std::optional<Json> &danach) {
        EXPECT_TRUE(schreibe_verlaufseintrag(v, "2024-06-18 09:41:07", art, "B", "Hauptrechner", davor, danach));
        return zahl("SELECT MAX(id) FROM aenderungsverlauf");
    }
    // Runs the complete undo, including its transaction and the marking of the entry, and checks
    // after each outcome that no transaction stays open. The fixed time is what `markiert` returns
    // for an undone entry. With `hauptrechner` false the request counts as coming from another
    // device.
    Ergebnis<Ruecknahme> zuruecknehmen(std::int64_t id, bool hauptrechner = true) {
        auto r = verlaufseintrag_rueckgaengig_machen(v, id, "2024-06-18 10:00:00", hauptrechner);
        EXPECT_FALSE(v.in_transaktion());
        return r;
    }
    std::string markiert(std::int64_t id) {
        return text(fmt::format("SELECT IFNULL(rueckgaengig_am, 'offen') FROM aenderungsverlauf WHERE id = {}", id));
    }
    // Both layers are unwrapped without a check, so the row must still exist. A test that deletes
    // it has to take the snapshot first.
    Json pupil(std::int64_t id) { return **schueler_schnappschuss(v, id); }
    Json ergebnis(std::int64_t id) { return **ergebnis_schnappschuss(v, id); }
};

TEST(JsonGleichheit, ArtenReihenfolgeUndNummer) {
    struct Fall {
        Json a, b;
        bool gleich;
    };
    // Integer and floating-point numbers differ even at equal value, as 12 and 12.0 do. Signed and
    // unsigned integers compare by value: 5 equals 5, while -1 and the largest unsigned number
    // differ although their 64 bits are the same. Key order does not matter, array order does, and
    // a missing key is not the same as null.
    const Fall faelle[] = {
        {Json(12), Json(12.0), false},
        {Json(std::uint64_t{5}), Json(std::int64_t{5}), true},
        {Json(std::int64_t{-1}), Json(std::numeric_limits<std::uint64_t>::max()), false},
        {Json(nullptr), Json(0), false},
        {Json(true), Json(1), false},
        {Json(std::nan("")), Json(std::nan("")), false},
        {Json::parse(R"({"a":1,"b":[1,"x",null]})"), Json::parse(R"({"b":[1,"x",null],"a":1})"), true},
        {Json::parse(R"({"a":1})"), Json::parse(R"({"a":1,"b":null})"), false},
        {Json::parse(R"([1,2])"), Json::parse(R"([2,1])"), false},
        {Json::parse(R"({"a":{"x":1.5}})"), Json::parse(R"({"a":{"x":1.5}})"), true},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(json_gleich(f.a, f.b), f.gleich) << f.a.dump() << " / " << f.b.dump();

    // Leaving out the number loosens nothing else: 1 and 1.0 still differ, and two values that are
    // not objects never match, not even null with null. Missing data thus cannot pass for an
    // unchanged pupil.
    EXPECT_TRUE(gleich_ohne_nummer(Json::parse(R"({"id":1,"nummer":4})"), Json::parse(R"({"nummer":0,"id":1})")));
    EXPECT_FALSE(gleich_ohne_nummer(Json::parse(R"({"id":1})"), Json::parse(R"({"id":1.0})")));
    EXPECT_FALSE(gleich_ohne_nummer(Json(nullptr), Json(nullptr)));
    // Only objects with an integer id that fits 64 signed bits count, in their given order. The
    // text "4", the bare 7 and the oversized last id are skipped without an error, while -2 stays
    // because the sign is not checked.
    EXPECT_EQ(teilnahme_ids(Json::parse(R"([{"id":3},{"id":"4"},7,{"id":-2},{"id":18446744073709551615}])")),
              (std::vector<std::int64_t>{3, -2}));
    EXPECT_TRUE(teilnahme_ids(std::nullopt).empty());
    EXPECT_TRUE(teilnahme_ids(Json::object()).empty());
}

TEST_F(Ruecknahmen, ErgebnisZuruecksetzen) {
    struct Fall {
        std::string name;
        std::optional<double> davor;          // the value before the save
        std::string jetzt;                    // SQL value of leistung after the save (and later saves)
        std::string ohne_sportprothese = "0"; // the flag as it stands now (the snapshot after the save: NULL)
        std::string erwartet;                 // the message
        std::string leistung_danach;          // leistung after the undo attempt
    };
    // The row is compared with the snapshot after the save, where the value is 9.0 and the flag
    // NULL. A difference of 0.0000000001 still counts as unchanged, 0.01 does not. A flag of 0 is
    // treated like NULL, whereas 1 is a later change and refuses the undo.
    const Fall faelle[] = {
        {"zurueck", 7.5, "9.0", "NULL", "Ergebnis zurückgesetzt.", "7.5"},
        {"winzige Abweichung", 7.5, "9.0000000001", "0", "Ergebnis zurückgesetzt.", "7.5"},
        {"neu gespeichert", 7.5, "9.01", "NULL",
         "abgelehnt: Danach wurde dies noch einmal geändert. Mache zuerst die neuere Änderung rückgängig (oder "
         "korrigiere den Wert von Hand).",
         "9.01"},
        {"Flagge gesetzt", 7.5, "9.0", "1",
         "abgelehnt: Danach wurde dies noch einmal geändert. Mache zuerst die neuere Änderung rückgängig (oder "
         "korrigiere den Wert von Hand).",
         "9.0"},
        {"vorher leer", std::nullopt, "9.0", "NULL", "Ergebnis zurückgesetzt.", "<null>"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        // The cases share one row, so each column that an earlier case or its undo touched is set
        // back first. An empty `f.davor` is bound as NULL.
        ASSERT_TRUE(v.ausfuehren("UPDATE teilnahme SET leistung = ?1, punkte = 30, platzpunkte = 2, "
                                 "gesamtpunktzahl = 32, ohne_sportprothese = NULL, "
                                 "erfasst_am = '2024-06-18 09:41:07.000000' WHERE id = 1",
                                 {f.davor}));
        auto davor = ergebnis(1);
        // The time becomes 'x' so that the check further down can tell a restored time from one
        // that was never changed.
        ASSERT_TRUE(v.ausfuehren("UPDATE teilnahme SET leistung = 9.0, erfasst_am = 'x' WHERE id = 1"));
        auto id = eintrag("ergebnis", davor, ergebnis(1));
        ASSERT_TRUE(v.stapel(fmt::format("UPDATE teilnahme SET leistung = {}, ohne_sportprothese = {} WHERE id = 1",
                                         f.jetzt, f.ohne_sportprothese)));
        // Taken after the later change, so a refusal is measured against the row as the undo found
        // it and not against the state right after the save.
        auto vorher = stand();
        auto r = zuruecknehmen(id);
        EXPECT_EQ(meldung(r), f.erwartet);
        EXPECT_EQ(text("SELECT IFNULL(CAST(leistung AS TEXT), '<null>') FROM teilnahme WHERE id = 1"),
                  f.leistung_danach);
        if (r && std::holds_alternative<Erledigt>(*r)) {
            // The squad of participation 1 is reported. The other flag stays false for a result
            // and is set when pupil data are restored.
            EXPECT_EQ(erledigt(r).riegen_ids, std::vector<std::int64_t>{1});
            EXPECT_FALSE(erledigt(r).neu_einordnen);
            EXPECT_EQ(markiert(id), "2024-06-18 10:00:00");
            EXPECT_EQ(text("SELECT erfasst_am FROM teilnahme WHERE id = 1"), "2024-06-18 09:41:07.000000");
            // Without an old value nothing is left to score; the total stays for the recomputation.
            EXPECT_EQ(text("SELECT IFNULL(punkte, 'null') || '/' || IFNULL(platzpunkte, 'null') || '/' || "
                           "gesamtpunktzahl FROM teilnahme WHERE id = 1"),
                      f.davor ? "30/2/32" : "null/null/32");
        } else {
            EXPECT_EQ(stand(), vorher);
            EXPECT_EQ(markiert(id), "offen");
        }
    }
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM aenderungsverlauf"), 5); // an undo writes no entry of its own
}

TEST_F(Ruecknahmen, ErgebnisOhneTeilnahmeOderUnvollstaendig) {
    auto davor = ergebnis(4);
    ASSERT_TRUE(v.stapel("UPDATE teilnahme SET leistung = 9.0 WHERE id = 4"));
    auto danach = ergebnis(4);
    struct Fall {
        std::optional<Json> davor, danach;
        std::string erwartet;
    };
    // The operation is called directly, without an entry, to hand it incomplete pairs. An id given
    // as the text "4" makes the entry incomplete although participation 4 exists; the number 99 is
    // well formed and gets the message about a missing participation.
    const Fall faelle[] = {
        {std::nullopt, danach, "abgelehnt: Der Eintrag ist unvollständig."},
        {davor, std::nullopt, "abgelehnt: Der Eintrag ist unvollständig."},
        {Json::parse(R"({"teilnahme_id":"4"})"), danach, "abgelehnt: Der Eintrag ist unvollständig."},
        {Json::parse(R"({"teilnahme_id":99})"), danach,
         "abgelehnt: Die Teilnahme gibt es nicht mehr (Teilnehmer oder Riege wurden gelöscht)."},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(meldung(mache_ergebnis_rueckgaengig(v, f.davor, f.danach)), f.erwartet);
    // The column holds text that is not JSON: the same as NULL.
    ASSERT_TRUE(v.stapel(VERLAUF_CREATE));
    // Plain SQL is needed here, since `eintrag` takes Json values and could not store broken text.
    // The table is new, so the entry gets id 1.
    ASSERT_TRUE(v.stapel("INSERT INTO aenderungsverlauf (zeitpunkt, art, beschreibung, quelle, davor, danach) "
                         "VALUES ('t', 'ergebnis', 'B', 'Hauptrechner', '{kaputt', '{}')"));
    EXPECT_EQ(meldung(zuruecknehmen(1)), "abgelehnt: Der Eintrag ist unvollständig.");
    EXPECT_EQ(markiert(1), "offen");
}

TEST_F(Ruecknahmen, AnlegenZuruecknehmen) {
    ASSERT_TRUE(
        v.stapel(zuq::test::schueler_sql({{.id = 3, .vorname = "Cem", .nachname = "Dorn", .geschlecht = "M"}}) + ";" +
                 zuq::test::teilnahme_sql({{.id = 5, .schueler_id = 3}, {.id = 6, .schueler_id = 3, .riege_id = 3}})));
    auto danach = pupil(3);
    // A creation has no earlier state, so only the snapshot after it is stored. It is the pupil
    // the undo may remove.
    auto id = eintrag("schueler_anlegen", std::nullopt, danach);
    ASSERT_TRUE(v.stapel("UPDATE schueler SET nummer = 9 WHERE id = 3")); // numbered afterwards: not compared

    struct Fall {
        std::string sql, zurueck, erwartet;
    };
    // Each case makes one later change that refuses the undo, and `zurueck` takes back exactly
    // that change. Because a refusal leaves the entry open, the same entry serves both cases and
    // the successful undo after them.
    const Fall faelle[] = {
        {"UPDATE teilnahme SET leistung = 8.1 WHERE id = 6", "UPDATE teilnahme SET leistung = NULL WHERE id = 6",
         "abgelehnt: Für diesen Teilnehmer sind inzwischen Ergebnisse erfasst. Lösche ihn bei Bedarf von Hand."},
        {"UPDATE schueler SET klasse = '5b' WHERE id = 3", "UPDATE schueler SET klasse = '5a' WHERE id = 3",
         "abgelehnt: Die Daten dieses Teilnehmers wurden danach geändert. Lösche ihn bei Bedarf von Hand."},
    };
    for (const auto &f : faelle) {
        ASSERT_TRUE(v.stapel(f.sql));
        auto vorher = stand();
        EXPECT_EQ(meldung(zuruecknehmen(id)), f.erwartet);
        EXPECT_EQ(stand(), vorher);
        ASSERT_TRUE(v.stapel(f.zurueck));
    }

    auto r = zuruecknehmen(id);
    EXPECT_EQ(meldung(r), "Teilnehmer wieder entfernt.");
    // No squad is reported although the pupil was in squads 1 and 3; neither participation had a
    // result.
    EXPECT_TRUE(erledigt(r).riegen_ids.empty());
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM schueler WHERE id = 3"), 0);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme WHERE schueler_id = 3"), 0);
    // The four participations of the fixture remain, so the removal is limited to this pupil's
    // rows.
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 4);
    // Called directly, because the entry is marked by now and would be refused as already undone
    // before the pupil is looked up.
    EXPECT_EQ(meldung(mache_anlegen_rueckgaengig(v, danach)), "abgelehnt: Dieser Teilnehmer wurde schon gelöscht.");
}

TEST_F(Ruecknahmen, AendernZuruecknehmen) {
    auto davor = pupil(1);
    // The change: new name and class; squad 2 (no result) and squad 3 dropped, squad 1 kept.
    ASSERT_TRUE(v.stapel("UPDATE schueler SET vorname = 'Anne', klasse = '5b' WHERE id = 1;"
                         "DELETE FROM teilnahme WHERE id IN (2, 3)"));
    auto id = eintrag("schueler_aendern", davor, pupil(1));
    ASSERT_TRUE(v.stapel("UPDATE schueler SET nummer = 7 WHERE id = 1;" // renumbered: the number stays
                         "DELETE FROM riege WHERE id = 3"));            // squad 3 gone: its participation stays out

    auto r = zuruecknehmen(id);
    EXPECT_EQ(meldung(r), "Teilnehmerdaten zurückgesetzt.");
    // Only squad 2 got a participation back: the one in squad 1 was never removed, and squad 3 no
    // longer exists.
    EXPECT_EQ(erledigt(r).riegen_ids, std::vector<std::int64_t>{2});
    EXPECT_TRUE(erledigt(r).neu_einordnen);
    EXPECT_EQ(text("SELECT vorname || ' ' || klasse || ' ' || nummer FROM schueler WHERE id = 1"), "Anna 5a 7");
    // Participation 2 returns under its old id, not as a new row. Participation 3 is left out
    // without refusing the rest of the undo.
    EXPECT_EQ(text("SELECT group_concat(id) FROM (SELECT id FROM teilnahme WHERE schueler_id = 1 ORDER BY id)"), "1,2");
    EXPECT_EQ(markiert(id), "2024-06-18 10:00:00");
}

// One entry is refused three times for different reasons. That works because a refusal leaves it
// unmarked, so each step only has to change the data around it.
TEST_F(Ruecknahmen, AendernAbgelehnt) {
    auto davor = pupil(1);
    ASSERT_TRUE(v.stapel("UPDATE schueler SET vorname = 'Anne' WHERE id = 1"));
    auto danach = pupil(1);
    auto id = eintrag("schueler_aendern", davor, danach);
    // Another pupil took Anna's old identity meanwhile: the UNIQUE constraint refuses the write.
    ASSERT_TRUE(v.stapel(zuq::test::schueler_sql({{.id = 3, .vorname = "Anna", .nachname = "Berg", .nummer = 3}})));
    auto vorher = stand();
    // Pupil 1 still matches the snapshot after the change, so the comparison passes and it is the
    // write itself that fails. The constraint violation comes back as a refusal with its own
    // message, not as a database error.
    EXPECT_EQ(meldung(zuruecknehmen(id)), "abgelehnt: Es gibt inzwischen einen anderen Teilnehmer mit diesen Daten "
                                          "(gleicher Name, Klasse und Geburtsjahr).");
    EXPECT_EQ(stand(), vorher);
    // Removing the namesake clears the first obstacle. The new birth year then makes the row
    // differ from the snapshot after the change, which is the next reason to refuse.
    ASSERT_TRUE(v.stapel("DELETE FROM schueler WHERE id = 3; UPDATE schueler SET geburtsjahr = 2015 WHERE id = 1"));
    EXPECT_EQ(meldung(zuruecknehmen(id)),
              "abgelehnt: Danach wurde dies noch einmal geändert. Mache zuerst die neuere Änderung rückgängig (oder "
              "korrigiere den Wert von Hand).");
    ASSERT_TRUE(v.stapel("DELETE FROM teilnahme WHERE schueler_id = 1; DELETE FROM schueler WHERE id = 1"));
    EXPECT_EQ(meldung(zuruecknehmen(id)), "abgelehnt: Dieser Teilnehmer wurde inzwischen gelöscht.");
    EXPECT_EQ(markiert(id), "offen");
}

// One thing that can happen between the deletion of Anna and its undo. `nummer` also selects the
// checks: with a number her rows are compared, without one the tables must be unchanged.
struct Loeschfall {
    std::string name;
    std::string danach_sql; // what happened after the deletion
    std::string erwartet;
    std::string nummer; // Anna's number afterwards; empty: not restored
};

TEST_F(Ruecknahmen, LoeschenZuruecknehmen) {
    const std::string vergeben = "abgelehnt: Der Teilnehmer lässt sich nicht wiederherstellen: Eine seiner "
                                 "Riegen-Zuordnungen wurde inzwischen neu vergeben. Lege ihn bei Bedarf von Hand neu "
                                 "an.";
    // A number that is taken is replaced by one above the highest in use, not by the lowest free
    // one. With Ben moved to 1 and Eva on 4, number 2 is free, yet Anna gets 5. A missing squad
    // costs only its own participation, while a taken id or an equal person refuses the whole
    // restoration.
    const Loeschfall faelle[] = {
        {"einfach", "", "Teilnehmer wiederhergestellt.", "1"},
        {"Nummer vergeben",
         "UPDATE schueler SET nummer = 1 WHERE id = 2; " +
             zuq::test::schueler_sql(
                 {{.id = 5, .vorname = "Eva", .nachname = "Esch", .klasse = "6a", .geburtsjahr = 2013, .nummer = 4}}),
         "Teilnehmer wiederhergestellt.", "5"},
        {"eine Riege weg", "DELETE FROM riege WHERE id = 3",
         "Teilnehmer wiederhergestellt. 1 Riegen-Zuordnung(en) konnten nicht zurückgeholt werden, weil es die Riege "
         "nicht mehr gibt.",
         "1"},
        {"id vergeben",
         zuq::test::schueler_sql({{.id = 1, .vorname = "Cem", .nachname = "Dorn", .geschlecht = "M", .nummer = 3}}),
         "abgelehnt: Diese Teilnehmer-Nummer ist inzwischen wieder vergeben.", ""},
        {"gleiche Person", zuq::test::schueler_sql({{.id = 4, .vorname = "Anna", .nachname = "Berg", .nummer = 3}}),
         "abgelehnt: Es gibt inzwischen wieder einen Teilnehmer mit gleichem Namen, gleicher Klasse und gleichem "
         "Geburtsjahr.",
         ""},
        // A pupil created after the deletion got the freed participation id 3.
        {"Zuordnung vergeben",
         zuq::test::schueler_sql({{.id = 4, .vorname = "Cem", .nachname = "Dorn", .geschlecht = "M", .nummer = 3}}) +
             ";" + zuq::test::teilnahme_sql({{.id = 3, .schueler_id = 4, .riege_id = 3}}),
         vergeben, ""},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        // Each case is rolled back to this point, so all of them start from the rows of the
        // fixture.
        ASSERT_TRUE(v.stapel("SAVEPOINT fall"));
        // Must be read before the deletion. It is handed over later as JSON text, the form in
        // which the history column holds it.
        auto davor = pupil(1);
        ASSERT_TRUE(v.stapel("DELETE FROM teilnahme WHERE schueler_id = 1; DELETE FROM schueler WHERE id = 1"));
        if (!f.danach_sql.empty()) {
            ASSERT_TRUE(v.stapel(f.danach_sql));
        }
        auto vorher = stand();
        // Inside the savepoint the frame's own BEGIN is not possible; the operation is what is tested here.
        auto r = mache_loeschen_rueckgaengig(v, lies_schnappschuss(Json(davor.dump())));
        EXPECT_EQ(meldung(r), f.erwartet);
        if (f.nummer.empty()) {
            EXPECT_EQ(stand(), vorher);
        } else {
            EXPECT_EQ(text("SELECT vorname || ' ' || nummer FROM schueler WHERE id = 1"), "Anna " + f.nummer);
            auto erwartete_riegen =
                f.name == "eine Riege weg" ? std::vector<std::int64_t>{1, 2} : std::vector<std::int64_t>{1, 2, 3};
            EXPECT_EQ(erledigt(r).riegen_ids, erwartete_riegen);
            // The participations come back whole: result, method, points and time.
            EXPECT_EQ(text("SELECT leistung || messmethode || punkte || platzpunkte || gesamtpunktzahl || erfasst_am "
                           "FROM teilnahme WHERE id = 1"),
                      "7.5MANUELL30232"
                      "2024-06-18 09:41:07.000000");
        }
        // ROLLBACK TO undoes the changes but keeps the savepoint; RELEASE then removes it, so
        // savepoints do not pile up from case to case.
        ASSERT_TRUE(v.stapel("ROLLBACK TO fall; RELEASE fall"));
    }
}

// Repeats the last case of the table above through the complete undo with its own transaction.
// Only participation id 3 collides, while Anna's own row could be inserted, so the unchanged
// tables show that nothing of a half-finished restoration stays behind.
TEST_F(Ruecknahmen, LoeschenMitVergebenerZuordnungAendertNichts) {
    auto davor = pupil(1);
    ASSERT_TRUE(v.stapel("DELETE FROM teilnahme WHERE schueler_id = 1; DELETE FROM schueler WHERE id = 1"));
    auto id = eintrag("schueler_loeschen", davor, std::nullopt);
    ASSERT_TRUE(v.stapel(
        zuq::test::schueler_sql({{.id = 4, .vorname = "Cem", .nachname = "Dorn", .geschlecht = "M", .nummer = 3}}) +
        ";" + zuq::test::teilnahme_sql({{.id = 3, .schueler_id = 4, .riege_id = 3}})));
    auto vorher = stand();
    // The prefix is ten characters long; the full sentence is compared in the table test.
    EXPECT_EQ(meldung(zuruecknehmen(id)).substr(0, 10), "abgelehnt:");
    EXPECT_EQ(stand(), vorher);
    EXPECT_EQ(markiert(id), "offen");
}

TEST_F(Ruecknahmen, ZuordnungZuruecknehmen) {
    // The snapshot of a removed participation is its whole row, unlike the result snapshots, so
    // the row can be inserted again as it was.
    auto davor = zeilen_als_json(v, "SELECT * FROM teilnahme WHERE id = ?1", {3})->front();
    ASSERT_TRUE(v.stapel("DELETE FROM teilnahme WHERE id = 3"));
    auto id = eintrag("teilnahme_entfernen", davor, std::nullopt);

    // The new participation has another id but joins the same pupil and squad. The pair is what
    // blocks the undo, not the old id.
    ASSERT_TRUE(v.stapel(zuq::test::teilnahme_sql({{.id = 9, .riege_id = 3}})));
    EXPECT_EQ(meldung(zuruecknehmen(id)), "abgelehnt: Die Zuordnung besteht inzwischen wieder.");
    // The squad is moved to id 30 instead of being deleted, so that it can be put back for the
    // successful undo below.
    ASSERT_TRUE(v.stapel("DELETE FROM teilnahme WHERE id = 9; UPDATE riege SET id = 30 WHERE id = 3"));
    EXPECT_EQ(meldung(zuruecknehmen(id)), "abgelehnt: Teilnehmer oder Riege gibt es nicht mehr.");
    ASSERT_TRUE(v.stapel("UPDATE riege SET id = 3 WHERE id = 30"));
    // Without `riege_id` the row cannot be placed. The direct call tries this snapshot without
    // writing a second entry.
    EXPECT_EQ(meldung(mache_zuordnung_rueckgaengig(v, Json::parse(R"({"id":3,"schueler_id":1})"))),
              "abgelehnt: Der Eintrag ist unvollständig.");

    auto r = zuruecknehmen(id);
    EXPECT_EQ(meldung(r), "Riegen-Zuordnung wiederhergestellt.");
    EXPECT_EQ(erledigt(r).riegen_ids, std::vector<std::int64_t>{3});
    // Comparing complete rows covers the columns no message mentions, such as the measuring
    // method, the points and the time.
    EXPECT_EQ(zeilen_als_json(v, "SELECT * FROM teilnahme WHERE id = ?1", {3})->front(), davor);
}

TEST_F(Ruecknahmen, RiegenloeschungZuruecknehmen) {
    // Holds all squads and all participations together, under "riegen" and "teilnahmen". It has to
    // be read while both tables are still full.
    auto davor = *riegen_schnappschuss(v);
    ASSERT_TRUE(v.stapel("DELETE FROM teilnahme; DELETE FROM riege"));
    auto id = eintrag("riegen_loeschen", davor, std::nullopt);

    // A single new squad is enough to refuse, even though its id 7 collides with none of the old
    // ones.
    ASSERT_TRUE(v.stapel(zuq::test::riege_sql({{.id = 7, .klasse = "9z", .nummer = 1}})));
    EXPECT_EQ(meldung(zuruecknehmen(id)), "abgelehnt: Seitdem wurden neue Riegen gebildet. Lösche die neuen Riegen "
                                          "zuerst, wenn die alten wiederkommen sollen.");

    // The throw discipline and Ben were deleted meanwhile: squad 3 stays out, and with it Anna's throw;
    // Ben's sprint stays out for want of Ben.
    ASSERT_TRUE(v.stapel("DELETE FROM riege; DELETE FROM disziplin WHERE id = 2; DELETE FROM schueler WHERE id = 2"));
    auto r = zuruecknehmen(id);
    // Of three squads, 1 and 2 return. Of four participations, 3 is lost with its squad and 4 with
    // its pupil, which makes the 2 missing ones and leaves 1 and 2.
    EXPECT_EQ(meldung(r), "2 Riegen wiederhergestellt. 2 Zuordnung(en) fehlen, weil Teilnehmer oder Disziplin "
                          "inzwischen gelöscht wurden.");
    EXPECT_EQ(erledigt(r).riegen_ids, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(text("SELECT group_concat(id) FROM (SELECT id FROM teilnahme ORDER BY id)"), "1,2");
    EXPECT_EQ(zeilen_als_json(v, "SELECT * FROM riege WHERE id = 1")->front(), davor["riegen"][0]);
    EXPECT_EQ(meldung(mache_riegenloeschung_rueckgaengig(v, std::nullopt)),
              "abgelehnt: Der Eintrag ist unvollständig.");
}

TEST_F(Ruecknahmen, RahmenDesEintrags) {
    auto davor = ergebnis(4);
    ASSERT_TRUE(v.stapel("UPDATE teilnahme SET leistung = 9.0 WHERE id = 4"));
    auto ergebnis_id = eintrag("ergebnis", davor, ergebnis(4));
    // Ben is not deleted here. The entry is refused for its origin before the pupil is looked at,
    // so a snapshot alone is enough.
    auto loeschen_id = eintrag("schueler_loeschen", pupil(2), std::nullopt);
    auto import_id = eintrag("import", std::nullopt, std::nullopt);
    auto leer_id = eintrag("", std::nullopt, std::nullopt);
    const std::string nur_hier = "abgelehnt: Diese Änderung lässt sich nur direkt an diesem Rechner rückgängig "
                                 "machen, nicht über ein anderes Gerät im Netzwerk.";
    const std::string schon = "abgelehnt: Diese Änderung wurde schon rückgängig gemacht.";
    struct Fall {
        std::int64_t id;
        bool hauptrechner;
        std::string erwartet;
    };
    // The order counts: the result entry is undone by its first case and refused by the two after
    // it. The import entry shows that the check for another device comes before the check of the
    // kind, since it gets a different message depending on where the request comes from.
    const Fall faelle[] = {
        {99, true, "abgelehnt: Diesen Eintrag gibt es nicht (mehr)."},
        {-3, true, "abgelehnt: Diesen Eintrag gibt es nicht (mehr)."},
        {loeschen_id, false, nur_hier},
        {import_id, false, nur_hier},
        {import_id, true, "abgelehnt: Diese Art von Änderung lässt sich nicht rückgängig machen."},
        {leer_id, true, "abgelehnt: Diese Art von Änderung lässt sich nicht rückgängig machen."},
        {ergebnis_id, false, "Ergebnis zurückgesetzt."},
        {ergebnis_id, false, schon},
        {ergebnis_id, true, schon},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(meldung(zuruecknehmen(f.id, f.hauptrechner)), f.erwartet) << f.id;
    // An undone entry of a kind another device may not undo: "already undone" is told first.
    ASSERT_TRUE(
        v.stapel(fmt::format("UPDATE aenderungsverlauf SET rueckgaengig_am = 'gestern' WHERE id = {}", loeschen_id)));
    EXPECT_EQ(meldung(zuruecknehmen(loeschen_id, false)), schon);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM aenderungsverlauf"), 4);
    // One mark comes from the undone result, the other was set by hand above. None of the refused
    // attempts added one.
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM aenderungsverlauf WHERE rueckgaengig_am IS NOT NULL"), 2);
}

TEST_F(Ruecknahmen, TabelleFehltNoch) {
    // No entry has been written in this test. The undo answers as for an unknown id instead of
    // failing with a database error, and the history table exists afterwards.
    EXPECT_EQ(meldung(zuruecknehmen(1)), "abgelehnt: Diesen Eintrag gibt es nicht (mehr).");
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM sqlite_master WHERE name = 'aenderungsverlauf'"), 1);
}

TEST_F(Ruecknahmen, ZeileWiederEinfuegen) {
    // A key with a hyphen or a blank is left out; booleans become 1/0, arrays their JSON text.
    auto r = zeile_wieder_einfuegen(
        v, "riege", Json::parse(R"({"id":9,"disziplin_id":2,"klasse":"7c","kriterien":["klasse"],"nummer":9,
                       "abgeschlossen":true,"nicht-da":1,"auch nicht":2})"));
    // The result has three outcomes: an error means the database failed, a text is a refusal with
    // its reason, and an empty optional means that the row was written.
    ASSERT_TRUE(r && !*r) << (r ? **r : r.error().anzeige());
    EXPECT_EQ(text("SELECT kriterien || '|' || abgeschlossen || '|' || typeof(abgeschlossen) FROM riege WHERE id = 9"),
              "[\"klasse\"]|1|integer");
    // A column the table lacks: refused, nothing written (a restored backup can carry any JSON).
    auto vorher = stand();
    r = zeile_wieder_einfuegen(v, "riege", Json::parse(R"({"id":10,"disziplin_id":2,"klasse":"7d","nummer":1,
                                                          "abgeschlossen":0,"x); DROP TABLE riege; --":1,"fremd":1})"));
    ASSERT_TRUE(r);
    // The key with punctuation is left out like the hyphenated one above. "fremd" has the form of
    // a column name, so it is looked up in the table and refuses the row instead of being dropped.
    EXPECT_EQ(r->value_or(""), "Der Eintrag passt nicht zu dieser Veranstaltung: Die Tabelle riege hat keine Spalte "
                               "„fremd“.");
    EXPECT_EQ(stand(), vorher);
    EXPECT_TRUE(zeile_wieder_einfuegen(v, "riege", Json::array()));
    // An id taken meanwhile is a database error.
    auto doppelt = zeile_wieder_einfuegen(v, "riege", Json::parse(R"({"id":9,"disziplin_id":1,"klasse":"x",
                                                                     "nummer":1,"abgeschlossen":0})"));
    // This failure sits in the outer layer, unlike the unknown column, which came back as a text
    // inside a successful result.
    EXPECT_FALSE(doppelt);
}

TEST_F(Ruecknahmen, WerteDieKeineEingabeSpeichertWerdenNichtGeschrieben) {
    // Takes the row by value and returns the changed copy, so a snapshot held by the caller stays
    // as it was.
    auto mit = [](Json zeile, const char *schluessel, Json wert) {
        zeile[schluessel] = std::move(wert);
        return zeile;
    };
    using Schnappschuesse = std::pair<std::optional<Json>, std::optional<Json>>;
    struct Fall {
        std::string art;
        std::function<Schnappschuesse()> vorbereiten; // the entry's snapshots, after the change they describe
        std::string stelle;                           // table.column and value the refusal names
    };
    // Each case plants one value in an otherwise genuine snapshot. The preparation is a function
    // because it must run after the tables are refilled for its case; snapshots taken while this
    // table is built would miss that.
    const Fall faelle[] = {
        {"ergebnis",
         [&]() -> Schnappschuesse {
             // The database row is not touched, so the snapshot after the change equals the
             // current row. The comparison passes, and only the planted value can refuse the undo.
             return {mit(ergebnis(1), "messmethode", "LASER"), ergebnis(1)};
         },
         "teilnahme.messmethode den Wert \"LASER\""},
        {"ergebnis",
         [&]() -> Schnappschuesse {
             return {mit(ergebnis(1), "leistung", -5.0), ergebnis(1)};
         },
         "teilnahme.leistung den Wert -5"},
        {"ergebnis",
         [&]() -> Schnappschuesse {
             // Still a finite number that the column could hold; it is refused for lying outside
             // the range of the discipline.
             return {mit(ergebnis(1), "leistung", 1e308), ergebnis(1)};
         },
         "teilnahme.leistung den Wert 1e+308"},
        {"schueler_aendern",
         [&]() -> Schnappschuesse {
             Json davor = pupil(1);
             davor["schueler"]["geschlecht"] = "X";
             return {davor, pupil(1)};
         },
         "schueler.geschlecht den Wert \"X\""},
        {"schueler_loeschen",
         [&]() -> Schnappschuesse {
             Json davor = pupil(2);
             davor["schueler"]["behinderungsklasse"] = "ZZ";
             EXPECT_TRUE(v.stapel("DELETE FROM teilnahme WHERE schueler_id = 2; DELETE FROM schueler WHERE id = 2"));
             return {davor, std::nullopt};
         },
         "schueler.behinderungsklasse den Wert \"ZZ\""},
        {"teilnahme_entfernen",
         [&]() -> Schnappschuesse {
             auto davor = zeilen_als_json(v, "SELECT * FROM teilnahme WHERE id = ?1", {3})->front();
             EXPECT_TRUE(v.stapel("DELETE FROM teilnahme WHERE id = 3"));
             // The largest 64-bit integer fits the column type, so the refusal comes from the
             // bound on points and not from an overflow.
             return {mit(davor, "punkte", std::numeric_limits<std::int64_t>::max()), std::nullopt};
         },
         "teilnahme.punkte den Wert 9223372036854775807"},
        {"riegen_loeschen",
         [&]() -> Schnappschuesse {
             Json davor = *riegen_schnappschuss(v);
             // The planted value sits in the second participation, so the check has to go beyond
             // the first one. One unusable row refuses the whole restoration, including the squads
             // that are in order.
             davor["teilnahmen"][1]["messmethode"] = "LASER";
             EXPECT_TRUE(v.stapel("DELETE FROM teilnahme; DELETE FROM riege"));
             return {davor, std::nullopt};
         },
         "teilnahme.messmethode den Wert \"LASER\""},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.art + " " + f.stelle);
        // Referring rows go before the rows they point to. The history table is left alone, so
        // entries pile up over the cases and `eintrag` returns the newest.
        ASSERT_TRUE(v.stapel("DELETE FROM teilnahme; DELETE FROM riege; DELETE FROM schueler; DELETE FROM disziplin"));
        SetUp();
        // The sprint is one of the built-in rule sets' disciplines, so a performance has a window.
        ASSERT_TRUE(v.stapel("UPDATE disziplin SET config_key = 'sprint_50m_w_9_12' WHERE id = 1"));
        auto [davor, danach] = f.vorbereiten();
        auto id = eintrag(f.art, davor, danach);
        // Must follow the preparation, which in some cases deletes the rows that the undo is meant
        // to bring back.
        auto vorher = stand();
        EXPECT_EQ(meldung(zuruecknehmen(id)),
                  "abgelehnt: Diese Änderung lässt sich nicht rückgängig machen: Der Eintrag enthält für " + f.stelle +
                      ", den ZUQ-Tool nicht verwenden kann. Es wurde nichts geändert.");
        EXPECT_EQ(stand(), vorher);
        EXPECT_EQ(markiert(id), "offen");
    }
}

} // namespace
} // namespace zuq::daten::test
