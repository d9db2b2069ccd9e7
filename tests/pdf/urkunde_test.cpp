#include "hilfen/riesenbild.hpp"
#include "kern/urkunden_layout.hpp"
#include "pdf/pdf_pruefen.hpp"
#include "pdf/png_bauen.hpp"
#include "pdf/schriften.hpp"
#include "pdf/urkunde.hpp"
#include "pdf/zeichnen.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <vector>

namespace zuq::pdf {
namespace {

using test::pdf_text;
using test::pdf_text_roh;
using test::pdf_werkzeug;
using test::standardlayout;
using ::testing::HasSubstr;
using ::testing::Not;

UrkundenEintrag lea(std::string typ = "teilnahme") {
    UrkundenEintrag e;
    e.typ = std::move(typ);
    e.vorname = "Lea";
    e.nachname = "Kowalski";
    e.klasse = " 7b ";
    e.punkte = 1045;
    e.gewertete_leistungen = {"Sprint 50\u202Fm: 8,1\u202Fs", "Weitsprung: 3,95\u202Fm",
                              "Ballwurf 80\u202Fg: 38,5\u202Fm"};
    e.alle_leistungen = e.gewertete_leistungen;
    e.alle_leistungen.push_back("Kugelstoßen 3\u202Fkg: 6,2\u202Fm");
    e.alle_leistungen.push_back("Lauf 800\u202Fm: 3:42\u202Fmin");
    return e;
}

std::string erzeugen(const Json &layout, const std::vector<UrkundenEintrag> &eintraege,
                     std::optional<std::string_view> stempel = std::nullopt) {
    UrkundenPdfDaten daten{layout, "Quarzrat für Sport", "13.06.2026", "26", stempel, stempel};
    auto pdf = urkunde_pdf_erzeugen(eintraege, daten);
    EXPECT_TRUE(pdf) << (pdf ? "" : pdf.error().nachricht);
    EXPECT_TRUE(pdf && *pdf);
    return pdf && *pdf ? **pdf : std::string();
}

TEST(UrkundePdf, StandardseiteIstGueltigUndHatDieSeitengroesse) {
    auto layout = standardlayout();
    auto pdf = erzeugen(layout, {lea(), lea("ehren")});
    auto pruefung = pdf_werkzeug(pdf, "qpdf --check {}");
    EXPECT_EQ(pruefung.status, 0) << pruefung.text;
    EXPECT_THAT(pdf_werkzeug(pdf, "pdfinfo {}").text, HasSubstr("Pages:           2\n"));
    struct Fall {
        int seite;
        double breite, hoehe;
    } faelle[] = {{1, 411.73, 595.28}, {2, 845.43, 595.28}};
    for (const auto &f : faelle) {
        auto [b, h] = test::seitengroesse_pt(pdf, f.seite);
        EXPECT_NEAR(b, f.breite, 0.005) << f.seite;
        EXPECT_NEAR(h, f.hoehe, 0.005) << f.seite;
    }
    layout["teilnahme"]["seite"] = {{"breite_mm", 210}, {"hoehe_mm", 297}};
    auto [b, h] = test::seitengroesse_pt(erzeugen(layout, {lea()}));
    EXPECT_NEAR(b, 595.2756, 0.0005);
    EXPECT_NEAR(h, 841.8898, 0.0005);
}

TEST(UrkundePdf, TexteLassenSichHerauslesen) {
    auto layout = standardlayout();
    layout["teilnahme"]["klasse"]["aktiv"] = true;
    auto text = pdf_text(erzeugen(layout, {lea()}));
    EXPECT_THAT(text, HasSubstr("Lea Kowalski"));
    EXPECT_THAT(text, HasSubstr("1045"));
    EXPECT_THAT(text, HasSubstr("26"));
    EXPECT_THAT(text, HasSubstr("Quarzrat für Sport, 13.06.2026"));
    EXPECT_THAT(text, HasSubstr("7b"));
    EXPECT_THAT(text, Not(HasSubstr(" 7b ")));
    // No performance block on a participation certificate.
    EXPECT_THAT(text, Not(HasSubstr("Leistungen:")));
}

TEST(UrkundePdf, Schriftwahl) {
    struct Fall {
        Json schriftart;
        const char *familie;
    } faelle[] = {
        {"roboto", "Roboto-Bold"},   {"Roboto", "LiberationSans-Bold"}, {" roboto", "LiberationSans-Bold"},
        {17, "LiberationSans-Bold"}, {nullptr, "LiberationSans-Bold"},  {"ibm-plex-sans", "IBMPlexSans-Bold"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.schriftart.dump());
        auto layout = standardlayout();
        if (!f.schriftart.is_null())
            layout["schriftart"] = f.schriftart;
        auto eintrag = lea();
        // U+2603 is missing from every family but DejaVu Sans.
        eintrag.vorname = "Lea \u2603";
        auto pdf = erzeugen(layout, {eintrag});
        auto schriften = pdf_werkzeug(pdf, "pdffonts {}").text;
        EXPECT_TRUE(test::eingebettete_teilschrift(schriften, f.familie)) << schriften;
        EXPECT_TRUE(test::eingebettete_teilschrift(schriften, "DejaVuSans-Bold")) << schriften;
        EXPECT_THAT(pdf_text(pdf), HasSubstr("Lea \u2603 Kowalski"));
    }
}

TEST(UrkundePdf, Punkte) {
    struct Fall {
        std::int64_t punkte;
        const char *text;
    } faelle[] = {{-5, "-5"}, {0, "0"}, {1045, "1045"}};
    for (const auto &f : faelle) {
        auto layout = standardlayout();
        auto eintrag = lea();
        eintrag.punkte = f.punkte;
        auto text = pdf_text(erzeugen(layout, {eintrag}));
        auto z = test::zeilen(text);
        EXPECT_NE(std::find(z.begin(), z.end(), f.text), z.end()) << text;
    }
}

TEST(UrkundePdf, Leistungsblock) {
    struct Fall {
        bool aktiv;
        bool alle;
        int zeilen;
    } faelle[] = {{false, false, 0}, {true, false, 3}, {true, true, 5}};
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.zeilen);
        auto layout = standardlayout();
        layout["ehren"]["leistungen"]["aktiv"] = f.aktiv;
        layout["ehren"]["leistungen"]["alle"] = f.alle;
        auto pdf = erzeugen(layout, {lea("ehren")});
        auto text = pdf_text_roh(pdf);
        EXPECT_EQ(text.find("Leistungen:") != std::string::npos, f.aktiv) << text;
        const char *zeilen[] = {"Sprint 50 m: 8,1 s", "Weitsprung: 3,95 m", "Ballwurf 80 g: 38,5 m",
                                "Kugelstoßen 3 kg: 6,2 m", "Lauf 800 m: 3:42 min"};
        auto z = test::zeilen(text);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(std::find(z.begin(), z.end(), zeilen[i]) != z.end(), i < f.zeilen) << zeilen[i] << "\n" << text;
        // The narrow spaces of the labels stay in the text (drawn with the space glyph, so cairo marks the real
        // character); poppler itself prints them as blanks.
        EXPECT_EQ(test::pdf_qdf(pdf).find("/ActualText <feff202f>") != std::string::npos, f.zeilen > 0);
    }
    // An empty list draws nothing, not even the heading.
    auto layout = standardlayout();
    layout["ehren"]["leistungen"]["aktiv"] = true;
    auto eintrag = lea("ehren");
    eintrag.gewertete_leistungen.clear();
    EXPECT_THAT(pdf_text(erzeugen(layout, {eintrag})), Not(HasSubstr("Leistungen:")));
}

TEST(UrkundePdf, Leistungszeilen) {
    struct Fall {
        const char *text;
        const char *bezeichnung;
        std::optional<std::string> wert;
        const char *einheit;
    } faelle[] = {
        {"Sprint 50\u202Fm: 8,1\u202Fs", "Sprint 50\u202Fm:", "8,1", "s"},
        {"Weitsprung: 3,95 m", "Weitsprung:", "3,95", "m"},
        {"Lauf: 3:42\u202Fmin extra", "Lauf:", "3:42", "min extra"},
        {"Wurf: 12", "Wurf:", "12", ""},
        {"ohne Trenner", "ohne Trenner", std::nullopt, ""},
        {"a:b: c", "a:b:", "c", ""},
    };
    for (const auto &f : faelle) {
        auto z = leistungszeile_bilden(f.text);
        EXPECT_EQ(z.bezeichnung, f.bezeichnung) << f.text;
        EXPECT_EQ(z.wert, f.wert) << f.text;
        EXPECT_EQ(z.einheit, f.einheit) << f.text;
    }
}

TEST(UrkundePdf, Kurzname) {
    struct Fall {
        const char *vorname;
        const char *nachname;
        const char *kurz;
    } faelle[] = {
        {"Maximilian Benedikt Paul", "Müller-Schmidt", "Maximilian B. P. Müller-Schmidt"},
        {"Rezo Zaza Marie", "van Dyk", "Rezo Z. M. van Dyk"},
        {"  Lea\t\u3000 Özlem ", " Kaya ", "Lea Ö. Kaya"},
        {"", "Kaya", "Kaya"},
        {" \u00a0", " Kaya", "Kaya"},
        {"Lea", "", "Lea"},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(kurzname_bilden(f.vorname, f.nachname), f.kurz) << f.vorname;
}

TEST(UrkundePdf, NamensanpassungKuerztVerkleinertUndStaucht) {
    struct Fall {
        double x;
        double breite_mm;
        const char *ausrichtung; // "zentriert", "links", "rechts"
        const char *erwartet;
        bool gestaucht;
        double kasten_mm; // the box the squeezed name fills, centred on x
    } faelle[] = {
        // Fits: the full name.
        {105, 150, "zentriert", "Maximilian Benedikt Paul Müller-Schmidt", false, 0},
        // Too narrow for the full name: the short form at a smaller size.
        {105, 60, "zentriert", "Maximilian B. P. Müller-Schmidt", false, 0},
        // Even at 7 points too wide: squeezed into the box.
        {105, 30, "zentriert", "Maximilian B. P. Müller-Schmidt", true, 30},
        // Room near the edge: 2 × (20 − 5) = 30 mm although 150 are configured.
        {20, 150, "zentriert", "Maximilian B. P. Müller-Schmidt", true, 30},
        // Never less than 10 mm of room; squeezed to less than KLEINSTE_STAUCHUNG the name would no longer be
        // read, so it is cut inside the box instead.
        {7, 150, "zentriert", "Maxim", true, 10},
        // Right-aligned at 60: at most 55 mm; squeezed it is centred on x.
        {60, 30, "rechts", "Maximilian B. P. Müller-Schmidt", true, 30},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(fmt::format("x={} breite={}", f.x, f.breite_mm));
        auto layout = standardlayout();
        auto &art = layout["teilnahme"];
        art["seite"] = {{"breite_mm", 210}, {"hoehe_mm", 297}};
        art["name"] = {{"x", f.x}, {"y", 150}, {"breite_mm", f.breite_mm}, {"groesse", 18}};
        if (std::string_view(f.ausrichtung) == "rechts")
            art["name"]["rechtsbuendig"] = true;
        auto eintrag = lea();
        eintrag.vorname = "Maximilian Benedikt Paul";
        eintrag.nachname = "Müller-Schmidt";
        auto pdf = erzeugen(layout, {eintrag});
        EXPECT_THAT(pdf_text(pdf), HasSubstr(f.erwartet));
        if (!f.gestaucht)
            continue;
        double links = 1e9, rechts = -1e9;
        const bool gekuerzt = std::string_view(f.erwartet) == "Maxim";
        for (const auto &w : test::wortkaesten(pdf)) {
            if (w.text == "Maximilian" || (gekuerzt && w.text.starts_with("Maxim")))
                links = w.x_min;
            if (w.text == "Müller-Schmidt" || (gekuerzt && w.text.ends_with("…")))
                rechts = w.x_max;
        }
        if (gekuerzt) {
            // Cut, not squeezed below readability: inside the box, as wide as it may be at the least squeeze.
            EXPECT_THAT(pdf_text(pdf), HasSubstr("…"));
            EXPECT_GE(links, (f.x - f.kasten_mm / 2) * 72 / 25.4 - 1.5);
            EXPECT_LE(rechts, (f.x + f.kasten_mm / 2) * 72 / 25.4 + 1.5);
            continue;
        }
        const double pt = 72 / 25.4;
        // Glyph boxes lie a little inside the advances.
        EXPECT_NEAR(links, (f.x - f.kasten_mm / 2) * pt, 1.5);
        EXPECT_NEAR(rechts, (f.x + f.kasten_mm / 2) * pt, 1.5);
    }
}

// A school with a long name as organiser: the line ends at least 5 mm inside the paper and the date is printed
// whole, on every certificate kind of the built-in layout and with the field moved towards an edge.
TEST(UrkundePdf, VeranstalterzeileEndetAufDemPapierMitGanzemDatum) {
    const std::string lang = "Lindenhof-Schule Würzburg, Fachschaft Sport";
    const std::string ganz = lang + ", 16.12.2026";
    struct Fall {
        std::string typ;
        std::optional<double> x;    // the field moved there (mm); else where the built-in layout has it
        std::optional<bool> rechts; // right-aligned instead of left-aligned
        std::string gedruckt;       // what is printed on the line, "" for: the organiser shortened with "…"
    };
    std::vector<Fall> faelle;
    for (const auto &art : kern::URKUNDENTYPEN)
        faelle.push_back({std::string(art.schluessel), std::nullopt, std::nullopt, ganz}); // smaller, whole
    faelle.push_back({"teilnahme", 110, std::nullopt, ""});
    faelle.push_back({"teilnahme", 40, true, ""});
    faelle.push_back({"teilnahme", 135.25, std::nullopt, "16.12.2026"}); // no room left but for the date

    const double pt = 72 / 25.4;
    for (const auto &f : faelle) {
        SCOPED_TRACE(fmt::format("{} x={}", f.typ, f.x.value_or(-1)));
        auto layout = kern::standard_urkunden_layout();
        auto &feld = layout[f.typ]["veranstalter_datum"];
        if (f.x)
            feld["x"] = *f.x;
        if (f.rechts)
            feld["rechtsbuendig"] = *f.rechts;
        UrkundenPdfDaten daten{layout, lang, "16.12.2026", "26", std::nullopt, std::nullopt};
        auto pdf = urkunde_pdf_erzeugen(std::vector<UrkundenEintrag>{lea(f.typ)}, daten);
        ASSERT_TRUE(pdf && *pdf);
        const double breite_pt = layout[f.typ]["seite"]["breite_mm"].get<double>() * pt;
        const double grundlinie = feld["y"].get<double>() * pt;

        std::vector<std::string> woerter;
        double links = 1e9, rechts = -1e9;
        for (const auto &w : test::wortkaesten(**pdf)) {
            if (!(w.y_min < grundlinie && grundlinie <= w.y_max + 0.5))
                continue;
            woerter.push_back(w.text);
            links = std::min(links, w.x_min);
            rechts = std::max(rechts, w.x_max);
        }
        const std::string zeile = fmt::format("{}", fmt::join(woerter, " "));
        if (f.gedruckt.empty()) {
            EXPECT_THAT(zeile, testing::StartsWith("Lindenhof"));
            EXPECT_THAT(zeile, testing::EndsWith("\u2026, 16.12.2026"));
            EXPECT_THAT(zeile, Not(HasSubstr("Fachschaft")));
        } else {
            EXPECT_EQ(zeile, f.gedruckt);
        }
        EXPECT_GE(links, 5 * pt - 0.5);
        EXPECT_LE(rechts, breite_pt - 5 * pt + 0.5);
    }
}

// A paper no printer takes, or no paper size at all, prints on the kind's built-in paper, as the layout file's
// loader pulls it there with a sentence for the editor; a kind without any layout is refused with a sentence.
TEST(UrkundePdf, PapierOhneDruckerWirdZurVorgabe) {
    struct Fall {
        const char *name;
        Json seite;
    } faelle[] = {
        {"Breite 0", {{"breite_mm", 0}, {"hoehe_mm", 210}}},
        {"negative Breite", {{"breite_mm", -5}, {"hoehe_mm", 210}}},
        {"5 mm", {{"breite_mm", 5}, {"hoehe_mm", 5}}},
        {"ohne Breite", {{"hoehe_mm", 210}}},
        {"Breite als Text", {{"breite_mm", "145"}, {"hoehe_mm", 210}}},
        {"unendlich gross", {{"breite_mm", 1e300}, {"hoehe_mm", 210}}},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        auto layout = standardlayout();
        layout["teilnahme"]["seite"] = f.seite;
        auto pdf = erzeugen(layout, {lea("ehren"), lea()});
        auto [b, h] = test::seitengroesse_pt(pdf, 2);
        // The bound of 2000 mm for the one too large, else the built-in 145.25 × 210 mm.
        EXPECT_NEAR(b, std::string_view(f.name) == "unendlich gross" ? 5669.29 : 411.73, 0.01);
        EXPECT_NEAR(h, 595.28, 0.01);
        EXPECT_THAT(pdf_text(pdf), HasSubstr("Lea Kowalski"));
    }
    auto layout = standardlayout();
    // The first entry is fine; the second one fails the whole document.
    std::vector<UrkundenEintrag> eintraege = {lea("ehren"), lea("gibtsnicht")};
    UrkundenPdfDaten daten{layout, "", "", "", std::nullopt, std::nullopt};
    auto pdf = urkunde_pdf_erzeugen(eintraege, daten);
    ASSERT_FALSE(pdf);
    EXPECT_EQ(pdf.error().art, PdfFehler::Art::layout);
    EXPECT_THAT(pdf.error().nachricht, HasSubstr("Für die Urkundenart „gibtsnicht“ gibt es kein Layout"));
}

TEST(UrkundePdf, LeereListeGibtKeinDokument) {
    auto layout = standardlayout();
    UrkundenPdfDaten daten{layout, "", "", "", std::nullopt, std::nullopt};
    auto pdf = urkunde_pdf_erzeugen({}, daten);
    ASSERT_TRUE(pdf);
    EXPECT_FALSE(*pdf);
}

TEST(UrkundePdf, LeererVeranstalterUndEinzelurkunde) {
    auto layout = standardlayout();
    UrkundenPdfDaten daten{layout, "", "13.06.2026", "26", std::nullopt, std::nullopt};
    auto pdf = einzelurkunde_pdf_erzeugen(lea(), daten);
    ASSERT_TRUE(pdf);
    EXPECT_THAT(pdf_text(*pdf), HasSubstr(", 13.06.2026"));
    EXPECT_THAT(pdf_werkzeug(*pdf, "pdfinfo {}").text, HasSubstr("Pages:           1\n"));
}

TEST(UrkundePdf, EntarteteFelderVerderbenDasDokumentNicht) {
    // Size 0 (a singular font matrix in cairo), a missing size and huge positions must not stop the later fields,
    // and no field is left unreadable: the sizes print as the built-in layout has them.
    auto layout = standardlayout();
    layout["teilnahme"]["jahr"]["groesse"] = 0;
    layout["teilnahme"]["punkte"].erase("groesse");
    layout["teilnahme"]["streichung_schwimmen"]["x2"] = 1e300;
    layout["teilnahme"]["name"]["groesse"] = 0;
    auto pdf = erzeugen(layout, {lea(), lea()});
    EXPECT_EQ(pdf_werkzeug(pdf, "qpdf --check {}").status, 0);
    auto text = pdf_text(pdf);
    EXPECT_THAT(text, HasSubstr("Quarzrat für Sport, 13.06.2026"));
    EXPECT_THAT(text, HasSubstr("1045"));
    EXPECT_THAT(text, HasSubstr("Lea Kowalski"));
    EXPECT_THAT(text, HasSubstr("26"));
}

TEST(UrkundePdf, StempelUndUnterschriftEinBildobjektFuerAlleSeiten) {
    auto layout = standardlayout();
    for (const char *feld : {"schulstempel", "unterschrift"})
        layout["teilnahme"][feld]["aktiv"] = true;
    const auto png = test::png_bauen(400, 200);
    auto pdf = erzeugen(layout, {lea(), lea(), lea()}, png);
    auto liste = pdf_werkzeug(pdf, "pdfimages -list {}").text;
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
    std::set<std::string> objekte;
    int bilder = 0;
    for (const auto &z : test::zeilen(liste)) {
        auto w = test::woerter_der_zeile(z);
        if (w.size() < 14 || w[2] != "image")
            continue;
        ++bilder;
        EXPECT_EQ(w[3], "400");
        EXPECT_EQ(w[4], "200");
        objekte.insert(w[10]);
        // 400 pixels over 40 mm and 200 over 20 mm: 254 ppi both ways.
        EXPECT_EQ(w[12], "254");
        EXPECT_EQ(w[13], "254");
    }
    EXPECT_EQ(bilder, 6) << liste;
    // Stamp and signature are the same bytes but two surfaces; each is one object for all three pages.
    EXPECT_EQ(objekte.size(), 2u) << liste;

    // Switched off: nothing. (A width of 0 is no width a stamp prints at: it takes the built-in 40 mm.)
    for (auto aendern : {+[](Json &l) { l["teilnahme"]["schulstempel"]["aktiv"] = false; }}) {
        auto l = layout;
        l["teilnahme"]["unterschrift"]["aktiv"] = false;
        aendern(l);
        auto pdf2 = erzeugen(l, {lea()}, png);
        EXPECT_THAT(pdf_werkzeug(pdf2, "pdfimages -list {}").text, Not(HasSubstr("image")));
    }
}

// A stamp or signature switched on that cannot be drawn refuses the whole print with a sentence that says
// which and why: a stack of certificates without the stamp would be noticed only after printing.
TEST(UrkundePdf, EingeschaltetesBildDasFehltVerweigertDenDruck) {
    const auto gut = test::png_bauen(400, 200);
    const auto riesig = test::riesen_png(20000, 20000);
    ASSERT_LT(riesig.size(), 100'000u);
    struct Fall {
        const char *name;
        std::optional<std::string_view> stempel;
        bool aktiv;
        const char *fehler; // empty: the document is made
    } faelle[] = {
        {"gutes Bild", gut, true, ""},
        {"kein Bild, ausgeschaltet", std::nullopt, false, ""},
        {"riesig, ausgeschaltet", riesig, false, ""},
        {"kein Bild", std::nullopt, true,
         "Der Schulstempel ist für die Teilnehmerurkunde eingeschaltet, aber es ist kein Bild hochgeladen. Bitte "
         "unter „Urkunden-Positionen“ ein Bild hochladen oder das Feld ausschalten."},
        {"kein PNG", std::string_view("kein png"), true, "Der Schulstempel ist kein lesbares PNG-Bild. Bitte"},
        {"20000 x 20000", riesig, true,
         "Der Schulstempel ist zu groß: 20000 × 20000 Pixel (höchstens 100 Millionen Pixel und 512 MB). Bitte"},
        {"kaputt hinter dem Kopf", std::string_view(gut).substr(0, 60), true,
         "Der Schulstempel ist kein lesbares PNG-Bild. Bitte"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        auto layout = standardlayout();
        layout["sieger"] = layout["teilnahme"];
        layout["teilnahme"]["schulstempel"]["aktiv"] = f.aktiv;
        UrkundenPdfDaten daten{layout, "Quarzrat für Sport", "13.06.2026", "26", f.stempel, std::nullopt};
        auto pdf = urkunde_pdf_erzeugen(std::vector{lea(), lea("sieger")}, daten);
        if (f.fehler[0] == '\0') {
            ASSERT_TRUE(pdf) << pdf.error().nachricht;
            continue;
        }
        ASSERT_FALSE(pdf);
        EXPECT_TRUE(pdf.error().nachricht.starts_with(f.fehler)) << pdf.error().nachricht;
        EXPECT_EQ(pdf.error().art, PdfFehler::Art::bild);
    }
    // Only the kinds that are printed count: the winners' stamp is off, so a broken one does not stop them.
    auto layout = standardlayout();
    layout["sieger"] = layout["teilnahme"];
    layout["teilnahme"]["unterschrift"]["aktiv"] = true;
    UrkundenPdfDaten daten{layout, "Quarzrat für Sport", "13.06.2026", "26", std::nullopt, riesig};
    EXPECT_TRUE(urkunde_pdf_erzeugen(std::vector{lea("sieger")}, daten));
    auto verweigert = urkunde_pdf_erzeugen(std::vector{lea("sieger"), lea()}, daten);
    ASSERT_FALSE(verweigert);
    EXPECT_TRUE(verweigert.error().nachricht.starts_with("Die Unterschrift ist zu groß"))
        << verweigert.error().nachricht;
    // The picture reader itself refuses from the header: cairo never sees the bytes.
    EXPECT_FALSE(bild_aus_png(riesig));
    EXPECT_TRUE(bild_aus_png(gut));
}

// Pixels made ready at their print size are drawn as they are; a stored file that could not be made ready
// refuses the print with the caller's sentence.
TEST(UrkundePdf, VorbereitetePixelUndIhrSatz) {
    auto layout = standardlayout();
    layout["teilnahme"]["schulstempel"]["aktiv"] = true;
    std::vector<std::uint8_t> rgba(6 * 3 * 4, 0);
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        rgba[i] = 255, rgba[i + 3] = i < 24 ? 255 : 128; // red, the lower rows half transparent
    UrkundenPdfDaten daten{layout, "Quarzrat für Sport", "13.06.2026", "26", Bildpixel{6, 3, rgba}, {}};
    auto pdf = urkunde_pdf_erzeugen(std::vector{lea(), lea()}, daten);
    ASSERT_TRUE(pdf && *pdf) << (pdf ? "" : pdf.error().nachricht);
    auto liste = pdf_werkzeug(**pdf, "pdfimages -list {}").text;
    std::set<std::string> objekte;
    for (const auto &z : test::zeilen(liste)) {
        auto w = test::woerter_der_zeile(z);
        if (w.size() < 14 || w[2] != "image")
            continue;
        EXPECT_EQ(w[3], "6");
        EXPECT_EQ(w[4], "3");
        objekte.insert(w[10]);
    }
    EXPECT_EQ(objekte.size(), 1u) << liste;
    EXPECT_FALSE(bild_aus_pixeln(Bildpixel{6, 3, std::span(rgba).first(10)}));
    EXPECT_FALSE(bild_aus_pixeln(Bildpixel{0, 3, rgba}));

    UrkundenPdfDaten unlesbar{layout, "", "", "", Bildeingabe::unlesbar("Der Schulstempel ist kein lesbares PNG-Bild."),
                              {}};
    auto verweigert = urkunde_pdf_erzeugen(std::vector{lea()}, unlesbar);
    ASSERT_FALSE(verweigert);
    EXPECT_EQ(verweigert.error().art, PdfFehler::Art::bild);
    EXPECT_TRUE(verweigert.error().nachricht.starts_with("Der Schulstempel ist kein lesbares PNG-Bild. Bitte"))
        << verweigert.error().nachricht;
}

// A client that went away stops the print between two pages.
TEST(UrkundePdf, AbbruchZwischenDenSeiten) {
    const auto layout = standardlayout();
    int gefragt = 0;
    UrkundenPdfDaten daten{layout,       "Quarzrat für Sport",         "13.06.2026", "26", std::nullopt,
                           std::nullopt, [&] { return ++gefragt > 2; }};
    auto pdf = urkunde_pdf_erzeugen(std::vector(5, lea()), daten);
    ASSERT_FALSE(pdf);
    EXPECT_EQ(pdf.error().art, PdfFehler::Art::abgebrochen);
    EXPECT_EQ(pdf.error().nachricht, PDF_ABGEBROCHEN);
    EXPECT_EQ(gefragt, 3);
    gefragt = -100;
    EXPECT_TRUE(urkunde_pdf_erzeugen(std::vector(5, lea()), daten));
}

// The sizes tried are those of half-point steps, found in a bounded number of measurements whatever the size.
TEST(UrkundePdf, VerkleinernInHalbenPunktenMitBegrenztenSchritten) {
    // The reference: one half point at a time, as long as that takes.
    auto schrittweise = [](double g, bool nicht_darunter, double passt_ab) {
        if (!(g > 7))
            return 7.0;
        for (;;) {
            g = nicht_darunter ? std::max(7.0, g - 0.5) : g - 0.5;
            if (g <= passt_ab)
                return g;
            if (!(g > 7))
                return 7.0;
        }
    };
    struct Fall {
        double groesse, passt_ab;
    } faelle[] = {{18, 12.3}, {18, 17.5}, {18, 17.6}, {18, 7.4}, {18, 6},    {7.2, 6.7}, {7.2, 6.6},
                  {7, 1},     {14.3, 10}, {200, 100}, {200, 0},  {12, 11.5}, {8, 7}};
    for (const auto &f : faelle)
        for (bool nicht_darunter : {false, true}) {
            SCOPED_TRACE(fmt::format("{} ab {} {}", f.groesse, f.passt_ab, nicht_darunter));
            int gemessen = 0;
            const double g = verkleinerte_groesse(f.groesse, nicht_darunter, [&](double s) {
                ++gemessen;
                return s <= f.passt_ab;
            });
            EXPECT_EQ(g, schrittweise(f.groesse, nicht_darunter, f.passt_ab));
            EXPECT_LE(gemessen, 10);
        }
    for (double riesig : {1e20, 1e300, std::numeric_limits<double>::infinity(), std::nan("")}) {
        int gemessen = 0;
        const double g = verkleinerte_groesse(riesig, false, [&](double) { return ++gemessen, false; });
        EXPECT_EQ(g, 7);
        EXPECT_LE(gemessen, 64) << riesig;
    }
}

// Whatever a layout that never passed the bounds holds, the document is made: no size is shrunk step by step,
// and a text too large for FreeType or cairo is left out rather than spoiling the document.
TEST(UrkundePdf, UnsinnigeGroessenGebenEinDokument) {
    for (double groesse : {1e20, -1e20, 1e300, 1e7, 20'000.0}) {
        SCOPED_TRACE(groesse);
        auto layout = standardlayout();
        for (const char *feld : {"name", "veranstalter_datum", "jahr", "punkte"})
            layout["teilnahme"][feld]["groesse"] = groesse;
        layout["teilnahme"]["name"]["x"] = groesse;
        auto eintrag = lea();
        eintrag.vorname = "Maximilian Benedikt Paul";
        auto pdf = erzeugen(layout, {eintrag, eintrag});
        EXPECT_EQ(pdf_werkzeug(pdf, "qpdf --check {}").status, 0);
    }
}

TEST(Textlaeufe, SchmalesLeerzeichenUndErsatzschrift) {
    for (const auto &art : SCHRIFTARTEN) {
        SCOPED_TRACE(std::string(art.schluessel));
        auto schriften = schriften_laden(art.schluessel);
        ASSERT_TRUE(schriften);
        for (Schnitt schnitt : {Schnitt::regulaer, Schnitt::fett}) {
            auto laeufe = textlaeufe_bilden("8,1\u202Fs \u2603a", schnitt, *schriften);
            std::string zusammen;
            for (const auto &l : laeufe)
                zusammen += l.text;
            EXPECT_EQ(zusammen, "8,1\u202Fs \u2603a");
            const bool dejavu = art.schluessel == "dejavu-sans";
            ASSERT_EQ(laeufe.size(), dejavu ? 1u : 3u);
            const auto &haupt = schnitt == Schnitt::fett ? schriften->fett : schriften->regulaer;
            const auto &g = laeufe[0].glyphen[3];
            EXPECT_EQ(g.anfang, 3u);
            EXPECT_EQ(g.laenge, 3u);
            EXPECT_EQ(g.id, haupt.glyph(U'\u202F') ? haupt.glyph(U'\u202F') : haupt.glyph(U' '));
            const unsigned em = haupt.einheiten_pro_em();
            EXPECT_FLOAT_EQ(g.vorschub_em, static_cast<float>(em / 6) / static_cast<float>(em));
            if (!dejavu) {
                EXPECT_FALSE(laeufe[0].ersatz);
                EXPECT_TRUE(laeufe[1].ersatz);
                EXPECT_EQ(laeufe[1].text, "\u2603");
                EXPECT_FALSE(laeufe[2].ersatz);
            }
        }
    }
    // A character no face has: glyph 0 of the main face, in a main run.
    auto schriften = schriften_laden("roboto");
    ASSERT_TRUE(schriften);
    auto laeufe = textlaeufe_bilden("a\U0010FFFD", Schnitt::regulaer, *schriften);
    ASSERT_EQ(laeufe.size(), 1u);
    EXPECT_EQ(laeufe[0].glyphen[1].id, 0u);
    // Invalid UTF-8 is replaced, never handed to cairo.
    laeufe = textlaeufe_bilden("a\xff", Schnitt::regulaer, *schriften);
    std::string zusammen;
    for (const auto &l : laeufe)
        zusammen += l.text;
    EXPECT_EQ(zusammen, "a\uFFFD");
}

TEST(Schriften, TabelleUndPruefung) {
    EXPECT_TRUE(ist_bekannte_schriftart("dejavu-sans"));
    EXPECT_FALSE(ist_bekannte_schriftart("DejaVu-Sans"));
    EXPECT_FALSE(ist_bekannte_schriftart("roboto "));
    EXPECT_EQ(schriftart_finden("unbekannt").schluessel, "liberation-sans");
    EXPECT_FALSE(schrift_aus_daten("keine Schrift"));
    EXPECT_EQ(schrift_aus_daten("keine Schrift").error().nachricht, "Schriftart konnte nicht geladen werden");
    EXPECT_EQ(pdf_fehler_debug(PdfFehler{"a \"b\" \\ c\nd"}), R"(PdfFehler("a \"b\" \\ c\nd"))");
}

} // namespace
} // namespace zuq::pdf
