/*
 * Tests loading and saving the settings of the active event, and finding its competition year. The
 * fixture creates and activates one event; the tests then overwrite its veranstaltung.json and
 * call functions that get the context but no id. Loading turns values into trimmed text and fills
 * gaps, while saving keeps stored values as they are and uses defaults of its own, so the two
 * directions are checked separately.
 */
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"

#include "daten/veranstaltungs_hilfen.hpp"

#include <gtest/gtest.h>

namespace zuq::daten::veranstaltungskonfiguration_test {

using namespace zuq::daten::test;

namespace {

struct Einstellungen : ::testing::Test {
    Kontext k;
    fs::path datei;
    // Activation matters: the functions under test are not told which event is meant. The path
    // relies on "Fest" becoming the id "fest". If the creation fails, the ASSERT keeps the test
    // body from running.
    void SetUp() override {
        ASSERT_TRUE(lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", "Fest"}}, true));
        datei = k.ordner.pfad / "veranstaltungen" / "fest" / "veranstaltung.json";
    }
};

TEST_F(Einstellungen, LadenMitStandardwertenUndTextformen) {
    struct Fall {
        const char *inhalt;
        VeranstaltungsKonfiguration erwartet;
    };
    // Broken JSON gives the defaults throughout. Otherwise single members are turned into text:
    // the number 2025 becomes "2025", null "None", and [1] the text "[1]". The precision is
    // trimmed but case-sensitive, so " hundertstel " is accepted and "Hundertstel" becomes
    // zehntel, while "WETTBEWERB" is handed on unchanged.
    const std::vector<Fall> faelle = {
        {"kaputt",
         {"Quarzfest 2026", "Quarzrat für Sport", "14.03.2026", "Quarzfest", "wettkampf", "klasse", "", "zehntel"}},
        {R"({"veranstaltungsname":"  X  ","veranstalter":"","wettkampfjahr":2025,"sprint_messgenauigkeit":"Hundertstel"})",
         {"X", "", "14.03.2026", "Quarzfest", "wettkampf", "klasse", "2025", "zehntel"}},
        {R"({"wettkampfjahr":null,"sprint_messgenauigkeit":" hundertstel ","wertungssystem":"WETTBEWERB","datum":[1]})",
         {"Quarzfest 2026", "Quarzrat für Sport", "[1]", "Quarzfest", "WETTBEWERB", "klasse", "None", "hundertstel"}},
    };
    for (const auto &f : faelle) {
        schreibe(datei, f.inhalt);
        auto geladen = veranstaltungskonfiguration_lesen(k.kontext);
        ASSERT_TRUE(geladen) << fehlertext(geladen);
        EXPECT_EQ(konfiguration_als_json(*geladen), konfiguration_als_json(f.erwartet)) << f.inhalt;
    }
}

TEST_F(Einstellungen, SpeichernSchreibtGenauAchtSchluesselInReihenfolge) {
    schreibe(
        datei,
        R"({"fremd":1,"veranstaltungsname":"  Mit Leerraum  ","sprint_messgenauigkeit":"zehntel","veranstalter":false})");
    // The first of two equal keys wins, hence hundertstel. The unknown key is dropped, and so is
    // "fremd", which already stood in the file.
    ASSERT_TRUE(speichere_veranstaltungskonfiguration(
        k.kontext,
        {{"sprint_messgenauigkeit", "hundertstel"}, {"sprint_messgenauigkeit", "zehntel"}, {"unbekannt", "x"}}));
    // Values not being changed keep their blanks and even their type, as the false shows. The
    // missing date is saved as empty text and not as the date that loading would fill in.
    EXPECT_EQ(lies(datei), R"({
  "veranstaltungsname": "  Mit Leerraum  ",
  "veranstalter": false,
  "datum": "",
  "veranstaltungstyp": "",
  "wertungssystem": "wettkampf",
  "vergleichsgruppe": "klasse",
  "wettkampfjahr": "",
  "sprint_messgenauigkeit": "hundertstel"
})");
    auto geladen = veranstaltungskonfiguration_lesen(k.kontext);
    EXPECT_EQ(geladen->veranstaltungsname, "Mit Leerraum");
    EXPECT_EQ(geladen->veranstalter, "False");
    EXPECT_EQ(geladen->datum, "");

    // A broken file is replaced by the changes plus the save defaults.
    schreibe(datei, "{kaputt");
    ASSERT_TRUE(speichere_veranstaltungskonfiguration(k.kontext, {{"datum", " 01.02.2026 "}}));
    auto neu = json_datei_lesen(datei);
    ASSERT_TRUE(neu);
    EXPECT_EQ(neu->size(), 8u);
    // Saving does not trim the changed value either; trimming is left to loading.
    EXPECT_EQ((*neu)["datum"], " 01.02.2026 ");
    EXPECT_EQ((*neu)["veranstaltungsname"], "");
}

TEST_F(Einstellungen, Wettkampfjahr) {
    struct Fall {
        const char *wettkampfjahr;
        const char *datum;
        std::int64_t erwartet;
    };
    // The clock supplies 2026 for "3.7.2025", because day and month without leading zeros are not
    // recognised. A stored "-5" is a number and is taken as it is, "abc" is not and gives way to
    // the date. Digits from another script fit the date pattern but yield 0.
    const std::vector<Fall> faelle = {
        {"", "03.07.2025", 2025},
        {"", "2025-07-03", 2025},
        {"", "3.7.2025", 2026},
        {"2024", "03.07.2025", 2024},
        {"-5", "03.07.2025", -5},
        {"abc", "03.07.2025", 2025},
        {"", "03.07.\u0662\u0660\u0662\u0665", 0},
    };
    for (const auto &f : faelle) {
        ASSERT_TRUE(
            speichere_veranstaltungskonfiguration(k.kontext, {{"wettkampfjahr", f.wettkampfjahr}, {"datum", f.datum}}));
        auto jahr = bestimme_wettkampfjahr(k.kontext);
        ASSERT_TRUE(jahr);
        EXPECT_EQ(*jahr, f.erwartet) << f.wettkampfjahr << " " << f.datum;
    }
    // Written directly, since saving from texts cannot produce a null. It counts as no year, so
    // the date decides.
    schreibe(datei, R"({"wettkampfjahr":null,"datum":"01.01.2023"})");
    EXPECT_EQ(*bestimme_wettkampfjahr(k.kontext), 2023);
}

// Compares two calls in a row, so a fixed start value would fail.
TEST(Zufallsstartwert, Streut) {
    EXPECT_NE(zufallsstartwert(), zufallsstartwert());
}

} // namespace
} // namespace zuq::daten::veranstaltungskonfiguration_test
