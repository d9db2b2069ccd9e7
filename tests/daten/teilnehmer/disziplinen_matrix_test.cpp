#include "daten/teilnehmer/disziplinen_matrix.hpp"

#include "daten/hilfen.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/wertungssystem.hpp"

#include <gtest/gtest.h>

namespace zuq::daten::test {
namespace {

using kern::Geschlecht;

const MatrixZeile *zeile_von(const std::vector<MatrixZeile> &zeilen, std::string_view key) {
    for (const auto &z : zeilen)
        if (z.config_key == key)
            return &z;
    return nullptr;
}

// "<art>" or "<art>*" (checked) of the cell in column `spalte`; "?" when row or column is missing.
std::string zelle(const std::vector<MatrixZeile> &zeilen, std::string_view key, std::int64_t spalte) {
    const MatrixZeile *z = zeile_von(zeilen, key);
    if (!z)
        return "?";
    for (const auto &c : z->zellen)
        if (c.spalte == spalte)
            return std::string(c.art) + (c.checked ? "*" : "");
    return "?";
}

struct Zellfall {
    std::string key;
    std::vector<std::int64_t> spalten;
    std::string erwartet;
};

void pruefe(const std::vector<MatrixZeile> &zeilen, const std::vector<Zellfall> &faelle, const char *was) {
    for (const auto &f : faelle)
        for (std::int64_t s : f.spalten)
            EXPECT_EQ(zelle(zeilen, f.key, s), f.erwartet) << was << ": " << f.key << " Spalte " << s;
}

// ---------------------------------------------------------------------------------------------------------
// The view of a new event

TEST(Matrix, WettkampfOhneGespeicherteZeilen) {
    const auto w = matrix_aufbauen({}, kern::Wertungssystem::wettkampf, Geschlecht::W);
    const auto m = matrix_aufbauen({}, kern::Wertungssystem::wettkampf, Geschlecht::M);
    const std::vector<std::int64_t> alle = {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 99};
    pruefe(w,
           {
               {"sprint_50m_w_9_12", {8, 9, 10, 11, 12}, "fix*"},
               {"sprint_50m_w_9_12", {13}, "radio"},
               {"sprint_50m_w_9_12", {14, 99}, "leer"},
               {"sprint_75m_w_13_14", {13}, "radio*"},
               {"sprint_75m_w_13_14", {14}, "fix*"},
               {"sprint_75m_w_13_14", {15}, "radio"},
               {"sprint_100m_w_15_99", {15}, "radio*"},
               {"sprint_100m_w_15_99", {16, 17, 18, 19, 99}, "fix*"},
               {"hochsprung_w_9_99", alle, "fix*"},
               {"weitsprung_w_9_99", alle, "fix*"},
               {"schlagballwurf_80g_w_9_11", {8, 9, 10, 11}, "fix*"},
               {"schlagballwurf_80g_w_9_11", {12, 13}, "radio*"},
               {"kugelstoss_3kg_w_12_17", {12, 13}, "radio"},
               {"ballwurf_200g_w_12_99", {14, 15, 16, 17}, "radio*"},
               {"kugelstoss_3kg_w_12_17", {14, 15, 16, 17}, "radio"},
               {"schleuderball_1kg_w_14_99", {14, 15, 16, 17, 18, 19, 99}, "radio"},
               {"kugelstoss_4kg_w_18_99", {18, 19, 99}, "radio*"},
               {"ausdauer_800m_w_9_99", {8, 9}, "fix*"},
               {"ausdauer_800m_w_9_99", {10, 15, 16, 99}, "radio"},
               {"ausdauer_2000m_w_10_15", {10, 11, 12, 13, 14, 15}, "radio*"},
               {"ausdauer_3000m_w_16_99", {16, 17, 18, 19, 99}, "radio*"},
           },
           "Maedchen");
    pruefe(m,
           {
               {"ballwurf_200g_m_11_99", {11, 12, 13}, "radio*"},
               {"schlagballwurf_80g_m_9_10", {11}, "radio"},
               {"kugelstoss_3kg_m_12_13", {12, 13}, "radio"},
               {"kugelstoss_4kg_m_14_15", {14, 15}, "radio*"},
               {"schleuderball_1kg_m_14_99", {14, 15, 99}, "radio"},
               {"kugelstoss_7_26kg_m_20_99", {99}, "radio*"},
               {"ausdauer_1000m_m_9_99", {8, 9}, "fix*"},
               {"ausdauer_2000m_m_10_13", {10, 11, 12, 13}, "radio*"},
               {"ausdauer_800m_m_10_99", {10, 13}, "radio"},
               {"ausdauer_1000m_m_9_99", {10, 13, 14}, "radio"},
               {"ausdauer_3000m_m_14_99", {14, 99}, "radio*"},
           },
           "Jungen");
    // Rows: sprint 50m before 75m before 100m, a new block per category, nothing switched on.
    std::vector<std::string> sprint;
    for (const auto &z : w)
        if (z.kategorie == "sprint")
            sprint.push_back(*z.kennwert);
    EXPECT_EQ(sprint, (std::vector<std::string>{"50m", "75m", "100m"}));
    EXPECT_TRUE(w.front().neue_gruppe);
    EXPECT_EQ(w.front().kategorie_label, "Sprint");
    EXPECT_LT(zeile_von(w, "hochsprung_w_9_99"), zeile_von(w, "weitsprung_w_9_99"));
    for (const auto &z : w) {
        EXPECT_FALSE(z.aktiv);
        EXPECT_EQ(z.neue_gruppe, &z == &w.front() || (&z)[-1].kategorie != z.kategorie) << z.config_key;
        EXPECT_EQ(z.zellen.size(), alle.size());
    }
    EXPECT_EQ(zeile_von(m, "kugelstoss_7_26kg_m_20_99")->kategorie_label, "Wurf / Stoß");
    EXPECT_EQ(matrix_spalten(kern::Wertungssystem::wettkampf), alle);
    EXPECT_EQ(matrix_spalten(wertungssystem_lesen("Wettbewerb")), alle);
    EXPECT_EQ(matrix_spalten(kern::Wertungssystem::wettbewerb),
              (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(Matrix, WettbewerbUndZusammenfassen) {
    const auto w = matrix_aufbauen({}, kern::Wertungssystem::wettbewerb, Geschlecht::W);
    for (const auto &z : w) {
        EXPECT_FALSE(z.aktiv);
        for (const auto &c : z.zellen) {
            EXPECT_NE(c.art, "fix") << z.config_key << " " << c.spalte;
            EXPECT_FALSE(c.checked) << z.config_key << " " << c.spalte;
            if (c.art != "leer") {
                EXPECT_EQ(c.art, z.kategorie == "sprung" ? "checkbox" : "radio");
            }
        }
    }
    EXPECT_LT(zeile_von(w, "scher_hochsprung_klasse_5_6"), zeile_von(w, "fuenfsprung_klasse_5_6"));

    const auto zusammen = matrixzeilen_zusammenfassen(w);
    std::vector<std::string> zone_keys, sprints, hindernis;
    for (const auto &z : zusammen) {
        if (z.name == "Weitsprung in die Zone") {
            EXPECT_EQ(z.config_key, "weitsprung_zone_klasse_1_2");
            for (const auto &c : z.zellen) {
                EXPECT_EQ(c.art, "checkbox");
                zone_keys.push_back(c.config_key);
            }
        }
        if (z.name == "Sprint")
            sprints.push_back(*z.kennwert);
        if (z.name == "Hindernissprint")
            hindernis.push_back(*z.kennwert);
    }
    EXPECT_EQ(zone_keys, (std::vector<std::string>{"weitsprung_zone_klasse_1_2", "weitsprung_zone_klasse_1_2",
                                                   "weitsprung_zone_klasse_3_4", "weitsprung_zone_klasse_3_4",
                                                   "weitsprung_zone_klasse_5_6", "weitsprung_zone_klasse_5_6",
                                                   "weitsprung_zone_klasse_7_8", "weitsprung_zone_klasse_7_8",
                                                   "weitsprung_zone_klasse_9_10", "weitsprung_zone_klasse_9_10"}));
    EXPECT_EQ(sprints, (std::vector<std::string>{"30m", "40m", "50m", "60m", "75m"}));
    EXPECT_EQ(hindernis, (std::vector<std::string>{"30m", "30-40m", "40-50m", "50m", "60m"}));
}

TEST(Matrix, KennwertZahlUndHilfen) {
    struct Fall {
        std::optional<std::string> kennwert;
        double erwartet;
    };
    const std::vector<Fall> faelle = {
        {std::nullopt, 0}, {"", 0},  {"30m", 30},    {"2x15m", 2}, {"30-40m", 30}, {"30/45min", 30},
        {"7,26kg", 7.26},  {".", 0}, {"1.2.3kg", 0}, {"kg", 0},    {"0,5", 0.5},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(kennwert_zahl(f.kennwert), f.erwartet) << f.kennwert.value_or("<keiner>");

    EXPECT_EQ(disziplinname_im_regelwerk(kern::Wertungssystem::wettkampf, "kugelstoss_7_26kg_m_20_99"), "Kugelstoß");
    EXPECT_EQ(disziplinname_im_regelwerk(kern::Wertungssystem::wettbewerb, "kugelstoss_7_26kg_m_20_99"),
              "kugelstoss_7_26kg_m_20_99");
    const auto &spalten = standard_altersklassen();
    EXPECT_EQ(spaltenpositionen({8, 9, 20, 99}, spalten), (std::vector<std::size_t>{0, 1, 12}));
    EXPECT_TRUE(spaltenpositionen({}, spalten).empty());
}

// ---------------------------------------------------------------------------------------------------------
// Stored rows and applying a selection

struct MatrixDb : ::testing::Test {
    TempOrdner ordner;
    Verbindung v = oeffne(ordner.pfad / "zuq.db");
    void SetUp() override { ASSERT_TRUE(aktualisiere_schema(v, nullptr)); }
    std::vector<Disziplin> zeilen() {
        auto d = lade_disziplinen(v);
        EXPECT_TRUE(d);
        return d ? *d : std::vector<Disziplin>{};
    }
    std::string tabelle() {
        return text_abfrage(v, "SELECT group_concat(config_key || ' ' || geschlecht || ' ' || altersklasse_von || '-' "
                               "|| altersklasse_bis, '; ') FROM (SELECT * FROM disziplin ORDER BY id)");
    }
};

TEST_F(MatrixDb, NeueDisziplinGespeichertWieImRegelwerk) {
    MatrixAuswahl auswahl = {{{"sprint_50m_w_9_12", "w"}, {8, 12}},
                             {{"ausdauer_3000m_m_14_99", "m"}, {14, 99}},
                             {{"kugelstoss_7_26kg_m_20_99", "w"}, {20, 99}}, // not a girls' discipline: ignored
                             {{"gibt_es_nicht", "w"}, {8, 9}}};
    auto r = matrix_anwenden(v, kern::Wertungssystem::wettkampf, auswahl);
    ASSERT_TRUE(r) << r.error().anzeige();
    EXPECT_EQ(*r, (MatrixErgebnis{{}, 2, 0, 0}));
    auto st = v.vorbereiten("SELECT name, kategorie, einheit, wertungsrichtung, geschlecht, altersklasse_von, "
                            "altersklasse_bis, kennwert FROM disziplin ORDER BY id");
    ASSERT_TRUE(st);
    std::vector<std::string> gespeichert;
    while (*st->schritt()) {
        std::string z;
        for (int i = 0; i < 8; ++i) {
            auto t = st->optionaler_text(i);
            auto g = st->optionale_ganzzahl(i);
            z += (i ? "|" : "") + (t && *t ? **t : g && *g ? std::to_string(**g) : std::string("NULL"));
        }
        gespeichert.push_back(z);
    }
    EXPECT_EQ(gespeichert,
              (std::vector<std::string>{"Sprint|SPRINT|sekunden|KLEINER_IST_BESSER|W|8|12|50m",
                                        "Ausdauerlauf|AUSDAUER|sekunden|KLEINER_IST_BESSER|M|14|99|3000m"}));
    // The same selection again changes nothing.
    auto nochmal = matrix_anwenden(v, kern::Wertungssystem::wettkampf, auswahl);
    ASSERT_TRUE(nochmal);
    EXPECT_EQ(*nochmal, (MatrixErgebnis{{}, 0, 0, 0}));
}

TEST_F(MatrixDb, AendernEntfernenUndBehalten) {
    ASSERT_TRUE(matrix_anwenden(v, kern::Wertungssystem::wettkampf,
                                {{{"sprint_50m_w_9_12", "w"}, {8, 12}},
                                 {{"weitsprung_w_9_99", "w"}, {8, 99}},
                                 {{"weitsprung_m_9_99", "m"}, {8, 99}},
                                 {{"hochsprung_m_9_99", "m"}, {8, 99}}}));
    // A row of the other scoring system, and a squad on the boys' long jump.
    ASSERT_TRUE(matrix_anwenden(v, kern::Wertungssystem::wettbewerb, {{{"sprint_30m_klasse_1_2", "w"}, {1, 2}}}));
    ASSERT_TRUE(v.stapel("INSERT INTO riege (disziplin_id, klasse, kriterien, nummer, abgeschlossen) "
                         "SELECT id, '5a', NULL, 1, 0 FROM disziplin WHERE config_key = 'weitsprung_m_9_99'"));
    auto r = matrix_anwenden(v, kern::Wertungssystem::wettkampf, {{{"sprint_50m_w_9_12", "w"}, {9, 12}}});
    ASSERT_TRUE(r) << r.error().anzeige();
    EXPECT_EQ(*r, (MatrixErgebnis{{"Weitsprung"}, 0, 1, 2}));
    EXPECT_EQ(tabelle(), "sprint_50m_w_9_12 W 9-12; weitsprung_m_9_99 M 8-99; sprint_30m_klasse_1_2 W 1-2");

    // The view shows stored rows as switched on and radio cells by their stored range.
    const auto w = matrix_aufbauen(zeilen(), kern::Wertungssystem::wettkampf, Geschlecht::W);
    EXPECT_TRUE(zeile_von(w, "sprint_50m_w_9_12")->aktiv);
    EXPECT_FALSE(zeile_von(w, "sprint_75m_w_13_14")->aktiv);
    EXPECT_EQ(zelle(w, "sprint_50m_w_9_12", 8), "fix*"); // fix stays checked outside the stored range
    EXPECT_EQ(zelle(w, "sprint_50m_w_9_12", 13), "radio");
    EXPECT_EQ(zelle(w, "sprint_75m_w_13_14", 13), "radio*");
    EXPECT_TRUE(zeile_von(w, "sprint_50m_w_9_12")->zellen[0].key_aktiv);
    EXPECT_EQ(
        zeile_von(matrix_aufbauen(zeilen(), kern::Wertungssystem::wettbewerb, Geschlecht::W), "sprint_30m_klasse_1_2")
            ->aktiv,
        true);
}

TEST_F(MatrixDb, GespeicherteWuerfeBestimmenDieVorgabe) {
    struct Fall {
        const char *was;
        MatrixAuswahl auswahl;
        std::vector<Zellfall> zellen;
    };
    const std::vector<Fall> faelle = {
        {"zwei gespeicherte Wuerfe: der mit dem groessten gespeicherten Start",
         {{{"ballwurf_200g_w_12_99", "w"}, {14, 18}}, {{"schleuderball_1kg_w_14_99", "w"}, {15, 99}}},
         {{"schleuderball_1kg_w_14_99", {15, 16, 17, 18}, "radio*"},
          {"ballwurf_200g_w_12_99", {15, 16, 17, 18}, "radio"},
          {"ballwurf_200g_w_12_99", {14}, "radio*"},
          {"kugelstoss_3kg_w_12_17", {14, 15}, "radio"}}},
        {"ein gespeicherter Wurf: die gespeicherten Bereiche entscheiden",
         {{{"kugelstoss_3kg_w_12_17", "w"}, {12, 17}}},
         {{"kugelstoss_3kg_w_12_17", {12, 13, 14, 17}, "radio*"},
          {"schlagballwurf_80g_w_9_11", {12, 13}, "radio"},
          {"ballwurf_200g_w_12_99", {14, 17}, "radio"}}},
    };
    for (const auto &f : faelle) {
        ASSERT_TRUE(v.stapel("DELETE FROM disziplin"));
        ASSERT_TRUE(matrix_anwenden(v, kern::Wertungssystem::wettkampf, f.auswahl));
        pruefe(matrix_aufbauen(zeilen(), kern::Wertungssystem::wettkampf, Geschlecht::W), f.zellen, f.was);
    }
}

TEST_F(MatrixDb, FehlerLaesstDieTabelleUnveraendert) {
    ASSERT_TRUE(matrix_anwenden(v, kern::Wertungssystem::wettkampf,
                                {{{"sprint_50m_w_9_12", "w"}, {8, 12}}, {{"weitsprung_w_9_99", "w"}, {8, 99}}}));
    const std::string vorher = tabelle();
    struct Fall {
        const char *ausloeser;
    };
    const Fall faelle[] = {
        {"CREATE TRIGGER kaputt BEFORE INSERT ON disziplin BEGIN SELECT RAISE(ABORT, 'kaputt'); END"},
        {"CREATE TRIGGER kaputt BEFORE DELETE ON disziplin BEGIN SELECT RAISE(ABORT, 'kaputt'); END"},
    };
    for (const auto &f : faelle) {
        ASSERT_TRUE(v.stapel(f.ausloeser));
        // Updates the sprint first (W), then inserts the boys' sprint or deletes the girls' long jump.
        auto r = matrix_anwenden(v, kern::Wertungssystem::wettkampf,
                                 {{{"sprint_50m_w_9_12", "w"}, {9, 12}}, {{"sprint_50m_m_9_12", "m"}, {8, 12}}});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().anzeige(), "Datenbankfehler: kaputt");
        EXPECT_FALSE(v.in_transaktion());
        EXPECT_EQ(tabelle(), vorher);
        ASSERT_TRUE(v.stapel("DROP TRIGGER kaputt"));
    }
}

} // namespace
} // namespace zuq::daten::test
