/*
 * Runs the self-test against real event databases in temporary folders and checks the result lines
 * it returns. The first test fills a database, runs all checks and compares the six lines by
 * position, so their order is fixed here too. The other two look only at the PDF line, once as the
 * last line of a full run and once by calling its function directly with an error in place of the
 * event paths. Each test passes in a fixed clock, so no expected text depends on the day of the
 * run.
 */
#include "hilfen/prozess.hpp"
#include "server/seiten/selbsttest.hpp"

#include "daten/hilfen.hpp"
#include "daten/speicher/fehler.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "hilfen/veranstaltungsdaten.hpp"
#include "pdf/probedruck.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zuq::server::selbsttest_test {

namespace {

TEST(Selbsttest, SechsZeilenAufEchterDatenbank) {
    struct Fall {
        std::int64_t version;
        bool ok;
        std::string text;
    };
    // Both rounds write the same three pupils and one history entry; only the stored schema
    // version differs. The text for 9 names both numbers and drops the pupil count.
    const Fall faelle[] = {
        {8, true, "Schema-Version 8, 3 Teilnehmer."},
        {9, false, "Schema-Version 9 statt 8."},
    };
    for (const auto &f : faelle) {
        daten::test::TempOrdner ordner;
        auto kontext = zuq::test::kontext_anlegen(ordner.pfad, daten::test::SCHLUESSEL_A,
                                                  [] { return daten::lokale_zeit(2026, 3, 14, 9, 5, 0); });
        auto pfade = daten::aktive_veranstaltungspfade(kontext);
        ASSERT_TRUE(pfade);
        {
            // The block ends the life of v before the self-test opens the same database.
            auto v = daten::test::oeffne(pfade->datenbank);
            ASSERT_TRUE(daten::aktualisiere_schema(v, [](std::int64_t) {}));
            for (int i = 1; i <= 3; ++i) {
                ASSERT_TRUE(zuq::test::schueler_einfuegen(
                    v, {.vorname = "A", .nachname = std::to_string(i), .geburtsjahr = 2012, .nummer = i}));
            }
            ASSERT_TRUE(daten::schreibe_verlaufseintrag(v, "2026-03-14T09:05:00", "anlegen", "Test", "test",
                                                        std::nullopt, std::nullopt));
            // Set last, so that the schema step and the inserts above still work on a version 8
            // database.
            if (f.version != 8)
                ASSERT_TRUE(daten::setze_schema_version(v, f.version));
        }
        auto zeilen = selbsttest_ausfuehren(kontext, false);
        // Fatal on purpose: the checks below index up to zeilen[5].
        ASSERT_EQ(zeilen.size(), 6u);
        const std::string_view namen[] = {"Datenordner beschreibbar",
                                          "Datenbank lesbar und konsistent",
                                          "Änderungsverlauf",
                                          "Punkteberechnung",
                                          "Systemuhr",
                                          "PDF-Erzeugung"};
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(zeilen[i].name, namen[i]);
        EXPECT_EQ(zeilen[1].ok, f.ok);
        EXPECT_EQ(zeilen[1].text, f.text);
        // Expected in both rounds: a wrong schema version fails the database line but not the
        // history line.
        EXPECT_TRUE(zeilen[2].ok);
        EXPECT_EQ(zeilen[2].text, "1 Einträge.");
        EXPECT_EQ(zeilen[4].text, "14.03.2026 09:05");
        // The test print of the event's own (default) layout.
        EXPECT_TRUE(zeilen[5].ok) << zeilen[5].text;
        // Only the start is compared; what follows the bracket may vary.
        EXPECT_TRUE(zeilen[5].text.starts_with("Probedruck mit dem eigenen Layout (")) << zeilen[5].text;
    }
}

TEST(Selbsttest, PdfZeileMitAllenSchriftenUndKaputtemLayout) {
    daten::test::TempOrdner ordner;
    auto kontext = zuq::test::kontext_anlegen(ordner.pfad, daten::test::SCHLUESSEL_A,
                                              [] { return daten::lokale_zeit(2026, 3, 14, 9, 5, 0); });
    auto zeile = selbsttest_ausfuehren(kontext, true).back();
    EXPECT_TRUE(zeile.ok) << zeile.text;
    EXPECT_EQ(zeile.text, "Probedruck mit allen 6 Schriften: Liberation Sans, Noto Sans, Open Sans, Roboto, IBM Plex "
                          "Sans, DejaVu Sans.");

    // A layout whose paper has no width prints on the built-in paper, as every certificate of the event does.
    auto pfade = daten::aktive_veranstaltungspfade(kontext);
    ASSERT_TRUE(pfade);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the self-test reads it.
    std::ofstream(pfade->urkunden_layout_json) << R"({"teilnahme": {"seite": {"breite_mm": 0}}})";
    for (bool alle : {false, true}) {
        auto ersetzt = selbsttest_ausfuehren(kontext, alle).back();
        EXPECT_TRUE(ersetzt.ok) << ersetzt.text;
    }
}

TEST(Selbsttest, PdfZeileOhneAktiveVeranstaltungNenntDenGrund) {
    const daten::Uhr uhr = [] { return daten::lokale_zeit(2026, 3, 14, 9, 5, 0); };
    // Kept in a variable so that the line can be compared with the error's own display text.
    const auto fehler = daten::DatenFehler::veranstaltung("Die aktive Veranstaltung fehlt.");
    for (bool alle : {false, true}) {
        auto zeile = selbsttest_pdf(std::unexpected(fehler), uhr, alle);
        EXPECT_EQ(zeile.name, "PDF-Erzeugung");
        EXPECT_FALSE(zeile.ok);
        EXPECT_EQ(zeile.text, fehler.anzeige());
    }
}

} // namespace
} // namespace zuq::server::selbsttest_test
