/*
 * Checks the self-test's parts one by one and then the complete run. The clock, points and data
 * folder checks each return a line with name, verdict and text, which the tests compare directly.
 * The last test prepares a temporary data folder with a migrated database, one pupil and a layout
 * file, then expects the full run to report five lines in a fixed order along with the parsed
 * layout. Times are passed in or come from a fixed clock, so no result depends on the day the
 * tests run.
 */
#include "daten/auswertung/selbsttest.hpp"

#include "daten/hilfen.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace zuq::daten::selbsttest_test {

using namespace std::chrono;

namespace {

// Noon is the default, for cases in which only the date matters.
local_time<nanoseconds> um(int j, unsigned m, unsigned t, int h = 12, int mi = 0) {
    return local_days{year{j} / month{m} / day{t}} + hours{h} + minutes{mi};
}

TEST(Selbsttestpruefung, SystemuhrPlausibleJahre) {
    struct Fall {
        local_time<nanoseconds> jetzt;
        bool ok;
        std::string text;
    };
    // The accepted range covers the years 2024 to 2100 inclusive. The first two rows are its first
    // and last minute, the other two the neighbouring days outside it.
    const Fall faelle[] = {
        {um(2024, 1, 1, 0, 0), true, "01.01.2024 00:00"},
        {um(2100, 12, 31, 23, 59), true, "31.12.2100 23:59"},
        {um(2023, 12, 31), false, "Die Systemuhr zeigt 31.12.2023 - bitte Datum und Uhrzeit prüfen."},
        {um(2101, 1, 1), false, "Die Systemuhr zeigt 01.01.2101 - bitte Datum und Uhrzeit prüfen."},
    };
    for (const auto &f : faelle) {
        auto zeile = selbsttest_uhr(f.jetzt);
        EXPECT_EQ(zeile.name, "Systemuhr");
        EXPECT_EQ(zeile.ok, f.ok) << f.text;
        EXPECT_EQ(zeile.text, f.text);
    }
}

TEST(Selbsttestpruefung, PunkteberechnungStimmt) {
    auto zeile = selbsttest_punkte();
    EXPECT_TRUE(zeile.ok);
    EXPECT_EQ(zeile.text, "Beispielrechnungen stimmen.");
}

TEST(Selbsttestpruefung, DatenordnerSchreibenLesenLoeschen) {
    test::TempOrdner temp;
    const auto &ordner = temp.pfad;
    auto zeile = selbsttest_datenordner(ordner);
    EXPECT_TRUE(zeile.ok);
    EXPECT_EQ(zeile.text, ordner.string());
    // The check writes a probe file into the folder and must not leave it behind.
    EXPECT_FALSE(std::filesystem::exists(ordner / ".selbsttest.tmp"));

    // Root ignores permission bits, so the locked folder would still be writable and the check
    // would succeed. Mode 0500 lets the owner list and enter the folder but not create files; 0700
    // afterwards restores write access.
    if (::geteuid() != 0) {
        ::chmod(ordner.c_str(), 0500);
        auto gesperrt = selbsttest_datenordner(ordner);
        EXPECT_FALSE(gesperrt.ok);
        EXPECT_EQ(gesperrt.text, "Schreiben nicht möglich (Permission denied (os error 13)).");
        ::chmod(ordner.c_str(), 0700);
    }
}

TEST(Selbsttestpruefung, FuenfZeilenUndDasLayoutDerAktivenVeranstaltung) {
    test::TempOrdner ordner;
    // The context's clock is fixed, which is why the expected clock line below can be a constant.
    auto kontext =
        zuq::test::kontext_anlegen(ordner.pfad, test::SCHLUESSEL_A, [] { return lokale_zeit(2026, 3, 14, 9, 5, 0); });
    auto pfade = aktive_veranstaltungspfade(kontext);
    ASSERT_TRUE(pfade);
    {
        auto v = test::oeffne(pfade->datenbank);
        ASSERT_TRUE(aktualisiere_schema(v, [](std::int64_t) {}));
        // One pupil without any participation is enough for "1 Teilnehmer": the count is of
        // pupils.
        ASSERT_TRUE(zuq::test::schueler_einfuegen(v, {.vorname = "A", .nachname = "B", .nummer = 1}));
    }
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the self-test reads it.
    std::ofstream(pfade->urkunden_layout_json) << R"({"schriftart": "roboto"})";

    auto befund = selbsttest_pruefen(kontext);
    ASSERT_EQ(befund.zeilen.size(), 5u);
    const std::string_view namen[] = {SELBSTTEST_DATENORDNER, SELBSTTEST_DATENBANK, SELBSTTEST_VERLAUF,
                                      SELBSTTEST_PUNKTE, SELBSTTEST_UHR};
    const std::string texte[] = {ordner.pfad.string(), "Schema-Version 8, 1 Teilnehmer.", "0 Einträge.",
                                 "Beispielrechnungen stimmen.", "14.03.2026 09:05"};
    // Names and texts are compared by index, so the order of the lines is part of what is checked.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(befund.zeilen[i].name, namen[i]);
        EXPECT_TRUE(befund.zeilen[i].ok) << befund.zeilen[i].text;
        EXPECT_EQ(befund.zeilen[i].text, texte[i]);
    }
    // The event's own layout file, for the test print the pages make.
    ASSERT_TRUE(befund.urkunden_layout);
    EXPECT_EQ(befund.urkunden_layout->value("schriftart", ""), "roboto");
}

} // namespace
} // namespace zuq::daten::selbsttest_test
