// The certificate surroundings against a real data folder: the print data, and the two image routes of the
// layout preview through the whole server.
#include "daten/auswertung/urkundendruck.hpp"

#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/seiten/urkunden/urkunden_layout.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace urkunden_druck_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::seiten;
using namespace zuq::server::test;

namespace fs = std::filesystem;

namespace {

daten::Veranstaltungseinstellungen einstellungen_der_aktiven(Seitenumgebung &u) {
    auto einstellungen = daten::veranstaltungseinstellungen_lesen(u.kontext());
    // An exception, since ASSERT cannot be used in a function that returns a value.
    if (!einstellungen)
        throw std::runtime_error(einstellungen.error().anzeige());
    return *einstellungen;
}

daten::Veranstaltungsangaben die_aktive(Seitenumgebung &u) {
    auto veranstaltung = daten::veranstaltung_lesen(u.kontext());
    if (!veranstaltung)
        throw std::runtime_error(veranstaltung.error().anzeige());
    return *veranstaltung;
}

// Starts with the PNG signature but goes on with text. The image routes hand it out unchanged,
// while the print data, which has to decode it, rejects it.
const std::string STEMPEL_PNG = std::string("\x89PNG\r\n\x1a\n", 8) + "stempel";
const std::string JPEG = std::string("\xFF\xD8\xFF\xE0", 4) + "scan";

} // namespace

TEST(UrkundenDruckdaten, OhneDateienDerStandard) {
    Seitenumgebung u;
    // The date is stored in ISO form and the year with four digits; the print data turns them into
    // 13.06.2025 and 25.
    ASSERT_TRUE(daten::speichere_veranstaltungskonfiguration(
        u.kontext(), {{"datum", "2025-06-13"}, {"wettkampfjahr", "2025"}, {"veranstalter", "Schulverein"}}));
    const auto druck = daten::druckdaten_vorbereiten(u.kontext(), die_aktive(u));
    EXPECT_EQ(druck.veranstalter, "Quarzrat für Sport"); // not the event's organiser setting
    EXPECT_EQ(druck.datum, "13.06.2025");
    EXPECT_EQ(druck.jahr, "25");
    // No image and an empty reason: a file that does not exist is no error. The next test has
    // files that cannot be decoded, and there the reason is filled.
    EXPECT_FALSE(druck.schulstempel.bild);
    EXPECT_EQ(druck.schulstempel.grund, "");
    EXPECT_FALSE(druck.unterschrift.bild);
    EXPECT_EQ(druck.unterschrift.grund, "");
    EXPECT_EQ(druck.layout, kern::standard_urkunden_layout());

    // The optional third argument replaces the organiser for this one call; without it the
    // standard name above is used.
    auto eigener = daten::druckdaten_vorbereiten(u.kontext(), die_aktive(u), "Förderverein");
    EXPECT_EQ(eigener.veranstalter, "Förderverein");
}

TEST(UrkundenDruckdaten, DateienDatumUndJahr) {
    Seitenumgebung u;
    const auto ordner = ordner_der_aktiven(u);
    // The two files fail differently: the stamp has a correct signature and no image behind it,
    // the signature image lacks even that. Both have to end in the same kind of reason.
    datei_schreiben(ordner / "schulstempel.png", STEMPEL_PNG);
    datei_schreiben(ordner / "unterschrift.png", "kein PNG");
    // Both printed on the honour certificates, so both are read; neither can be decoded.
    datei_schreiben(ordner / "urkunden_layout.json",
                    R"({"ehren":{"veranstalter_datum":{"x":500},"schulstempel":{"aktiv":true},)"
                    R"("unterschrift":{"aktiv":true}}})");
    // A year that is set wins over the date's and is cut to its last two digits: 1999 gives 99,
    // while 7 stays 7. An empty one takes the year of the date, 13.06.2025 giving 25. A date that
    // cannot be read, or a day that does not exist such as 30 February, falls back to the clock,
    // and an empty year then follows it to 26.
    struct Fall {
        const char *datum, *wettkampfjahr;
        const char *erwartet_datum, *erwartet_jahr;
    } faelle[] = {
        {"13.06.2025", "", "13.06.2025", "25"},
        {"2025-06-13", "7", "13.06.2025", "7"},
        {"kein Datum", "", "14.03.2026", "26"}, // the clock's date and year
        {"2025-02-30", "1999", "14.03.2026", "99"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.datum);
        // Each round overwrites both keys, so no case sees values of the one before.
        ASSERT_TRUE(daten::speichere_veranstaltungskonfiguration(
            u.kontext(), {{"datum", f.datum}, {"wettkampfjahr", f.wettkampfjahr}}));
        const auto druck = daten::druckdaten_vorbereiten(u.kontext(), die_aktive(u));
        EXPECT_EQ(druck.datum, f.erwartet_datum);
        EXPECT_EQ(druck.jahr, f.erwartet_jahr);
        EXPECT_FALSE(druck.schulstempel.bild);
        EXPECT_EQ(druck.schulstempel.grund, "Der Schulstempel ist kein lesbares PNG-Bild.");
        EXPECT_FALSE(druck.unterschrift.bild);
        EXPECT_EQ(druck.unterschrift.grund, "Die Unterschrift ist kein lesbares PNG-Bild.");
        // The file asks for x 500 and gets 288.25, so a position too far out is pulled back; y is
        // not in the file and comes from the default layout.
        EXPECT_EQ(druck.layout["ehren"]["veranstalter_datum"]["x"], 288.25); // loaded, completed, normalised
        EXPECT_EQ(druck.layout["ehren"]["veranstalter_datum"]["y"], 184);
    }
    // The settings still hold the last case, the impossible date with the year 1999. The two
    // helpers called directly have to agree with what the print data gave for it.
    EXPECT_EQ(daten::jahr_kurz_ermitteln(einstellungen_der_aktiven(u)), "99");
    EXPECT_EQ(daten::veranstaltungsdatum_text(u.kontext(), einstellungen_der_aktiven(u)), "14.03.2026");
}

TEST(UrkundenLayoutBilder, BildUeberHttp) {
    Seitenumgebung u;
    const auto ordner = ordner_der_aktiven(u);
    Sitzungsclient hier(u);
    Sitzungsclient geraet(u, "127.0.0.2");
    const std::string nicht_gefunden(SEITE_NICHT_GEFUNDEN);
    // A known field without a file, an unknown field, a wrong capital and an encoded path out of
    // the folder: all four get the same page, so the answer does not tell the reasons apart.
    for (const char *pfad :
         {"/urkunden/layout/bild-anzeigen/schulstempel", "/urkunden/layout/bild-anzeigen/logo",
          "/urkunden/layout/bild-anzeigen/Schulstempel", "/urkunden/layout/bild-anzeigen/..%2Fzuq.db"}) {
        SCOPED_TRACE(pfad);
        auto a = hier.get(pfad);
        EXPECT_EQ(a.status, 404u);
        EXPECT_EQ(a.kopf("content-type"), "text/html; charset=utf-8");
        EXPECT_EQ(a.koerper, nicht_gefunden);
    }

    datei_schreiben(ordner / "schulstempel.png", STEMPEL_PNG);
    // The query with v changes nothing in the answer; no-cache makes a browser ask again before it
    // reuses its copy, so a replaced image is noticed.
    for (auto *client : {&hier, &geraet}) // it only reads: another device may fetch it too
        for (const char *pfad :
             {"/urkunden/layout/bild-anzeigen/schulstempel", "/urkunden/layout/bild-anzeigen/schulstempel?v=7"}) {
            SCOPED_TRACE(pfad);
            auto a = client->get(pfad);
            ASSERT_EQ(a.status, 200u);
            EXPECT_EQ(a.kopf("content-type"), "image/png");
            EXPECT_EQ(a.kopf("cache-control"), "no-cache");
            EXPECT_FALSE(a.kopf("content-disposition")); // shown, not downloaded
            // The bytes come back as stored, although they are no decodable image: the route does
            // not check the content.
            EXPECT_EQ(a.koerper, STEMPEL_PNG);
        }
    EXPECT_EQ(hier.get("/urkunden/layout/bild-anzeigen/unterschrift").status, 404u);
    // The file is looked for on each request, so removing it takes effect at once.
    fs::remove(ordner / "schulstempel.png");
    EXPECT_EQ(hier.get("/urkunden/layout/bild-anzeigen/schulstempel").status, 404u);
}

// The scan's GET is registered together with its upload; the handler is checked on its own here.
TEST(UrkundenLayoutBilder, VorlageZeigen) {
    Seitenumgebung u;
    const auto ordner = ordner_der_aktiven(u);
    // Calls the handler with nothing but the path parameter, so routing and session play no part
    // in the result.
    auto zeigen = [&](std::string typ) {
        Anfrage anfrage;
        anfrage.parameter = {{"typ", std::move(typ)}};
        return urkunden_layout_vorlage_zeigen(u.zustand(), anfrage);
    };
    // Without an upload not the built-in background but the 404 page; other kinds likewise.
    for (const char *typ : {"sieger", "Sieger", "gold", ""}) {
        // The kind sieger is valid and only lacks its file; the other three name no kind at all.
        SCOPED_TRACE(typ);
        auto a = zeigen(typ);
        EXPECT_EQ(a.status, 404u);
        EXPECT_EQ(a.koerper_bytes(), SEITE_NICHT_GEFUNDEN);
    }
    datei_schreiben(ordner / "urkunden_vorlage_sieger.jpg", JPEG);
    auto a = zeigen("sieger");
    ASSERT_EQ(a.status, 200u);
    EXPECT_EQ(a.kopf("content-type"), "image/jpeg");
    EXPECT_EQ(a.kopf("cache-control"), "no-cache");
    EXPECT_FALSE(a.kopf("content-disposition"));
    EXPECT_EQ(a.koerper_bytes(), JPEG);
    // Each kind has its own file: the scan for sieger does not stand in for ehren, and the capital
    // letter still finds nothing now that a file exists.
    EXPECT_EQ(zeigen("ehren").status, 404u);
    EXPECT_EQ(zeigen("Sieger").status, 404u);
}

} // namespace urkunden_druck_test
