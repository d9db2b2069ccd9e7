// The upload routes of the layout editor against the real server: background scans, stamp and signature.
#include "server/seiten/urkunden/urkunden_hochladen.hpp"

#include "daten/formate/bild_dekodieren.hpp"
#include "daten/speicher/schluessel.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/bilder_erzeugen.hpp"
#include "hilfen/mehrteil.hpp"
#include "hilfen/seiten_testumgebung.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace urkunden_hochladen_test {

using namespace zuq;
using namespace zuq::server::test;

namespace fs = std::filesystem;

namespace {

using JsonWert = nlohmann::json; // compared as maps: the frame decides the order of the keys

// The boundary must be the same string in the Content-Type header and in the body, so the helpers
// and the tests that send their own request both take it from here.
const std::string BILDGRENZE = "----zuqGrenze7MA4YWxkTrZu0gW";

using Bildteil = zuq::test::Formularteil;

// Passes image/jpeg whatever bytes the parts hold, so the GIF and plain text cases below differ
// from the accepted ones in their content and not in this argument.
std::string bildformular(const std::vector<Bildteil> &teile) {
    return zuq::test::mehrteiliges_formular(teile, BILDGRENZE, "image/jpeg");
}

HttpAntwort hochladen(Sitzungsclient &c, std::string_view pfad, const std::vector<Bildteil> &teile) {
    return c.anfrage("POST", pfad, {{"Content-Type", "multipart/form-data; boundary=" + BILDGRENZE}},
                     bildformular(teile));
}

// The field name "datei" and a file name together make the part count as a chosen file; cases that
// leave out one of them have to build their parts themselves.
HttpAntwort datei_hochladen(Sitzungsclient &c, std::string_view pfad, const std::string &inhalt) {
    return hochladen(c, pfad, {{"datei", inhalt, "bild.jpg"}});
}

// The tests compare this number only with one read earlier in the same test, so its starting value
// does not matter.
std::uint64_t version(Seitenumgebung &u) {
    return u.zustand().vorschauwerte.kopie().version;
}

// Uses EXPECT because the ASSERT macros need a function returning void. A body that is no JSON
// makes parse throw, which fails the calling test.
JsonWert json_von(const HttpAntwort &a) {
    EXPECT_EQ(a.kopf("content-type").value_or(""), "application/json");
    return JsonWert::parse(a.koerper);
}

// Orientation 1 leaves the EXIF block out altogether. Orientations 6 and 8 stand for a quarter
// turn, so a picture made with 400 × 300 and 6 must come out as 300 × 400.
std::string jpeg(std::uint32_t b, std::uint32_t h, int orientierung = 1) {
    zuq::test::JpegVorgabe v;
    v.breite = b;
    v.hoehe = h;
    v.pixel = zuq::test::quadranten_rgb(b, h);
    if (orientierung != 1)
        v.app1 = zuq::test::exif_block(orientierung, false, true);
    return zuq::test::jpeg_erzeugen(v);
}

} // namespace

// One stored scan goes through upload, display, replacement and two removals. The steps build on
// each other: the version checks count up from the first reading, so an added request in between
// shifts the later numbers.
TEST(UrkundenHochladen, ScanWirdGespeichertUndHebtDieVorschauversion) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    const auto ziel = ordner_der_aktiven(u) / "urkunden_vorlage_sieger.jpg";
    auto vorher = version(u);
    auto a = datei_hochladen(hier, "/urkunden/layout/vorlage/sieger", jpeg(400, 300, 6));
    ASSERT_EQ(a.status, 200u) << a.koerper;
    EXPECT_EQ(json_von(a), (JsonWert{{"ok", true}}));
    EXPECT_EQ(version(u), vorher + 1);
    auto bild = daten::bild_dekodieren(datei_lesen(ziel));
    ASSERT_TRUE(bild);
    EXPECT_EQ(bild->breite, 300u); // turned upright
    EXPECT_EQ(bild->hoehe, 400u);
    auto gezeigt = hier.get("/urkunden/layout/vorlage/sieger");
    EXPECT_EQ(gezeigt.status, 200u);
    // The display route must hand out the stored file byte for byte, not the uploaded one, which
    // still lay on its side.
    EXPECT_EQ(gezeigt.koerper, datei_lesen(ziel));

    // With two parts "datei" that carry file names, the first one is stored.
    auto zwei = hochladen(hier, "/urkunden/layout/vorlage/sieger",
                          {{"datei", "text"}, {"datei", jpeg(20, 10), "a.jpg"}, {"datei", jpeg(30, 10), "b.jpg"}});
    ASSERT_EQ(zwei.status, 200u) << zwei.koerper;
    // The widths tell the parts apart: 20 is a.jpg, 30 would be b.jpg. The part before them has
    // the right field name but no file name, so it is passed over.
    EXPECT_EQ(daten::bild_dekodieren(datei_lesen(ziel))->breite, 20u);
    EXPECT_EQ(version(u), vorher + 2);

    // Removal deletes the file; removing what is not there answers the same and raises the version too.
    for (int i = 0; i < 2; ++i) {
        auto weg = hier.post("/urkunden/layout/vorlage/sieger/entfernen");
        ASSERT_EQ(weg.status, 200u) << weg.koerper;
        EXPECT_EQ(json_von(weg), (JsonWert{{"ok", true}}));
        EXPECT_FALSE(fs::exists(ziel));
        // The two uploads raised the version by 2, so the first removal gives vorher + 3 and the
        // second vorher + 4.
        EXPECT_EQ(version(u), vorher + 3 + i);
        EXPECT_EQ(hier.get("/urkunden/layout/vorlage/sieger").status, 404u);
    }
}

// A good scan is stored first, so that each refusal can be checked against existing bytes: a
// refused upload must neither replace nor delete the file, nor raise the version.
TEST(UrkundenHochladen, AbgelehnteScansAendernNichts) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    const auto ziel = ordner_der_aktiven(u) / "urkunden_vorlage_ehren.jpg";
    ASSERT_EQ(datei_hochladen(hier, "/urkunden/layout/vorlage/ehren", jpeg(40, 20)).status, 200u);
    const auto gespeichert = datei_lesen(ziel);
    struct Fall {
        const char *name;
        std::string koerper;
        std::string fehler;
    };
    // The bytes begin as a real JPEG and are padded with zeros, so the size is the reason for the
    // refusal. 16,000,000 is more than 15 × 1024 × 1024 = 15,728,640.
    auto gross = jpeg(16, 16);
    gross.resize(16'000'000, '\0'); // within the body limit, beyond the scan limit
    // 21 MiB is over the limit for the whole body. The expected answer is then the one for a form
    // without a file, not the one about a scan that is too large.
    auto zu_langer_koerper = bildformular({{"datei", std::string(21 * 1024 * 1024, 'x'), "riesig.jpg"}});
    const std::vector<Fall> faelle = {
        {"GIF", bildformular({{"datei", "GIF89a\x01\0\x01\0", "bild.gif"}}),
         "Nur JPEG- oder PNG-Dateien sind erlaubt."},
        {"kein Bild", bildformular({{"datei", "Hallo", "bild.jpg"}}), "Datei ist kein gültiges JPEG oder PNG."},
        {"16,000,000 Bytes", bildformular({{"datei", gross, "scan.jpg"}}), "Datei zu groß (maximal 15 MB erlaubt)."},
        {"nichts gewählt", bildformular({{"datei", "", ""}}), "Keine Datei ausgewählt."},
        {"anderes Feld", bildformular({{"bild", jpeg(8, 8), "a.jpg"}}), "Keine Datei ausgewählt."},
        {"Text statt Datei", bildformular({{"datei", jpeg(8, 8)}}), "Keine Datei ausgewählt."},
        {"Körper über 20 MiB", zu_langer_koerper, "Keine Datei ausgewählt."},
    };
    // Read after the good upload, whose own increase must not count here.
    const auto vorher = version(u);
    for (const auto &f : faelle) {
        auto a = hier.anfrage("POST", "/urkunden/layout/vorlage/ehren",
                              {{"Content-Type", "multipart/form-data; boundary=" + BILDGRENZE}}, f.koerper);
        ASSERT_EQ(a.status, 400u) << f.name << ": " << a.koerper;
        JsonWert erwartet;
        erwartet["fehler"] = f.fehler;
        erwartet["ok"] = false;
        EXPECT_EQ(json_von(a), erwartet) << f.name;
        EXPECT_EQ(datei_lesen(ziel), gespeichert) << f.name;
        EXPECT_EQ(version(u), vorher) << f.name;
    }
}

// The device check comes before the lookup of the kind: another device gets 403 even for a path
// that does not exist, and only a request from this machine learns that the kind is unknown.
TEST(UrkundenHochladen, FremdesGeraetVorUnbekannterArtUnbekannteArtIst404) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    Sitzungsclient geraet(u, "127.0.0.2");
    const auto vorher = version(u);
    JsonWert verweigert;
    verweigert["ok"] = false;
    verweigert["fehler"] = NUR_HIER;
    struct Fall {
        const char *pfad;
        bool bekannt;
    };
    // Kinds match exactly: a capital letter, an encoded space at the end or a shortened name makes
    // the path unknown, for uploads and removals alike.
    const std::vector<Fall> faelle = {
        {"/urkunden/layout/vorlage/teilnahme", true},          {"/urkunden/layout/vorlage/teilnahme/entfernen", true},
        {"/urkunden/layout/bild/unterschrift", true},          {"/urkunden/layout/bild/unterschrift/entfernen", true},
        {"/urkunden/layout/vorlage/Teilnahme", false},         {"/urkunden/layout/vorlage/teilnahme%20", false},
        {"/urkunden/layout/vorlage/urkunde/entfernen", false}, {"/urkunden/layout/bild/Schulstempel", false},
        {"/urkunden/layout/bild/stempel/entfernen", false},
    };
    for (const auto &f : faelle) {
        auto fremd = datei_hochladen(geraet, f.pfad, jpeg(8, 8));
        EXPECT_EQ(fremd.status, 403u) << f.pfad;
        EXPECT_EQ(json_von(fremd), verweigert) << f.pfad;
        // Known paths are not sent from this machine, because they would succeed, raise the
        // version and store a file, and the checks after the loop would fail.
        if (!f.bekannt) {
            auto a = datei_hochladen(hier, f.pfad, jpeg(8, 8));
            EXPECT_EQ(a.status, 404u) << f.pfad;
            EXPECT_EQ(a.kopf("content-type").value_or(""), "text/html; charset=utf-8") << f.pfad;
            EXPECT_NE(a.koerper.find("Seite nicht gefunden"), std::string::npos) << f.pfad;
        }
    }
    EXPECT_EQ(version(u), vorher);
    // These are the two files that the known upload paths of the table would have written.
    for (auto datei : {"urkunden_vorlage_teilnahme.jpg", "unterschrift.png"})
        EXPECT_FALSE(fs::exists(ordner_der_aktiven(u) / datei)) << datei;
}

// Unlike a scan, the stamp is converted to PNG on upload, and the answer carries the stored
// picture for the preview. The test then tries refusals, the exact size limit and removal on the
// same file.
TEST(UrkundenHochladen, StempelWirdRgbaPngUndKommtAlsDataUrlZurueck) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    const auto ziel = ordner_der_aktiven(u) / "schulstempel.png";
    const auto vorher = version(u);
    auto a = datei_hochladen(hier, "/urkunden/layout/bild/schulstempel", jpeg(64, 32, 8));
    ASSERT_EQ(a.status, 200u) << a.koerper;
    auto antwort = json_von(a);
    ASSERT_EQ(antwort.size(), 2u);
    EXPECT_EQ(antwort["ok"], true);
    const auto png = datei_lesen(ziel);
    // Guards the two indexes below. A PNG has 8 bytes of signature, 8 of chunk length and type,
    // then 4 each for width and height, which puts the bit depth at 24 and the colour type at 25.
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[24], 8); // bit depth
    EXPECT_EQ(png[25], 6); // colour type RGBA
    // Compared with the bytes on disk, so the preview shows the converted PNG and not the JPEG
    // that was sent.
    EXPECT_EQ(antwort["vorschau"], "data:image/png;base64," + daten::base64_kodieren(png));
    EXPECT_EQ(version(u), vorher + 1);
    auto bild = daten::bild_dekodieren(png);
    ASSERT_TRUE(bild);
    // 64 × 32 with orientation 8 is stored upright as 32 × 64.
    EXPECT_EQ(bild->breite, 32u);
    EXPECT_EQ(bild->hoehe, 64u);

    struct Fall {
        const char *name;
        std::string inhalt;
        std::string fehler;
    };
    auto gross = jpeg(16, 16);
    // One byte over 5 × 1024 × 1024 = 5,242,880. The same string is cut to exactly that length
    // further down.
    gross.resize(5'242'881, '\0');
    const std::vector<Fall> faelle = {
        {"GIF", "GIF87a\x01\0\x01\0", "Nur JPEG- oder PNG-Dateien sind erlaubt."},
        {"5,242,881 Bytes", gross, "Datei zu groß (maximal 5 MB erlaubt)."},
        {"abgebrochenes JPEG", jpeg(64, 64).substr(0, 300), "Datei ist kein gültiges JPEG oder PNG."},
    };
    for (const auto &f : faelle) {
        auto r = datei_hochladen(hier, "/urkunden/layout/bild/schulstempel", f.inhalt);
        ASSERT_EQ(r.status, 400u) << f.name;
        JsonWert erwartet;
        erwartet["fehler"] = f.fehler;
        erwartet["ok"] = false;
        EXPECT_EQ(json_von(r), erwartet) << f.name;
        EXPECT_EQ(datei_lesen(ziel), png) << f.name;
    }
    EXPECT_EQ(version(u), vorher + 1);
    // The limit itself is still allowed, and the zeros after the end of the JPEG do not stop it
    // from being decoded.
    gross.resize(5'242'880);
    EXPECT_EQ(datei_hochladen(hier, "/urkunden/layout/bild/schulstempel", gross).status, 200u);

    for (int i = 0; i < 2; ++i) {
        auto weg = hier.post("/urkunden/layout/bild/schulstempel/entfernen");
        ASSERT_EQ(weg.status, 200u);
        EXPECT_EQ(json_von(weg), (JsonWert{{"ok", true}}));
        EXPECT_FALSE(fs::exists(ziel));
    }
    // Four increases: the first upload, the one at the size limit and both removals. The three
    // refusals added nothing.
    EXPECT_EQ(version(u), vorher + 4);
    EXPECT_FALSE(fs::exists(ordner_der_aktiven(u) / "unterschrift.png"));
}

TEST(UrkundenHochladen, DataUrlDesGespeichertenBildes) {
    Seitenumgebung u;
    using server::seiten::Bildfeld;
    auto pfade = daten::aktive_veranstaltungspfade(u.kontext());
    ASSERT_TRUE(pfade);
    // No file is an ordinary state and gives no value, rather than an empty data URL.
    EXPECT_EQ(server::seiten::bild_als_data_url(*pfade, Bildfeld::unterschrift), std::nullopt);
    // "abc" is no PNG, yet it is encoded as it stands: the function wraps the stored bytes without
    // decoding them. Three bytes become the four characters YWJj, without padding.
    datei_schreiben(ordner_der_aktiven(u) / "unterschrift.png", "abc");
    EXPECT_EQ(server::seiten::bild_als_data_url(*pfade, Bildfeld::unterschrift), "data:image/png;base64,YWJj");
    EXPECT_EQ(server::seiten::bild_als_data_url(*pfade, Bildfeld::schulstempel), std::nullopt);
}

} // namespace urkunden_hochladen_test
