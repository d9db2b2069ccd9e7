/*
 * Checks the progress marks an event keeps in its guide file: how a time is written, how marks
 * merge into what is already stored, and which event a mark goes to. The fixture creates an active
 * event, "Fest", and an inactive one, "Andere". Its context also supplies the clock, so the
 * expected stamps are fixed.
 */
#include "daten/veranstaltung/roter_faden.hpp"

#include "daten/veranstaltungs_hilfen.hpp"

#include <gtest/gtest.h>

namespace zuq::daten::roter_faden_test {

using namespace zuq::daten::test;

namespace {

using std::chrono::nanoseconds;

struct RoterFaden : ::testing::Test {
    Kontext k;
    fs::path datei;
    void SetUp() override {
        ASSERT_TRUE(lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", "Fest"}}, true));
        ASSERT_TRUE(lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", "Andere"}}, false));
        datei = k.ordner.pfad / "veranstaltungen" / "fest" / "roter_faden.json";
    }
};

TEST(RoterFadenZeit, BruchteilErstAbEinerMikrosekunde) {
    struct Fall {
        nanoseconds bruchteil;
        const char *erwartet;
    };
    // The fraction is cut to six digits, not rounded, and left out when nothing remains: 500 ns
    // vanishes, 1500 ns gives .000001 and 123456789 ns gives .123456.
    const std::vector<Fall> faelle = {
        {nanoseconds{0}, "2025-07-03T14:05:09"},
        {nanoseconds{500}, "2025-07-03T14:05:09"},
        {nanoseconds{1500}, "2025-07-03T14:05:09.000001"},
        {nanoseconds{123456789}, "2025-07-03T14:05:09.123456"},
    };
    for (const auto &f : faelle) {
        auto zeit = lokale_zeit(2025, 7, 3, 14, 5, 9, f.bruchteil);
        EXPECT_EQ(roter_faden_zeitstempel([&] { return zeit; }), f.erwartet);
    }
}

TEST_F(RoterFaden, MarkenBehaltenPlatzUndFremdeMitglieder) {
    // No file exists yet; the first mark creates it.
    ASSERT_TRUE(markiere_schritt(k.kontext, "bericht_erstellt_am"));
    EXPECT_EQ(lies(datei), "{\n  \"bericht_erstellt_am\": \"2026-03-14T09:05:00\"\n}");

    // Old values of the wrong type stand under known names. Marks replace them in place, the text
    // "alt" gives way to an object that then collects both kinds of certificate, and a new name
    // goes to the end.
    schreibe(datei, R"({"aktiv":false,"bericht_erstellt_am":1,"fremd":[1],"urkunden_gedruckt":"alt"})");
    k.zeit = lokale_zeit(2026, 3, 15, 10, 0, 0);
    ASSERT_TRUE(markiere_schritt(k.kontext, "bericht_erstellt_am"));
    ASSERT_TRUE(markiere_urkunden_gedruckt(k.kontext, "ehren"));
    ASSERT_TRUE(markiere_urkunden_gedruckt(k.kontext, "sieger"));
    ASSERT_TRUE(markiere_schritt(k.kontext, "veranstaltung_konfiguriert_am"));
    EXPECT_EQ(roter_faden_lesen(k.kontext)->dump(),
              R"({"aktiv":false,"bericht_erstellt_am":"2026-03-15T10:00:00","fremd":[1],)"
              R"("urkunden_gedruckt":{"ehren":"2026-03-15T10:00:00","sieger":"2026-03-15T10:00:00"},)"
              R"("veranstaltung_konfiguriert_am":"2026-03-15T10:00:00"})");
}

TEST_F(RoterFaden, SicherungNurFuerDieAktiveVeranstaltung) {
    // Marking an inactive event succeeds but writes nothing, neither in its own folder nor in the
    // active one's.
    ASSERT_TRUE(markiere_sicherung_erstellt(k.kontext, "andere"));
    EXPECT_FALSE(fs::exists(datei));
    EXPECT_FALSE(fs::exists(k.ordner.pfad / "veranstaltungen" / "andere" / "roter_faden.json"));
    ASSERT_TRUE(markiere_sicherung_erstellt(k.kontext, "fest"));
    EXPECT_EQ((*roter_faden_lesen(k.kontext))["backup_erstellt_am"], "2026-03-14T09:05:00");

    // Valid JSON that is not an object reads as an empty guide, not as an error.
    schreibe(datei, "[]");
    EXPECT_TRUE(roter_faden_lesen(k.kontext)->empty());
}

} // namespace
} // namespace zuq::daten::roter_faden_test
