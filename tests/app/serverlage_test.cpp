/*
 * Plays through a server verdict that arrives after the window is registered: the state is still
 * Offen at registration, a second thread then reports a foreign program, and the wait must return
 * that verdict with an explanatory page shown in the main window.
 */
#include "app/serverlage.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace zuq::app {
namespace {

class SeitenSchale : public Fensterschale {
public:
    std::expected<void, std::string> fenster_bauen(Fenstereinstellungen) override { return {}; }
    bool skript_ausfuehren(const std::string &, const std::string &) override { return true; }
    bool html_zeigen(const std::string &label, const std::string &html) override {
        // Keeps only the latest page, with the window label in front, so one string shows both
        // target and content.
        gezeigt = label + ": " + html;
        return true;
    }
    bool zeigen_und_fokussieren(const std::string &) override { return true; }
    bool schliessen(const std::string &) override { return true; }
    std::expected<bool, std::string> druckdialog_oeffnen(const std::string &) override { return true; }
    std::string gezeigt;
};

TEST(Serverlage, FremdesProgrammNachDemFenster) {
    auto schale = std::make_shared<SeitenSchale>();
    EXPECT_EQ(serverlage_fenster_setzen(schale), Serverurteil::Offen);
    // This earlier verdict must not be the one the wait below returns.
    serverurteil_melden(Serverurteil::Fehlgeschlagen);
    // Whether the verdict comes before or while the main thread waits for it, the wait ends with it.
    std::thread spaeter([] { serverurteil_melden(Serverurteil::FremdesProgramm); });
    EXPECT_EQ(serverurteil_abwarten(std::chrono::seconds(120)), Serverurteil::FremdesProgramm);
    // Joined before gezeigt is read, as the reporting thread may be the one that writes it.
    spaeter.join();
    EXPECT_TRUE(schale->gezeigt.starts_with("haupt: <!DOCTYPE html>")) << schale->gezeigt;
    EXPECT_NE(schale->gezeigt.find("Der Port 8765 wird von einem anderen Programm benutzt"), std::string::npos);
}

} // namespace
} // namespace zuq::app
