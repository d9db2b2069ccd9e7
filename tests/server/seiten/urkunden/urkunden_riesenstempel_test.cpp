// A scanned stamp of 100 million pixels (10000 × 10000 RGBA, about 400 kB of PNG) through the real server: the
// upload and twelve certificate prints at once stay within a fixed bound of memory, the stamp is decoded once
// for all of them and not at all while no kind prints it, and a print whose client went away stops decoding.
#include "daten/auswertung/druckbilder.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/ergebnisveranstaltung.hpp"
#include "hilfen/mehrteil.hpp"
#include "hilfen/riesenbild.hpp"
#include "hilfen/warten.hpp"
#include "kern/urkunden_layout.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace zuq::server::test {
namespace {

const std::string RIESEN_TRENNER = "----zuqRiesenstempel3";
// Beyond the memory of the idle program: a decoded copy of the stamp alone would be 400 MB.
constexpr std::int64_t SPEICHER_GRENZE_MB = 500;

std::int64_t status_kb(std::string_view name) {
    std::ifstream status("/proc/self/status");
    std::string zeile;
    while (std::getline(status, zeile))
        if (zeile.starts_with(name) && zeile.size() > name.size() && zeile[name.size()] == ':')
            return std::stoll(zeile.substr(name.size() + 1));
    return -1;
}

// The growth of the peak resident set of this process (the server runs in it) while `schritt` runs, in MB.
template <class Schritt> std::int64_t zuwachs_mb(Schritt &&schritt) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const auto vorher = status_kb("VmRSS");
    schritt();
    return (status_kb("VmHWM") - vorher) / 1024;
}

struct Riesenstempel : Ergebnisveranstaltung {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Ergebnisveranstaltung::SetUp());
        sql(disziplinen_mit_riegen_sql({sprint_50m(1), weitsprung(2), ballwurf_200g(3)}, "a"));
        sql(zuq::test::schueler_sql(
            {{.id = 1, .vorname = "Lea", .nachname = "Kowalski", .klasse = "5a", .nummer = 1}}));
        sql(zuq::test::teilnahme_sql({{.schueler_id = 1, .riege_id = 1, .leistung = 12.5, .punkte = 10},
                                      {.schueler_id = 1, .riege_id = 2, .leistung = 1.5, .punkte = 10},
                                      {.schueler_id = 1, .riege_id = 3, .leistung = 5.0, .punkte = 10}}));
    }
    daten::VeranstaltungsPfade pfade() {
        auto p = daten::aktive_veranstaltungspfade(u.kontext());
        if (!p)
            throw std::runtime_error(p.error().anzeige());
        return *p;
    }
    void stempel_schalten(bool aktiv) {
        auto layout = kern::standard_urkunden_layout();
        for (const auto &typ : kern::URKUNDENTYPEN)
            layout[std::string(typ.schluessel)]["schulstempel"]["aktiv"] = aktiv;
        std::ofstream(pfade().urkunden_layout_json) << layout.dump(2);
    }
    HttpAntwort hochladen(const std::string &png) {
        return hier.anfrage(
            "POST", "/urkunden/layout/bild/schulstempel",
            {{"Content-Type", "multipart/form-data; boundary=" + RIESEN_TRENNER}},
            zuq::test::mehrteiliges_formular({{"datei", png, "stempel.png"}}, RIESEN_TRENNER, "image/png"));
    }
    std::uint64_t dekodiert() { return daten::druckbild_zaehler(u.kontext()).dekodiert; }
    std::uint64_t abgebrochen() { return daten::druckbild_zaehler(u.kontext()).abgebrochen; }
};

TEST_F(Riesenstempel, ZwoelfDruckeGleichzeitigBleibenUnterDerGrenzeUndDekodierenEinmal) {
    const auto stempel = zuq::test::riesen_rgba_png(10000, 10000);
    ASSERT_LT(stempel.size(), 1'000'000u);
    stempel_schalten(true);
    HttpAntwort hoch;
    const auto beim_hochladen = zuwachs_mb([&] { hoch = hochladen(stempel); });
    ASSERT_EQ(hoch.status, 200u) << hoch.koerper.substr(0, 300);
    EXPECT_LT(beim_hochladen, SPEICHER_GRENZE_MB);

    const auto vorher = dekodiert();
    std::vector<HttpAntwort> antworten(12);
    const auto beim_drucken = zuwachs_mb([&] {
        std::vector<std::thread> faeden;
        for (auto &antwort : antworten)
            faeden.emplace_back(
                [this, &antwort, client = hier]() mutable { antwort = client.get("/urkunden/pdf/typ/teilnahme"); });
        for (auto &f : faeden)
            f.join();
    });
    for (const auto &a : antworten) {
        EXPECT_EQ(a.status, 200u) << a.koerper.substr(0, 300);
        EXPECT_EQ(a.kopf("content-type"), "application/pdf");
    }
    EXPECT_LT(beim_drucken, SPEICHER_GRENZE_MB);
    RecordProperty("zuwachs_hochladen_mb", std::to_string(beim_hochladen));
    RecordProperty("zuwachs_zwoelf_drucke_mb", std::to_string(beim_drucken));
    // One of the twelve decoded, the others waited for it; the next print takes the kept picture.
    EXPECT_EQ(dekodiert(), vorher + 1);
    EXPECT_EQ(hier.get("/urkunden/pdf/schueler/1").status, 200u);
    EXPECT_EQ(dekodiert(), vorher + 1);
    // Drawn at its print size, 40 mm at 300 dpi, not at 10000 pixels: the PDF stays small.
    EXPECT_LT(antworten.front().koerper.size(), 2'000'000u);
}

TEST_F(Riesenstempel, AusgeschaltetWirdNichtsDekodiert) {
    stempel_schalten(false);
    ASSERT_EQ(hochladen(zuq::test::riesen_rgba_png(10000, 10000)).status, 200u);
    const auto vorher = dekodiert();
    for (const char *pfad : {"/urkunden/pdf/typ/teilnahme", "/urkunden/pdf/schueler/1", "/urkunden/probedruck/ehren"}) {
        auto a = hier.get(pfad);
        EXPECT_EQ(a.status, 200u) << pfad;
        EXPECT_EQ(a.kopf("content-type"), "application/pdf") << pfad;
    }
    EXPECT_EQ(dekodiert(), vorher);
    // Switched on, the same file is decoded on the first print that needs it.
    stempel_schalten(true);
    EXPECT_EQ(hier.get("/urkunden/pdf/typ/teilnahme").status, 200u);
    EXPECT_EQ(dekodiert(), vorher + 1);
}

TEST_F(Riesenstempel, SofortGeschlossenerDruckHoertBeimDekodierenAuf) {
    stempel_schalten(true);
    ASSERT_EQ(hochladen(zuq::test::riesen_rgba_png(10000, 10000)).status, 200u);
    const auto vorher_dekodiert = dekodiert(), vorher_abgebrochen = abgebrochen();
    {
        Testclient weg(u.port());
        ASSERT_TRUE(weg.senden(roh_anfrage("GET", "/urkunden/pdf/typ/teilnahme", u.port(),
                                           {{"Cookie", hier.cookie()}, {"Connection", "close"}})));
    } // closed at once, before any answer
    EXPECT_TRUE(zuq::test::warte_bis([&] { return abgebrochen() > vorher_abgebrochen; }));
    EXPECT_EQ(dekodiert(), vorher_dekodiert + 1);
    // Nothing half-done is kept: the next print decodes the stamp whole and gets it.
    auto a = hier.get("/urkunden/pdf/typ/teilnahme");
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.kopf("content-type"), "application/pdf");
    EXPECT_EQ(dekodiert(), vorher_dekodiert + 2);
}

} // namespace
} // namespace zuq::server::test
