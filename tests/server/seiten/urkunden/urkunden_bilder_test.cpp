// The certificate images of the active event: their paths and reading them, against a real data folder.
#include "server/seiten/urkunden/urkunden_bilder.hpp"

#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/seiten_testumgebung.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace urkunden_bilder_test {

using namespace zuq;
using namespace zuq::server::seiten;
using namespace zuq::server::test;

namespace fs = std::filesystem;

namespace {

daten::VeranstaltungsPfade pfade_der_aktiven(Seitenumgebung &u) {
    auto pfade = daten::aktive_veranstaltungspfade(u.kontext());
    // Throws instead of using ASSERT, which needs a function returning void; the exception still
    // ends the test as failed.
    if (!pfade)
        throw std::runtime_error(pfade.error().anzeige());
    return *pfade;
}

// What bild_lesen gave.
std::optional<std::string> gelesen(Seitenumgebung &u, Bildfeld feld) {
    return bild_lesen(pfade_der_aktiven(u), feld);
}

// The eight signature bytes of a PNG and then plain text: enough to compare what was read byte for
// byte, though no image could be decoded from it.
const std::string PNG = std::string("\x89PNG\r\n\x1a\n", 8) + "stempel";

} // namespace

TEST(UrkundenBilder, PfadeImOrdnerDerAktivenVeranstaltung) {
    Seitenumgebung u;
    const auto ordner = ordner_der_aktiven(u);
    const auto pfade = pfade_der_aktiven(u);
    // The expected paths are built from the folder by hand, so a renamed file shows up here,
    // before stored events lose their images.
    EXPECT_EQ(bild_pfad(pfade, Bildfeld::schulstempel), ordner / "schulstempel.png");
    EXPECT_EQ(bild_pfad(pfade, Bildfeld::unterschrift), ordner / "unterschrift.png");
    EXPECT_EQ(vorlage_pfad(pfade, kern::Urkundentyp::sieger), ordner / "urkunden_vorlage_sieger.jpg");
    EXPECT_EQ(vorlage_pfad(pfade, kern::Urkundentyp::ehren), ordner / "urkunden_vorlage_ehren.jpg");
    EXPECT_FALSE(fs::exists(ordner / "urkunden_vorlage_sieger.jpg")); // only the path, nothing made

    // A missing file gives an empty optional, not an optional with an empty string.
    EXPECT_EQ(gelesen(u, Bildfeld::unterschrift), std::optional<std::string>());
    datei_schreiben(ordner / "unterschrift.png", PNG);
    EXPECT_EQ(gelesen(u, Bildfeld::unterschrift), std::optional<std::string>(PNG));
    // A folder in the file's place is unreadable, which is no failure either.
    fs::create_directory(ordner / "schulstempel.png");
    EXPECT_EQ(gelesen(u, Bildfeld::schulstempel), std::optional<std::string>());

    EXPECT_EQ(bildfeld_aus_schluessel("schulstempel"), Bildfeld::schulstempel);
    EXPECT_EQ(bildfeld_aus_schluessel("unterschrift"), Bildfeld::unterschrift);
    // Only the exact key counts: an unknown word and a capital letter both give no field, with no
    // fallback to one of the two.
    EXPECT_FALSE(bildfeld_aus_schluessel("logo"));
    EXPECT_FALSE(bildfeld_aus_schluessel("Schulstempel"));
}

} // namespace urkunden_bilder_test
