/*
 * Runs the local HTTP client functions against small loopback servers with fixed answers, and
 * against ports where nothing listens. lokal_holen is checked for the request it sends and for how
 * it splits the answer, laufende_instanz_pruefen for what it accepts as a running instance, and
 * auf_server_warten for its time limit. The time checks keep wide upper bounds so that a slow
 * machine does not fail them.
 */
#include "app/lokal.hpp"

#include "app/hilfen.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

namespace zuq::app {
namespace {

TEST(LokalHolen, AntwortUndAnfrage) {
    // The explicit length of 10 (4 + 4 + 2 bytes) keeps the zero byte, at which a plain literal
    // would end. The blank line inside the body shows that the split happens at the first one.
    std::string koerper("%PDF\r\n\r\n\0\xff", 10);
    test::EinfacherServer server("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nX-A: \xff\r\n\r\n" + koerper);
    auto antwort = lokal_holen(server.port(), "/urkunden/pdf/typ/ehren?klasse=5a");
    ASSERT_TRUE(antwort.has_value()) << antwort.error();
    // The invalid byte 0xff in the header becomes U+FFFD (ef bf bd), while the body keeps its 0xff
    // unchanged.
    EXPECT_EQ(antwort->header, "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nX-A: \xef\xbf\xbd");
    EXPECT_EQ(antwort->koerper, koerper);
    EXPECT_EQ(statuszeile(antwort->header), "HTTP/1.1 200 OK");
    EXPECT_EQ(server.letzte_anfrage(), fmt::format("GET /urkunden/pdf/typ/ehren?klasse=5a HTTP/1.0\r\nHost: "
                                                   "127.0.0.1:{}\r\nConnection: close\r\n\r\n",
                                                   server.port()));
}

TEST(LokalHolen, Fehler) {
    {
        test::EinfacherServer server("HTTP/1.0 200 OK\r\nohne Leerzeile");
        EXPECT_EQ(lokal_holen(server.port(), "/").error(), "ungueltige Antwort des Servers");
    }
    auto fehler = lokal_holen(test::freier_port(), "/").error();
    EXPECT_TRUE(fehler.starts_with("Server nicht erreichbar: ")) << fehler;
}

TEST(LaufendeInstanz, Probe) {
    struct Fall {
        std::string antwort;
        bool instanz;
    };
    // The marker decides, not the status: a 404 containing it counts. An answer that is not HTTP
    // does not, nor does a marker that comes only after 524288 filler bytes.
    const Fall faelle[] = {
        {"HTTP/1.1 200 OK\r\n\r\n:root { --nav-drawer-breite: min(240px, 85vw); }", true},
        {"HTTP/1.1 404 Not Found\r\n\r\n--nav-drawer-breite", true},
        {"HTTP/1.1 200 OK\r\n\r\nbody { color: red; }", false},
        {"SSH-2.0-OpenSSH --nav-drawer-breite", false},
        {"HTTP/1.1 200 OK\r\n\r\n" + std::string(524288, 'x') + "--nav-drawer-breite", false},
    };
    for (const auto &f : faelle) {
        test::EinfacherServer server(f.antwort);
        EXPECT_EQ(laufende_instanz_pruefen(server.port()), f.instanz) << f.antwort.substr(0, 40);
        EXPECT_EQ(server.letzte_anfrage(),
                  "GET /static/css/base.css HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    }
    EXPECT_FALSE(laufende_instanz_pruefen(test::freier_port()));
}

TEST(LaufendeInstanz, StummerServerNachZweiSekunden) {
    // The server accepts and reads the request but never answers, so connecting succeeds and only
    // the probe's own time limit can end the wait.
    test::EinfacherServer server("", true);
    auto anfang = std::chrono::steady_clock::now();
    EXPECT_FALSE(laufende_instanz_pruefen(server.port()));
    auto dauer = std::chrono::steady_clock::now() - anfang;
    EXPECT_GE(dauer, std::chrono::milliseconds(1900));
    // Gives up after its own limit, not after a longer one or never; a loaded machine adds to the two seconds.
    EXPECT_LT(dauer, std::chrono::seconds(15));
}

TEST(AufServerWarten, GibtNachDerFristAuf) {
    auto anfang = std::chrono::steady_clock::now();
    // The function's result is not looked at; elapsed time tells the two outcomes apart. With
    // nobody listening, the full 300 ms must pass.
    auf_server_warten(test::freier_port(), std::chrono::milliseconds(300), std::chrono::milliseconds(50));
    EXPECT_GE(std::chrono::steady_clock::now() - anfang, std::chrono::milliseconds(300));
    test::EinfacherServer server("HTTP/1.0 200 OK\r\n\r\n");
    anfang = std::chrono::steady_clock::now();
    // Returns with the first answer, not at the end of its limit.
    auf_server_warten(server.port(), std::chrono::seconds(600), std::chrono::milliseconds(50));
    EXPECT_LT(std::chrono::steady_clock::now() - anfang, std::chrono::seconds(300));
}

} // namespace
} // namespace zuq::app
