/*
 * Tests the path of an uploaded picture from its bytes to the stored file. The first tests take
 * the steps singly on small pictures made in memory: JPEG encoding, target size, scaling and
 * conversion to 8 bits. The later ones send whole JPEG and PNG files through the two storing
 * functions, then read the result back from a temporary folder and decode it. Templates end as
 * JPEG with a longest side of at most 1800, stamps as RGBA PNG in full size. The segment reader
 * serves both the encoder test and the template tests, which address segments by their fixed
 * position.
 */
#include "daten/auswertung/bilder.hpp"

#include "daten/speicher/dateien.hpp"
#include "hilfen/bilder_erzeugen.hpp"
#include "hilfen/temp_ordner.hpp"

#include <gtest/gtest.h>

#include <array>

namespace zuq::daten::bilder_test {

using namespace zuq::test;

namespace {

struct Segment {
    int marker;
    std::string inhalt; // without marker and length
};

// The segments of a JPEG up to and with SOS, then the entropy-coded data (marker 0) and EOI (0xD9).
std::vector<Segment> segmente(const std::string &jpeg) {
    std::vector<Segment> s;
    // The checks in here are EXPECT, as ASSERT needs a function that returns void. A wrong byte is
    // thus reported, but reading goes on.
    EXPECT_EQ(jpeg.substr(0, 2), "\xff\xd8");
    s.push_back({0xD8, ""});
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size()) {
        EXPECT_EQ(static_cast<unsigned char>(jpeg[pos]), 0xFF) << pos;
        int marker = static_cast<unsigned char>(jpeg[pos + 1]);
        // The length is big-endian and counts its own two bytes but not the marker. A table of 65
        // bytes has length 67, so the content is 67 - 2 bytes and the next marker stands 69 bytes
        // further on.
        std::size_t laenge =
            (static_cast<unsigned char>(jpeg[pos + 2]) << 8) | static_cast<unsigned char>(jpeg[pos + 3]);
        s.push_back({marker, jpeg.substr(pos + 4, laenge - 2)});
        pos += 2 + laenge;
        // After SOS come the coded data, which have no length field, so reading by lengths must
        // end here.
        if (marker == 0xDA)
            break;
    }
    EXPECT_GE(jpeg.size(), pos + 2);
    // What remains, less the two bytes of the end marker, is the scan data.
    s.push_back({0, jpeg.substr(pos, jpeg.size() - pos - 2)});
    s.push_back({static_cast<unsigned char>(jpeg[jpeg.size() - 1]), ""});
    return s;
}

std::vector<int> marker_von(const std::vector<Segment> &s) {
    std::vector<int> m;
    for (auto &x : s)
        m.push_back(x.marker);
    return m;
}

// Reads a big-endian number, the byte order of JPEG fields: 0x07 0x08 gives 1800. The casts keep
// bytes from 0x80 up from turning negative. pos + 1 must lie within the string.
int u16(const std::string &s, std::size_t pos) {
    return (static_cast<unsigned char>(s[pos]) << 8) | static_cast<unsigned char>(s[pos + 1]);
}

// Builds the string byte by byte so that zeros are kept; a plain literal turned into a string
// would end at the first one.
std::string bytes(std::initializer_list<int> werte) {
    std::string s;
    for (int w : werte)
        s += static_cast<char>(w);
    return s;
}

TEST(Bilder, JpegHatDieFesteSegmentfolge) {
    auto rgb = quadranten_rgb(20, 10);
    auto jpeg = jpeg_kodieren(rgb.data(), 20, 10);
    ASSERT_TRUE(jpeg);
    auto s = segmente(*jpeg);
    // The order is SOI, APP0, SOF0, two quantisation tables, four Huffman tables, SOS, data, EOI.
    // The indices into s below rest on it.
    EXPECT_EQ(marker_von(s), (std::vector<int>{0xD8, 0xE0, 0xC0, 0xDB, 0xDB, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0, 0xD9}));
    // JFIF 1.02, aspect ratio only, 1:1, no thumbnail.
    EXPECT_EQ(s[1].inhalt, bytes({'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0}));
    // 8 bits, height 10, width 20, Y 1×1 table 0, Cb and Cr 1×1 table 1.
    EXPECT_EQ(s[2].inhalt, bytes({8, 0, 10, 0, 20, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1}));
    // The first row of each table (entries stand in zigzag order: 0, 1, 5, 6, 14, 15, 27, 28 are row one).
    constexpr int ZEILE_EINS[] = {0, 1, 5, 6, 14, 15, 27, 28};
    const std::vector<int> erwartet[] = {{5, 3, 3, 5, 7, 12, 15, 18}, {5, 5, 7, 14, 30, 30, 30, 30}};
    for (int t = 0; t < 2; ++t) {
        const auto &dqt = s[3 + t].inhalt;
        // One byte for precision and table number, then 64 entries; hence entry z stands at 1 + z.
        ASSERT_EQ(dqt.size(), 65u);
        EXPECT_EQ(dqt[0], t); // 8-bit entries, table t
        std::vector<int> zeile;
        for (int z : ZEILE_EINS)
            zeile.push_back(static_cast<unsigned char>(dqt[1 + z]));
        EXPECT_EQ(zeile, erwartet[t]) << t;
    }
    // DC 0, AC 0, DC 1, AC 1; the DC luminance table is K.3 of Annex K.
    EXPECT_EQ(s[5].inhalt,
              bytes({0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // The high half of this byte is the class (0 DC, 1 AC), the low half the table number.
    EXPECT_EQ(s[6].inhalt[0], 0x10);
    EXPECT_EQ(s[7].inhalt[0], 0x01);
    EXPECT_EQ(s[8].inhalt[0], 0x11);
    // One byte for class and number, 16 counts of codes per length, 162 symbols.
    EXPECT_EQ(s[6].inhalt.size(), 1u + 16 + 162);
    // One interleaved scan: Y with tables 0, Cb and Cr with tables 1, spectral 0 to 63, no approximation.
    EXPECT_EQ(s[9].inhalt, bytes({3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
    // No restart markers in the data: every 0xFF there is a stuffed 0xFF 0x00.
    const auto &daten = s[10].inhalt;
    for (std::size_t i = 0; i + 1 < daten.size(); ++i)
        if (static_cast<unsigned char>(daten[i]) == 0xFF) {
            EXPECT_EQ(daten[i + 1], 0) << i;
        }

    // Each side must be 1 to 65535, as the frame header has 16 bits for it. The buffer holds only
    // 20 x 10 pixels, so the encoder must refuse these sizes before it reads any.
    for (auto [b, h] : {std::pair<std::uint32_t, std::uint32_t>{0, 10}, {10, 0}, {65536, 1}, {1, 65536}})
        EXPECT_FALSE(jpeg_kodieren(rgb.data(), b, h)) << b << " x " << h;
}

TEST(Bilder, ZielgroesseEinerVorlage) {
    struct Fall {
        std::uint32_t b, h, nb, nh;
    };
    // The longer side is brought down to 1800 and the other follows, rounded: 3000 x 4001 gives
    // 3000 * 1800 / 4001 = 1349.7, so 1350. A side never falls below 1, as 100000 x 1 shows, and
    // smaller pictures are not enlarged.
    const std::vector<Fall> faelle = {
        {4000, 3000, 1800, 1350}, {3000, 4001, 1350, 1800}, {10000, 10, 1800, 2}, {1801, 1, 1800, 1},
        {1800, 1800, 1800, 1800}, {1800, 1200, 1800, 1200}, {10, 5, 10, 5},       {100000, 1, 1800, 1},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(vorlage_zielgroesse(f.b, f.h), (std::pair{f.nb, f.nh})) << f.b << " x " << f.h;
}

// Wraps samples as an 8-bit grey picture, one byte per pixel. Nothing checks the count, so the
// caller must pass b * h samples.
DekodiertesBild grau(std::uint32_t b, std::uint32_t h, std::vector<std::uint8_t> proben) {
    DekodiertesBild bild;
    bild.breite = b;
    bild.hoehe = h;
    bild.pixelformat = Pixelformat::Grau8;
    bild.pixel.assign(proben.begin(), proben.end());
    return bild;
}

TEST(Bilder, DreiecksfilterRechnetWieBeschrieben) {
    // 4 → 2: ratio 2, support 2; target 0 takes samples 0..2 with weights 0.75, 0.75, 0.25 (divided by 1.75),
    // target 1 samples 1..3 with 0.25, 0.75, 0.75.
    auto waagrecht = bild_skalieren(grau(4, 1, {0, 100, 200, 255}), 2, 1);
    EXPECT_EQ(std::vector<int>(waagrecht.pixel.begin(), waagrecht.pixel.end()), (std::vector<int>{71, 209}));
    // The same samples as a column must give the same values, so both directions use the same
    // weights.
    auto senkrecht = bild_skalieren(grau(1, 4, {0, 100, 200, 255}), 1, 2);
    EXPECT_EQ(std::vector<int>(senkrecht.pixel.begin(), senkrecht.pixel.end()), (std::vector<int>{71, 209}));
    // A flat picture stays flat at every size, 16-bit samples stay 16-bit.
    DekodiertesBild flach;
    flach.breite = 37;
    flach.hoehe = 23;
    flach.pixelformat = Pixelformat::Rgba16;
    // Four samples of two bytes make 8 bytes per pixel.
    flach.pixel.resize(37 * 23 * 8);
    for (std::size_t i = 0; i < 37 * 23 * 4; ++i) {
        // Every fourth sample is alpha at its maximum, so a weighted sum that overshoots or wraps
        // at 65535 would show.
        std::uint16_t v = i % 4 == 3 ? 65535 : 40000;
        std::memcpy(flach.pixel.data() + 2 * i, &v, 2);
    }
    auto klein = bild_skalieren(flach, 5, 3);
    EXPECT_EQ(klein.pixelformat, Pixelformat::Rgba16);
    for (std::size_t i = 0; i < 5 * 3 * 4; ++i)
        EXPECT_EQ(klein.probe(i), i % 4 == 3 ? 65535 : 40000) << i;
}

TEST(Bilder, AchtBitRgbUndRgba) {
    DekodiertesBild g16;
    g16.breite = 4;
    g16.hoehe = 1;
    g16.pixelformat = Pixelformat::Grau16;
    // 65535 maps to 255, so the divisor is 257 with rounding: 129 / 257 is just over one half and
    // gives 1, 128 just under and gives 0. Dropping the low byte would give 0 for both.
    for (std::uint16_t v : {65535, 32768, 129, 128})
        g16.pixel.insert(g16.pixel.end(),
                         {reinterpret_cast<std::uint8_t *>(&v)[0], reinterpret_cast<std::uint8_t *>(&v)[1]});
    auto rgb = in_rgb8(g16);
    EXPECT_EQ(std::vector<int>(rgb.begin(), rgb.end()),
              (std::vector<int>{255, 255, 255, 128, 128, 128, 1, 1, 1, 0, 0, 0}));
    // A source without alpha becomes opaque.
    auto rgba = in_rgba8(g16);
    EXPECT_EQ(std::vector<int>(rgba.begin(), rgba.end()),
              (std::vector<int>{255, 255, 255, 255, 128, 128, 128, 255, 1, 1, 1, 255, 0, 0, 0, 255}));
    DekodiertesBild ga;
    ga.breite = 1;
    ga.hoehe = 1;
    ga.pixelformat = Pixelformat::GrauAlpha8;
    ga.pixel = {7, 0};
    // RGB drops the alpha and leaves the colour unblended: grey 7 stays 7 although it is fully
    // transparent.
    auto ga_rgb = in_rgb8(ga), ga_rgba = in_rgba8(ga);
    EXPECT_EQ(std::vector<int>(ga_rgb.begin(), ga_rgb.end()), (std::vector<int>{7, 7, 7}));
    EXPECT_EQ(std::vector<int>(ga_rgba.begin(), ga_rgba.end()), (std::vector<int>{7, 7, 7, 0}));
}

// Makes a PNG of a single colour. Each colour channel gets wert; alpha is used only when there is
// a fourth channel, and its default of 255 means opaque at 8 bits.
std::string png_von(std::uint32_t b, std::uint32_t h, int farbtyp, int tiefe, std::uint16_t wert,
                    std::uint16_t alpha = 255) {
    PngVorgabe v;
    v.breite = b;
    v.hoehe = h;
    v.farbtyp = farbtyp;
    v.tiefe = tiefe;
    int k = farbtyp == PNG_COLOR_TYPE_GRAY ? 1 : farbtyp == PNG_COLOR_TYPE_RGB ? 3 : 4;
    for (std::size_t i = 0; i < std::size_t{b} * h; ++i)
        for (int c = 0; c < k; ++c)
            v.proben.push_back(c == 3 ? alpha : wert);
    return png_erzeugen(v);
}

TEST(Bilder, VorlageWirdAufgerichtetVerkleinertUndNeuKodiert) {
    TempOrdner ordner;
    const auto ziel = ordner.pfad / "urkunden_vorlage_sieger.jpg";
    JpegVorgabe v;
    v.breite = 4000;
    v.hoehe = 3000;
    v.pixel = quadranten_rgb(4000, 3000);
    v.halbe_farbe = true;
    v.qualitaet = 80;
    // Orientation 6 asks for a quarter turn, so the 4000 x 3000 upload counts as 3000 x 4000 and
    // is reduced to 1350 x 1800.
    v.app1 = exif_block(6, true, true);
    auto hochgeladen = jpeg_erzeugen(v);
    ASSERT_TRUE(vorlage_pruefen_und_speichern(ziel, hochgeladen));

    auto gespeichert = dateiinhalt_lesen(ziel);
    ASSERT_TRUE(gespeichert);
    auto s = segmente(*gespeichert);
    EXPECT_EQ(marker_von(s), (std::vector<int>{0xD8, 0xE0, 0xC0, 0xDB, 0xDB, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0, 0xD9}));
    // In the frame header, byte 0 is the precision, height follows at 1 and width at 3.
    EXPECT_EQ(u16(s[2].inhalt, 1), 1800); // height
    EXPECT_EQ(u16(s[2].inhalt, 3), 1350); // width
    // 0x11 for all three components: colour is stored at full resolution, whatever the upload
    // used.
    EXPECT_EQ(s[2].inhalt.substr(5), bytes({3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1}));
    auto bild = bild_dekodieren(*gespeichert);
    ASSERT_TRUE(bild);
    EXPECT_EQ(bild->pixelformat, Pixelformat::Rgb8);
    // Upright: the picture's left edge (white below red) is now the top edge.
    const std::size_t mitte_oben = (450 * 1350 + 337) * 3, rechts_oben = (450 * 1350 + 1012) * 3;
    // Both probes lie in row 450, a quarter of the way down, at a quarter and three quarters of
    // the width. These are the centres of the upper quadrants, far from edges that scaling and
    // JPEG blur. Blue tells white from red here, low green does so for the other probe.
    EXPECT_GT(bild->pixel[mitte_oben + 2], 200); // white
    EXPECT_GT(bild->pixel[rechts_oben], 200);    // red
    EXPECT_LT(bild->pixel[rechts_oben + 1], 50);
}

TEST(Bilder, VorlagenAusPngBehaltenFarbeUndGroesse) {
    struct Fall {
        const char *name;
        std::string png;
        std::uint32_t breite, hoehe;
        std::array<int, 3> farbe;
    };
    const std::vector<Fall> faelle = {
        {"1800 x 1200 bleibt", png_von(1800, 1200, PNG_COLOR_TYPE_RGB, 8, 200), 1800, 1200, {200, 200, 200}},
        {"10000 x 10 wird 1800 x 2", png_von(10000, 10, PNG_COLOR_TYPE_RGB, 8, 90), 1800, 2, {90, 90, 90}},
        // Transparent pixels keep their stored colour: black, not a white background.
        {"transparentes Schwarz bleibt schwarz", png_von(30, 20, PNG_COLOR_TYPE_RGBA, 8, 0, 0), 30, 20, {0, 0, 0}},
        {"grau wird drei Komponenten", png_von(30, 20, PNG_COLOR_TYPE_GRAY, 16, 32768), 30, 20, {128, 128, 128}},
    };
    TempOrdner ordner;
    for (const auto &f : faelle) {
        // Every case writes to the same path, so each later one must replace the file of the one
        // before.
        const auto ziel = ordner.pfad / "vorlage.jpg";
        ASSERT_TRUE(vorlage_pruefen_und_speichern(ziel, f.png)) << f.name;
        auto gespeichert = dateiinhalt_lesen(ziel);
        ASSERT_TRUE(gespeichert);
        auto s = segmente(*gespeichert);
        ASSERT_EQ(s[2].marker, 0xC0) << f.name;
        EXPECT_EQ(s[2].inhalt[5], 3) << f.name; // three components
        auto bild = bild_dekodieren(*gespeichert);
        ASSERT_TRUE(bild) << f.name;
        EXPECT_EQ(bild->breite, f.breite) << f.name;
        EXPECT_EQ(bild->hoehe, f.hoehe) << f.name;
        // Only the first pixel is compared, which is enough for a flat picture; JPEG is lossy,
        // hence the tolerance of 2.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(bild->pixel[c], f.farbe[c], 2) << f.name;
    }
}

TEST(Bilder, VorlageAblehnungen) {
    TempOrdner ordner;
    const auto ziel = ordner.pfad / "urkunden_vorlage_ehren.jpg";
    // An earlier file stands at the target so that each refusal can be shown to leave it as it
    // was.
    ASSERT_TRUE(atomar_schreiben(ziel, "alt"));
    auto klein = png_von(8, 8, PNG_COLOR_TYPE_RGB, 8, 50);
    struct Fall {
        const char *name;
        std::string inhalt;
        std::string meldung;
    };
    // The oversized input is no picture either, yet the size message is expected, so size is
    // judged first. The cut PNG keeps its signature and header, 33 bytes, and breaks off in the
    // next chunk; it must fail in decoding.
    const std::vector<Fall> faelle = {
        {"15,728,641 Bytes", std::string(15'728'641, 'x'), "Datei zu groß (maximal 15 MB erlaubt)."},
        {"GIF", "GIF89a....", "Nur JPEG- oder PNG-Dateien sind erlaubt."},
        {"kein Bild", "Hallo", "Datei ist kein gültiges JPEG oder PNG."},
        {"abgebrochen", klein.substr(0, 40), "Datei ist kein gültiges JPEG oder PNG."},
    };
    for (const auto &f : faelle) {
        auto ergebnis = vorlage_pruefen_und_speichern(ziel, f.inhalt);
        ASSERT_FALSE(ergebnis) << f.name;
        EXPECT_EQ(ergebnis.error(), f.meldung) << f.name;
        EXPECT_EQ(dateiinhalt_lesen(ziel).value_or(""), "alt") << f.name;
    }
    // Exactly 15 MiB is decoded: the bytes after the picture do not count.
    EXPECT_TRUE(vorlage_pruefen_und_speichern(ziel, klein + std::string(15'728'640 - klein.size(), '\0')));
    // The missing folder is not created; the picture is fine, so the error comes from writing.
    // Only the fixed beginning of the message is compared.
    auto fehler = vorlage_pruefen_und_speichern(ordner.pfad / "fehlt" / "vorlage.jpg", klein);
    ASSERT_FALSE(fehler);
    EXPECT_TRUE(fehler.error().starts_with("Bild konnte nicht gespeichert werden: Dateifehler: ")) << fehler.error();
}

TEST(Bilder, StempelWirdRgbaPngInVollerGroesse) {
    struct Fall {
        const char *name;
        std::string inhalt;
        std::uint32_t breite, hoehe;
        std::array<int, 4> erstes_pixel;
    };
    JpegVorgabe jv;
    jv.breite = 3000;
    jv.hoehe = 100;
    jv.pixel = quadranten_rgb(3000, 100);
    // Orientation 8 is a quarter turn to the left: 3000 x 100 becomes 100 x 3000, and the green
    // top right corner becomes the first pixel. The side of 3000 also shows that the limit of 1800
    // for templates does not hold here.
    jv.app1 = exif_block(8, false, true);
    auto gespiegelt = jv;
    gespiegelt.app1 = exif_block(2, true, true);
    const std::vector<Fall> faelle = {
        {"JPEG, gedreht, nicht verkleinert", jpeg_erzeugen(jv), 100, 3000, {0, 255, 0, 255}},
        // Mirrored row by row while it is written: the green top right comes first.
        {"JPEG, gespiegelt", jpeg_erzeugen(gespiegelt), 3000, 100, {0, 255, 0, 255}},
        {"16-bit-grau", png_von(7, 5, PNG_COLOR_TYPE_GRAY, 16, 129), 7, 5, {1, 1, 1, 255}},
        {"rgba bleibt", png_von(7, 5, PNG_COLOR_TYPE_RGBA, 8, 0, 0), 7, 5, {0, 0, 0, 0}},
    };
    TempOrdner ordner;
    const auto ziel = ordner.pfad / "schulstempel.png";
    for (const auto &f : faelle) {
        ASSERT_TRUE(bild_pruefen_und_speichern(ziel, f.inhalt)) << f.name;
        auto png = dateiinhalt_lesen(ziel);
        ASSERT_TRUE(png);
        ASSERT_GT(png->size(), 26u);
        // Signature (8), chunk length (4), chunk type (4), width (4) and height (4) come first, so
        // the bit depth is byte 24.
        EXPECT_EQ((*png)[24], 8) << f.name; // bit depth
        EXPECT_EQ((*png)[25], 6) << f.name; // colour type RGBA
        EXPECT_EQ((*png)[28], 0) << f.name; // not interlaced
        // No colour profile may be written to the stored stamp.
        EXPECT_EQ(png->find("iCCP"), std::string::npos);
        auto bild = bild_dekodieren(*png);
        ASSERT_TRUE(bild);
        EXPECT_EQ(bild->pixelformat, Pixelformat::Rgba8) << f.name;
        EXPECT_EQ(bild->breite, f.breite) << f.name;
        EXPECT_EQ(bild->hoehe, f.hoehe) << f.name;
        // The tolerance is for the JPEG sources, whose colours are not kept exactly.
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(bild->pixel[c], f.erstes_pixel[c], 3) << f.name << " Kanal " << c;
    }
}

TEST(Bilder, StempelAblehnungen) {
    TempOrdner ordner;
    const auto ziel = ordner.pfad / "unterschrift.png";
    ASSERT_TRUE(atomar_schreiben(ziel, "alt"));
    auto klein = png_von(4, 4, PNG_COLOR_TYPE_RGB, 8, 50);
    struct Fall {
        const char *name;
        std::string inhalt;
        std::string meldung;
    };
    // The first case is a valid picture with padding, so nothing but its size, one byte over 5 *
    // 1024 * 1024, can refuse it. GIF and BMP are told by their first bytes and get the message on
    // allowed types; other unknown content gets the general one.
    const std::vector<Fall> faelle = {
        {"5,242,881 Bytes", klein + std::string(5'242'881 - klein.size(), '\0'),
         "Datei zu groß (maximal 5 MB erlaubt)."},
        {"GIF", "GIF87a....", "Nur JPEG- oder PNG-Dateien sind erlaubt."},
        {"BMP", "BM....", "Nur JPEG- oder PNG-Dateien sind erlaubt."},
        {"kein Bild", "%PDF-1.7", "Datei ist kein gültiges JPEG oder PNG."},
    };
    for (const auto &f : faelle) {
        auto ergebnis = bild_pruefen_und_speichern(ziel, f.inhalt);
        ASSERT_FALSE(ergebnis) << f.name;
        EXPECT_EQ(ergebnis.error(), f.meldung) << f.name;
        EXPECT_EQ(dateiinhalt_lesen(ziel).value_or(""), "alt") << f.name;
    }
    // Exactly 5 MiB is still accepted. This write replaces "alt", so it has to come after the
    // loop.
    EXPECT_TRUE(bild_pruefen_und_speichern(ziel, klein + std::string(5'242'880 - klein.size(), '\0')));
    // Four bytes leave one over after the first group of three, which gives the two padding signs.
    EXPECT_EQ(png_data_url("abcd"), "data:image/png;base64,YWJjZA==");
}

} // namespace
} // namespace zuq::daten::bilder_test
