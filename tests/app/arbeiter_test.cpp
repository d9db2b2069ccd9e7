/*
 * Runs the workers for PDFs, downloads, preview and printing against a recording window shell,
 * canned HTTP responses from a local server and stub programs on PATH. A typical test starts the
 * server, hands its port and a path to a worker, and then looks at what reached the shell, the
 * Downloads folder, xdg-open or stderr. The fixture points HOME at a temporary folder, so the
 * files land there. HOME and PATH belong to the whole process, so they are put back after use.
 */
#include "app/arbeiter.hpp"
#include "hilfen/warten.hpp"

#include "app/hilfen.hpp"
#include "hilfen/dateien.hpp"

#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace zuq::app {
namespace {

// Records what the workers ask of the window shell.
class AufzeichnendeSchale : public Fensterschale {
public:
    // Joins label, URL and title with spaces, so one string comparison covers all three. It
    // reports success, so the error path for building a window is not exercised here.
    std::expected<void, std::string> fenster_bauen(Fenstereinstellungen e) override {
        std::lock_guard s(sperre);
        gebaut.push_back(e.label + " " + e.url + " " + e.titel);
        return {};
    }
    // The label stays in front of the script, so a check also proves which window was addressed.
    bool skript_ausfuehren(const std::string &label, const std::string &skript) override {
        std::lock_guard s(sperre);
        skripte.push_back(label + ": " + skript);
        return true;
    }
    bool html_zeigen(const std::string &, const std::string &) override { return true; }
    // `offen` starts empty, so a preview finds no window and has to build one; once a test sets it
    // to "vorschau", the same request succeeds.
    bool zeigen_und_fokussieren(const std::string &label) override { return label == offen; }
    bool schliessen(const std::string &) override { return false; }
    // Fails with a fixed text, which the printing test expects to find again at the end of the
    // worker's message.
    std::expected<bool, std::string> druckdialog_oeffnen(const std::string &) override {
        return std::unexpected(std::string("kein Drucker"));
    }
    // Guards both lists while they are written. Tests read them without the lock, so they may do
    // so only after the worker call has returned.
    std::mutex sperre;
    std::vector<std::string> gebaut;
    std::vector<std::string> skripte;
    std::string offen;
};

class Arbeiter : public ::testing::Test {
protected:
    void SetUp() override {
        alt_heim_ = std::getenv("HOME");
        // The old value must be saved before this line. Downloads is created next, because without
        // that folder the workers would fall back to the system's temporary directory.
        setenv("HOME", heim_.pfad.c_str(), 1);
        std::filesystem::create_directory(heim_.pfad / "Downloads");
        // The stub appends its first argument as one line to `geoeffnet`, so an opened path can be
        // checked without starting a real viewer.
        stub_.programm("xdg-open", "printf '%s\\n' \"$1\" >> \"" + (stub_.ordner() / "geoeffnet").string() + "\"");
    }
    void TearDown() override { setenv("HOME", alt_heim_.c_str(), 1); }
    std::string geoeffnet() {
        // xdg-open runs detached; its record appears some time after the worker ends.
        std::string inhalt;
        // The condition stores each reading in `inhalt`, so the text returned is the very one that
        // ended the wait.
        zuq::test::warte_bis([&] { return !(inhalt = zuq::test::lies(stub_.ordner() / "geoeffnet")).empty(); });
        return inhalt;
    }
    std::shared_ptr<AufzeichnendeSchale> schale_ = std::make_shared<AufzeichnendeSchale>();
    test::TempOrdner heim_;
    test::StubPfad stub_;
    std::string alt_heim_;
};

TEST_F(Arbeiter, PdfWirdGespeichertUndGeoeffnet) {
    // The media type is written as "Application/PDF" to show that its case does not matter; the
    // file name comes from Content-Disposition.
    test::EinfacherServer server("HTTP/1.1 200 OK\r\nContent-Type: Application/PDF\r\nContent-Disposition: attachment; "
                                 "filename=urkunden_ehren.pdf\r\n\r\n%PDF-1.7 inhalt");
    pdf_oeffnen(schale_, "/urkunden/pdf/typ/ehren", server.port());
    // The repeated download must not overwrite the first: one file keeps "urkunden_ehren.pdf", the
    // other becomes "urkunden_ehren (2).pdf".
    pdf_oeffnen(schale_, "/urkunden/pdf/typ/ehren", server.port());
    auto ordner = heim_.pfad / "Downloads";
    EXPECT_EQ(zuq::test::lies(ordner / "urkunden_ehren.pdf"), "%PDF-1.7 inhalt");
    EXPECT_TRUE(std::filesystem::exists(ordner / "urkunden_ehren (2).pdf"));
    EXPECT_NE(geoeffnet().find((ordner / "urkunden_ehren.pdf").string()), std::string::npos);
    EXPECT_TRUE(schale_->skripte.empty());
}

// When the response is a redirect, an error or a PDF without a name, nothing is stored and the
// main window navigates to the requested path instead. For the 302 this is the original path with
// its query, not the Location target.
TEST_F(Arbeiter, KeinPdfGehtInsHauptfenster) {
    struct Fall {
        std::string antwort;
    };
    const Fall faelle[] = {
        {"HTTP/1.1 302 Found\r\nLocation: /urkunden\r\n\r\n"},
        {"HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\nweg"},
        {"HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\n\r\n%PDF"}, // names no file
    };
    for (const auto &f : faelle) {
        test::EinfacherServer server(f.antwort);
        // The shell lives for the whole test, so without clearing, the count of 1 would hold only
        // for the first case.
        schale_->skripte.clear();
        pdf_oeffnen(schale_, "/urkunden/pdf/typ/sieger?klasse=5a", server.port());
        ASSERT_EQ(schale_->skripte.size(), 1u);
        EXPECT_EQ(schale_->skripte[0], "haupt: window.location.href = \"/urkunden/pdf/typ/sieger?klasse=5a\";");
        // The pass must match the navigated address including "?klasse=5a", and a new one is
        // needed in every round.
        EXPECT_TRUE(durchlass_einloesen("/urkunden/pdf/typ/sieger?klasse=5a"));
    }
    EXPECT_TRUE(std::filesystem::is_empty(heim_.pfad / "Downloads"));
}

TEST_F(Arbeiter, ServerGestoppt) {
    testing::internal::CaptureStderr();
    // No server is started on this port, so the connection fails. Unlike an unsuitable response,
    // this is only reported on stderr and does not navigate the main window.
    pdf_oeffnen(schale_, "/urkunden/pdf/typ/ehren", test::freier_port());
    auto fehler = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fehler.starts_with("PDF konnte nicht gespeichert werden: Server nicht erreichbar: ")) << fehler;
    EXPECT_TRUE(schale_->skripte.empty());
}

TEST_F(Arbeiter, DownloadOhneDialogInDieDownloads) {
    // No zenity on PATH: the save dialog is not available and the file lands under a free name.
    std::string alt = std::getenv("PATH");
    // PATH holds the stub folder alone, so a zenity installed on the machine cannot be found
    // either.
    setenv("PATH", stub_.ordner().c_str(), 1);
    test::EinfacherServer server("HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\n\r\na;b\n");
    testing::internal::CaptureStderr();
    datei_speichern(schale_, "/ergebnisbericht/export.csv", server.port());
    auto fehler = testing::internal::GetCapturedStderr();
    setenv("PATH", alt.c_str(), 1);
    EXPECT_TRUE(fehler.starts_with("Dateiauswahldialog nicht verfuegbar: ")) << fehler;
    // The response names no file, so the result is called "download"; "export.csv" from the
    // request path is not used.
    EXPECT_EQ(zuq::test::lies(heim_.pfad / "Downloads" / "download"), "a;b\n");
}

TEST_F(Arbeiter, DownloadAbgebrochenSchreibtNichts) {
    // Exit status 1 stands for a cancelled dialog. Here the Downloads folder must not serve as a
    // fallback, as it does when the dialog cannot be started.
    stub_.programm("zenity", "exit 1");
    test::EinfacherServer server(
        "HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"liste.csv\"\r\n\r\na;b\n");
    datei_speichern(schale_, "/ergebnisbericht/export.csv", server.port());
    EXPECT_TRUE(std::filesystem::is_empty(heim_.pfad / "Downloads"));
}

TEST_F(Arbeiter, VorschauUndDrucken) {
    // No server is needed for port 8765, since the shell only records the URL.
    vorschau_oeffnen(schale_, 8765);
    ASSERT_EQ(schale_->gebaut.size(), 1u);
    EXPECT_EQ(schale_->gebaut[0], "vorschau http://127.0.0.1:8765/urkunden/layout/vorschau Urkunden-Vorschau");
    schale_->offen = "vorschau";
    // With the window reported as open, the second call must bring it forward and build nothing,
    // so the count stays at 1.
    vorschau_oeffnen(schale_, 8765);
    EXPECT_EQ(schale_->gebaut.size(), 1u);
    testing::internal::CaptureStderr();
    drucken(schale_);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Druckdialog konnte nicht geoeffnet werden: kein Drucker\n");
}

} // namespace
} // namespace zuq::app
