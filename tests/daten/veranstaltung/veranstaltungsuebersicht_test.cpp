/*
 * Tables of fixed dates check month addition, the parsing of a stored creation time and the
 * deletion hint, and one test pins the exact text of the statistics JSON. The last test works on a
 * real data folder: it creates events through `anlegen`, deletes them one after another and reads
 * back which event is active. Its steps build on each other, since each deletion starts from the
 * list and the active event that the step before left behind.
 */
#include "daten/veranstaltung/veranstaltungsuebersicht.hpp"

#include "daten/speicher/schema.hpp"
#include "daten/veranstaltungs_hilfen.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zuq::daten::test::veranstaltungsuebersicht_test {

using namespace std::chrono;

namespace {

TEST(PlusMonate, BleibtImMonatUndBegrenztAufDessenEnde) {
    struct Fall {
        year_month_day von;
        int monate;
        year_month_day soll;
    };
    // The day is kept where the target month has it and is otherwise cut to that month's last day:
    // 31 January 2025 plus 1 gives 28 February. 29 February 2024 plus 48 lands in a leap year
    // again and keeps the 29th.
    const Fall faelle[] = {
        {2024y / February / 29d, 12, 2025y / February / 28d}, {2024y / February / 29d, 48, 2028y / February / 29d},
        {2025y / January / 31d, 1, 2025y / February / 28d},   {2024y / March / 31d, 1, 2024y / April / 30d},
        {2024y / December / 15d, 1, 2025y / January / 15d},   {2025y / March / 14d, 12, 2026y / March / 14d},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(plus_monate(f.von, f.monate), f.soll) << static_cast<int>(f.von.year()) << "+" << f.monate;
}

TEST(ErstelltAm, NurDieVierFormen) {
    struct Fall {
        const char *text;
        std::optional<year_month_day> soll;
    };
    // The whole text has to match one form and name a real date and time. A leading blank, missing
    // seconds, hour 25 or 30 February give no date at all, not a shortened or shifted one.
    const Fall faelle[] = {
        {"2025-03-14T09:05:00", 2025y / March / 14d},
        {"2025-03-14T09:05:00.123456", 2025y / March / 14d},
        {"2025-03-14 09:05:00", 2025y / March / 14d},
        {"2025-03-14", 2025y / March / 14d},
        {"2025-03-14 09:05:00.5", std::nullopt}, // a fraction only after "T"
        {"2025-03-14T25:00:00", std::nullopt},
        {"2025-02-30", std::nullopt},
        {"14.03.2025", std::nullopt},
        {"2025-03-14T09:05", std::nullopt},
        {" 2025-03-14", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(datum_aus_erstellt_am(f.text), f.soll) << f.text;
}

TEST(Loeschhinweis, ZwoelfMonateNachDemBezugsdatum) {
    const std::optional<std::string> ohne;
    struct Fall {
        std::int64_t schueler;
        const char *datum;
        std::optional<std::string> erstellt_am;
        year_month_day heute;
        bool soll;
    };
    // The creation time counts only when the event date is empty or unreadable; if neither can be
    // read, there is no hint. For 29.02.2024 the twelve months end on 28.02.2025, so the 27th is
    // still too early.
    const Fall faelle[] = {
        {1, "14.03.2025", ohne, 2026y / March / 14d, true},  // exactly twelve months
        {1, "14.03.2025", ohne, 2026y / March / 13d, false}, // one day less
        {1, "2025-03-15", ohne, 2026y / March / 14d, false},
        {1, "29.02.2024", ohne, 2025y / February / 27d, false},
        {1, "29.02.2024", ohne, 2025y / February / 28d, true},
        {0, "01.01.2000", ohne, 2026y / March / 14d, false}, // no pupils, no hint
        {5, "", std::string("2025-03-01T10:00:00"), 2026y / March / 1d, true},
        {5, "irgendwann", std::string("2025-03-01 10:00:00"), 2026y / February / 28d, false},
        {5, "", std::string("unlesbar"), 2030y / January / 1d, false},
        {5, "", ohne, 2030y / January / 1d, false},
        {5, "14.03.2025", std::string("2000-01-01"), 2026y / March / 13d, false}, // the date wins
    };
    for (const auto &f : faelle)
        EXPECT_EQ(zeige_loeschhinweis(f.schueler, f.datum, f.erstellt_am, f.heute), f.soll)
            << f.datum << " " << f.erstellt_am.value_or("-");
}

TEST(Statistik, SchluesselInDerFestenFolge) {
    // Comparing the dumped text pins the order of the keys as well as the numbers.
    auto j = veranstaltungsstatistik_json({3, 2, 5, 1});
    EXPECT_EQ(j.dump(),
              R"({"anzahl_schueler":3,"anzahl_riegen":2,"anzahl_teilnahmen":5,"anzahl_erfasste_teilnahmen":1})");
}

Json anlegen(Kontext &k, const std::string &name, bool aktiv = false) {
    // ASSERT_TRUE needs a void function, so a helper that returns Json can only use EXPECT_TRUE.
    auto e = lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", name}}, aktiv);
    EXPECT_TRUE(e) << fehlertext(e);
    return *e;
}

TEST(LoeschenMitNachfolger, WaehltDieErsteVeranstaltungDieSichOeffnenLaesst) {
    Kontext k;
    anlegen(k, "Fremd");
    anlegen(k, "Leer");
    anlegen(k, "Gut");
    anlegen(k, "Aktiv", true);
    const fs::path vordner = k.ordner.pfad / "veranstaltungen";
    // "fremd" was encrypted elsewhere; "gut" has a database of its own, "leer" none yet.
    for (auto [id, schluessel] : {std::pair{"fremd", SCHLUESSEL_B}, std::pair{"gut", SCHLUESSEL}}) {
        auto v = oeffne(vordner / id / "zuq.db", schluessel);
        ASSERT_TRUE(aktualisiere_schema(v, {}));
    }

    // "fremd" comes first but does not open with the context's key, so the choice moves on to
    // "leer" and stops there, although "gut" would open too.
    ASSERT_TRUE(loesche_veranstaltung_mit_nachfolger(k.kontext, "aktiv"));
    // The first entry without a database is usable: its first open creates one.
    EXPECT_EQ(*aktive_veranstaltung_id(k.kontext), "leer");
    EXPECT_FALSE(fs::exists(vordner / "leer" / "zuq.db")) << "the choice must not create a database";

    ASSERT_TRUE(loesche_veranstaltung_mit_nachfolger(k.kontext, "leer"));
    EXPECT_EQ(*aktive_veranstaltung_id(k.kontext), "gut");

    // Only an event under another key left: it is the first entry, so it becomes active all the same.
    ASSERT_TRUE(loesche_veranstaltung_mit_nachfolger(k.kontext, "gut"));
    EXPECT_EQ(*aktive_veranstaltung_id(k.kontext), "fremd");

    // Deleting an event that is not active leaves aktiv.json alone.
    anlegen(k, "Andere");
    auto vorher = lies(vordner / "aktiv.json");
    ASSERT_TRUE(loesche_veranstaltung_mit_nachfolger(k.kontext, "andere"));
    EXPECT_EQ(lies(vordner / "aktiv.json"), vorher);

    // The last event: the default event takes its place.
    ASSERT_TRUE(loesche_veranstaltung_mit_nachfolger(k.kontext, "fremd"));
    EXPECT_EQ(*aktive_veranstaltung_id(k.kontext), "quarzfest-2026");
    // A size of one shows that the default event is entered in the list, not merely named as
    // active.
    EXPECT_EQ(veranstaltungsliste_lesen(k.kontext)->size(), 1u);

    EXPECT_EQ(fehlertext(loesche_veranstaltung_mit_nachfolger(k.kontext, "gibt-es-nicht")),
              VERANSTALTUNG_NICHT_GEFUNDEN);
}

} // namespace
} // namespace zuq::daten::test::veranstaltungsuebersicht_test
