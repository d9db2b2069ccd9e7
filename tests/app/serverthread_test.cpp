#include "app/serverlage.hpp"
#include "app/serverthread.hpp"

#include "app/hilfen.hpp"
#include "hilfen/dateien.hpp"

#include <gtest/gtest.h>

namespace zuq::app {
namespace {

TEST(Serverthread, BelegterPort) {
    struct Fall {
        std::string antwort;
        Serverurteil urteil;
    };
    const Fall faelle[] = {
        {"HTTP/1.1 200 OK\r\n\r\n:root{--nav-drawer-breite: min(240px, 85vw);}", Serverurteil::LaufendeInstanz},
        {"HTTP/1.1 200 OK\r\n\r\n<html>fremd</html>", Serverurteil::FremdesProgramm},
    };
    for (const auto &f : faelle) {
        test::TempOrdner ordner;
        test::EinfacherServer server(f.antwort);
        testing::internal::CaptureStderr();
        serverthread_ausfuehren([] { return std::make_error_code(std::errc::address_in_use); }, server.port(),
                                ordner.pfad);
        auto fehler = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(fehler.starts_with("Server konnte nicht starten: ")) << fehler;
        bool zweite_zeile =
            fehler.find("\nZUQ-Tool laeuft bereits, das Fenster nutzt den laufenden Server.\n") != std::string::npos;
        EXPECT_EQ(zweite_zeile, f.urteil == Serverurteil::LaufendeInstanz);
        EXPECT_EQ(serverurteil(), f.urteil);
        std::string bericht = zuq::test::lies(ordner.pfad / "protokoll" / "error.log");
        if (f.urteil == Serverurteil::LaufendeInstanz) {
            EXPECT_EQ(bericht, "");
        } else {
            EXPECT_NE(bericht.find("Port: " + std::to_string(server.port()) + "\n"), std::string::npos);
            EXPECT_NE(bericht.find("Der Port " + std::to_string(server.port()) + " wird von einem anderen Programm"),
                      std::string::npos);
        }
    }
}

TEST(Serverthread, AndererFehler) {
    test::TempOrdner ordner;
    testing::internal::CaptureStderr();
    serverthread_ausfuehren([] { return std::make_error_code(std::errc::permission_denied); }, 8765, ordner.pfad);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Server konnte nicht starten: Permission denied\n");
    EXPECT_EQ(serverurteil(), Serverurteil::AndererFehler);
}

} // namespace
} // namespace zuq::app
