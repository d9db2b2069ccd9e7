/*
 * Tests loading pupils from the database and the order of their name keys. The loading tests write
 * rows with raw SQL into a new encrypted database, so they can store values that the loader must
 * refuse, and then check the converted fields or the error. The key tests need no database: they
 * build pupils in memory and compare their keys pairwise.
 */
#include "daten/schueler.hpp"

#include "daten/schema.hpp"
#include "hilfen.hpp"

#include <gtest/gtest.h>

namespace zuq::daten::test {
namespace {

struct SchuelerDb : ::testing::Test {
    TempOrdner ordner;
    Verbindung v = oeffne(ordner.pfad / "zuq.db");
    void SetUp() override { ASSERT_TRUE(aktualisiere_schema(v, nullptr)); }
};

TEST_F(SchuelerDb, LadenUndUmwandeln) {
    // Row 2 is inserted first but expected second; id order and surname order both put Al Au
    // first. The values also probe the conversion: a lower-case gender, 2 as a boolean, and NULL
    // in both optional columns.
    ASSERT_TRUE(
        v.stapel("INSERT INTO schueler (id, vorname, nachname, klasse, geschlecht, geburtsjahr, divers, "
                 "behinderungsklasse, nur_zwei_disziplinen_moeglich, nummer) VALUES "
                 "(2, 'Bo', 'Berg', '5a', 'm', 2014, 2, 'D', 0, 7), (1, 'Al', 'Au', '', 'W', 0, 0, NULL, NULL, 0)"));
    auto s = lade_schueler(v);
    ASSERT_TRUE(s) << s.error().anzeige();
    ASSERT_EQ(s->size(), 2u);
    EXPECT_EQ((*s)[0].id, 1);
    EXPECT_EQ((*s)[0].behinderungsklasse, std::nullopt);
    EXPECT_EQ((*s)[0].nur_zwei_disziplinen_moeglich, std::nullopt);
    // The stored 'm' becomes Geschlecht::M, `divers` 2 becomes true, and the 0 in the last boolean
    // becomes false, which is distinct from the empty optional of row 1.
    Schueler bo{2, "Bo", "Berg", "5a", kern::Geschlecht::M, 2014, true, kern::Behinderungsklasse::D, false, 7};
    EXPECT_EQ((*s)[1], bo);

    struct Fall {
        const char *zeilen;
        const char *anzeige;
    };
    // The "WM" row also carries the bad class 'a1', yet the message names the gender, so gender is
    // checked first. Lower case is accepted for a gender but not for a disability class. A null
    // `anzeige` means that only the kind of error is compared.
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
        // Clears the bad row of the previous case, which would otherwise fail the load again and
        // clash with the reused id 3. The two valid rows stay.
        ASSERT_TRUE(v.stapel("DELETE FROM schueler WHERE id > 2"));
        ASSERT_TRUE(v.stapel(std::string("INSERT INTO schueler VALUES ") + f.zeilen));
        auto r = lade_schueler(v);
        ASSERT_FALSE(r) << f.zeilen;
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
    // Surnames compare without regard to case first: by bytes "Berg" would precede "abel". In the
    // second case the spelling of the surname decides before the first name, or Zoe would come
    // after Al. With equal names the id decides, so 9 follows 2, and only the same id gives equal.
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

} // namespace
} // namespace zuq::daten::test
