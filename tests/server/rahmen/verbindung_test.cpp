#include "hilfen/http_testumgebung.hpp"
#include "hilfen/warten.hpp"
#include "server/start/starten.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

namespace zuq::server {
namespace {

using test::roh_anfrage;
using test::Testclient;
using test::Testserver;

constexpr std::size_t MIB = 1024 * 1024;

// Routes for body tests: the handler's own checks run before it reads anything.
Router koerper_router(std::shared_ptr<std::atomic<int>> gelesen = std::make_shared<std::atomic<int>>(0)) {
    Router r = test::rahmen_router();
    auto formular = [gelesen](Zustand &, Anfrage &a) -> Antwort {
        if (auto nein = nur_hauptrechner(a))
            return *nein; // a refused upload is never read
        ++*gelesen;
        auto f = a.formular_lesen();
        if (!f)
            return f.error().antwort();
        return json_antwort(200, {{"paare", f->size()}});
    };
    auto roh = [](Zustand &, Anfrage &a) -> Antwort {
        auto k = a.koerper_lesen();
        if (!k)
            return k.error().antwort();
        return json_antwort(200, {{"bytes", k->size()}});
    };
    r.hinzufuegen("POST", "/veranstaltung/speichern", "veranstaltungen.veranstaltung_speichern", formular);
    r.hinzufuegen("POST", "/veranstaltungen/import", "veranstaltungen.veranstaltung_import", roh, 256 * MIB);
    r.hinzufuegen("POST", "/veranstaltung/testdaten", "veranstaltungen.veranstaltung_testdaten_erzeugen", roh);
    return r;
}

std::string formular_koerper(std::size_t bytes) {
    std::string k = "a=";
    k.append(bytes - 2, 'x');
    return k;
}

const Paare FORM = {{"Content-Type", "application/x-www-form-urlencoded"}};

TEST(Verbindung, Http10BekommtLaengeUndWirdGeschlossen) {
    Testserver server;
    Testclient c(server.port());
    auto a = c.anfrage(roh_anfrage("GET", "/static/css/base.css", server.port(), {}, {}, false, "HTTP/1.0"));
    EXPECT_EQ(a.status, 200u);
    ASSERT_TRUE(a.kopf("content-length"));
    EXPECT_EQ(*a.kopf("content-length"), std::to_string(a.koerper.size()));
    EXPECT_TRUE(c.geschlossen());
}

TEST(Verbindung, ConnectionCloseSchliesstKeepAliveBleibt) {
    Testserver server;
    {
        Testclient c(server.port());
        auto a = c.anfrage(roh_anfrage("GET", "/gibtsnicht", server.port(), {{"Connection", "close"}}));
        EXPECT_EQ(a.status, 404u);
        EXPECT_EQ(a.kopf("connection"), "close");
        EXPECT_TRUE(c.geschlossen());
    }
    Testclient c(server.port());
    for (int i = 0; i < 3; ++i) {
        auto a = c.anfrage(roh_anfrage("GET", "/static/css/base.css", server.port()));
        EXPECT_EQ(a.status, 200u);
        EXPECT_FALSE(a.kopf("connection"));
    }
    // Pipelined: two requests in one write, two answers in order.
    c.senden(roh_anfrage("GET", "/gibtsnicht", server.port()) +
             roh_anfrage("GET", "/static/css/base.css", server.port()));
    EXPECT_EQ(c.lesen().status, 404u);
    EXPECT_EQ(c.lesen().status, 200u);
}

// What a process started meanwhile sees open: the window's web engine starts its processes without closing what
// they inherit, and one that held the listening socket kept port 8765 taken after the program ended.
std::string offene_dateien_eines_kindes() {
    int rohr[2];
    if (::pipe2(rohr, O_CLOEXEC) != 0)
        return "pipe2 fehlgeschlagen";
    posix_spawn_file_actions_t aktionen;
    posix_spawn_file_actions_init(&aktionen);
    posix_spawn_file_actions_adddup2(&aktionen, rohr[1], STDOUT_FILENO);
    char ls[] = "ls", l[] = "-l", ort[] = "/proc/self/fd";
    char *argv[] = {ls, l, ort, nullptr};
    pid_t kind = 0;
    const int rc = ::posix_spawnp(&kind, "ls", &aktionen, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&aktionen);
    ::close(rohr[1]);
    std::string aus;
    char puffer[4096];
    for (ssize_t n; rc == 0 && (n = ::read(rohr[0], puffer, sizeof puffer)) > 0;)
        aus.append(puffer, static_cast<std::size_t>(n));
    ::close(rohr[0]);
    if (rc == 0)
        ::waitpid(kind, nullptr, 0);
    return rc == 0 ? aus : "posix_spawnp fehlgeschlagen";
}

TEST(Verbindung, KindprozesseErbenKeineSocketsDesServers) {
    Testserver server;
    // The client's own socket is close-on-exec: every socket the child shows is then the server's.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    sockaddr_in ziel{};
    ziel.sin_family = AF_INET;
    ziel.sin_port = htons(server.port());
    ::inet_pton(AF_INET, "127.0.0.1", &ziel.sin_addr);
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr *>(&ziel), sizeof ziel), 0);
    const auto anfrage = roh_anfrage("GET", "/static/css/base.css", server.port());
    ASSERT_EQ(::send(s, anfrage.data(), anfrage.size(), MSG_NOSIGNAL), static_cast<ssize_t>(anfrage.size()));
    // The answer's first bytes: the connection is accepted and open on the server's side.
    char erstes[16];
    ASSERT_GT(::recv(s, erstes, sizeof erstes, 0), 0);
    const auto offen = offene_dateien_eines_kindes();
    EXPECT_EQ(offen.find("socket:"), std::string::npos) << offen;
    ::close(s);
}

TEST(Verbindung, LeerlaufSchliesst) {
    auto e = test::testeinstellungen();
    e.leerlauf = std::chrono::milliseconds(200);
    Testserver server(test::rahmen_router(), {}, e);
    Testclient c(server.port());
    EXPECT_EQ(c.anfrage(roh_anfrage("GET", "/static/css/base.css", server.port())).status, 200u);
    // Waits for the server's close; only the client's own limit, far beyond the 200 ms, would end it otherwise.
    EXPECT_TRUE(c.geschlossen());
}

TEST(Verbindung, LangsamerKopfWirdBeendet) {
    auto e = test::testeinstellungen();
    e.kopf_frist = std::chrono::milliseconds(300);
    Testserver server(test::rahmen_router(), {}, e);
    Testclient c(server.port());
    c.senden("GET /static/css/base.css HTTP/1.1\r\nHost: x\r\n");
    auto beginn = std::chrono::steady_clock::now();
    EXPECT_TRUE(c.geschlossen());
    // Closed by the 300 ms head limit, not by the idle limit or any other of 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - beginn, std::chrono::seconds(20));
}

TEST(Verbindung, KaputteUndZuGrosseKoepfe) {
    Testserver server;
    struct Fall {
        std::string roh;
        unsigned status;
    } faelle[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\nX-Gross: " + std::string(20000, 'a') + "\r\n\r\n", 431},
        {"GET / HTTP/9.9\r\nHost: x\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost x\r\n\r\n", 400},
        {"G@T / HTTP/1.1\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: zwei\r\n\r\n", 400},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.status);
        Testclient c(server.port());
        c.senden(f.roh);
        EXPECT_EQ(c.lesen().status, f.status);
        EXPECT_TRUE(c.geschlossen());
    }
}

TEST(Verbindung, PortBelegtGibtAddressInUse) {
    Testserver erster;
    auto e = test::testeinstellungen();
    e.port = erster.port();
    Zustand z;
    auto zweiter = http::Server::binden(dienst_bauen(std::make_shared<const Router>(test::rahmen_router()), {}), z, e);
    ASSERT_FALSE(zweiter);
    EXPECT_EQ(zweiter.error(), std::errc::address_in_use);
}

TEST(Verbindung, ServerStartenAufBelegtemPortEndetMitAddressInUse) {
    Testserver erster; // holds 127.0.0.1:<port>, which 0.0.0.0:<port> includes
    EXPECT_EQ(server_starten(std::make_shared<Zustand>(), erster.port()), std::errc::address_in_use);
}

TEST(Verbindung, HandlerLaufenImPoolUndBlockierenKeineEinAusgabe) {
    auto freigabe = std::make_shared<std::promise<void>>();
    auto warten = freigabe->get_future().share();
    auto begonnen = std::make_shared<std::atomic<int>>(0);
    auto beendet = std::make_shared<std::atomic<int>>(0);
    Router r = test::rahmen_router();
    r.hinzufuegen("GET", "/blockiert", "test.blockiert", [warten, begonnen, beendet](Zustand &, Anfrage &) {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        ++*begonnen;
        warten.wait_for(std::chrono::seconds(300));
        ++*beendet;
        return text_antwort(200, name);
    });
    auto e = test::testeinstellungen();
    e.io_threads = 1;
    Testserver server(std::move(r), {}, e);
    // More blocked handlers than I/O threads: static files are still served meanwhile, before any returns.
    std::vector<std::unique_ptr<Testclient>> blockiert;
    for (int i = 0; i < 3; ++i) {
        blockiert.push_back(std::make_unique<Testclient>(server.port()));
        blockiert.back()->senden(roh_anfrage("GET", "/blockiert", server.port()));
    }
    const bool alle_laufen = zuq::test::warte_bis([&] { return *begonnen == 3; });
    if (alle_laufen) {
        EXPECT_EQ(server.get("/static/css/base.css").status, 200u);
    }
    EXPECT_EQ(*beendet, 0);
    freigabe->set_value();
    ASSERT_TRUE(alle_laufen) << *begonnen << " von 3 Handlern laufen";
    for (auto &c : blockiert)
        EXPECT_EQ(c->lesen().koerper, "zuq-srv-pool");
}

// A route whose handler runs until the test releases it, counting the handlers that began and those that ended.
struct Festgehalten {
    std::shared_ptr<std::promise<void>> freigabe = std::make_shared<std::promise<void>>();
    std::shared_ptr<std::atomic<int>> begonnen = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> beendet = std::make_shared<std::atomic<int>>(0);

    Router router() const {
        Router r = test::rahmen_router();
        r.hinzufuegen(
            "GET", "/festgehalten", "test.festgehalten",
            [warten = freigabe->get_future().share(), begonnen = begonnen, beendet = beendet](Zustand &, Anfrage &) {
                ++*begonnen;
                warten.wait_for(std::chrono::seconds(300));
                ++*beendet;
                return text_antwort(200, "fertig");
            });
        return r;
    }
};

bool verbindung_abgewiesen(std::uint16_t port) {
    try {
        Testclient c(port);
        return false;
    } catch (const std::runtime_error &) {
        return true;
    }
}

TEST(Beenden, LaufendeAnfrageEndetMitAntwortSpaeteBekommt503) {
    Festgehalten f;
    Testserver server(f.router());
    const auto port = server.port();
    // Served once and kept alive: a request on it comes after the end began.
    Testclient offen(port);
    ASSERT_EQ(offen.anfrage(roh_anfrage("GET", "/static/css/base.css", port)).status, 200u);
    Testclient laufend(port);
    laufend.senden(roh_anfrage("GET", "/festgehalten", port));
    ASSERT_TRUE(zuq::test::warte_bis([&] { return *f.begonnen == 1; }));

    auto ende = std::async(std::launch::async, [&] { return server.server().beenden(std::chrono::minutes(5)); });
    const bool zu = zuq::test::warte_bis([&] { return verbindung_abgewiesen(port); });
    const auto spaet = offen.anfrage(roh_anfrage("GET", "/festgehalten", port));
    const bool wartet = ende.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
    // Read while the running request still holds the end back: once it has ended the I/O threads stop, and a
    // close not yet carried out then waits for the server object to go.
    const bool spaet_geschlossen = offen.geschlossen();
    f.freigabe->set_value();
    EXPECT_TRUE(zu) << "der Listener nimmt nach dem Beginn des Endes noch Verbindungen an";
    EXPECT_EQ(spaet.status, 503u);
    EXPECT_TRUE(spaet_geschlossen);
    EXPECT_TRUE(wartet) << "beenden wartet nicht auf die laufende Anfrage";
    EXPECT_EQ(laufend.lesen().koerper, "fertig");
    EXPECT_TRUE(ende.get());
    EXPECT_EQ(*f.begonnen, 1);
}

TEST(Beenden, NachDerFristGehtKeineAntwortMehrHinaus) {
    Festgehalten f;
    auto server = std::make_unique<Testserver>(f.router());
    Testclient laufend(server->port());
    laufend.senden(roh_anfrage("GET", "/festgehalten", server->port()));
    ASSERT_TRUE(zuq::test::warte_bis([&] { return *f.begonnen == 1; }));
    const bool rechtzeitig = server->server().beenden(std::chrono::milliseconds(1));
    f.freigabe->set_value();
    EXPECT_FALSE(rechtzeitig);
    ASSERT_TRUE(zuq::test::warte_bis([&] { return *f.beendet == 1; }));
    server.reset(); // waits for the handler's thread
    EXPECT_TRUE(laufend.geschlossen()) << laufend.rest();
}

TEST(Beenden, EinServerNachDemEndeBedientNie) {
    Serverende ende;
    EXPECT_TRUE(ende.beenden(std::chrono::milliseconds(1)));
    EXPECT_EQ(server_starten(std::make_shared<Zustand>(), 0, &ende), std::error_code());
}

TEST(Koerper, FormularUeberGrenzeGibt413) {
    Testserver server(koerper_router());
    auto gross = formular_koerper(3 * MIB);
    auto a = server.anfrage("POST", "/veranstaltung/speichern", FORM, gross);
    EXPECT_EQ(a.status, 413u);
    auto klein = server.anfrage("POST", "/veranstaltung/speichern", FORM, "a=1&b=2&a=3");
    EXPECT_EQ(klein.status, 200u);
    EXPECT_EQ(nlohmann::json::parse(klein.koerper)["paare"], 3);
    // Exactly at the limit is still accepted.
    EXPECT_EQ(server.anfrage("POST", "/veranstaltung/speichern", FORM, formular_koerper(2 * MIB)).status, 200u);
}

TEST(Koerper, ChunkedUeberGrenzeGibt413) {
    Testserver server(koerper_router());
    Testclient c(server.port());
    std::string roh = "POST /veranstaltung/testdaten HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    c.senden(roh);
    std::string stueck(MIB, 'x');
    for (int i = 0; i < 3; ++i)
        if (!c.senden(fmt::format("{:x}\r\n", stueck.size()) + stueck + "\r\n"))
            break;
    c.senden("0\r\n\r\n");
    EXPECT_EQ(c.lesen().status, 413u);
}

TEST(Koerper, GrosseRouteNimmtMehrAlsZweiMib) {
    Testserver server(koerper_router());
    auto a = server.anfrage("POST", "/veranstaltungen/import", {{"Content-Type", "application/zip"}},
                            std::string(5 * MIB, 'z'));
    ASSERT_EQ(a.status, 200u);
    EXPECT_EQ(nlohmann::json::parse(a.koerper)["bytes"], 5 * MIB);
}

TEST(Koerper, AbgelehnterHandlerLiestNichts) {
    auto gelesen = std::make_shared<std::atomic<int>>(0);
    Testserver server(koerper_router(gelesen));
    Testclient geraet(server.port(), "127.0.0.2");
    // Announces 100 MiB but sends only the head: the answer must come without the body.
    geraet.senden(
        "POST /veranstaltung/speichern HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 104857600\r\n\r\na=1");
    auto a = geraet.lesen();
    EXPECT_EQ(a.status, 302u);
    EXPECT_EQ(a.kopf("location"), "/veranstaltungen");
    EXPECT_EQ(*gelesen, 0);
    EXPECT_TRUE(geraet.geschlossen());
}

TEST(Koerper, Expect100Continue) {
    Testserver server(koerper_router());
    Testclient c(server.port());
    c.senden("POST /veranstaltung/testdaten HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    auto weiter = c.lesen();
    EXPECT_EQ(weiter.status, 100u);
    c.senden("hallo");
    auto a = c.lesen();
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(nlohmann::json::parse(a.koerper)["bytes"], 5);
}

// A body sent with its head in one write, and the next request right behind it: small ones are taken along
// with the head, larger ones read through the connection; either way the handler gets every byte and the
// next request starts where the body ends.
TEST(Koerper, KoerperMitDemKopfUndDieAnfrageDahinter) {
    Testserver server(koerper_router());
    for (std::size_t groesse : {std::size_t{1}, std::size_t{5}, 64 * std::size_t{1024}, 64 * std::size_t{1024} + 1}) {
        Testclient c(server.port());
        std::string koerper(groesse, 'k');
        koerper.back() = 'G'; // a body taken one byte short would leave this for the next request's method
        c.senden(fmt::format("POST /veranstaltung/testdaten HTTP/1.1\r\nHost: x\r\nContent-Length: {}\r\n\r\n{}",
                             groesse, koerper) +
                 roh_anfrage("GET", "/static/css/base.css", server.port()));
        auto a = c.lesen();
        EXPECT_EQ(a.status, 200u) << groesse;
        EXPECT_EQ(nlohmann::json::parse(a.koerper)["bytes"], groesse);
        EXPECT_FALSE(a.kopf("connection")) << groesse;
        EXPECT_EQ(c.lesen().status, 200u) << groesse;
    }
}

TEST(Koerper, ZuFruehEndenderKoerperBrichtAb) {
    Testserver server(koerper_router());
    {
        Testclient c(server.port());
        c.senden("POST /veranstaltung/testdaten HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nnur wenig");
    }
    // The server survives and serves the next request.
    EXPECT_EQ(server.get("/static/css/base.css").status, 200u);
}

// A handler on the pool learns that its client went away: a long piece of work (a stack of certificates) can
// stop instead of holding a core for nobody. Until then, and while pipelined bytes wait, the client is there.
TEST(Verbindung, HandlerErfaehrtVomGetrenntenClient) {
    auto begonnen = std::make_shared<std::promise<bool>>(); // whether the client counted as there at first
    auto gemerkt = std::make_shared<std::promise<void>>();
    auto erste = std::make_shared<std::atomic<bool>>(true);
    Router r = test::rahmen_router();
    r.hinzufuegen("GET", "/lange", "test.lange", [=](Zustand &, Anfrage &a) -> Antwort {
        if (!erste->exchange(false))
            return text_antwort(200, "zweite");
        begonnen->set_value(a.client_gegangen());
        // Waits for the event itself; a check that never sees the close leaves the test to its time limit.
        while (!a.client_gegangen())
            std::this_thread::yield();
        gemerkt->set_value();
        return text_antwort(200, "fertig");
    });
    Testserver server(std::move(r));
    auto zukunft_begonnen = begonnen->get_future();
    auto zukunft_gemerkt = gemerkt->get_future();
    {
        Testclient c(server.port());
        // A second request in the same write is no close.
        ASSERT_TRUE(
            c.senden(roh_anfrage("GET", "/lange", server.port()) + roh_anfrage("GET", "/lange", server.port())));
        ASSERT_EQ(zukunft_begonnen.wait_for(zuq::test::WARTE_FRIST), std::future_status::ready);
        EXPECT_FALSE(zukunft_begonnen.get());
        EXPECT_NE(zukunft_gemerkt.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    }
    EXPECT_EQ(zukunft_gemerkt.wait_for(zuq::test::WARTE_FRIST), std::future_status::ready);

    // A request built without a connection has no check and counts as answered to someone.
    Anfrage ohne;
    EXPECT_FALSE(ohne.client_gegangen());
}

} // namespace
} // namespace zuq::server
