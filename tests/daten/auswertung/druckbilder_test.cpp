// The stamp and signature kept for the print: their size, the scaling row by row, and that a stored file is
// decoded once until it changes.
#include "daten/auswertung/druckbilder.hpp"

#include "daten/auswertung/bilder.hpp"
#include "daten/speicher/dateien.hpp"
#include "hilfen/bilder_erzeugen.hpp"
#include "hilfen/riesenbild.hpp"
#include "hilfen/temp_ordner.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace zuq::daten::druckbilder_test {

using namespace zuq::test;

TEST(Druckbilder, GroesseBeimDruck) {
    struct Fall {
        std::uint32_t breite, hoehe, zielbreite, erwartet_b, erwartet_h;
    } faelle[] = {
        {10000, 10000, 473, 473, 473},     // 40 mm at 300 dpi
        {400, 300, 473, 400, 300},         // never larger than uploaded
        {10000, 10, 473, 473, 1},          // at least one row
        {60000, 60000, 60000, 2000, 2000}, // a wide print still keeps at most four million pixels
        {3, 1, 1, 1, 1},
    };
    for (const auto &f : faelle) {
        auto [b, h] = druckbild_groesse(f.breite, f.hoehe, f.zielbreite);
        EXPECT_EQ(b, f.erwartet_b) << f.breite << "x" << f.hoehe;
        EXPECT_EQ(h, f.erwartet_h) << f.breite << "x" << f.hoehe;
    }
    EXPECT_EQ(druckbreite_px(40), 473u);
    EXPECT_EQ(druckbreite_px(0), 1u);
    EXPECT_EQ(druckbreite_px(1e300), 65535u);
}

// Row by row gives the picture of the whole-picture resizer, within the rounding of the other pass order.
TEST(Druckbilder, ZeilenweiseVerkleinertWieImGanzen) {
    struct Fall {
        std::uint32_t b, h, nb, nh;
    } faelle[] = {{97, 61, 13, 9}, {40, 40, 40, 3}, {5, 200, 2, 17}, {64, 64, 64, 64}, {33, 1, 4, 1}};
    for (const auto &f : faelle) {
        DekodiertesBild bild;
        bild.breite = f.b;
        bild.hoehe = f.h;
        bild.pixelformat = Pixelformat::Rgba8;
        for (std::uint32_t i = 0; i < f.b * f.h * 4; ++i)
            bild.pixel.push_back(static_cast<std::uint8_t>((i * 53 + i / 7) % 256));
        const auto ganz = bild_skalieren(bild, f.nb, f.nh);
        Zeilenverkleinerer z(f.b, f.h, f.nb, f.nh);
        for (std::uint32_t y = 0; y < f.h; ++y)
            z.zeile(bild.pixel.data() + std::size_t{y} * f.b * 4);
        const auto zeilenweise = std::move(z).ergebnis();
        ASSERT_EQ(zeilenweise.size(), ganz.pixel.size());
        for (std::size_t i = 0; i < ganz.pixel.size(); ++i)
            ASSERT_LE(std::abs(int{zeilenweise[i]} - int{ganz.pixel[i]}), 1) << f.b << "x" << f.h << " bei " << i;
    }
}

// A reduction by 8 or more averages blocks first: on a smooth picture the same local averages, on a picture of
// thin lines no line lost (a block average, never a sample picked).
TEST(Druckbilder, GrosseVerkleinerungMitteltErstBloecke) {
    const std::uint32_t b = 997, h = 613, nb = 41, nh = 25; // 24 times smaller, blocks of 6 with a rest
    DekodiertesBild verlauf;
    verlauf.breite = b;
    verlauf.hoehe = h;
    verlauf.pixelformat = Pixelformat::Rgba8;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < b; ++x)
            for (std::uint32_t c = 0; c < 4; ++c)
                verlauf.pixel.push_back(static_cast<std::uint8_t>(c == 3 ? 255 : (x * 255 / b + y * 100 / h) / 2 + c));
    const auto ganz = bild_skalieren(verlauf, nb, nh);
    Zeilenverkleinerer z(b, h, nb, nh);
    for (std::uint32_t y = 0; y < h; ++y)
        z.zeile(verlauf.pixel.data() + std::size_t{y} * b * 4);
    const auto zeilenweise = std::move(z).ergebnis();
    ASSERT_EQ(zeilenweise.size(), ganz.pixel.size());
    for (std::size_t i = 0; i < ganz.pixel.size(); ++i)
        ASSERT_LE(std::abs(int{zeilenweise[i]} - int{ganz.pixel[i]}), 3) << " bei " << i;

    // Every 24th column black on white: each target column still shows it as a grey.
    Zeilenverkleinerer linien(b, h, nb, nh);
    std::vector<std::uint8_t> zeile(std::size_t{b} * 4, 255);
    for (std::uint32_t x = 0; x < b; x += 24)
        std::fill_n(zeile.begin() + 4 * x, 3, 0);
    for (std::uint32_t y = 0; y < h; ++y)
        linien.zeile(zeile.data());
    const auto grau = std::move(linien).ergebnis();
    for (std::uint32_t x = 0; x + 1 < nb; ++x)
        EXPECT_LT(grau[4 * x], 250) << x;
}

struct Gehalten : ::testing::Test {
    TempOrdner ordner;
    Datenkontext kontext; // a process state of its own: its counts start at 0
    VeranstaltungsPfade pfade = [this] {
        VeranstaltungsPfade p;
        p.ordner = ordner.pfad;
        p.schulstempel_png = ordner.pfad / "schulstempel.png";
        p.unterschrift_png = ordner.pfad / "unterschrift.png";
        return p;
    }();
    void stempel(const std::string &bytes) { ASSERT_TRUE(atomar_schreiben(pfade.schulstempel_png, bytes)); }
    Druckbildstand holen(double breite_mm = 40) {
        return druckbild_holen(kontext, pfade, Bildfeld::schulstempel, breite_mm);
    }
    std::uint64_t dekodiert() { return druckbild_zaehler(kontext).dekodiert; }
};

TEST_F(Gehalten, EinmalJeDateiUndBreite) {
    EXPECT_FALSE(holen().bild);
    EXPECT_EQ(holen().grund, "");
    stempel(riesen_rgba_png(2000, 1000));
    auto erst = holen();
    ASSERT_TRUE(erst.bild);
    EXPECT_EQ(erst.bild->breite, 473u);
    EXPECT_EQ(erst.bild->hoehe, 237u); // 1000 × 473 / 2000, rounded
    // The band in the middle is opaque blue, the ground transparent.
    const auto *mitte = erst.bild->rgba.data() + (std::size_t{100} * 473 + 236) * 4;
    EXPECT_EQ(mitte[2], 200);
    EXPECT_EQ(mitte[3], 255);
    EXPECT_EQ(erst.bild->rgba[3], 0);
    EXPECT_EQ(dekodiert(), 1u);
    EXPECT_EQ(holen().bild, erst.bild); // the same kept picture
    EXPECT_EQ(dekodiert(), 1u);
    EXPECT_EQ(holen(80).bild->breite, 945u); // printed wider: decoded again at that width
    EXPECT_EQ(dekodiert(), 2u);
    stempel(riesen_rgba_png(2000, 1000)); // the same pixels, a new file
    EXPECT_TRUE(holen(80).bild);
    EXPECT_EQ(dekodiert(), 3u);
    std::filesystem::remove(pfade.schulstempel_png);
    EXPECT_FALSE(holen(80).bild);
    EXPECT_EQ(holen(80).grund, "");
}

TEST_F(Gehalten, UnbrauchbareDateiHatIhrenSatz) {
    JpegVorgabe jpeg;
    jpeg.breite = 4;
    jpeg.hoehe = 4;
    jpeg.pixel.assign(48, 9);
    struct Fall {
        const char *name;
        std::string bytes;
        const char *grund;
    } faelle[] = {
        {"kein PNG", "kein png", "Der Schulstempel ist kein lesbares PNG-Bild."},
        {"JPEG", jpeg_erzeugen(jpeg), "Der Schulstempel ist kein lesbares PNG-Bild."},
        {"abgeschnitten", riesen_rgba_png(300, 300).substr(0, 80), "Der Schulstempel ist kein lesbares PNG-Bild."},
        {"zu groß", riesen_png(20000, 20000),
         "Der Schulstempel ist zu groß: 20000 × 20000 Pixel (höchstens 100 Millionen Pixel und 512 MB)."},
    };
    for (const auto &f : faelle) {
        stempel(f.bytes);
        auto stand = holen();
        EXPECT_FALSE(stand.bild) << f.name;
        EXPECT_EQ(stand.grund, f.grund) << f.name;
    }
}

// Several prints that need the same new file at once: one decodes, the others take its picture.
TEST_F(Gehalten, GleichzeitigEinmal) {
    stempel(riesen_rgba_png(3000, 3000));
    std::vector<Druckbildstand> staende(8);
    std::vector<std::thread> faeden;
    for (auto &s : staende)
        faeden.emplace_back([&] { s = holen(); });
    for (auto &f : faeden)
        f.join();
    for (const auto &s : staende)
        EXPECT_EQ(s.bild, staende.front().bild);
    EXPECT_TRUE(staende.front().bild);
    EXPECT_EQ(dekodiert(), 1u);
}

TEST_F(Gehalten, AbbruchBehaeltNichts) {
    stempel(riesen_rgba_png(1000, 1000));
    int gefragt = 0;
    auto stand = druckbild_holen(kontext, pfade, Bildfeld::schulstempel, 40, [&] { return ++gefragt > 3; });
    EXPECT_TRUE(stand.abgebrochen);
    EXPECT_FALSE(stand.bild);
    EXPECT_EQ(gefragt, 4); // every 32 rows: stopped after about a hundred of the thousand
    EXPECT_EQ(druckbild_zaehler(kontext).abgebrochen, 1u);
    EXPECT_TRUE(holen().bild);
    EXPECT_EQ(dekodiert(), 2u);
}

} // namespace zuq::daten::druckbilder_test
