/*
 * Runs the server thread's main function and the early check for a running instance against a
 * small server with a canned answer, then compares the stderr lines, the verdict from
 * serverurteil() and, for a port in use, the report in protokoll/error.log. The start function
 * handed in only returns an error code, so no real server gets started. The verdict outlives a
 * single call, so a case that expects it untouched has to reset it first.
 */
#include "app/serverlage.hpp"
#include "app/serverthread.hpp"

#include "app/hilfen.hpp"
#include "hilfen/dateien.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace zuq::app {
namespace {

// The error code does not say who holds the port, so the two answers differ only in their body:
// the first marks the running instance and leads to an extra line and no report, the second a
// foreign program and leads to a report that names the port.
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
    // Comparing the whole output also shows that no line about a running instance follows.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Server konnte nicht starten: Permission denied\n");
    EXPECT_EQ(serverurteil(), Serverurteil::AndererFehler);
}

// Before a start uses its folder: it gives way only to a running instance that holds the port, and then writes the
// lines its server thread would have written; otherwise it writes nothing and the start goes on.
TEST(Serverthread, WeichtNurDerLaufendenInstanz) {
    struct Fall {
        const char *name;
        std::optional<std::string> antwort; // nothing: the port is free
        bool weicht;
    };
    const Fall faelle[] = {
        {"laufende Instanz", "HTTP/1.1 200 OK\r\n\r\n:root{--nav-drawer-breite: min(240px, 85vw);}", true},
        {"fremdes Programm", "HTTP/1.1 200 OK\r\n\r\n<html>fremd</html>", false},
        {"freier Port", std::nullopt, false},
    };
    for (const auto &f : faelle) {
        // The first case leaves LaufendeInstanz behind; without this reset the next one, which
        // expects Offen, would fail.
        serverurteil_melden(Serverurteil::Offen);
        // Stays empty for the free port; otherwise it holds the port until the end of the round,
        // past the call being checked.
        std::optional<test::EinfacherServer> server;
        if (f.antwort)
            server.emplace(*f.antwort);
        const uint16_t port = server ? server->port() : test::freier_port();
        testing::internal::CaptureStderr();
        EXPECT_EQ(laufender_instanz_weichen(port, std::chrono::seconds(0)), f.weicht) << f.name;
        auto fehler = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fehler, f.weicht ? "Server konnte nicht starten: Address already in use\n"
                                     "ZUQ-Tool laeuft bereits, das Fenster nutzt den laufenden Server.\n"
                                   : "")
            << f.name;
        EXPECT_EQ(serverurteil(), f.weicht ? Serverurteil::LaufendeInstanz : Serverurteil::Offen) << f.name;
    }
}

} // namespace
} // namespace zuq::app
