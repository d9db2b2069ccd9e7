#include "daten/teilnehmer/disziplinen_matrix.hpp"

#include "daten/hilfen.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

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
            return std::string(als_text(c.art)) + (c.checked ? "*" : "");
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
    EXPECT_EQ(matrix_spalten(lies_wertungssystem("Wettbewerb")), alle);
    EXPECT_EQ(matrix_spalten(kern::Wertungssystem::wettbewerb),
              (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(Matrix, WettbewerbUndZusammenfassen) {
    const auto w = matrix_aufbauen({}, kern::Wertungssystem::wettbewerb, Geschlecht::W);
    for (const auto &z : w) {
        EXPECT_FALSE(z.aktiv);
        for (const auto &c : z.zellen) {
            EXPECT_NE(c.art, Zellart::fix) << z.config_key << " " << c.spalte;
            EXPECT_FALSE(c.checked) << z.config_key << " " << c.spalte;
            if (c.art != Zellart::leer) {
                EXPECT_EQ(c.art, z.kategorie == "sprung" ? Zellart::checkbox : Zellart::radio);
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
                EXPECT_EQ(c.art, Zellart::checkbox);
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
        auto d = disziplinen_lesen(v);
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
    auto weitsprung_m = v.ganzzahl_abfrage("SELECT id FROM disziplin WHERE config_key = 'weitsprung_m_9_99'");
    ASSERT_TRUE(weitsprung_m);
    ASSERT_TRUE(zuq::test::riege_einfuegen(v, {.disziplin_id = *weitsprung_m, .nummer = 1}));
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

// ---------------------------------------------------------------------------------------------------------
// The page round trip: what a browser sends from the matrix, and what the matrix shows once that is stored

// The page as a teacher leaves it: the rows (merged, as the page shows them) with the cells' current ticks, and
// which row switches are on. Fixed cells of a row whose switch was used count as released.
struct Seitenstand {
    std::vector<MatrixZeile> zeilen;
    std::vector<bool> an;
};

Seitenstand seite_aus(const std::vector<MatrixZeile> &zeilen) {
    Seitenstand s{zeilen, {}};
    for (const auto &z : zeilen)
        s.an.push_back(z.aktiv);
    return s;
}

using Gesendet = std::map<std::string, std::set<std::int64_t>>; // config_key -> posted columns

// A click on a radio button: the browser unticks every other button of its group (category, sex, column).
void radio_klicken(Seitenstand &s, std::size_t zeile, std::size_t zelle) {
    const auto kategorie = s.zeilen[zeile].kategorie;
    const auto spalte = s.zeilen[zeile].zellen[zelle].spalte;
    for (auto &z : s.zeilen)
        if (z.kategorie == kategorie)
            for (auto &c : z.zellen)
                if (c.art == Zellart::radio && c.spalte == spalte)
                    c.checked = false;
    s.zeilen[zeile].zellen[zelle].checked = true;
}

// What the browser posts: of a switched-on row its released fixed cells and its ticked boxes; of each radio
// group the one button that stays ticked (the last ticked one in the document), when its row is on.
// `doppelt` counts radio groups with more than one ticked button, which a browser cannot show.
Gesendet senden(const Seitenstand &s, const std::vector<bool> &freigegeben, int *doppelt = nullptr) {
    Gesendet g;
    std::map<std::pair<std::string_view, std::int64_t>, std::pair<std::size_t, const MatrixZelle *>> gruppe;
    std::map<std::pair<std::string_view, std::int64_t>, int> getickt;
    for (std::size_t i = 0; i < s.zeilen.size(); ++i) {
        for (const auto &c : s.zeilen[i].zellen) {
            if (c.art == Zellart::radio && c.checked) {
                gruppe[{s.zeilen[i].kategorie, c.spalte}] = {i, &c};
                ++getickt[{s.zeilen[i].kategorie, c.spalte}];
            }
            if (!s.an[i])
                continue;
            if ((c.art == Zellart::fix && (c.key_aktiv || freigegeben[i])) || (c.art == Zellart::checkbox && c.checked))
                g[c.config_key].insert(c.spalte);
        }
    }
    for (const auto &[feld, wahl] : gruppe)
        if (s.an[wahl.first])
            g[wahl.second->config_key].insert(wahl.second->spalte);
    if (doppelt)
        for (const auto &[feld, n] : getickt)
            *doppelt += n > 1 ? 1 : 0;
    return g;
}

// The selection the save action builds from posted columns; false when a discipline's columns have a gap.
bool als_auswahl(const Gesendet &g, std::string_view buchstabe, std::span<const std::int64_t> spalten,
                 MatrixAuswahl &auswahl) {
    for (const auto &[key, werte] : g) {
        const auto pos = spaltenpositionen(werte, spalten);
        if (pos.empty() || pos.back() - pos.front() + 1 != pos.size())
            return false;
        auswahl[{key, std::string(buchstabe)}] = {spalten[pos.front()], spalten[pos.back()]};
    }
    return true;
}

// A teacher's way through a new event's matrix: every row switched on, then a choice in each row.
enum class Wahl {
    jede_zeile, // every row keeps the pre-selection, and a row without any choice takes a column at a
                // neighbour's edge, as long as there is one
    abweichend, // in every radio group another discipline than the pre-selected one; rows left without a
                // choice are switched off again (the pre-selected 2000 m beside a chosen 800 m)
};

// The posted columns of a discipline `key` in `g`, after taking column `spalte` away from it, stay one range.
bool bleibt_bereich(const Gesendet &g, const std::string &key, std::int64_t spalte,
                    std::span<const std::int64_t> spalten) {
    auto it = g.find(key);
    if (it == g.end())
        return true;
    auto rest = it->second;
    rest.erase(spalte);
    if (rest.empty())
        return false;
    const auto pos = spaltenpositionen(rest, spalten);
    return pos.back() - pos.front() + 1 == pos.size();
}

Seitenstand waehlen(const std::vector<MatrixZeile> &neu, Wahl wahl, std::span<const std::int64_t> spalten) {
    Seitenstand s = seite_aus(neu);
    std::fill(s.an.begin(), s.an.end(), true);
    const std::vector<bool> alle(s.an.size(), true);
    // The discipline whose radio button in the group of cell (i, j) carries the tick, or none.
    auto inhaber = [&](std::size_t i, std::size_t j) -> std::string {
        for (const auto &z : s.zeilen)
            if (z.kategorie == s.zeilen[i].kategorie && z.zellen[j].art == Zellart::radio && z.zellen[j].checked)
                return z.zellen[j].config_key;
        return {};
    };
    // Taking column `spalte` keeps the posted columns of `key` one range.
    auto dazu_passt = [&](const Gesendet &g, const std::string &key, std::int64_t spalte) {
        auto werte = g.contains(key) ? g.at(key) : std::set<std::int64_t>{};
        werte.insert(spalte);
        const auto pos = spaltenpositionen(werte, spalten);
        return pos.back() - pos.front() + 1 == pos.size();
    };
    // Ticks for the jumps, where several may be chosen.
    for (auto &z : s.zeilen)
        for (auto &c : z.zellen)
            if (c.art == Zellart::checkbox)
                c.checked = true;
    if (wahl == Wahl::abweichend) {
        // Column by column, the first candidate that was not pre-selected takes each group over, where both
        // its range and the range of the one giving the column up stay whole.
        for (std::size_t j = 0; j < spalten.size(); ++j)
            for (std::size_t i = 0; i < s.zeilen.size(); ++i) {
                const auto &c = s.zeilen[i].zellen[j];
                if (c.art != Zellart::radio || neu[i].zellen[j].checked || c.checked)
                    continue;
                const auto g = senden(s, alle);
                const auto alt = inhaber(i, j);
                bool frei = true; // no earlier unticked candidate of this group took it already
                for (std::size_t k = 0; k < i && frei; ++k)
                    frei = !(s.zeilen[k].kategorie == s.zeilen[i].kategorie &&
                             s.zeilen[k].zellen[j].art == Zellart::radio && s.zeilen[k].zellen[j].checked &&
                             !neu[k].zellen[j].checked);
                if (frei && dazu_passt(g, c.config_key, c.spalte) &&
                    (alt.empty() || g.at(alt).size() == 1 || bleibt_bereich(g, alt, c.spalte, spalten)))
                    radio_klicken(s, i, j);
            }
        const auto g = senden(s, alle);
        for (std::size_t i = 0; i < s.zeilen.size(); ++i)
            s.an[i] = std::any_of(s.zeilen[i].zellen.begin(), s.zeilen[i].zellen.end(),
                                  [&](const MatrixZelle &c) { return g.contains(c.config_key); });
        return s;
    }
    for (bool weiter = true; weiter;) {
        weiter = false;
        const auto g = senden(s, alle);
        for (std::size_t i = 0; i < s.zeilen.size() && !weiter; ++i) {
            for (std::size_t j = 0; j < s.zeilen[i].zellen.size() && !weiter; ++j) {
                const auto &c = s.zeilen[i].zellen[j];
                if (c.art != Zellart::radio || g.contains(c.config_key))
                    continue;
                // The group's ticked discipline gives the column up only where its range stays one range.
                const auto alt = inhaber(i, j);
                if (alt.empty() || bleibt_bereich(g, alt, c.spalte, spalten)) {
                    radio_klicken(s, i, j);
                    weiter = true;
                }
            }
        }
    }
    return s;
}

struct Rundgang : MatrixDb, ::testing::WithParamInterface<std::tuple<kern::Wertungssystem, Wahl>> {};

// Chosen, saved and opened again, the matrix shows the same cells; saved again unchanged, the stored
// disciplines stay as they are.
TEST_P(Rundgang, ZeigtWasGespeichertIst) {
    const auto [system, wahl] = GetParam();
    const auto &spalten = matrix_spalten(system);
    constexpr std::pair<Geschlecht, std::string_view> GESCHLECHTER[] = {{Geschlecht::W, "w"}, {Geschlecht::M, "m"}};

    MatrixAuswahl auswahl;
    std::map<std::string_view, Gesendet> gewaehlt;
    for (const auto &[g, buchstabe] : GESCHLECHTER) {
        const auto neu = matrixzeilen_zusammenfassen(matrix_aufbauen({}, system, g));
        const auto s = waehlen(neu, wahl, spalten);
        gewaehlt[buchstabe] = senden(s, std::vector<bool>(s.an.size(), true));
        // Every discipline has a choice. Not so under wettbewerb: a class level offers more disciplines of a
        // category than its one radio group per column can hold.
        if (wahl == Wahl::jede_zeile && system == kern::Wertungssystem::wettkampf) {
            for (const auto &z : neu)
                for (const auto &c : z.zellen)
                    EXPECT_TRUE(c.art == Zellart::leer || gewaehlt[buchstabe].contains(c.config_key))
                        << buchstabe << " " << c.config_key;
        }
        ASSERT_TRUE(als_auswahl(gewaehlt[buchstabe], buchstabe, spalten, auswahl)) << buchstabe;
    }
    ASSERT_TRUE(matrix_anwenden(v, system, auswahl));
    const std::string gespeichert = tabelle();

    MatrixAuswahl nochmal;
    for (const auto &[g, buchstabe] : GESCHLECHTER) {
        SCOPED_TRACE(buchstabe);
        const auto ansicht = matrixzeilen_zusammenfassen(matrix_aufbauen(zeilen(), system, g));
        const Seitenstand s = seite_aus(ansicht);
        int doppelt = 0;
        const auto wieder = senden(s, std::vector<bool>(s.an.size(), false), &doppelt);
        EXPECT_EQ(doppelt, 0);
        EXPECT_EQ(wieder, gewaehlt[buchstabe]);
        // What the page shows ticked in a switched-on row is what is stored.
        for (const auto &z : ansicht) {
            const bool an = std::any_of(z.zellen.begin(), z.zellen.end(), [&](const MatrixZelle &c) {
                return gewaehlt[buchstabe].contains(c.config_key);
            });
            EXPECT_EQ(z.aktiv, an) << z.config_key;
            if (!z.aktiv)
                continue;
            for (const auto &c : z.zellen) {
                if (c.art == Zellart::leer)
                    continue;
                const auto it = gewaehlt[buchstabe].find(c.config_key);
                const bool gespeichert_hier = it != gewaehlt[buchstabe].end() && it->second.contains(c.spalte);
                EXPECT_EQ(c.art == Zellart::fix ? c.key_aktiv : c.checked, gespeichert_hier)
                    << c.config_key << " Spalte " << c.spalte;
            }
        }
        ASSERT_TRUE(als_auswahl(wieder, buchstabe, spalten, nochmal));
    }
    auto r = matrix_anwenden(v, system, nochmal);
    ASSERT_TRUE(r) << r.error().anzeige();
    EXPECT_EQ(*r, MatrixErgebnis{});
    EXPECT_EQ(tabelle(), gespeichert);
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, Rundgang,
    ::testing::Combine(::testing::Values(kern::Wertungssystem::wettkampf, kern::Wertungssystem::wettbewerb),
                       ::testing::Values(Wahl::jede_zeile, Wahl::abweichend)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param) == kern::Wertungssystem::wettbewerb ? "Wettbewerb" : "Wettkampf") +
               (std::get<1>(info.param) == Wahl::jede_zeile ? "JedeZeile" : "Abweichend");
    });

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
