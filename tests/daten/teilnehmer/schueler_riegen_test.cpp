/*
 * Tests how squad criteria come back from the stored squads, how they turn a pupil into a squad
 * text, and how the preview and the later placing of pupils use both. The database cases run on
 * the SchuelerDb fixture: helpers such as disziplin and riege write rows through the connection v,
 * and the function under test reads them back from there. In the preview an empty optional means
 * that no criteria are known, an empty list that no discipline fits.
 */
#include "daten/teilnehmer/schueler_riegen.hpp"

#include "daten/schueler_hilfen.hpp"

#include <gtest/gtest.h>

namespace zuq::daten::test {
namespace {

using Liste = std::vector<std::string>;

TEST_F(SchuelerDb, KriterienErmitteln) {
    struct Riegenzeile {
        std::string klasse;
        SqlWert kriterien;
    };
    struct Fall {
        const char *was;
        std::vector<Riegenzeile> riegen; // ascending id, the last is the newest
        Riegenkriterien erwartet;
        const char *fehler = nullptr; // the display text of a failure
    };
    // "5b" without a list after "5a" gives "klasse", because no squad text holds " - "; with an
    // older "5a - w" that fallback is off and the result is empty. Empty text counts as NULL, but
    // blanks alone are malformed.
    const std::vector<Fall> faelle = {
        {"keine Riege", {}, std::nullopt},
        {"nur die neueste zaehlt",
         {{"5a", "[\"klasse\"]"}, {"5a - w", "[\"klasse\", \"geschlecht\"]"}},
         Liste{"klasse", "geschlecht"}},
        {"neueste ohne Liste, kein Trenner", {{"5a", "[\"geschlecht\"]"}, {"5b", nullptr}}, Liste{"klasse"}},
        {"leerer Text wie NULL", {{"5b", ""}}, Liste{"klasse"}},
        {"alte Riege mit Trenner", {{"5a - w", "[\"klasse\", \"geschlecht\"]"}, {"5b", nullptr}}, std::nullopt},
        {"leere Liste", {{"default", "[]"}}, Liste{}},
        {"Leerraum und Escapes", {{"x", " \t[\"kl\\u0061sse\" ,\"a\\\"b\"]\r\n"}}, Liste{"klasse", "a\"b"}},
        {"unbekannte Schluessel bleiben", {{"x", "[\"farbe\"]"}}, Liste{"farbe"}},
        {"nur Leerzeichen", {{"x", "   "}}, std::nullopt, R"(Unerwarteter Wert "   " in riege.kriterien)"},
        {"Zahl in der Liste",
         {{"x", "[\"klasse\", 3]"}},
         std::nullopt,
         R"(Unerwarteter Wert "[\"klasse\", 3]" in riege.kriterien)"},
        {"Zeichen danach",
         {{"x", "[\"klasse\"]x"}},
         std::nullopt,
         R"(Unerwarteter Wert "[\"klasse\"]x" in riege.kriterien)"},
        {"kein Array", {{"x", "\"klasse\""}}, std::nullopt, R"(Unerwarteter Wert "\"klasse\"" in riege.kriterien)"},
    };
    const auto d = disziplin("Sprint", "SPRINT", "50m", "W", 8, 99);
    for (const auto &f : faelle) {
        // Squads left over from the case before could be the newest ones or bring in a separator.
        ASSERT_TRUE(v.stapel("DELETE FROM riege"));
        for (const auto &r : f.riegen)
            riege(d, r.klasse, r.kriterien);
        auto k = riegenkriterien_ermitteln(v);
        // A failing case leaves erwartet at nullopt as a filler, so it is not compared.
        if (f.fehler) {
            ASSERT_FALSE(k) << f.was;
            EXPECT_EQ(k.error().anzeige(), f.fehler) << f.was;
            EXPECT_EQ(k.error().spalte, "riege.kriterien");
            continue;
        }
        ASSERT_TRUE(k) << f.was << ": " << k.error().anzeige();
        EXPECT_EQ(*k, f.erwartet) << f.was;
    }
}

// The parts follow the order of the criteria and are joined by " - ". No criteria give "default";
// an unknown key or an empty class gives "Unbekannt". For birth year 0 and event year 2025 the age
// class reads "Jahrgang 2015".
TEST(Riegenbeschreibung, WieDieRiegenbildung) {
    Schueler s;
    s.klasse = "5a";
    s.geschlecht = kern::Geschlecht::M;
    s.geburtsjahr = 2013;
    Schueler ohne = s;
    ohne.klasse = "";
    ohne.geschlecht = kern::Geschlecht::W;
    ohne.geburtsjahr = 0;
    struct Fall {
        const Schueler *schueler;
        Liste kriterien;
        std::string erwartet;
    };
    const std::vector<Fall> faelle = {
        {&s, {"klasse", "geschlecht", "altersklasse"}, "5a - m - Jahrgang 2013"},
        {&s, {"klasse"}, "5a"},
        {&s, {}, "default"},
        {&s, {"disziplin", "farbe"}, "Alle - Unbekannt"},
        {&s, {"Klasse"}, "Unbekannt"}, // only the stored spelling names the class
        {&s, {"klasse "}, "Unbekannt"},
        {&ohne, {"klasse"}, "Unbekannt"},
        {&ohne, {"geschlecht", "klasse", "altersklasse"}, "w - Unbekannt - Jahrgang 2015"},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(riegenbeschreibung_fuer_schueler(*f.schueler, f.kriterien, 2025), f.erwartet);
}

TEST_F(SchuelerDb, Vorschau) {
    EXPECT_EQ(riegenvorschau(v, kern::Geschlecht::W, "5a", 2014, 2025, kern::Wertungssystem::wettkampf).value(),
              std::nullopt);

    // The boys' sprint would turn up if gender were ignored. The range 5 to 6 of the high jump
    // fits school stages but none of the ages used below.
    const auto sprint = disziplin("Sprint", "SPRINT", "50m", "W", 10, 11);
    disziplin("Weitsprung", "SPRUNG", "", "W", 10, 11);
    disziplin("Hochsprung", "SPRUNG", nullptr, "W", 5, 6);
    disziplin("Sprint", "SPRINT", "50m", "M", 5, 11);
    riege(sprint, "5a - w", "[\"klasse\", \"geschlecht\"]", 4);
    riege(sprint, "5b - w", "[\"klasse\", \"geschlecht\"]", 9);

    struct Fall {
        const char *was;
        std::string system;
        std::string klasse;
        std::int64_t geburtsjahr;
        std::vector<Riegentreffer> erwartet;
    };
    const Riegentreffer sprint_5a{4, "Sprint 50m", false}, sprint_neu{std::nullopt, "Sprint 50m", true},
        weit{std::nullopt, "Weitsprung", true}, hoch{std::nullopt, "Hochsprung", true};
    // In wettkampf the age is 2025 minus the birth year: 2014 gives 11, inside 10 to 11, while
    // 2016 and 2013 give 9 and 12, just outside. In wettbewerb the number in the class counts, so
    // "5a" is stage 5 and the birth year 1900 plays no part.
    const std::vector<Fall> faelle = {
        {"11 Jahre", "wettkampf", "5a", 2014, {sprint_5a, weit}},
        {"10 Jahre, neue Riege", "wettkampf", "5c", 2015, {sprint_neu, weit}},
        {"9 Jahre", "wettkampf", "5a", 2016, {}},
        {"12 Jahre", "wettkampf", "5a", 2013, {}},
        {"Stufe 5", "wettbewerb", "5a", 1900, {hoch}},
        {"WETTBEWERB ist wettbewerb", "WETTBEWERB", "6a", 1900, {hoch}},
        {"gemischte Schreibung ist wettkampf", "Wettbewerb", "5a", 2014, {sprint_5a, weit}},
        {"ohne Stufe", "wettbewerb", "Vorklasse", 2014, {}},
    };
    for (const auto &f : faelle) {
        auto t = riegenvorschau(v, kern::Geschlecht::W, f.klasse, f.geburtsjahr, 2025, lies_wertungssystem(f.system));
        ASSERT_TRUE(t) << f.was << ": " << t.error().anzeige();
        // The optional is set even where the list is empty: criteria are known, just no discipline
        // fits.
        ASSERT_TRUE(*t) << f.was;
        EXPECT_EQ(**t, f.erwartet) << f.was;
    }
}

TEST_F(SchuelerDb, EinordnenMitDenLetztenKriterien) {
    const Veranstaltungseinstellungen wettkampf_2025{.wertungssystem = kern::Wertungssystem::wettkampf,
                                                     .wettkampfjahr = 2025};
    for (const char *g : {"W", "M"})
        disziplin("Sprint", "SPRINT", "50m", g, 8, 99);
    const auto ada = schueler("Ada", "Berg", "5a", "W", 2014);
    // Without squads nothing happens.
    auto nichts = ordne_in_riegen_ein(v, wettkampf_2025);
    ASSERT_TRUE(nichts);
    EXPECT_EQ(*nichts, std::nullopt);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 0);

    // Forming the squads also enters Ada, so the next call has to add Bo and Cy and leave her
    // entry alone.
    bilden({"klasse", "geschlecht"}, 2025);
    const auto bo = schueler("Bo", "Alt", "4a", "M", 2015);
    const auto cy = schueler("Cy", "Berg", "5a", "W", 2014);
    auto r = ordne_in_riegen_ein(v, wettkampf_2025);
    ASSERT_TRUE(r) << r.error().anzeige();
    ASSERT_TRUE(*r);
    // Cy joins the existing "5a - w"; Bo needs a new squad, "4a - m".
    EXPECT_EQ((*r)->neue_riegen, 1u);
    EXPECT_EQ((*r)->neue_teilnahmen, 2u);
    for (auto id : {ada, bo, cy})
        EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme WHERE schueler_id = " + std::to_string(id)), 1);
    // The new squad sorts first by class text and takes number 1.
    EXPECT_EQ(zahl("SELECT nummer FROM riege WHERE klasse = '4a - m'"), 1);

    // "4a - m" was added last, so its list is the one that gets read. The number in it has to fail
    // the call instead of making it fall back to the older squad.
    ASSERT_TRUE(v.stapel("UPDATE riege SET kriterien = '[1]' WHERE klasse = '4a - m'"));
    auto fehler = ordne_in_riegen_ein(v, wettkampf_2025);
    ASSERT_FALSE(fehler);
    EXPECT_EQ(fehler.error().art, DatenFehler::Art::Wert);
}

} // namespace
} // namespace zuq::daten::test
