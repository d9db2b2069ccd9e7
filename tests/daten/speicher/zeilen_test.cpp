/*
 * Tests the row readers that turn rows of the disziplin and riege tables into Disziplin and Riege
 * values. Each test gets a fresh database with the schema applied, writes rows by plain SQL and
 * compares what the reader returns. Covered are both sort orders, the spelling accepted in enum
 * columns, NULL against empty text, and two kinds of failure: Wert for a text outside the known
 * values, Sqlite for a value of the wrong storage class.
 */
#include "daten/speicher/zeilen.hpp"

#include "daten/hilfen.hpp"
#include "daten/speicher/schema.hpp"

namespace zuq::daten::test {
namespace {

// ordner must stand before v: v's initializer uses its path, and reverse destruction ends v before
// ordner.
struct Fixture : ::testing::Test {
    TempOrdner ordner;
    Verbindung v = oeffne(ordner.pfad / "zuq.db");
    void SetUp() override { ASSERT_TRUE(aktualisiere_schema(v, nullptr)); }
    // deliberately raw: the row readers are tested on rows written in the table's own column order
    void disziplin(int id, std::string key, std::string name, std::string kategorie, std::string richtung,
                   SqlWert kennwert, std::string geschlecht, int von) {
        // Without a column list the values bind by position, so a column added to the table makes
        // this statement fail. Unit 'm' and upper age 99 are the same for every row.
        auto r = v.ausfuehren("INSERT INTO disziplin VALUES (?1, ?2, ?3, ?4, 'm', ?5, ?6, ?7, ?8, 99)",
                              {id, key, name, kategorie, richtung, kennwert, geschlecht, von});
        ASSERT_TRUE(r) << r.error().anzeige();
    }
};

using Zeilen = Fixture;

TEST_F(Zeilen, LeereTabellenGebenLeereListen) {
    EXPECT_TRUE(disziplinen_lesen(v)->empty());
    EXPECT_TRUE(riegen_lesen(v)->empty());
}

TEST_F(Zeilen, DisziplinenInBeidenReihenfolgen) {
    disziplin(1, "wurf_m", "Wurf", "wurf", "groesser_ist_besser", nullptr, "M", 10);
    // Upper-case texts and a lower-case sex must read like the usual spelling. The empty kennwert
    // stays an empty string, while NULL in row 1 becomes nullopt.
    disziplin(2, "sprint_w", "Sprint", "SPRINT", "KLEINER_IST_BESSER", "", "w", 9);
    disziplin(3, "sprint_m", "Sprint", "sprint", "kleiner_ist_besser", "50m", "M", 9);
    auto liste = disziplinen_lesen(v);
    ASSERT_TRUE(liste) << liste.error().anzeige();
    ASSERT_EQ(liste->size(), 3u);
    EXPECT_EQ((*liste)[1],
              (Disziplin{2, "sprint_w", "Sprint", kern::Kategorie::sprint, "m",
                         kern::Wertungsrichtung::kleiner_ist_besser, std::string(), kern::Geschlecht::W, 9, 99}));
    EXPECT_EQ((*liste)[0].kennwert, std::nullopt);
    auto verwaltung = disziplinen_lesen(v, DisziplinReihenfolge::fuer_verwaltung);
    ASSERT_TRUE(verwaltung);
    std::vector<std::int64_t> ids;
    for (const auto &d : *verwaltung)
        ids.push_back(d.id);
    // Bytefolge der Kategorie: "SPRINT" < "sprint" < "wurf"
    EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 3, 1}));
}

TEST_F(Zeilen, UnpassendeTexteGebenWertMitSpalte) {
    struct Fall {
        std::string kategorie, richtung, geschlecht, anzeige;
    };
    // All upper or all lower case is accepted, but the mixed "Kleiner_ist_besser" is not. In the
    // last case category and sex are both wrong and the category is the one reported.
    const Fall faelle[] = {
        {"sprint", "kleiner_ist_besser", "F", "Unerwarteter Wert \"F\" in disziplin.geschlecht"},
        {"sprint", "kleiner_ist_besser", "WM", "Unerwarteter Wert \"WM\" in disziplin.geschlecht"},
        {"sprint", "kleiner_ist_besser", "", "Unerwarteter Wert \"\" in disziplin.geschlecht"},
        {"sprint", "Kleiner_ist_besser", "W", "Unerwarteter Wert \"Kleiner_ist_besser\" in disziplin.wertungsrichtung"},
        {"Sprung", "kleiner_ist_besser", "W", "Unerwarteter Wert \"Sprung\" in disziplin.kategorie"},
        {"Sprung", "kleiner_ist_besser", "X", "Unerwarteter Wert \"Sprung\" in disziplin.kategorie"},
    };
    for (const auto &f : faelle) {
        ASSERT_TRUE(v.stapel("DELETE FROM disziplin"));
        // A readable row comes first, so the test also shows that one bad row fails the whole list
        // instead of shortening it.
        disziplin(1, "gut", "Gut", "wurf", "groesser_ist_besser", nullptr, "M", 10);
        disziplin(2, "schlecht", "Schlecht", f.kategorie, f.richtung, nullptr, f.geschlecht, 10);
        auto liste = disziplinen_lesen(v);
        ASSERT_FALSE(liste);
        EXPECT_EQ(liste.error().art, DatenFehler::Art::Wert);
        EXPECT_EQ(liste.error().anzeige(), f.anzeige);
    }
}

TEST_F(Zeilen, FalscheSpeicherklasseIstSqliteFehler) {
    // SQLite stores 'zehn' as text even in an integer column, so the insert succeeds and the error
    // appears only on reading.
    ASSERT_TRUE(v.stapel("INSERT INTO disziplin VALUES (1, 'k', 'n', 'wurf', 'm', 'groesser_ist_besser', NULL, 'W', "
                         "'zehn', 99)"));
    auto liste = disziplinen_lesen(v);
    ASSERT_FALSE(liste);
    EXPECT_EQ(liste.error().art, DatenFehler::Art::Sqlite);
}

TEST_F(Zeilen, RiegenMitKriterienUndAbschluss) {
    disziplin(1, "wurf_m", "Wurf", "wurf", "groesser_ist_besser", nullptr, "M", 10);
    // The last column is a number read as a bool: 2 gives true and 0 gives false.
    ASSERT_TRUE(v.stapel("INSERT INTO riege VALUES (1, 1, '5a', NULL, 3, 2); INSERT INTO riege VALUES (2, 1, '5b', "
                         "'schnell', 4, 0);"));
    auto liste = riegen_lesen(v);
    ASSERT_TRUE(liste) << liste.error().anzeige();
    EXPECT_EQ(*liste, (std::vector<Riege>{{1, 1, "5a", std::nullopt, 3, true}, {2, 1, "5b", "schnell", 4, false}}));
}

} // namespace
} // namespace zuq::daten::test
