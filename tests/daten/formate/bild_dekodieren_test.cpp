/*
 * Checks the picture decoder on PNG and JPEG files that helpers generate in memory from a
 * description of size, colour type and samples. The tests decode the bytes and compare size, pixel
 * format and samples with a table of expected values. PNG samples must match exactly, while JPEG
 * colours are rounded first because the format is lossy. The row-by-row decoder is held against
 * the whole-picture decoder, which has already applied the EXIF orientation. The last test feeds
 * in foreign, cut off and oversized files and expects one of two messages, without a long decode.
 */
#include "daten/formate/bild_dekodieren.hpp"

#include "hilfen/bilder_erzeugen.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>

namespace zuq::daten::bild_dekodieren_test {

using namespace zuq::test;

namespace {

// Flattens the picture row by row with the channels of a pixel side by side. Going through probe()
// makes 8 and 16 bit formats comparable in one list.
std::vector<std::uint16_t> alle_proben(const DekodiertesBild &bild) {
    std::vector<std::uint16_t> p;
    for (std::size_t i = 0; i < bild.proben_je_zeile() * bild.hoehe; ++i)
        p.push_back(bild.probe(i));
    return p;
}

TEST(BildDekodieren, JedePngFarbartGibIhrPixelformat) {
    struct Fall {
        const char *name;
        PngVorgabe vorgabe;
        Pixelformat format;
        std::vector<std::uint16_t> proben;
    };
    // Samples are given at the depth of the file, one number each, even where several share a byte
    // in the PNG. A 2 bit grey sample is therefore 0 to 3 here.
    auto png = [](int farbtyp, int tiefe, std::vector<std::uint16_t> proben) {
        PngVorgabe v;
        v.breite = 2;
        v.hoehe = 2;
        v.farbtyp = farbtyp;
        v.tiefe = tiefe;
        v.proben = std::move(proben);
        return v;
    };
    // The fields of png_color_16 are index, red, green, blue and grey. So {0, 0, 0, 0, 7} makes
    // grey 7 transparent, and {0, 1, 2, 3, 0} the colour 1, 2, 3.
    auto mit_trns = [](PngVorgabe v, png_color_16 t) {
        v.mit_trns = true;
        v.trns = t;
        return v;
    };
    // The four pixels use the palette entries 0, 1, 2 and 1. The alpha list may be shorter than
    // the palette: with {0, 128} the third colour has no entry and comes out opaque, 255.
    auto palette = [&](int tiefe, std::vector<png_byte> alpha) {
        auto v = png(PNG_COLOR_TYPE_PALETTE, tiefe, {0, 1, 2, 1});
        v.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
        v.palette_alpha = std::move(alpha);
        return v;
    };
    // Grey below 8 bits is stretched to the full range: a 2 bit sample times 85, a 4 bit one times
    // 17, so 8 becomes 136. Samples of 16 bits stay as they are. A tRNS colour adds an alpha
    // channel, 0 for matching pixels and the maximum of the depth for the others. It is matched
    // against the stored value: with key 1 at 2 bits, the pixel 1 becomes grey 85 with alpha 0.
    const std::vector<Fall> faelle = {
        {"grau 1 bit", png(PNG_COLOR_TYPE_GRAY, 1, {0, 1, 1, 0}), Pixelformat::Grau8, {0, 255, 255, 0}},
        {"grau 2 bit", png(PNG_COLOR_TYPE_GRAY, 2, {0, 1, 2, 3}), Pixelformat::Grau8, {0, 85, 170, 255}},
        {"grau 4 bit", png(PNG_COLOR_TYPE_GRAY, 4, {0, 1, 15, 8}), Pixelformat::Grau8, {0, 17, 255, 136}},
        {"grau 8 bit", png(PNG_COLOR_TYPE_GRAY, 8, {0, 7, 200, 255}), Pixelformat::Grau8, {0, 7, 200, 255}},
        {"grau 16 bit",
         png(PNG_COLOR_TYPE_GRAY, 16, {65535, 32768, 129, 128}),
         Pixelformat::Grau16,
         {65535, 32768, 129, 128}},
        {"grau 8 bit mit tRNS",
         mit_trns(png(PNG_COLOR_TYPE_GRAY, 8, {0, 7, 200, 7}), {0, 0, 0, 0, 7}),
         Pixelformat::GrauAlpha8,
         {0, 255, 7, 0, 200, 255, 7, 0}},
        {"grau 2 bit mit tRNS",
         mit_trns(png(PNG_COLOR_TYPE_GRAY, 2, {0, 1, 2, 3}), {0, 0, 0, 0, 1}),
         Pixelformat::GrauAlpha8,
         {0, 255, 85, 0, 170, 255, 255, 255}},
        {"grau 16 bit mit tRNS",
         mit_trns(png(PNG_COLOR_TYPE_GRAY, 16, {1, 300, 300, 65535}), {0, 0, 0, 0, 300}),
         Pixelformat::GrauAlpha16,
         {1, 65535, 300, 0, 300, 0, 65535, 65535}},
        {"grau mit alpha 8 bit",
         png(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {1, 2, 3, 4, 5, 6, 7, 8}),
         Pixelformat::GrauAlpha8,
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"grau mit alpha 16 bit",
         png(PNG_COLOR_TYPE_GRAY_ALPHA, 16, {1, 2, 3, 4, 5, 6, 7, 65000}),
         Pixelformat::GrauAlpha16,
         {1, 2, 3, 4, 5, 6, 7, 65000}},
        {"rgb 8 bit",
         png(PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         Pixelformat::Rgb8,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"rgb 16 bit",
         png(PNG_COLOR_TYPE_RGB, 16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 60000}),
         Pixelformat::Rgb16,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 60000}},
        {"rgb 8 bit mit tRNS",
         mit_trns(png(PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6, 1, 2, 3, 9, 9, 9}), {0, 1, 2, 3, 0}),
         Pixelformat::Rgba8,
         {1, 2, 3, 0, 4, 5, 6, 255, 1, 2, 3, 0, 9, 9, 9, 255}},
        {"rgb 16 bit mit tRNS",
         mit_trns(png(PNG_COLOR_TYPE_RGB, 16, {1, 2, 3, 4, 5, 6, 1, 2, 3, 9, 9, 9}), {0, 1, 2, 3, 0}),
         Pixelformat::Rgba16,
         {1, 2, 3, 0, 4, 5, 6, 65535, 1, 2, 3, 0, 9, 9, 9, 65535}},
        {"palette", palette(8, {}), Pixelformat::Rgb8, {10, 20, 30, 40, 50, 60, 70, 80, 90, 40, 50, 60}},
        {"palette 2 bit mit tRNS",
         palette(2, {0, 128}),
         Pixelformat::Rgba8,
         {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255, 40, 50, 60, 128}},
        {"rgba 8 bit",
         png(PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}),
         Pixelformat::Rgba8,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}},
        {"rgba 16 bit",
         png(PNG_COLOR_TYPE_RGBA, 16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 65535}),
         Pixelformat::Rgba16,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 65535}},
    };
    for (const auto &f : faelle) {
        auto bild = bild_dekodieren(png_erzeugen(f.vorgabe));
        ASSERT_TRUE(bild) << f.name << ": " << bild.error();
        EXPECT_EQ(bild->breite, 2u) << f.name;
        EXPECT_EQ(bild->hoehe, 2u) << f.name;
        EXPECT_EQ(bild->pixelformat, f.format) << f.name;
        EXPECT_EQ(alle_proben(*bild), f.proben) << f.name;
    }
}

TEST(BildDekodieren, ZeilensprungPngGibtDieselbenPixel) {
    PngVorgabe v;
    // Neither 13 nor 11 is a multiple of 8, the grid of PNG interlacing, so the passes also meet
    // incomplete blocks at the right and lower edges.
    v.breite = 13;
    v.hoehe = 11;
    v.farbtyp = PNG_COLOR_TYPE_RGB;
    // As 37 is odd, the values repeat only after 256 samples. A pixel put in the wrong place
    // therefore shows up in the comparison.
    for (std::uint32_t i = 0; i < v.breite * v.hoehe * 3; ++i)
        v.proben.push_back(static_cast<std::uint16_t>((i * 37) % 256));
    auto glatt = bild_dekodieren(png_erzeugen(v));
    v.zeilensprung = true;
    auto verschraenkt = bild_dekodieren(png_erzeugen(v));
    ASSERT_TRUE(glatt && verschraenkt);
    EXPECT_EQ(alle_proben(*verschraenkt), alle_proben(*glatt));
    // Comparing with the input as well rules out that both decodes are wrong in the same way.
    EXPECT_EQ(alle_proben(*glatt), v.proben);
}

// Row by row the same header and the same samples as the picture decoded whole, before its orientation.
TEST(BildDekodieren, ZeilenweiseDieselbenProben) {
    // Receives the header first and keeps it, because a row arrives as a bare pointer whose length
    // and sample size follow only from the width and format in the header.
    struct Sammler : Zeilenempfaenger {
        Bildangaben angaben;
        std::vector<std::uint16_t> proben;
        std::expected<void, std::string> kopf(const Bildangaben &a) override {
            angaben = a;
            return {};
        }
        void zeile(const std::uint8_t *p) override {
            // Wraps the row in a picture of height 1 and reads it through probe(), so both
            // decoders' samples are taken apart by the same code. The bytes are copied, samples
            // per row times bytes per sample.
            DekodiertesBild z;
            z.breite = angaben.breite;
            z.hoehe = 1;
            z.pixelformat = angaben.pixelformat;
            z.pixel.assign(p, p + z.proben_je_zeile() * bytes_je_probe(z.pixelformat));
            for (std::size_t i = 0; i < z.proben_je_zeile(); ++i)
                proben.push_back(z.probe(i));
        }
    };
    auto png = [](int farbtyp, int tiefe, bool zeilensprung, std::string exif = {}) {
        PngVorgabe v;
        v.breite = 13;
        v.hoehe = 11;
        v.farbtyp = farbtyp;
        v.tiefe = tiefe;
        v.zeilensprung = zeilensprung;
        v.exif = std::move(exif);
        // Channels per pixel for the three colour types used here: 1 for grey, 3 for RGB and
        // otherwise 4 for RGBA.
        const int k = farbtyp == PNG_COLOR_TYPE_GRAY ? 1 : farbtyp == PNG_COLOR_TYPE_RGB ? 3 : 4;
        // For 16 bit RGBA this makes 572 samples up to 571 * 37 = 21127, well above 255, so a
        // mix-up of the high and low byte would be noticed.
        for (std::uint32_t i = 0; i < v.breite * v.hoehe * k; ++i)
            v.proben.push_back(static_cast<std::uint16_t>((i * 37) % (tiefe == 16 ? 65536 : 256)));
        return png_erzeugen(v);
    };
    // The height of 17 leaves one row beyond two blocks of 8, and a progressive file holds its
    // picture in several scans. Rows can therefore be handed out only after more than one pass
    // over the data.
    JpegVorgabe jv;
    jv.breite = 24;
    jv.hoehe = 17;
    jv.pixel = quadranten_rgb(24, 17);
    jv.progressiv = true;
    jv.app1 = exif_block(6, false, true);
    struct Fall {
        const char *name;
        std::string bytes;
        Pixelformat format;
        int orientierung;
    } faelle[] = {
        {"RGB", png(PNG_COLOR_TYPE_RGB, 8, false), Pixelformat::Rgb8, 1},
        {"RGBA 16 Bit", png(PNG_COLOR_TYPE_RGBA, 16, false), Pixelformat::Rgba16, 1},
        {"Zeilensprung", png(PNG_COLOR_TYPE_GRAY, 8, true), Pixelformat::Grau8, 1},
        {"PNG gedreht", png(PNG_COLOR_TYPE_RGB, 8, false, exif_block(6)), Pixelformat::Rgb8, 6},
        {"JPEG progressiv, gedreht", jpeg_erzeugen(jv), Pixelformat::Rgb8, 6},
    };
    // The row decoder only reports the orientation and delivers the rows as stored, while the
    // whole decode returns the picture already turned. Orientations 6 and 8 are opposite quarter
    // turns, so applying 8 undoes 6 and makes the two comparable.
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        Sammler s;
        ASSERT_TRUE(bild_zeilenweise_dekodieren(f.bytes, s));
        auto ganz = bild_dekodieren(f.bytes);
        ASSERT_TRUE(ganz);
        orientierung_anwenden(*ganz, f.orientierung == 6 ? 8 : 1); // turned back to the stored rows
        EXPECT_EQ(s.angaben.pixelformat, f.format);
        EXPECT_EQ(s.angaben.orientierung, f.orientierung);
        EXPECT_EQ(s.angaben.breite, ganz->breite);
        EXPECT_EQ(s.angaben.hoehe, ganz->hoehe);
        EXPECT_EQ(s.proben, alle_proben(*ganz));
    }
    // The same refusals, and a decode that is asked to stop stops.
    Sammler s;
    EXPECT_EQ(bild_zeilenweise_dekodieren("GIF89a", s).error().satz, BILD_NUR_JPEG_ODER_PNG);
    EXPECT_EQ(bild_zeilenweise_dekodieren("kein Bild", s).error().satz, BILD_UNGUELTIG);
    // Signature and header chunk of a PNG take 33 bytes, so a cut at 60 lies behind a complete
    // header: the error has to come from the missing rest.
    EXPECT_EQ(bild_zeilenweise_dekodieren(faelle[0].bytes.substr(0, 60), s).error().satz, BILD_UNGUELTIG);
    // The callback asks for a stop at once. The error kind sets this apart from a damaged file,
    // although the bytes are the same as in the first case above.
    auto gestoppt = bild_zeilenweise_dekodieren(faelle[0].bytes, s, [] { return true; });
    ASSERT_FALSE(gestoppt);
    EXPECT_EQ(gestoppt.error().art, Zeilenfehler::Art::abgebrochen);
}

// A 3 × 2 picture of pixels a b c / d e f (their red sample 1 to 6) in each EXIF orientation.
TEST(BildDekodieren, PngOrientierungAusEXifWirdAngewendet) {
    struct Fall {
        int orientierung;
        std::uint32_t breite;
        std::string zeilen;
    };
    // Orientations 5 to 8 swap width and height. With 6 the picture is turned clockwise: the left
    // column, read from the bottom up, becomes the first row, so abc/def gives da/eb/fc. The
    // values 0 and 9 lie outside 1 to 8 and leave the picture unchanged.
    const std::vector<Fall> faelle = {
        {1, 3, "abc/def"},  {2, 3, "cba/fed"},  {3, 3, "fed/cba"},  {4, 3, "def/abc"}, {5, 2, "ad/be/cf"},
        {6, 2, "da/eb/fc"}, {7, 2, "fc/eb/da"}, {8, 2, "cf/be/ad"}, {0, 3, "abc/def"}, {9, 3, "abc/def"},
    };
    // Both byte orders of the EXIF block, II with the low byte first and MM with the high byte
    // first, must lead to the same picture.
    for (bool intel : {false, true})
        for (const auto &f : faelle) {
            PngVorgabe v;
            v.breite = 3;
            v.hoehe = 2;
            v.farbtyp = PNG_COLOR_TYPE_RGB;
            for (std::uint16_t i = 1; i <= 6; ++i)
                v.proben.insert(v.proben.end(), {i, 0, 0});
            v.exif = exif_block(f.orientierung, intel);
            auto bild = bild_dekodieren(png_erzeugen(v));
            ASSERT_TRUE(bild) << f.orientierung;
            EXPECT_EQ(bild->breite, f.breite) << f.orientierung;
            std::string gelesen;
            for (std::uint32_t y = 0; y < bild->hoehe; ++y) {
                if (y > 0)
                    gelesen += '/';
                // There are three samples per pixel, hence the factor 3 to reach its red one. Red
                // 1 becomes 'a' and red 6 becomes 'f', so the picture can be read as text.
                for (std::uint32_t x = 0; x < bild->breite; ++x)
                    gelesen += static_cast<char>('a' - 1 + bild->probe((y * bild->breite + x) * 3));
            }
            EXPECT_EQ(gelesen, f.zeilen) << "Orientierung " << f.orientierung << (intel ? " II" : " MM");
        }
}

TEST(BildDekodieren, ExifOhneLesbareOrientierungIstKeineAenderung) {
    struct Fall {
        const char *name;
        std::string block;
    };
    std::string als_long = exif_block(6);
    // The first entry follows 8 header bytes and 2 bytes for the number of entries. Within it the
    // tag takes 2 bytes and the type the next 2, so offset 13 is the low byte of the type in MM
    // order.
    als_long[8 + 2 + 3] = 4; // type LONG instead of SHORT
    // The directory offset in the fourth case is 0x1000, or 4096, far beyond its 8 bytes. In the
    // fifth, the entry begins at byte 10 and needs 12 bytes, but the block ends after 16.
    const std::vector<Fall> faelle = {
        {"leer", ""},
        {"zu kurz", "MM\0*"},
        {"falsche Byte-Ordnung", "XX\0*\0\0\0\x08"},
        {"IFD hinter dem Ende", std::string("MM\0*\0\0\x10\0", 8)},
        {"abgeschnittener Eintrag", exif_block(6).substr(0, 16)},
        {"falscher Typ", als_long},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(exif_orientierung(f.block), 1) << f.name;
    // The counterpart to the cases above: a reader that answered 1 to everything would pass those
    // but fail here.
    EXPECT_EQ(exif_orientierung(exif_block(6, false, true)), 6);
    EXPECT_EQ(exif_orientierung(exif_block(8, true, true)), 8);
}

// The colour at the middle of each quadrant: top left, top right, bottom right, bottom left.
std::vector<std::array<int, 3>> quadrantenfarben(const DekodiertesBild &bild) {
    std::vector<std::array<int, 3>> farben;
    const std::uint32_t b = bild.breite, h = bild.hoehe;
    // The points run clockwise. For 32 × 16 they are (8, 4), (24, 4), (24, 12) and (8, 12), far
    // from the edges between the colours, where JPEG blurs most.
    const std::pair<std::uint32_t, std::uint32_t> punkte[] = {
        {b / 4, h / 4}, {3 * b / 4, h / 4}, {3 * b / 4, 3 * h / 4}, {b / 4, 3 * h / 4}};
    const auto k = kanaele(bild.pixelformat);
    for (auto [x, y] : punkte) {
        // Widened before multiplying, so the index is not computed in 32 bits. Multiplying by the
        // channel count leads to the first sample of the pixel.
        auto i = (std::size_t{y} * b + x) * k;
        // Each channel rounded to 0 or 255: JPEG keeps solid areas within a few steps.
        auto stufe = [&](std::size_t j) { return bild.probe(j) > 127 ? 255 : 0; };
        // Grey pictures repeat their one sample three times, so that all formats compare against
        // the same colour triples.
        farben.push_back(k >= 3 ? std::array<int, 3>{stufe(i), stufe(i + 1), stufe(i + 2)}
                                : std::array<int, 3>{stufe(i), stufe(i), stufe(i)});
    }
    return farben;
}

constexpr std::array<int, 3> ROT{255, 0, 0}, GRUEN{0, 255, 0}, BLAU{0, 0, 255}, WEISS{255, 255, 255};

TEST(BildDekodieren, JpegArtenUndOrientierung) {
    struct Fall {
        const char *name;
        JpegVorgabe vorgabe;
        std::uint32_t breite, hoehe;
        Pixelformat format;
        std::vector<std::array<int, 3>> farben;
    };
    auto jpeg = [](std::uint32_t b, std::uint32_t h) {
        JpegVorgabe v;
        v.breite = b;
        v.hoehe = h;
        v.pixel = quadranten_rgb(b, h);
        return v;
    };
    // Takes the description by value and returns the changed copy, so a table row can vary a
    // single setting in place.
    auto mit = [](JpegVorgabe v, auto &&aendern) {
        aendern(v);
        return v;
    };
    // Adobe's inverted CMYK of the four colours is their RGB with K' = 255 (no black ink).
    auto cmyk = [&](bool ycck) {
        return mit(jpeg(32, 16), [&](JpegVorgabe &v) {
            std::vector<std::uint8_t> px;
            // Turns three bytes per pixel into four. Both storage forms, plain CMYK and YCCK, must
            // give back the same four colours.
            for (std::size_t i = 0; i < v.pixel.size(); i += 3)
                px.insert(px.end(), {v.pixel[i], v.pixel[i + 1], v.pixel[i + 2], 255});
            v.pixel = std::move(px);
            v.farbraum = JCS_CMYK;
            v.als_ycck = ycck;
        });
    };
    // Clockwise from the top left the stored picture shows red, green, blue and white. A turn only
    // shifts this list: orientation 6 moves it by one, so white comes first and 32 × 16 becomes 16
    // × 32. Orientation 3 shifts by two and 8 by three. An APP1 segment that holds something other
    // than EXIF must not turn the picture.
    const std::vector<Fall> faelle = {
        {"rgb 4:4:4", jpeg(32, 16), 32, 16, Pixelformat::Rgb8, {ROT, GRUEN, BLAU, WEISS}},
        {"rgb 4:2:0 progressiv",
         mit(jpeg(32, 16), [](JpegVorgabe &v) { v.halbe_farbe = v.progressiv = true; }),
         32,
         16,
         Pixelformat::Rgb8,
         {ROT, GRUEN, BLAU, WEISS}},
        {"grau",
         mit(jpeg(32, 16),
             [](JpegVorgabe &v) {
                 std::vector<std::uint8_t> px;
                 // Only the red sample decides: it is 255 in red and in white, and 0 in green and
                 // blue. This gives the expected white, black, black, white.
                 for (std::size_t i = 0; i < v.pixel.size(); i += 3)
                     px.push_back(v.pixel[i] == 255 ? 255 : 0);
                 v.pixel = std::move(px);
                 v.farbraum = JCS_GRAYSCALE;
             }),
         32,
         16,
         Pixelformat::Grau8,
         {WEISS, {0, 0, 0}, {0, 0, 0}, WEISS}},
        {"cmyk", cmyk(false), 32, 16, Pixelformat::Rgb8, {ROT, GRUEN, BLAU, WEISS}},
        {"ycck", cmyk(true), 32, 16, Pixelformat::Rgb8, {ROT, GRUEN, BLAU, WEISS}},
        {"orientierung 6",
         mit(jpeg(32, 16), [](JpegVorgabe &v) { v.app1 = exif_block(6, false, true); }),
         16,
         32,
         Pixelformat::Rgb8,
         {WEISS, ROT, GRUEN, BLAU}},
        {"orientierung 3",
         mit(jpeg(32, 16), [](JpegVorgabe &v) { v.app1 = exif_block(3, true, true); }),
         32,
         16,
         Pixelformat::Rgb8,
         {BLAU, WEISS, ROT, GRUEN}},
        {"orientierung 8",
         mit(jpeg(32, 16), [](JpegVorgabe &v) { v.app1 = exif_block(8, true, true); }),
         16,
         32,
         Pixelformat::Rgb8,
         {GRUEN, BLAU, WEISS, ROT}},
        {"APP1 ohne Exif",
         mit(jpeg(32, 16), [](JpegVorgabe &v) { v.app1 = "http://ns.adobe.com/xap/1.0/"; }),
         32,
         16,
         Pixelformat::Rgb8,
         {ROT, GRUEN, BLAU, WEISS}},
    };
    for (const auto &f : faelle) {
        auto bild = bild_dekodieren(jpeg_erzeugen(f.vorgabe));
        ASSERT_TRUE(bild) << f.name << ": " << bild.error();
        EXPECT_EQ(bild->breite, f.breite) << f.name;
        EXPECT_EQ(bild->hoehe, f.hoehe) << f.name;
        EXPECT_EQ(bild->pixelformat, f.format) << f.name;
        EXPECT_EQ(quadrantenfarben(*bild), f.farben) << f.name;
    }
}

// Builds one PNG chunk: length, type, data and checksum, the numbers with the high byte first. The
// length counts the data alone, whereas the checksum also covers the type. A header chunk of 13
// bytes thus starts with 00 00 00 0D.
std::string png_chunk(std::string_view typ, std::string_view daten) {
    std::string c;
    auto u32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            c += static_cast<char>((v >> s) & 0xFF);
    };
    u32(static_cast<std::uint32_t>(daten.size()));
    std::string rumpf = std::string(typ) + std::string(daten);
    c += rumpf;
    u32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(rumpf.data()), rumpf.size())));
    return c;
}

TEST(BildDekodieren, AbgelehnteUndUngueltigeDateien) {
    struct Fall {
        const char *name;
        std::string bytes;
        std::string_view meldung;
    };
    PngVorgabe pv;
    pv.breite = pv.hoehe = 40;
    pv.farbtyp = PNG_COLOR_TYPE_GRAY;
    pv.proben.assign(1600, 99);
    std::string png = png_erzeugen(pv);
    JpegVorgabe jv;
    jv.breite = 64;
    jv.hoehe = 64;
    jv.pixel = quadranten_rgb(64, 64);
    std::string jpeg = jpeg_erzeugen(jv);
    // The header of a PNG of 65,535 × 65,535 truecolour pixels and a few kilobytes of compressed zeros.
    std::string riesig_png = "\x89PNG\r\n\x1a\n";
    {
        // Width and height are 00 00 FF FF each, followed by depth 8 and colour type 2. The length
        // is given because the text begins with a zero byte, which would otherwise end it. Decoded
        // in full, the picture would need about 12.9 GB.
        std::string ihdr("\0\0\xff\xff\0\0\xff\xff\x08\x02\0\0\0", 13);
        riesig_png += png_chunk("IHDR", ihdr);
        // One row takes 1 + 3 * 65535 = 196606 bytes, so the 200000 zeros fill just one row. A
        // decoder that started on the pixels would find valid data at first.
        std::string nullen(200000, '\0'), gepackt(compressBound(nullen.size()), '\0');
        // In and out value of compress: the room available before the call, the bytes used after
        // it. The buffer is cut to that length, as the unused rest would otherwise end up in the
        // chunk.
        uLongf laenge = gepackt.size();
        compress(reinterpret_cast<Bytef *>(gepackt.data()), &laenge, reinterpret_cast<const Bytef *>(nullen.data()),
                 nullen.size());
        gepackt.resize(laenge);
        riesig_png += png_chunk("IDAT", gepackt) + png_chunk("IEND", "");
    }
    // A JPEG whose frame header says 60,000 × 60,000.
    std::string riesig_jpeg = jpeg;
    // FF C0 opens the frame header of a baseline JPEG. Two bytes of marker, two of length and one
    // of precision come before height and width, hence offset 5. EA 60 is 60000.
    auto sof = riesig_jpeg.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    riesig_jpeg.replace(sof + 5, 4, "\xea\x60\xea\x60");

    const auto NUR = BILD_NUR_JPEG_ODER_PNG, UNG = BILD_UNGUELTIG;
    // Formats recognised by their first bytes get the message that only JPEG and PNG are accepted,
    // anything else the one for an invalid file. For WebP 13 bytes are enough to be recognised and
    // 12 are not. Cutting 20 bytes off the PNG removes the 12 of the end chunk, the 4 of the image
    // data's checksum and the last 4 of the data itself.
    const std::vector<Fall> faelle = {
        {"BM allein", "BM", NUR},
        {"GIF87a", "GIF87a\x01\0\x01\0", NUR},
        {"GIF89a", "GIF89a\x01\0\x01\0", NUR},
        {"TIFF II", std::string("II*\0\x08\0\0\0", 8), NUR},
        {"TIFF MM", std::string("MM\0*\0\0\0\x08", 8), NUR},
        {"WebP", std::string("RIFF\x1a\0\0\0WEBPVP8 ", 16), NUR},
        {"WebP mit 13 Bytes", std::string("RIFF\x05\0\0\0WEBPV", 13), NUR},
        {"RIFF WEBP mit 12 Bytes", std::string("RIFF\x04\0\0\0WEBP", 12), UNG},
        {"leer", "", UNG},
        {"PDF", "%PDF-1.4\n", UNG},
        {"ICO", std::string("\0\0\1\0\1\0", 6), UNG},
        {"text", "Hallo", UNG},
        {"PNG-Signatur allein", png.substr(0, 8), UNG},
        {"PNG abgebrochen", png.substr(0, png.size() / 2), UNG},
        {"PNG ohne letzte Bytes der Bilddaten", png.substr(0, png.size() - 20), UNG},
        {"PNG mit falscher Pruefsumme im IHDR",
         [&] {
             auto p = png;
             // Byte 29 is the first of the header's checksum: 8 bytes of signature, 4 of length, 4
             // of type and 13 of data precede it. One flipped bit leaves the header itself intact.
             p[29] ^= 1;
             return p;
         }(),
         UNG},
        {"JPEG-Anfang allein", jpeg.substr(0, 3), UNG},
        {"JPEG nur Kopf", jpeg.substr(0, 200), UNG},
        {"JPEG abgebrochen", jpeg.substr(0, jpeg.size() / 2), UNG},
        {"PNG 65535 x 65535", riesig_png, UNG},
        {"JPEG 60000 x 60000", riesig_jpeg, UNG},
    };
    for (const auto &f : faelle) {
        // The clock covers the decode of each file separately, so one slow refusal cannot hide
        // among fast ones.
        auto beginn = std::chrono::steady_clock::now();
        auto bild = bild_dekodieren(f.bytes);
        ASSERT_FALSE(bild) << f.name;
        EXPECT_EQ(bild.error(), f.meldung) << f.name;
        // Refused from the header: no time goes into decoding gigapixels.
        EXPECT_LT(std::chrono::steady_clock::now() - beginn, std::chrono::seconds(2)) << f.name;
    }
    // The oversized PNG is itself tiny, so its file size alone would give no reason to refuse it.
    EXPECT_LT(riesig_png.size(), 8000u);
    // Bytes after a complete picture do not matter.
    EXPECT_TRUE(bild_dekodieren(png + std::string(100, 'x')));
    EXPECT_TRUE(bild_dekodieren(jpeg + std::string(100, 'x')));
}

} // namespace
} // namespace zuq::daten::bild_dekodieren_test
