/*
 * Prints trial sheets from a layout and reads them back with the PDF tools, comparing text, page
 * size and embedded pictures with what the layout asked for. Most sheets go through one helper
 * with fixed organiser, date and year, so a case varies only layout, kind, sample index and stamp.
 * The later tests need no tool to read a page: they check how field values and dates become text
 * and how the self-test judges a finished document.
 */
#include "pdf/pdf_pruefen.hpp"
#include "pdf/png_bauen.hpp"
#include "pdf/probedruck.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zuq::pdf {
namespace {

using test::pdf_text;
using test::pdf_werkzeug;
using test::standardlayout;
using ::testing::HasSubstr;
using ::testing::Not;

// A failed print is recorded without ending the test and comes back as an empty string, so the
// caller's own checks then fail as well. `stempel` is only a view, so the caller keeps the
// picture's bytes alive. No signature picture is ever passed.
std::string drucken(const Json &layout, std::string_view typ, std::optional<std::uint64_t> beispiel,
                    std::optional<std::string_view> stempel = std::nullopt) {
    UrkundenPdfDaten daten{layout, "Quarzrat für Sport", "16.12.2026", "26", stempel, std::nullopt};
    auto pdf = probedruck_pdf_erzeugen(typ, daten, beispiel);
    EXPECT_TRUE(pdf) << (pdf ? "" : pdf.error().nachricht);
    return pdf ? *pdf : std::string();
}

TEST(Probedruck, OhneBeispieldaten) {
    auto pdf = drucken(standardlayout(), "teilnahme", std::nullopt);
    EXPECT_EQ(pdf_werkzeug(pdf, "qpdf --check {}").status, 0);
    auto [b, h] = test::seitengroesse_pt(pdf);
    // 145.25 mm × 72 / 25.4 = 411.73 points; 210 mm gives 595.28.
    EXPECT_NEAR(b, 411.73, 0.005);
    EXPECT_NEAR(h, 595.28, 0.005);
    auto text = pdf_text(pdf);
    EXPECT_THAT(text, HasSubstr("Probedruck – teilnahme – lokale mm-Raster (±10 mm)"));
    EXPECT_THAT(text, HasSubstr("Rote Markierungen = aktuelle Positionen; ohne Beispieldaten"));
    // The word in brackets follows the field's switches: `zentriert` gives "Mitte",
    // `rechtsbuendig` gives "rechts", neither gives "links".
    EXPECT_THAT(text, HasSubstr("jahr: x=112, y=62.5 (links)"));
    EXPECT_THAT(text, HasSubstr("punkte: x=82, y=107 (rechts)"));
    EXPECT_THAT(text, HasSubstr("name: x=96, y=127 (Mitte)"));
    EXPECT_THAT(text, HasSubstr("veranstalter_datum: x=54.5, y=184 (links)"));
    EXPECT_THAT(text, HasSubstr("streichung_geraetturnen: x1=73, x2=96, y=81.5"));
    EXPECT_THAT(text, HasSubstr("streichung_schwimmen: x1=73, x2=96, y=92"));
    // `klasse` switched off: neither marker nor label; no sample name.
    EXPECT_THAT(text, Not(HasSubstr("klasse:")));
    EXPECT_THAT(text, Not(HasSubstr("Rezevider")));
    // Stamp and signature off: no frames.
    EXPECT_THAT(text, Not(HasSubstr("schulstempel:")));
}

// The sample index wraps round the records: 7 % 5 = 2, so 7 prints the third one. Running it with
// `alle` off and on shows that the switch changes the number of performance lines but not the name
// or points.
TEST(Probedruck, MitBeispieldaten) {
    struct Fall {
        std::uint64_t index;
        bool alle;
        const char *name;
        const char *punkte;
        int zeilen;
    } faelle[] = {
        {7, false, "Emma S. M. Kowalski", "925", 3},
        {7, true, "Emma S. M. Kowalski", "925", 5},
        {0, false, "Vev Rezevider", "812", 3},
        {3, false, "Maximilian B. P. Müller-Schmidt", "1170", 3},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.index);
        auto layout = standardlayout();
        layout["ehren"]["leistungen"]["aktiv"] = true;
        layout["ehren"]["leistungen"]["alle"] = f.alle;
        layout["ehren"]["klasse"]["aktiv"] = true;
        // Raw order keeps a value on the line of its label, which the match on "Sprint 50 m: 8,1
        // s" below needs.
        auto text = test::pdf_text_roh(drucken(layout, "ehren", f.index));
        EXPECT_THAT(text, HasSubstr("mit zufälligem Beispieldatensatz"));
        EXPECT_THAT(text, HasSubstr(f.punkte));
        EXPECT_THAT(text, HasSubstr("Quarzrat für Sport, 16.12.2026"));
        // The label starts 3 mm left of x and runs off this paper's right edge.
        EXPECT_THAT(text, HasSubstr("klasse: x=288"));
        EXPECT_THAT(text, HasSubstr("leistungen: x=30, y=180 (links unten verankert)"));
        EXPECT_THAT(text, HasSubstr("Leistungen:"));
        // The shot put is among the lines printed only with `alle`, so its presence tells five
        // lines from three.
        EXPECT_EQ(text.find("Kugelstoßen") != std::string::npos, f.zeilen == 5);
        EXPECT_THAT(text, HasSubstr("Sprint 50 m: 8,1 s"));
        // Names longer than the box use the short form; the full name is taken when it fits.
        auto voll = text.find(f.name) != std::string::npos;
        auto ganz = std::string(Beispieldatensatz[f.index % 5].vorname) + " " +
                    std::string(Beispieldatensatz[f.index % 5].nachname);
        EXPECT_TRUE(voll || text.find(ganz) != std::string::npos) << text;
    }
}

// Unlike the certificate print, which refuses a switched-on field without a picture, the trial
// sheet is still made and the field's label says that the picture is missing.
TEST(Probedruck, Bildfelder) {
    auto layout = standardlayout();
    layout["teilnahme"]["schulstempel"]["aktiv"] = true;
    layout["teilnahme"]["schulstempel"]["breite_mm"] = 30;
    layout["teilnahme"]["unterschrift"] = {{"aktiv", true}, {"x", 5}, {"y", 150}, {"breite_mm", 40}};
    const auto png = test::png_bauen(400, 200);
    auto pdf = drucken(layout, "teilnahme", std::nullopt, png);
    auto text = test::pdf_text_roh(pdf);
    // The line break belongs to the check: with a picture present, nothing may follow the width,
    // so the hint about a missing upload would fail here.
    EXPECT_THAT(text, HasSubstr("schulstempel: x=54.5, y=205 (unten links), Breite=30mm\n"));
    // The label runs past the paper's edge here (drawn as it is); its start is on the page.
    EXPECT_THAT(text, HasSubstr("unterschrift: x=5, y=150 (unten links), Breite=40mm – kein Bild hochgeladen,"));
    // The picture is embedded with its own 400 × 200 pixels; the 30 mm only set how large it is
    // drawn.
    EXPECT_THAT(pdf_werkzeug(pdf, "pdfimages -list {}").text, HasSubstr("image     400   200"));
}

// A kind the layout lacks prints as the built-in one (as the loader completes a file); a key that is no kind has
// nothing to print and says so.
TEST(Probedruck, Fehler) {
    auto layout = standardlayout();
    layout.erase("sieger");
    UrkundenPdfDaten daten{layout, "", "", "", std::nullopt, std::nullopt};
    auto ohne = probedruck_pdf_erzeugen("sieger", daten, std::nullopt);
    ASSERT_TRUE(ohne);
    // 411.73 points are the 145.25 mm of the built-in paper for this kind.
    EXPECT_NEAR(test::seitengroesse_pt(*ohne).first, 411.73, 0.005);
    auto keine = probedruck_pdf_erzeugen("gibtsnicht", daten, std::nullopt);
    ASSERT_FALSE(keine);
    EXPECT_EQ(keine.error().art, PdfFehler::Art::layout);
    EXPECT_EQ(keine.error().nachricht, "Für die Urkundenart „gibtsnicht“ gibt es kein Layout.");
}

// Whole numbers lose their fraction (105.0 prints as "105"), strings keep their quotes, and a
// missing key gives an empty text while a stored null prints as "null".
TEST(Probedruck, Feldwerttext) {
    auto feld = Json::parse(R"({"a": 105.0, "b": 22.5, "c": 7, "d": "abc", "e": true, "f": -3.0, "g": null})");
    struct Fall {
        const char *schluessel;
        const char *text;
    } faelle[] = {{"a", "105"},  {"b", "22.5"}, {"c", "7"},    {"d", "\"abc\""},
                  {"e", "true"}, {"f", "-3"},   {"g", "null"}, {"fehlt", ""}};
    for (const auto &f : faelle)
        EXPECT_EQ(feldwert_text(feld, f.schluessel), f.text) << f.schluessel;
}

TEST(Probedruck, Selbsttest) {
    // A fixed clock keeps the self-test independent of the day it runs on.
    Uhr uhr = [] { return std::chrono::local_days{std::chrono::year{2026} / 3 / 14} + std::chrono::hours{9}; };
    auto gut = selbsttest_probedruck(standardlayout(), uhr);
    ASSERT_TRUE(gut) << gut.error();
    // On success the result is the document's size in bytes.
    EXPECT_GE(*gut, 1000u);

    // A paper of 0 mm in the event's file does not fail the check: it prints on the built-in paper.
    auto layout = standardlayout();
    layout["teilnahme"]["seite"]["breite_mm"] = 0;
    auto ersetzt = selbsttest_probedruck(layout, uhr);
    ASSERT_TRUE(ersetzt) << ersetzt.error();

    // The limits of the verdict: 4 + 995 = 999 bytes are too few and 4 + 996 = 1000 are enough,
    // while 2004 bytes with a wrong signature fail whatever their length. A print error is passed
    // on in its quoted debug form, not replaced by the general sentence.
    struct Fall {
        std::expected<std::string, PdfFehler> pdf;
        std::expected<std::size_t, std::string> ergebnis;
    } faelle[] = {
        {"%PDF" + std::string(995, 'x'), std::unexpected("Das erzeugte PDF ist unbrauchbar.")},
        {"%PDF" + std::string(996, 'x'), 1000u},
        {"%PDX" + std::string(2000, 'x'), std::unexpected("Das erzeugte PDF ist unbrauchbar.")},
        {std::unexpected(PdfFehler{"PDF konnte nicht erzeugt werden: out of memory"}),
         std::unexpected("PdfFehler(\"PDF konnte nicht erzeugt werden: out of memory\")")},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(probedruck_beurteilen(f.pdf), f.ergebnis);
}

// Day and month are padded to two digits, and 23:00 local time still counts as the 5th. Without a
// clock the date is not fixed, so only the ten characters of the form 05.01.2026 are checked.
TEST(Probedruck, DatumDerUhr) {
    Uhr uhr = [] { return std::chrono::local_days{std::chrono::year{2026} / 1 / 5} + std::chrono::hours{23}; };
    EXPECT_EQ(datum_heute(uhr), "05.01.2026");
    EXPECT_EQ(datum_heute(Uhr{}).size(), 10u);
}

} // namespace
} // namespace zuq::pdf
