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
#include <sys/stat.h>
#include <unistd.h>

namespace zuq::server::selbsttest_test {

using namespace std::chrono;

namespace {

local_time<nanoseconds> um(int j, unsigned m, unsigned t, int h = 12, int mi = 0) {
    return local_days{year{j} / month{m} / day{t}} + hours{h} + minutes{mi};
}

TEST(Selbsttest, SystemuhrPlausibleJahre) {
    struct Fall {
        local_time<nanoseconds> jetzt;
        bool ok;
        std::string text;
    };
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

TEST(Selbsttest, PunkteberechnungStimmt) {
    auto zeile = selbsttest_punkte();
    EXPECT_TRUE(zeile.ok);
    EXPECT_EQ(zeile.text, "Beispielrechnungen stimmen.");
}

TEST(Selbsttest, DatenordnerSchreibenLesenLoeschen) {
    daten::test::TempOrdner temp;
    const auto &ordner = temp.pfad;
    auto zeile = selbsttest_datenordner(ordner);
    EXPECT_TRUE(zeile.ok);
    EXPECT_EQ(zeile.text, ordner.string());
    EXPECT_FALSE(std::filesystem::exists(ordner / ".selbsttest.tmp"));

    if (::geteuid() != 0) {
        ::chmod(ordner.c_str(), 0500);
        auto gesperrt = selbsttest_datenordner(ordner);
        EXPECT_FALSE(gesperrt.ok);
        EXPECT_EQ(gesperrt.text, "Schreiben nicht möglich (Permission denied (os error 13)).");
        ::chmod(ordner.c_str(), 0700);
    }
}

TEST(Selbsttest, SechsZeilenAufEchterDatenbank) {
    struct Fall {
        std::int64_t version;
        bool ok;
        std::string text;
    };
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
            auto v = daten::test::oeffne(pfade->datenbank);
            ASSERT_TRUE(daten::aktualisiere_schema(v, [](std::int64_t) {}));
            for (int i = 1; i <= 3; ++i) {
                ASSERT_TRUE(zuq::test::schueler_einfuegen(
                    v, {.vorname = "A", .nachname = std::to_string(i), .geburtsjahr = 2012, .nummer = i}));
            }
            ASSERT_TRUE(daten::schreibe_verlaufseintrag(v, "2026-03-14T09:05:00", "anlegen", "Test", "test",
                                                        std::nullopt, std::nullopt));
            if (f.version != 8)
                ASSERT_TRUE(daten::setze_schema_version(v, f.version));
        }
        auto zeilen = selbsttest_ausfuehren(kontext, false);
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
        EXPECT_TRUE(zeilen[2].ok);
        EXPECT_EQ(zeilen[2].text, "1 Einträge.");
        EXPECT_EQ(zeilen[4].text, "14.03.2026 09:05");
        // The test print of the event's own (default) layout.
        EXPECT_TRUE(zeilen[5].ok) << zeilen[5].text;
        EXPECT_TRUE(zeilen[5].text.starts_with("Probedruck mit dem eigenen Layout (")) << zeilen[5].text;
    }
}

TEST(Selbsttest, PdfZeileMitAllenSchriftenUndKaputtemLayout) {
    daten::test::TempOrdner ordner;
    auto kontext = zuq::test::kontext_anlegen(ordner.pfad, daten::test::SCHLUESSEL_A,
                                              [] { return daten::lokale_zeit(2026, 3, 14, 9, 5, 0); });
    auto zeile = selbsttest_pdf(kontext, true);
    EXPECT_TRUE(zeile.ok) << zeile.text;
    EXPECT_EQ(zeile.text, "Probedruck mit allen 6 Schriften: Liberation Sans, Noto Sans, Open Sans, Roboto, IBM Plex "
                          "Sans, DejaVu Sans.");

    // A layout whose paper has no width prints on the built-in paper, as every certificate of the event does.
    auto pfade = daten::aktive_veranstaltungspfade(kontext);
    ASSERT_TRUE(pfade);
    std::ofstream(pfade->urkunden_layout_json) << R"({"teilnahme": {"seite": {"breite_mm": 0}}})";
    for (bool alle : {false, true}) {
        auto ersetzt = selbsttest_pdf(kontext, alle);
        EXPECT_TRUE(ersetzt.ok) << ersetzt.text;
    }
}

} // namespace
} // namespace zuq::server::selbsttest_test
