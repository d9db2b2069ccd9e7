// The two built-in rule sets: their content against the tables they are written from, and the lookups
// that the result entry makes in their generic JSON form.
#include "kern/regelwerke/konfiguration.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zuq::kern {
namespace {

using Json = nlohmann::ordered_json;

// Copies the keys in the order alle_disziplinen yields them, without sorting, so comparing the
// result with a literal list checks the order as well as the content.
std::vector<std::string> schluessel(const Regelwerk &r) {
    std::vector<std::string> alle;
    for (const auto &e : alle_disziplinen(r))
        alle.emplace_back(e.schluessel);
    return alle;
}

// The vectors are compared element by element, so moving a row in the rule set fails this test
// even when no row is added or lost. The list runs by class pair with 15, 12, 14, 13 and 12 rows,
// which makes 66.
TEST(EingebauteRegelwerke, WettbewerbMit66DisziplinenInTextfolge) {
    const std::vector<std::string> erwartet{
        "sprint_30m_klasse_1_2",
        "hindernissprint_30m_klasse_1_2",
        "wendesprint_hindernisse_slalom_2x15m_klasse_1_2",
        "kleine_spruenge_klasse_1_2",
        "hoch_weitsprung_klasse_1_2",
        "zielweitsprung_klasse_1_2",
        "weitsprung_zone_klasse_1_2",
        "fensterwurf_klasse_1_2",
        "schlagwurf_klasse_1_2",
        "beidarmiger_stoss_klasse_1_2",
        "drehwurf_klasse_1_2",
        "lauf_ueber_10_minuten_klasse_1_2",
        "biathlon_klasse_1_2",
        "transportlauf_klasse_1_2",
        "crosslauf_klasse_1_2",
        "sprint_40m_klasse_3_4",
        "hindernissprint_30_40m_klasse_3_4",
        "wendesprint_hindernisse_slalom_2x20m_klasse_3_4",
        "weitsprung_zone_klasse_3_4",
        "hoch_weitsprung_klasse_3_4",
        "wechselspruenge_klasse_3_4",
        "schlagwurf_klasse_3_4",
        "medizinball_stoss_klasse_3_4",
        "drehwurf_klasse_3_4",
        "lauf_ueber_15_minuten_klasse_3_4",
        "transportlauf_klasse_3_4",
        "crosslauf_klasse_3_4",
        "sprint_50m_klasse_5_6",
        "hindernissprint_40_50m_klasse_5_6",
        "wendesprint_hindernisse_slalom_2x25m_klasse_5_6",
        "weitsprung_zone_klasse_5_6",
        "scher_hochsprung_klasse_5_6",
        "fuenfsprung_klasse_5_6",
        "stab_weitsprung_klasse_5_6",
        "schlagwurf_klasse_5_6",
        "medizinball_stoss_klasse_5_6",
        "drehwurf_klasse_5_6",
        "lauf_ueber_30_minuten_klasse_5_6",
        "transportlauf_klasse_5_6",
        "zeit_schaetzlauf_klasse_5_6",
        "crosslauf_klasse_5_6",
        "sprint_60m_klasse_7_8",
        "hindernissprint_50m_klasse_7_8",
        "wendesprint_hindernisse_slalom_2x30m_klasse_7_8",
        "weitsprung_zone_klasse_7_8",
        "risiko_hochsprung_klasse_7_8",
        "fuenfsprung_klasse_7_8",
        "stab_weitsprung_klasse_7_8",
        "schlagwurf_klasse_7_8",
        "kugel_stoss_klasse_7_8",
        "drehwurf_klasse_7_8",
        "lauf_ueber_30_oder_45_minuten_klasse_7_8",
        "transportlauf_klasse_7_8",
        "crosslauf_klasse_7_8",
        "sprint_75m_klasse_9_10",
        "hindernissprint_60m_klasse_9_10",
        "wendesprint_hindernisse_slalom_2x40m_klasse_9_10",
        "weitsprung_zone_klasse_9_10",
        "risiko_hochsprung_klasse_9_10",
        "stab_weitsprung_klasse_9_10",
        "schlagwurf_klasse_9_10",
        "kugel_stoss_klasse_9_10",
        "drehwurf_klasse_9_10",
        "lauf_ueber_60_minuten_klasse_9_10",
        "transportlauf_klasse_9_10",
        "crosslauf_klasse_9_10",
    };
    const auto &r = regelwerk_wettbewerb();
    EXPECT_EQ(r.name, "Quarzfest Wettbewerb");
    EXPECT_EQ(r.version, "1.1");
    EXPECT_EQ(r.beschreibung, "Leichtathletik-Wettbewerb nach Klassenstufen 1 bis 10");
    EXPECT_EQ(r.wertungssystem, Wertungssystem::wettbewerb);
    // sportarten is indexed by position below, so its size is asserted before element 0 is read; a
    // failed ASSERT leaves the test at once.
    ASSERT_EQ(r.sportarten.size(), 1u);
    EXPECT_EQ(r.sportarten[0].first, "leichtathletik");
    EXPECT_EQ(r.sportarten[0].second.name, "Leichtathletik");
    EXPECT_EQ(r.sportarten[0].second.beschreibung, "Wettbewerbsdisziplinen nach Klassenstufe");
    EXPECT_EQ(schluessel(r), erwartet);
    EXPECT_EQ(erwartet.size(), 66u);
}

// The order follows neither category nor sex throughout: the 2000 m runs come after the first
// fourteen rows, and the two Hochsprung rows close the list. A new row has to be entered at the
// same place here as in the rule set.
TEST(EingebauteRegelwerke, WettkampfMit30DisziplinenInTextfolge) {
    const std::vector<std::string> erwartet{
        "sprint_50m_w_9_12",      "sprint_75m_w_13_14",        "sprint_100m_w_15_99",       "schlagballwurf_80g_w_9_11",
        "ballwurf_200g_w_12_99",  "weitsprung_w_9_99",         "ausdauer_800m_w_9_99",      "sprint_50m_m_9_12",
        "sprint_75m_m_13_14",     "sprint_100m_m_15_99",       "schlagballwurf_80g_m_9_10", "ballwurf_200g_m_11_99",
        "weitsprung_m_9_99",      "ausdauer_800m_m_10_99",     "ausdauer_2000m_w_10_15",    "ausdauer_3000m_w_16_99",
        "ausdauer_1000m_m_9_99",  "ausdauer_2000m_m_10_13",    "ausdauer_3000m_m_14_99",    "kugelstoss_3kg_w_12_17",
        "kugelstoss_4kg_w_18_99", "schleuderball_1kg_w_14_99", "kugelstoss_3kg_m_12_13",    "kugelstoss_4kg_m_14_15",
        "kugelstoss_5kg_m_16_17", "kugelstoss_6kg_m_18_19",    "kugelstoss_7_26kg_m_20_99", "schleuderball_1kg_m_14_99",
        "hochsprung_w_9_99",      "hochsprung_m_9_99",
    };
    const auto &r = regelwerk_wettkampf();
    EXPECT_EQ(r.name, "Leichtathletik Wettkampf");
    EXPECT_EQ(r.version, "1.0");
    EXPECT_EQ(r.beschreibung, "Standard-Disziplinen für Leichtathletik-Wettkämpfe (Klassen 5-16)");
    EXPECT_EQ(r.wertungssystem, Wertungssystem::wettkampf);
    ASSERT_EQ(r.sportarten.size(), 1u);
    EXPECT_EQ(r.sportarten[0].first, "leichtathletik");
    EXPECT_EQ(r.sportarten[0].second.beschreibung, "Vier Grunddisziplinen für alle Altersklassen");
    EXPECT_EQ(schluessel(r), erwartet);
    EXPECT_EQ(erwartet.size(), 30u);
}

TEST(EingebauteRegelwerke, Urkundeneinstellungen) {
    // This set works with shares and minimum counts and has no threshold block; the wettkampf set
    // below is the reverse, so code that handles both must first find out which kind it has.
    const auto &wb = regelwerk_wettbewerb().urkunden;
    EXPECT_EQ(wb.ehren_prozent, 0.2);
    EXPECT_EQ(wb.sieger_prozent, 0.5);
    EXPECT_EQ(wb.min_ehrenurkunden, 1);
    EXPECT_EQ(wb.min_siegerurkunden, 1);
    EXPECT_FALSE(wb.schwellenwerte);

    const auto &wk = regelwerk_wettkampf().urkunden;
    EXPECT_FALSE(wk.ehren_prozent || wk.sieger_prozent || wk.min_ehrenurkunden || wk.min_siegerurkunden);
    ASSERT_TRUE(wk.schwellenwerte);
    EXPECT_EQ(wk.schwellenwerte->quelle, "Amtliche DLV-Tabelle");
    EXPECT_EQ(wk.schwellenwerte->beschreibung, "Feste Schwellenwerte für Sieger- und Ehrenurkunden nach Altersklasse");
}

// Single rows, written out from the tables.
TEST(EingebauteRegelwerke, EinzelneZeilen) {
    // The rows below fill these members by position. Neighbours of one type, such as ak_von and
    // ak_bis or min and max, can be swapped without the compiler noticing.
    struct Fall {
        Wertungssystem system;
        const char *schluessel;
        const char *name;
        Kategorie kategorie;
        std::optional<std::string> kennwert;
        const char *einheit;
        const char *anzeige_einheit;
        Wertungsrichtung richtung;
        const char *typ;
        std::uint32_t nachkommastellen;
        std::int64_t ak_von, ak_bis;
        // An empty optional means that no plausibility limit exists, which differs from a limit of
        // 0: crosslauf_klasse_1_2 expects both empty.
        std::optional<double> min, max;
        // Empty text is what eingabehinweis gives for a row without a hint, as in the wettbewerb
        // rows.
        std::string_view hinweis;
    };
    const auto wb = Wertungssystem::wettbewerb;
    const auto wk = Wertungssystem::wettkampf;
    const auto kl = Wertungsrichtung::kleiner_ist_besser;
    const auto gr = Wertungsrichtung::groesser_ist_besser;
    const auto keins = std::nullopt;
    // The numbers in a key are not its age range: sprint_50m_w_9_12 is expected with ages 8 to 13
    // and ballwurf_200g_w_12_99 with 14 to 18, so the range must be read from ak_von and ak_bis.
    // The kennwert cannot be cut out of the key either: kugelstoss_7_26kg_m_20_99 has "7,26kg"
    // with a comma, and hindernissprint_30_40m_klasse_3_4 has "30-40m".
    const Fall faelle[] = {
        {wb, "sprint_30m_klasse_1_2", "Sprint", Kategorie::sprint, "30m", "sekunden", "s", kl, "dezimal", 1, 1, 2, 5.4,
         13.6, ""},
        {wb, "wendesprint_hindernisse_slalom_2x15m_klasse_1_2", "Wendesprint mit Hindernissen und Slalomlauf",
         Kategorie::sprint, "2x15m", "sekunden", "s", kl, "dezimal", 1, 1, 2, 12.0, 36.0, ""},
        {wb, "kleine_spruenge_klasse_1_2", "Kleine Sprünge", Kategorie::sprung, keins, "punkte", "P", gr, "ganzzahl", 0,
         1, 2, keins, keins, ""},
        {wb, "fensterwurf_klasse_1_2", "Fensterwurf", Kategorie::wurf, keins, "punkte", "P", gr, "ganzzahl", 0, 1, 2,
         keins, keins, ""},
        {wb, "weitsprung_zone_klasse_1_2", "Weitsprung in die Zone", Kategorie::sprung, keins, "meter", "m", gr,
         "dezimal", 2, 1, 2, 1.06, 4.44, ""},
        {wb, "lauf_ueber_10_minuten_klasse_1_2", "Lauf über 10 Minuten", Kategorie::ausdauer, "10min", "meter", "m", gr,
         "ganzzahl", 0, 1, 2, 638.0, 2662.0, ""},
        {wb, "crosslauf_klasse_1_2", "Crosslauf", Kategorie::ausdauer, keins, "sekunden", "s", kl, "ganzzahl", 0, 1, 2,
         keins, keins, ""},
        {wb, "hindernissprint_30_40m_klasse_3_4", "Hindernissprint", Kategorie::sprint, "30-40m", "sekunden", "s", kl,
         "dezimal", 1, 3, 4, 9.0, 27.0, ""},
        {wb, "scher_hochsprung_klasse_5_6", "(Scher-) Hochsprung", Kategorie::sprung, keins, "meter", "m", gr,
         "dezimal", 2, 5, 6, 0.51, 1.79, ""},
        {wb, "zeit_schaetzlauf_klasse_5_6", "Zeit-Schätzlauf", Kategorie::ausdauer, keins, "sekunden", "s", kl,
         "ganzzahl", 0, 5, 6, keins, keins, ""},
        {wb, "lauf_ueber_30_oder_45_minuten_klasse_7_8", "Lauf über 30 oder 45 Minuten", Kategorie::ausdauer,
         "30/45min", "meter", "m", gr, "ganzzahl", 0, 7, 8, 2375.0, 10625.0, ""},
        {wb, "kugel_stoss_klasse_9_10", "Kugel-Stoß", Kategorie::wurf, keins, "meter", "m", gr, "dezimal", 1, 9, 10,
         4.0, 22.0, ""},
        {wb, "stab_weitsprung_klasse_9_10", "Stab-Weitsprung", Kategorie::sprung, keins, "meter", "m", gr, "dezimal", 2,
         9, 10, 1.94, 10.56, ""},
        {wk, "sprint_50m_w_9_12", "Sprint", Kategorie::sprint, "50m", "sekunden", "s", kl, "dezimal", 1, 8, 13, 7.8,
         18.2, "Ziffern eingeben, das Komma steht schon fest."},
        {wk, "sprint_50m_m_9_12", "Sprint", Kategorie::sprint, "50m", "sekunden", "s", kl, "dezimal", 1, 8, 13, 7.8,
         18.2, "Ziffern eingeben, das Komma steht schon fest."},
        {wk, "ballwurf_200g_w_12_99", "Ballwurf", Kategorie::wurf, "200g", "meter", "m", gr, "dezimal", 1, 14, 18, 11.9,
         53.1, "Ziffern eingeben, das Komma steht schon fest (Dezimeter)."},
        {wk, "weitsprung_m_9_99", "Weitsprung", Kategorie::sprung, keins, "meter", "m", gr, "dezimal", 2, 8, 99, 1.88,
         7.12, "Ziffern eingeben, das Komma steht schon fest (Zentimeter)."},
        {wk, "ausdauer_800m_w_9_99", "Ausdauerlauf", Kategorie::ausdauer, "800m", "sekunden", "min", kl, "mmss", 0, 8,
         99, 180.0, 540.0, "Minuten und Sekunden eingeben (z.B. 4:23)"},
        {wk, "ausdauer_2000m_m_10_13", "Ausdauerlauf", Kategorie::ausdauer, "2000m", "sekunden", "min", kl, "mmss", 0,
         10, 13, 450.0, 1350.0, "Minuten und Sekunden eingeben (z.B. 11:00)"},
        {wk, "ausdauer_3000m_w_16_99", "Ausdauerlauf", Kategorie::ausdauer, "3000m", "sekunden", "min", kl, "mmss", 0,
         16, 99, 675.0, 2025.0, "Minuten und Sekunden eingeben (z.B. 16:30)"},
        {wk, "ausdauer_1000m_m_9_99", "Ausdauerlauf", Kategorie::ausdauer, "1000m", "sekunden", "min", kl, "mmss", 0, 8,
         99, 225.0, 675.0, "Minuten und Sekunden eingeben (z.B. 5:30)"},
        {wk, "kugelstoss_7_26kg_m_20_99", "Kugelstoß", Kategorie::wurf, "7,26kg", "meter", "m", gr, "dezimal", 1, 20,
         99, 4.9, 22.1, "Ziffern eingeben, das Komma steht schon fest (Dezimeter)."},
        {wk, "schleuderball_1kg_w_14_99", "Schleuderball", Kategorie::wurf, "1kg", "meter", "m", gr, "dezimal", 1, 14,
         99, 12.6, 70.4, "Ziffern eingeben, das Komma steht schon fest (Dezimeter)."},
        {wk, "hochsprung_w_9_99", "Hochsprung", Kategorie::sprung, keins, "meter", "m", gr, "dezimal", 2, 8, 99, 0.71,
         1.99, "Ziffern eingeben, das Komma steht schon fest (Zentimeter)."},
    };
    for (const auto &f : faelle) {
        // disziplin_finden returns a null pointer for an unknown key, hence the ASSERT before the
        // first dereference. A wrong key therefore ends the whole test instead of moving on to the
        // next row.
        const auto *d = disziplin_finden(regelwerk_fuer(f.system), f.schluessel);
        ASSERT_NE(d, nullptr) << f.schluessel;
        EXPECT_EQ(d->name, f.name) << f.schluessel;
        EXPECT_EQ(d->kategorie, f.kategorie) << f.schluessel;
        EXPECT_EQ(d->kennwert, f.kennwert) << f.schluessel;
        EXPECT_EQ(d->einheit, f.einheit) << f.schluessel;
        EXPECT_EQ(d->anzeige_einheit, f.anzeige_einheit) << f.schluessel;
        EXPECT_EQ(d->wertungsrichtung, f.richtung) << f.schluessel;
        EXPECT_EQ(d->eingabemaske.typ, f.typ) << f.schluessel;
        EXPECT_EQ(d->nachkommastellen, f.nachkommastellen) << f.schluessel;
        EXPECT_EQ(d->ak_von, f.ak_von) << f.schluessel;
        EXPECT_EQ(d->ak_bis, f.ak_bis) << f.schluessel;
        // The limits are compared without a tolerance, so a limit worked out by arithmetic must
        // land on the same double as the literal here.
        EXPECT_EQ(d->plausibel_min, f.min) << f.schluessel;
        EXPECT_EQ(d->plausibel_max, f.max) << f.schluessel;
        EXPECT_EQ(eingabehinweis(*d), f.hinweis) << f.schluessel;
    }
}

// What holds for every row of a set, by the shorthand rules of the tables.
TEST(EingebauteRegelwerke, RegelnAllerZeilen) {
    struct Maske {
        const char *typ;
        const char *format;
        const char *trennzeichen;
        // One column serves both vorlaufend and nachlaufend, because the two must hold the same
        // text in each permitted mask.
        const char *vor_nach;
        std::uint32_t nachkommastellen;
    };
    // These four are the complete set of permitted masks. The two dezimal ones differ in format
    // and number of places, so "0,0" with 2 places matches neither.
    const Maske masken[] = {
        {"dezimal", "0,0", ",", "0", 1},
        {"dezimal", "0,00", ",", "0", 2},
        {"ganzzahl", "0", "", "", 0},
        {"mmss", "MM:SS", ":", "", 0},
    };
    // Both loops below use this. It checks relations between fields rather than fixed values:
    // unit, shown unit and direction must form a known combination, and the mask must be one of
    // the four.
    const auto pruefe_einheit_und_maske = [&](std::string_view k, const DisziplinKonfiguration &d) {
        // A time may be shown as "s" or "min", but smaller must be better; a time row marked
        // groesser_ist_besser leaves all three flags false and fails.
        const bool sekunden = d.einheit == "sekunden" && (d.anzeige_einheit == "s" || d.anzeige_einheit == "min") &&
                              d.wertungsrichtung == Wertungsrichtung::kleiner_ist_besser;
        const bool meter = d.einheit == "meter" && d.anzeige_einheit == "m" &&
                           d.wertungsrichtung == Wertungsrichtung::groesser_ist_besser;
        const bool punkte = d.einheit == "punkte" && d.anzeige_einheit == "P" &&
                            d.wertungsrichtung == Wertungsrichtung::groesser_ist_besser;
        EXPECT_TRUE(sekunden || meter || punkte) << k;
        // Compares two truth values, so it works both ways: "min" requires the mmss mask, and mmss
        // requires "min".
        EXPECT_EQ(d.anzeige_einheit == "min", d.eingabemaske.typ == "mmss") << k;
        int passend = 0;
        for (const auto &m : masken) {
            const auto &e = d.eingabemaske;
            // The whole chain of comparisons yields true or false and adds 1 or 0. The sum has to
            // be exactly 1: 0 means an unknown mask, and 2 would mean two equal entries in masken.
            passend += e.typ == m.typ && e.format == m.format && e.trennzeichen == m.trennzeichen &&
                       e.vorlaufend == m.vor_nach && e.nachlaufend == m.vor_nach &&
                       d.nachkommastellen == m.nachkommastellen;
        }
        EXPECT_EQ(passend, 1) << k;
        // Limits come as a pair or not at all; a row with just one of them fails.
        EXPECT_EQ(d.plausibel_min.has_value(), d.plausibel_max.has_value()) << k;
    };

    // Keyed by lowest class and category. A combination gets an entry only when a row has it, so a
    // gap shows in the number of entries and not as a count of zero.
    std::map<std::pair<std::int64_t, Kategorie>, int> je_stufe_und_kategorie;
    for (const auto &e : alle_disziplinen(regelwerk_wettbewerb())) {
        const auto &d = *e.disziplin;
        pruefe_einheit_und_maske(e.schluessel, d);
        EXPECT_EQ(d.geschlecht, (std::vector{Geschlecht::W, Geschlecht::M})) << e.schluessel;
        EXPECT_FALSE(d.distanz || d.gewicht || d.hinweis || d.format || d.eingabemaske.hinweis) << e.schluessel;
        // A row spans two neighbouring classes, such as 1 to 2 or 9 to 10, which is why ak_von
        // alone is enough to identify the pair in the count below.
        EXPECT_EQ(d.ak_bis, d.ak_von + 1) << e.schluessel;
        EXPECT_EQ(eingabehinweis(d), "") << e.schluessel;
        ++je_stufe_und_kategorie[{d.ak_von, d.kategorie}];
    }
    // Five class pairs times four categories must give 20 entries. Without this check a pair with
    // no throwing event would go unnoticed, since the loop below visits existing entries only.
    EXPECT_EQ(je_stufe_und_kategorie.size(), 5u * 4u);
    for (const auto &[stufe_kategorie, anzahl] : je_stufe_und_kategorie)
        EXPECT_GE(anzahl, 3);

    for (const auto &e : alle_disziplinen(regelwerk_wettkampf())) {
        const auto &d = *e.disziplin;
        pruefe_einheit_und_maske(e.schluessel, d);
        // angeboten below reads only the first element of geschlecht and relies on each wettkampf
        // row having exactly one.
        EXPECT_EQ(d.geschlecht.size(), 1u) << e.schluessel;
        EXPECT_TRUE(d.hinweis) << e.schluessel;
        // An mmss row must have a format and any other row must have none, which is why the value
        // itself is read only behind a guard.
        EXPECT_EQ(d.format.has_value(), d.eingabemaske.typ == "mmss") << e.schluessel;
        if (d.format) {
            EXPECT_EQ(*d.format, "mmss");
        }
        EXPECT_EQ(d.eingabemaske.hinweis.has_value(), d.eingabemaske.typ == "mmss") << e.schluessel;
        const bool lauf = d.kategorie == Kategorie::sprint || d.kategorie == Kategorie::ausdauer;
        // A run's kennwert is repeated in distanz and a throw's in gewicht, with the other field
        // empty: sprint_50m_w_9_12 has distanz "50m" and no gewicht. Changing a kennwert in this
        // set means changing its copy too.
        EXPECT_EQ(d.distanz, lauf ? d.kennwert : std::nullopt) << e.schluessel;
        EXPECT_EQ(d.gewicht, d.kategorie == Kategorie::wurf ? d.kennwert : std::nullopt) << e.schluessel;
        EXPECT_EQ(d.kennwert.has_value(), d.kategorie != Kategorie::sprung) << e.schluessel;
    }
}

// Collects the keys of the wettkampf rows that fit sex, age and category. Both age limits are
// inclusive: sprint_50m_w_9_12 runs from 8 to 13 and is still found at 13. If no row fits, the set
// is empty. Returning a set makes the result independent of table order.
std::set<std::string> angeboten(Geschlecht g, std::int64_t alter, Kategorie k) {
    std::set<std::string> treffer;
    for (const auto &e : alle_disziplinen(regelwerk_wettkampf())) {
        const auto &d = *e.disziplin;
        if (d.kategorie == k && d.geschlecht[0] == g && d.ak_von <= alter && alter <= d.ak_bis) {
            treffer.emplace(e.schluessel);
        }
    }
    return treffer;
}

TEST(EingebauteRegelwerke, WettkampfNachAlter) {
    using S = std::set<std::string>;
    struct Fall {
        Geschlecht g;
        std::int64_t alter;
        Kategorie k;
        S erwartet;
    };
    const auto W = Geschlecht::W;
    const auto M = Geschlecht::M;
    // Ranges overlap, so one age can offer two rows of the same event: a girl of 13 gets the 50 m
    // and the 75 m sprint, a boy of 15 the 75 m and the 100 m. At 19 the girls'
    // ballwurf_200g_w_12_99, which ends at 18, has dropped out. At 8 the girls' rows named 9_99
    // are already offered.
    const Fall faelle[] = {
        {W, 13, Kategorie::sprint, S{"sprint_50m_w_9_12", "sprint_75m_w_13_14"}},
        {M, 13, Kategorie::sprint, S{"sprint_50m_m_9_12", "sprint_75m_m_13_14"}},
        {M, 15, Kategorie::sprint, S{"sprint_75m_m_13_14", "sprint_100m_m_15_99"}},
        {W, 19, Kategorie::wurf, S{"kugelstoss_4kg_w_18_99", "schleuderball_1kg_w_14_99"}},
        {M, 19, Kategorie::wurf, S{"kugelstoss_6kg_m_18_19", "schleuderball_1kg_m_14_99"}},
        {M, 99, Kategorie::wurf, S{"kugelstoss_7_26kg_m_20_99", "schleuderball_1kg_m_14_99"}},
        {M, 11, Kategorie::wurf, S{"schlagballwurf_80g_m_9_10", "ballwurf_200g_m_11_99"}},
        {W, 8, Kategorie::ausdauer, S{"ausdauer_800m_w_9_99"}},
        {M, 9, Kategorie::ausdauer, S{"ausdauer_1000m_m_9_99"}},
        {M, 10, Kategorie::ausdauer, S{"ausdauer_800m_m_10_99", "ausdauer_1000m_m_9_99", "ausdauer_2000m_m_10_13"}},
        {W, 16, Kategorie::ausdauer, S{"ausdauer_800m_w_9_99", "ausdauer_3000m_w_16_99"}},
        {W, 8, Kategorie::sprung, S{"weitsprung_w_9_99", "hochsprung_w_9_99"}},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(angeboten(f.g, f.alter, f.k), f.erwartet) << f.alter;
    }
    // The boys' 7,26 kg shot lies in no age column from 8 to 19.
    for (std::int64_t alter = 8; alter <= 19; ++alter) {
        EXPECT_FALSE(angeboten(M, alter, Kategorie::wurf).contains("kugelstoss_7_26kg_m_20_99")) << alter;
    }
}

// The lookup returns the JSON value itself, so the way a number was written survives: 638 stays an
// integer and 12.0 keeps its fraction. Read as doubles, the two would lose that difference.
TEST(EingebauteRegelwerke, NachschlagenGibtZahlenWieGeschrieben) {
    struct Fall {
        Wertungssystem system;
        const char *disziplin;
        const char *feld;
        std::optional<std::string> erwartet; // dump() of the value
        // False for arrays, objects and fractions; it has no effect where no value is expected,
        // because the loop skips the check there.
        bool ganzzahl;
    };
    const auto wb = Wertungssystem::wettbewerb;
    const auto wk = Wertungssystem::wettkampf;
    // The eingabemaske row needs the raw string delimiter j because its text contains a closing
    // parenthesis followed by a quote, which would end a plain raw string. dump prints fields in
    // stored order: typ comes before format, which sorting by name would reverse.
    const Fall faelle[] = {
        {wb, "lauf_ueber_10_minuten_klasse_1_2", "plausibel_min", "638", true},
        {wb, "lauf_ueber_10_minuten_klasse_1_2", "plausibel_max", "2662", true},
        {wb, "wendesprint_hindernisse_slalom_2x15m_klasse_1_2", "plausibel_min", "12.0", false},
        {wb, "sprint_30m_klasse_1_2", "plausibel_min", "5.4", false},
        {wb, "sprint_30m_klasse_1_2", "nachkommastellen", "1", true},
        {wb, "sprint_30m_klasse_1_2", "geschlecht", R"(["w","m"])", false},
        {wb, "crosslauf_klasse_1_2", "plausibel_min", std::nullopt, false}, // null in the text
        {wb, "crosslauf_klasse_1_2", "hinweis", std::nullopt, false},       // key absent
        {wb, "gibt_es_nicht", "plausibel_min", std::nullopt, false},
        {wb, "sprint_50m_w_9_12", "plausibel_min", std::nullopt, false}, // a wettkampf key
        {wk, "sprint_50m_w_9_12", "plausibel_max", "18.2", false},
        {wk, "ausdauer_800m_w_9_99", "plausibel_min", "180.0", false},
        {wk, "ausdauer_800m_w_9_99", "eingabemaske",
         R"j({"typ":"mmss","format":"MM:SS","trennzeichen":":","vorlaufend":"","nachlaufend":"","hinweis":"Minuten und Sekunden eingeben (z.B. 4:23)"})j",
         false},
        {wk, "weitsprung_w_9_99", "kennwert", std::nullopt, false},
        {wk, "sprint_30m_klasse_1_2", "plausibel_min", std::nullopt, false},
    };
    for (const auto &f : faelle) {
        // Null, an absent field, an unknown discipline and a key of the other system all come back
        // as an empty optional, so a caller cannot tell them apart.
        const auto wert = disziplin_nachschlagen(f.system, f.disziplin, f.feld);
        ASSERT_EQ(wert.has_value(), f.erwartet.has_value()) << f.disziplin << " " << f.feld;
        if (!wert)
            continue;
        EXPECT_EQ(wert->dump(), *f.erwartet) << f.disziplin << " " << f.feld;
        EXPECT_EQ(wert->is_number_integer(), f.ganzzahl) << f.disziplin << " " << f.feld;
    }
}

// The generic form agrees with the typed form in every plausibility value.
TEST(EingebauteRegelwerke, AllgemeineUndTypisierteFormStimmenUeberein) {
    for (auto system : {Wertungssystem::wettbewerb, Wertungssystem::wettkampf}) {
        for (const auto &e : alle_disziplinen(regelwerk_fuer(system))) {
            for (const auto *feld : {"plausibel_min", "plausibel_max"}) {
                const auto wert = disziplin_nachschlagen(system, e.schluessel, feld);
                // The string_view makes this a comparison of characters; comparing the bare
                // pointers would depend on whether equal literals share an address.
                const auto &typisiert =
                    std::string_view(feld) == "plausibel_min" ? e.disziplin->plausibel_min : e.disziplin->plausibel_max;
                ASSERT_EQ(wert.has_value(), typisiert.has_value()) << e.schluessel;
                if (wert) {
                    // get<double> turns the integer 638 into 638.0, so limits written as whole
                    // numbers also compare equal to the typed value.
                    EXPECT_EQ(wert->get<double>(), *typisiert) << e.schluessel;
                }
            }
        }
    }
    EXPECT_EQ(regelwerk_wettbewerb_json()["name"], "Quarzfest Wettbewerb");
    EXPECT_EQ(regelwerk_wettkampf_json()["sportarten"]["leichtathletik"]["disziplinen"].size(), 30u);
}

TEST(RegelwerkJsonNachschlagen, ErsteSportartMitDemSchluesselEntscheidet) {
    // The first three sports have no usable disziplinen object: a plain number, a missing field
    // and an array, each of which must be passed over without an error. erste and zweite both hold
    // d and kein_objekt, so the result shows which of them was chosen.
    const auto wert = Json::parse(R"({"sportarten": {
        "keine": 5,
        "ohne": {"name": "x"},
        "liste": {"disziplinen": [1]},
        "erste": {"disziplinen": {"d": {"a": 1, "n": null}, "kein_objekt": 3}},
        "zweite": {"disziplinen": {"d": {"a": 2, "b": 2}, "e": {"a": 7}, "kein_objekt": {"a": 1}}}}})");
    const RegelwerkJson r(wert);
    struct Fall {
        const char *disziplin;
        const char *feld;
        std::optional<int> erwartet;
    };
    // The search stops at the first sport that has the discipline, whatever it finds there. In
    // erste, n is null and kein_objekt is the number 3; both give nothing, even though zweite has
    // an object for kein_objekt with a = 1. e is absent from erste, so zweite answers with 7.
    const Fall faelle[] = {
        {"d", "a", 1},
        {"d", "b", std::nullopt}, // the first sport decides, though the second has the field
        {"d", "n", std::nullopt},
        {"e", "a", 7},
        {"kein_objekt", "a", std::nullopt},
        {"f", "a", std::nullopt},
    };
    for (const auto &f : faelle) {
        const auto w = r.nachschlagen(f.disziplin, f.feld);
        ASSERT_EQ(w.has_value(), f.erwartet.has_value()) << f.disziplin << " " << f.feld;
        if (w) {
            EXPECT_EQ(w->get<int>(), *f.erwartet);
        }
    }
    // A root of the wrong shape acts like an empty rule set: the lookup has to give no value
    // instead of throwing.
    for (const char *text : {"[]", "{}", R"({"sportarten": []})", "null"}) {
        const RegelwerkJson leer(Json::parse(text));
        EXPECT_FALSE(leer.nachschlagen("d", "a")) << text;
    }
}

TEST(EingebauteRegelwerke, WahlNachWertungssystem) {
    // Addresses are compared, so the choice must return the very object that the named accessor
    // returns; an equal copy would fail.
    EXPECT_EQ(&regelwerk_fuer(Wertungssystem::wettbewerb), &regelwerk_wettbewerb());
    EXPECT_EQ(&regelwerk_fuer(Wertungssystem::wettkampf), &regelwerk_wettkampf());
}

TEST(EingebauteRegelwerke, GleichzeitigeErsteAufruferSehenDenselbenWert) {
    // One slot per thread, each written by its own thread alone, so no lock is needed.
    const Regelwerk *gesehen[8] = {};
    std::vector<std::thread> threads;
    // g refers to the array element itself, so the reference captured by the lambda stays valid
    // after the iteration ends.
    for (auto &g : gesehen)
        threads.emplace_back([&g] { g = &regelwerk_wettbewerb(); });
    // The slots may be read only after the joins, which order the writes before the reads.
    // Destroying a std::thread that is still joinable would also terminate the program.
    for (auto &t : threads)
        t.join();
    for (const auto *g : gesehen)
        EXPECT_EQ(g, gesehen[0]);
}

} // namespace
} // namespace zuq::kern
