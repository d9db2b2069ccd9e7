// Window tests on a real display (run under xvfb-run): the GTK window shell with WebKitGTK and a small local
// HTTP server in place of the program's own.

#include "app/arbeiter.hpp"
#include "app/fenster.hpp"
#include "app/gtk_schale.hpp"
#include "kern/version.hpp"

#include "app/hilfen.hpp"
#include "hilfen/dateien.hpp"

#include <fmt/core.h>
#include <glib.h>
#include <gtest/gtest.h>

namespace zuq::app {
namespace {

// Polls the condition while turning GLib's default main context on the calling thread. Windows and
// web views make progress only while that context runs, so a plain sleep here would stall the very
// events being waited for. The 120 seconds are a ceiling for failure: the call returns as soon as
// the condition holds.
bool warten_bis(const std::function<bool()> &bedingung, std::chrono::milliseconds frist = std::chrono::seconds(120)) {
    auto ende = std::chrono::steady_clock::now() + frist;
    while (std::chrono::steady_clock::now() < ende) {
        if (bedingung())
            return true;
        // FALSE makes the iteration non-blocking, and its result says whether anything was
        // dispatched. Sleeping only when nothing was pending lets a burst of events run through
        // without a 5 ms pause after each one.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A last look after the deadline catches a condition that became true during the final
    // iteration.
    return bedingung();
}

// Chooses the answer by the start of the request head, first match wins. The pupil prefix must
// come before the general "/urkunden/pdf/", which would match it too and send the wrong file name.
// It runs on the server's connection threads and therefore touches no shared state.
std::string seite(const std::string &anfrage) {
    if (anfrage.starts_with("GET /urkunden/pdf/schueler/")) {
        return "HTTP/1.0 200 OK\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; "
               "filename=urkunde_van_Dyk_Zaza_Marie.pdf\r\n\r\n%PDF-1.7 einzeln";
    }
    // The space after the path ends the match there, so "/urkunden/pdf/..." does not get the
    // overview page.
    if (anfrage.starts_with("GET /urkunden ")) {
        return "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<!doctype html><title>t</title>"
               "<a class=\"pdf-link\" href=\"/urkunden/pdf/schueler/7\">ZUQ</a>";
    }
    if (anfrage.starts_with("GET /urkunden/pdf/")) {
        return "HTTP/1.0 200 OK\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; "
               "filename=urkunden_ehren.pdf\r\n\r\n%PDF-1.7 test";
    }
    // No answer carries a Content-Length; the closed connection ends the body. The parser puts the
    // title into the head, which leaves exactly "ZUQ" as the body's text, the value geladen
    // compares with.
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<!doctype html><title>t</title><p>ZUQ";
}

// The shell is shared by the whole suite, while each test gets a new server and so its own port in
// start_url_.
class Fenster : public ::testing::Test {
protected:
    static void SetUpTestSuite() { schale_ = GtkFensterschale::anlegen(); }
    static void TearDownTestSuite() { schale_.reset(); }
    void SetUp() override {
        if (!schale_)
            GTEST_SKIP() << "keine Anzeige";
        // The lambda captures nothing: it reads the static schale_ when an event arrives, so the
        // shell holds no shared pointer to itself through its own hook.
        schale_->ereignis_hook_setzen(
            [](const std::string &label, Fensterereignis e) { fenster_ereignis(schale_, label, e); });
        start_url_ = fmt::format("http://127.0.0.1:{}/", server_.port());
    }
    // GoogleTest calls TearDown even after SetUp has skipped the test, hence the second null
    // check.
    void TearDown() override {
        if (!schale_)
            return;
        schale_->schliessen("vorschau");
        schale_->schliessen("haupt");
        // The next test uses the same labels on the same shell, so both windows have to be gone
        // before it starts.
        warten_bis([] { return !schale_->vorhanden("haupt") && !schale_->vorhanden("vorschau"); });
    }
    bool geladen(const std::string &label) {
        return warten_bis([&] {
            // The && chain yields false until the document is complete and has a body, then its
            // text. Results come back JSON-encoded: "false" while loading, then "ZUQ" including
            // its quotation marks.
            return schale_->skript_auswerten(label, "document.readyState === 'complete' && "
                                                    "document.body !== null && document.body.textContent") == "\"ZUQ\"";
        });
    }
    static inline std::shared_ptr<GtkFensterschale> schale_;
    test::EinfacherServer server_{seite};
    std::string start_url_;
};

TEST_F(Fenster, TitelUndSeitenmerkmal) {
    ASSERT_TRUE(hauptfenster_erstellen(schale_, start_url_, server_.port()).has_value());
    EXPECT_EQ(schale_->titel("haupt"), fmt::format("ZUQ-Tool v.{}", kern::PROGRAMMVERSION));
    ASSERT_TRUE(geladen("haupt"));
    EXPECT_EQ(schale_->skript_auswerten("haupt", "window.zuqApp === true"), "true");
    // Opening runs on a thread of its own while this one keeps the main context turning in
    // warten_bis.
    std::thread(vorschau_oeffnen, AppHandle(schale_), server_.port()).detach();
    ASSERT_TRUE(warten_bis([] { return schale_->vorhanden("vorschau"); }));
    EXPECT_EQ(schale_->titel("vorschau"), "Urkunden-Vorschau");
    ASSERT_TRUE(geladen("vorschau"));
    // The mark set in the main window must be absent here; the expected text has quotation marks
    // because typeof yields a string.
    EXPECT_EQ(schale_->skript_auswerten("vorschau", "typeof window.zuqApp"), "\"undefined\"");
    // The preview is sized for one A5 certificate beside the main window.
    EXPECT_EQ(schale_->skript_auswerten("vorschau", "window.innerWidth + 'x' + window.innerHeight"), "\"620x880\"");
}

TEST_F(Fenster, UrkundenPdfLandetInDenDownloads) {
    test::TempOrdner heim;
    std::filesystem::create_directory(heim.pfad / "Downloads");
    // Building a std::string from a null pointer is undefined, so an unset HOME is read as empty
    // text.
    std::string alt_heim = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", heim.pfad.c_str(), 1);
    test::StubPfad stub;
    // The stub writes its first argument to "geoeffnet" in its own folder. That file proves
    // xdg-open was started and shows with which path, without opening a real viewer.
    stub.programm("xdg-open", "printf '%s\\n' \"$1\" > \"" + (stub.ordner() / "geoeffnet").string() + "\"");

    ASSERT_TRUE(hauptfenster_erstellen(schale_, start_url_, server_.port()).has_value());
    ASSERT_TRUE(geladen("haupt"));
    schale_->skript_ausfuehren("haupt", "window.location.href = '/urkunden/pdf/typ/ehren';");
    auto pdf = heim.pfad / "Downloads" / "urkunden_ehren.pdf";
    // The stub's file is the signal to wait for; the PDF is read only after the open call has
    // happened.
    EXPECT_TRUE(warten_bis([&] { return std::filesystem::exists(stub.ordner() / "geoeffnet"); }));
    EXPECT_EQ(zuq::test::lies(pdf), "%PDF-1.7 test");
    // The web view itself stayed on its page.
    EXPECT_EQ(schale_->skript_auswerten("haupt", "location.pathname"), "\"/\"");
    setenv("HOME", alt_heim.c_str(), 1);
}

TEST_F(Fenster, UrkundenLinkSpeichertUndOeffnet) {
    test::TempOrdner heim;
    std::filesystem::create_directory(heim.pfad / "Downloads");
    std::string alt_heim = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", heim.pfad.c_str(), 1);
    test::StubPfad stub;
    stub.programm("xdg-open", "printf '%s\\n' \"$1\" > \"" + (stub.ordner() / "geoeffnet").string() + "\"");

    // start_url_ ends in a slash, so the page loaded is "/urkunden", the one for which seite
    // delivers the PDF link.
    ASSERT_TRUE(hauptfenster_erstellen(schale_, start_url_ + "urkunden", server_.port()).has_value());
    ASSERT_TRUE(geladen("haupt"));
    // A real click on the overview's PDF link, as the teacher does it.
    schale_->skript_ausfuehren("haupt", "document.querySelector('a.pdf-link').click();");
    auto pdf = heim.pfad / "Downloads" / "urkunde_van_Dyk_Zaza_Marie.pdf";
    // The stub's shell creates the file before printf writes into it: wait for the line, not for the file.
    EXPECT_TRUE(warten_bis([&] { return zuq::test::lies(stub.ordner() / "geoeffnet") == pdf.string() + "\n"; }));
    EXPECT_EQ(zuq::test::lies(pdf), "%PDF-1.7 einzeln");
    // Repeats the waited-for comparison so that a timeout prints what the stub really recorded.
    EXPECT_EQ(zuq::test::lies(stub.ordner() / "geoeffnet"), pdf.string() + "\n");
    EXPECT_EQ(schale_->skript_auswerten("haupt", "location.pathname"), "\"/urkunden\"");
    setenv("HOME", alt_heim.c_str(), 1);
}

// Closing works in one direction only: the preview goes alone, the main window takes the preview
// with it. Opening it twice also shows that the label can be used again after a close.
TEST_F(Fenster, HauptSchliesstVorschau) {
    ASSERT_TRUE(hauptfenster_erstellen(schale_, start_url_, server_.port()).has_value());
    ASSERT_TRUE(geladen("haupt"));
    // The pseudo path opens the preview through the navigation handler and a worker thread.
    schale_->skript_ausfuehren("haupt", "window.location.href = '/__vorschau__';");
    ASSERT_TRUE(warten_bis([] { return schale_->vorhanden("vorschau"); }));
    schale_->schliessen("vorschau");
    ASSERT_TRUE(warten_bis([] { return !schale_->vorhanden("vorschau"); }));
    EXPECT_TRUE(schale_->vorhanden("haupt"));
    schale_->skript_ausfuehren("haupt", "window.location.href = '/__vorschau__';");
    ASSERT_TRUE(warten_bis([] { return schale_->vorhanden("vorschau"); }));
    schale_->schliessen("haupt");
    EXPECT_TRUE(warten_bis([] { return !schale_->vorhanden("haupt") && !schale_->vorhanden("vorschau"); }));
}

} // namespace
} // namespace zuq::app
