// The certificate files of an event against a real data folder: their paths, reading, telling whether one is
// stored, storing an upload and removing.
#include "daten/auswertung/urkundendateien.hpp"

#include "daten/veranstaltungs_hilfen.hpp"
#include "hilfen/bilder_erzeugen.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zuq::daten::urkundendateien_test {

using namespace zuq::daten::test;

namespace {

// Gives each test a newly created event "Sportfest", since gtest builds a new fixture object per
// test. ordner is the event's folder, where the tests put files directly and look for the results
// of the functions under test.
struct Urkundendateien : testing::Test {
    Kontext k;
    VeranstaltungsPfade pfade;
    fs::path ordner;

    // This is SetUp and not a constructor because the ASSERT macros return from the function,
    // which a constructor does not allow.
    void SetUp() override {
        auto e = lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", "Sportfest"}}, true);
        ASSERT_TRUE(e) << fehlertext(e);
        // Looks up the active event, so the event created just above must already be the active
        // one; no other step selects it.
        auto p = aktive_veranstaltungspfade(k.kontext);
        ASSERT_TRUE(p) << fehlertext(p);
        pfade = *p;
        ordner = pfade.ordner;
    }
};

// A PNG signature followed by plain text, so no decodable image: reading has to hand back the
// bytes as they are, without checking them. The length 8 covers the signature alone.
const std::string STEMPEL_BYTES = std::string("\x89PNG\r\n\x1a\n", 8) + "stempel";

TEST_F(Urkundendateien, PfadeImOrdnerDerVeranstaltung) {
    EXPECT_EQ(bild_pfad(pfade, Bildfeld::schulstempel), ordner / "schulstempel.png");
    EXPECT_EQ(bild_pfad(pfade, Bildfeld::unterschrift), ordner / "unterschrift.png");
    EXPECT_EQ(vorlage_pfad(pfade, kern::Urkundentyp::sieger), ordner / "urkunden_vorlage_sieger.jpg");
    EXPECT_EQ(vorlage_pfad(pfade, kern::Urkundentyp::ehren), ordner / "urkunden_vorlage_ehren.jpg");
    EXPECT_FALSE(fs::exists(ordner / "urkunden_vorlage_sieger.jpg")); // only the path, nothing made

    EXPECT_EQ(bildfeld_aus_schluessel("schulstempel"), Bildfeld::schulstempel);
    EXPECT_EQ(bildfeld_aus_schluessel("unterschrift"), Bildfeld::unterschrift);
    // An unknown key gives an empty result, and upper and lower case matter: "Schulstempel" is not
    // "schulstempel".
    EXPECT_FALSE(bildfeld_aus_schluessel("logo"));
    EXPECT_FALSE(bildfeld_aus_schluessel("Schulstempel"));
    EXPECT_EQ(als_text(Bildfeld::unterschrift), "unterschrift");
}

TEST_F(Urkundendateien, LesenUndVorhandenSein) {
    schreibe(ordner / "ziel.png", STEMPEL_BYTES);
    struct Fall {
        std::string name;
        // A plain function pointer takes only lambdas without captures, which is why the folder
        // and the path come in as parameters.
        void (*anlegen)(const fs::path &ordner, const fs::path &pfad);
        std::optional<std::string> gelesen;
        bool vorhanden;
    } faelle[] = {
        {"fehlt", [](const fs::path &, const fs::path &) {}, std::nullopt, false},
        {"datei", [](const fs::path &, const fs::path &p) { schreibe(p, STEMPEL_BYTES); }, STEMPEL_BYTES, true},
        // A folder in the file's place is unreadable, which is no failure either.
        {"ordner", [](const fs::path &, const fs::path &p) { fs::create_directory(p); }, std::nullopt, false},
        // A link counts by its target.
        {"verweis", [](const fs::path &o, const fs::path &p) { fs::create_symlink(o / "ziel.png", p); }, STEMPEL_BYTES,
         true},
        {"toter Verweis", [](const fs::path &o, const fs::path &p) { fs::create_symlink(o / "weg.png", p); },
         std::nullopt, false},
    };
    for (const auto &f : faelle) {
        const fs::path pfad = bild_pfad(pfade, Bildfeld::unterschrift);
        f.anlegen(ordner, pfad);
        EXPECT_EQ(bild_lesen(pfade, Bildfeld::unterschrift), f.gelesen) << f.name;
        EXPECT_EQ(bild_vorhanden(pfade, Bildfeld::unterschrift), f.vorhanden) << f.name;
        // The other image must stay absent in every case, which shows that the two fields do not
        // share a file.
        EXPECT_FALSE(bild_vorhanden(pfade, Bildfeld::schulstempel)) << f.name;
        std::error_code ec;
        // Clears the shared path for the next case. fs::remove deletes a link itself and not its
        // target, so ziel.png stays.
        fs::remove(pfad, ec);
    }
    // Four letters are no JPEG, yet the template counts as stored and is returned unchanged:
    // neither reading nor the presence check looks at the content.
    schreibe(vorlage_pfad(pfade, kern::Urkundentyp::ehren), "jpeg");
    EXPECT_EQ(vorlage_lesen(pfade, kern::Urkundentyp::ehren), std::optional<std::string>("jpeg"));
    EXPECT_TRUE(vorlage_vorhanden(pfade, kern::Urkundentyp::ehren));
    EXPECT_FALSE(vorlage_vorhanden(pfade, kern::Urkundentyp::sieger));
    EXPECT_EQ(vorlage_lesen(pfade, kern::Urkundentyp::sieger), std::nullopt);
}

TEST_F(Urkundendateien, SpeichernAmPlatzUndEntfernen) {
    zuq::test::PngVorgabe png;
    png.breite = 2;
    // Six samples for a width of 2 make one row of a red and a green pixel, at three samples each.
    png.proben = {255, 0, 0, 0, 255, 0};
    ASSERT_TRUE(bild_speichern(pfade, Bildfeld::schulstempel, zuq::test::png_erzeugen(png)));
    EXPECT_TRUE(fs::is_regular_file(ordner / "schulstempel.png"));
    EXPECT_FALSE(fs::exists(ordner / "unterschrift.png"));
    // A refused upload leaves the stored image as it was.
    const std::string gespeichert = lies(ordner / "schulstempel.png");
    // Unlike reading, storing does check the content, and it must do so before it touches the
    // existing file.
    EXPECT_FALSE(bild_speichern(pfade, Bildfeld::schulstempel, "kein Bild"));
    EXPECT_EQ(lies(ordner / "schulstempel.png"), gespeichert);

    zuq::test::JpegVorgabe jpeg;
    jpeg.pixel = {10, 20, 30};
    ASSERT_TRUE(vorlage_speichern(pfade, kern::Urkundentyp::sieger, zuq::test::jpeg_erzeugen(jpeg)));
    EXPECT_TRUE(fs::is_regular_file(ordner / "urkunden_vorlage_sieger.jpg"));
    // Written directly, so that the removal of the layout below has a file to work on.
    schreibe(pfade.urkunden_layout_json, "{}");

    bild_entfernen(pfade, Bildfeld::schulstempel);
    vorlage_entfernen(pfade, kern::Urkundentyp::sieger);
    urkunden_layout_entfernen(pfade);
    for (const char *name : {"schulstempel.png", "urkunden_vorlage_sieger.jpg", "urkunden_layout.json"})
        EXPECT_FALSE(fs::exists(ordner / name)) << name;
    // Nothing there to remove is no failure.
    bild_entfernen(pfade, Bildfeld::unterschrift);
    // The second call for the same layout finds nothing left, and the event's folder itself must
    // survive all the removals.
    urkunden_layout_entfernen(pfade);
    EXPECT_TRUE(fs::is_directory(ordner));
}

} // namespace
} // namespace zuq::daten::urkundendateien_test
