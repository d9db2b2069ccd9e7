/*
 * Fetches trial prints of the certificates from a test server and reads the PDFs back with command
 * line tools, since the bytes alone do not show what is printed. Each test sets up its own
 * environment and sends its requests through a session client. Covered are the download name and
 * the optional sample data, unknown kinds, the random choice of the sample pupil, access from
 * another device, and a stored layout whose paper cannot be used.
 */
#include "hilfen/seiten_testumgebung.hpp"

#include "daten/veranstaltung/veranstaltungen.hpp"
#include "pdf/pdf_pruefen.hpp"
#include "pdf/probedruck.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

namespace zuq::server::test {
namespace {

// pdftotext (poppler-utils, installed by ./testen) on the answer's bytes.
std::string pdf_text(const std::string &pdf) {
    // The process id keeps test processes running side by side apart. Calls within one process
    // share the name, so they must follow one another.
    auto pfad = std::filesystem::temp_directory_path() / ("zuq-probedruck-" + std::to_string(::getpid()) + ".pdf");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // pdftotext opens it.
    std::ofstream(pfad, std::ios::binary) << pdf;
    std::string aus;
    // Error output is read along with the text, so a failing tool shows up in the message of the
    // failed check. If the pipe cannot be opened, the result is empty.
    if (FILE *rohr = ::popen(("pdftotext -raw -enc UTF-8 '" + pfad.string() + "' - 2>&1").c_str(), "r")) {
        char puffer[4096];
        std::size_t n;
        while ((n = std::fread(puffer, 1, sizeof puffer, rohr)) > 0)
            aus.append(puffer, n);
        ::pclose(rohr);
    }
    std::filesystem::remove(pfad);
    return aus;
}

// Sample data is printed only for the value 1: "true", 0 and an empty value mean none. Where 0 is
// followed by 1, the 1 counts.
TEST(Probedruckseite, DownloadNameUndBeispieldaten) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    struct Fall {
        const char *pfad;
        const char *dateiname;
        bool beispiel;
    } faelle[] = {
        {"/urkunden/probedruck/ehren", "probedruck_ehren_mm-raster.pdf", false},
        {"/urkunden/probedruck/ehren?beispieldaten=0&beispieldaten=1",
         "probedruck_ehren_mm-raster_mit-beispieldaten.pdf", true},
        {"/urkunden/probedruck/teilnahme?beispieldaten=1", "probedruck_teilnahme_mm-raster_mit-beispieldaten.pdf",
         true},
        {"/urkunden/probedruck/teilnahme?beispieldaten=true", "probedruck_teilnahme_mm-raster.pdf", false},
        {"/urkunden/probedruck/sieger?beispieldaten=0", "probedruck_sieger_mm-raster.pdf", false},
        {"/urkunden/probedruck/sieger?beispieldaten=", "probedruck_sieger_mm-raster.pdf", false},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pfad);
        auto a = hier.get(f.pfad);
        ASSERT_EQ(a.status, 200u);
        EXPECT_EQ(a.kopf("content-type"), "application/pdf");
        EXPECT_EQ(a.kopf("content-disposition"), std::string("attachment; filename=") + f.dateiname);
        EXPECT_TRUE(a.koerper.starts_with("%PDF"));
        auto text = pdf_text(a.koerper);
        EXPECT_NE(text.find("lokale mm-Raster (±10 mm)"), std::string::npos) << text;
        // Comparing "found" with the flag checks both directions: the words must be there with
        // sample data and must be missing without it.
        EXPECT_EQ(text.find("mit zufälligem Beispieldatensatz") != std::string::npos, f.beispiel) << text;
        EXPECT_EQ(text.find("ohne Beispieldaten") != std::string::npos, !f.beispiel) << text;
        // The day of printing (the test clock), not the event's date; the built-in organiser.
        EXPECT_EQ(text.find("Quarzrat für Sport, 14.03.2026") != std::string::npos, f.beispiel) << text;
    }
    auto titel = pdf_text(hier.get("/urkunden/probedruck/ehren?beispieldaten=0&beispieldaten=1").koerper);
    EXPECT_NE(titel.find("Probedruck – ehren – lokale mm-Raster (±10 mm)"), std::string::npos) << titel;
}

TEST(Probedruckseite, UnbekannteArtIst404) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    for (const char *pfad :
         {"/urkunden/probedruck/Ehren", "/urkunden/probedruck/ehrenx", "/urkunden/probedruck/%20ehren"}) {
        auto a = hier.get(pfad);
        EXPECT_EQ(a.status, 404u) << pfad;
        EXPECT_EQ(a.kopf("content-type"), "text/html; charset=utf-8") << pfad;
    }
}

TEST(Probedruckseite, BeispielschuelerWechseln) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    std::set<std::string> gesehen;
    // Stops as soon as two different surnames were seen, so usually far fewer than 30 prints are
    // made.
    for (int i = 0; i < 30 && gesehen.size() < 2; ++i) {
        auto text = pdf_text(hier.get("/urkunden/probedruck/teilnahme?beispieldaten=1").koerper);
        for (const auto &b : pdf::Beispieldatensatz)
            if (text.find(std::string(b.nachname)) != std::string::npos)
                gesehen.insert(std::string(b.nachname));
    }
    // The sample is drawn from the system's random source: 30 prints showing one pupil only is out of reach.
    EXPECT_GE(gesehen.size(), 2u);
}

// The trial print is open to other devices, whereas the upload routes answer the same address with
// 403.
TEST(Probedruckseite, AnderesGeraetBekommtDenProbedruck) {
    Seitenumgebung u;
    Sitzungsclient geraet(u, "127.0.0.2");
    auto a = geraet.get("/urkunden/probedruck/sieger");
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.kopf("content-type"), "application/pdf");
}

TEST(Probedruckseite, GespeichertesLayoutUndPapierfehler) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto pfade = daten::aktive_veranstaltungspfade(u.kontext());
    ASSERT_TRUE(pfade);
    // Written straight to the file, because the editor's form would refuse a width of 0 and keep
    // the old value.
    std::ofstream(pfade->urkunden_layout_json) << R"({"sieger": {"seite": {"breite_mm": 0}}})";
    // A paper no printer takes prints on the kind's built-in paper, and the editor says so; no crash report.
    auto a = hier.get("/urkunden/probedruck/sieger");
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.kopf("content-type"), "application/pdf");
    using ::testing::HasSubstr;
    // The size is the built-in paper in points: 145.25 mm / 25.4 × 72 = 411.732 and 210 mm / 25.4
    // × 72 = 595.276.
    EXPECT_THAT(zuq::test::pdf_werkzeug(a.koerper, "pdfinfo {}").text, HasSubstr("411.732 x 595.276 pts"));
    // A log that was never created also reads as empty, so this passes with or without the file.
    std::ifstream bericht(u.datenordner() / "protokoll" / "error.log");
    std::string inhalt{std::istreambuf_iterator<char>(bericht), std::istreambuf_iterator<char>()};
    EXPECT_EQ(inhalt, "");
    // The fallback is not silent: the editor page names the stored value, the permitted range and
    // the width printed instead.
    EXPECT_THAT(hier.get("/urkunden/layout").koerper,
                HasSubstr("Siegerurkunde, Papierformat, Breite: 0 lag nicht zwischen 50 und 2000 mm und wird als "
                          "145,25 gedruckt."));
    // Other kinds of the same file print from the completed layout.
    EXPECT_EQ(hier.get("/urkunden/probedruck/teilnahme").status, 200u);
}

} // namespace
} // namespace zuq::server::test
