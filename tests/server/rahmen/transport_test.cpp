// The transport against the real server: request framing (Transfer-Encoding), absolute-form targets, the
// headers of the transport's own answers, the connection bounds per device and the requests answered on
// the I/O thread.
#include "daten/betrieb/protokoll.hpp"
#include "hilfen/http_testumgebung.hpp"
#include "hilfen/warten.hpp"
#include "server/rahmen/middleware.hpp"
#include "server/rahmen/sicherheit.hpp"
#include "server/rahmen/sofort.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace zuq::server {
namespace {

using test::HttpAntwort;
using test::roh_anfrage;
using test::Testclient;
using test::Testserver;
using testing::HasSubstr;

std::string threadname() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// A body echo and two routes that name the thread they ran on, one of them marked as never blocking.
Router transport_router() {
    Router r;
    r.hinzufuegen("GET", "/static/{*filename}", "static", statische_datei, STANDARD_KOERPER_GRENZE, true);
    r.rueckfall_setzen([](Zustand &, Anfrage &) { return seite_nicht_gefunden(); }, true);
    r.hinzufuegen("POST", "/echo", "test.echo", [](Zustand &, Anfrage &a) {
        auto k = a.koerper_lesen();
        return k ? text_antwort(200, "laenge " + std::to_string(k->size())) : k.error().antwort();
    });
    r.hinzufuegen("GET", "/test/faden", "test.faden",
                  [](Zustand &, Anfrage &) { return text_antwort(200, threadname()); });
    r.hinzufuegen(
        "GET", "/test/sofort", "test.sofort",
        [](Zustand &, Anfrage &a) { return text_antwort(200, threadname() + " " + a.pfad); }, STANDARD_KOERPER_GRENZE,
        true);
    r.hinzufuegen(
        "POST", "/test/sofort", "test.sofort", [](Zustand &, Anfrage &) { return text_antwort(200, threadname()); },
        STANDARD_KOERPER_GRENZE, true);
    return r;
}

std::string zufallsname() {
    std::random_device z;
    return "zuq-transport-" + std::to_string(z()) + "-" + std::to_string(z());
}

// The server with the shipped middleware stack, as server_binden builds it, on a temp data folder.
struct Voll {
    fs::path ordner = fs::temp_directory_path() / zufallsname();
    std::shared_ptr<const Router> router = std::make_shared<const Router>(transport_router());
    SitzungsSpeicherHandle speicher = std::make_shared<SitzungsSpeicher>();
    Testserver server;

    explicit Voll(http::Einstellungen e = test::testeinstellungen())
        : server(transport_router(), middleware_schichten(speicher), e,
                 [r = router](const Zustand &z, const Anfrage &a) { return sofort_beantwortbar(*r, z, a); }) {
        fs::create_directories(ordner);
        auto &z = server.zustand();
        z.datenordner = ordner;
        z.protokoll = daten::lege_protokoll_an(ordner);
        z.sitzungen = speicher;
    }
    ~Voll() { fs::remove_all(ordner); }

    std::uint16_t port() const { return server.port(); }
    std::string log() const {
        std::ifstream ein(ordner / "protokoll" / "zuq-tool.log", std::ios::binary);
        return {std::istreambuf_iterator<char>(ein), std::istreambuf_iterator<char>()};
    }
    HttpAntwort roh(std::string_view anfrage, const std::string &quelle = "127.0.0.1", bool head = false) {
        Testclient c(port(), quelle);
        return c.anfrage(anfrage, head);
    }
};

void sicherheitskoepfe_erwarten(const HttpAntwort &a) {
    EXPECT_EQ(a.kopf(MARKIERUNGS_KOPF.name), std::string(MARKIERUNGS_KOPF.wert));
    for (const auto &k : SICHERHEITS_KOEPFE)
        EXPECT_EQ(a.kopf(k.name), std::string(k.wert)) << k.name;
}

TEST(Transport, FremdeTransferCodierungGibt400UndSchliesst) {
    Voll v;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(v.port()) + "\r\n";
    // Behind every body a second request: it must never be answered.
    const std::string geschmuggelt = "GET /static/css/base.css HTTP/1.1\r\n" + host + "\r\n";
    struct Fall {
        std::string kopf;
        std::string version;
    } faelle[] = {
        {"Transfer-Encoding: xchunked", "HTTP/1.1"},
        {"Transfer-Encoding: identity", "HTTP/1.1"},
        {"Transfer-Encoding: chunked, identity", "HTTP/1.1"},
        {"Transfer-Encoding: gzip, chunked", "HTTP/1.1"},
        {"Transfer-Encoding: chunked\r\nTransfer-Encoding: identity", "HTTP/1.1"},
        {"Transfer-Encoding: chunked, chunked", "HTTP/1.1"},
        {"Transfer-Encoding: chunked\r\nContent-Length: 5", "HTTP/1.1"},
        {"Transfer-Encoding: chunked", "HTTP/1.0"},
        {"Transfer-Encoding: ", "HTTP/1.1"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.kopf + " " + f.version);
        Testclient c(v.port());
        c.senden("POST /echo " + f.version + "\r\n" + host + f.kopf + "\r\n\r\n0\r\n\r\n" + geschmuggelt);
        auto a = c.lesen();
        EXPECT_EQ(a.status, 400u);
        EXPECT_EQ(a.kopf("connection"), "close");
        sicherheitskoepfe_erwarten(a);
        EXPECT_TRUE(c.geschlossen());
        EXPECT_EQ(c.rest(), "");
    }
    // Exactly "chunked" (in any case) still frames the body, and the connection goes on.
    for (std::string codierung : {"chunked", "Chunked", " chunked "}) {
        SCOPED_TRACE(codierung);
        Testclient c(v.port());
        auto a = c.anfrage("POST /echo HTTP/1.1\r\n" + host + "Transfer-Encoding:" + codierung +
                           "\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
        EXPECT_EQ(a.status, 200u);
        EXPECT_EQ(a.koerper, "laenge 3");
        EXPECT_EQ(c.anfrage(geschmuggelt).status, 200u);
    }
}

TEST(Transport, AbsoluteFormGehtNachDemPfad) {
    Voll v;
    const auto port = std::to_string(v.port());
    auto gewohnt = v.roh(roh_anfrage("GET", "/static/css/base.css", v.port(), {{"Connection", "close"}}));
    ASSERT_EQ(gewohnt.status, 200u);
    struct Fall {
        std::string methode, ziel;
        unsigned status;
        std::string koerper; // empty: not compared
    } faelle[] = {
        {"GET", "http://127.0.0.1:" + port + "/static/css/base.css", 200, gewohnt.koerper},
        {"GET", "HTTP://127.0.0.1:" + port + "/static/css/base.css?v=2", 200, gewohnt.koerper},
        {"GET", "http://127.0.0.1:" + port + "/test/sofort?a=b", 200, "zuq-srv-io /test/sofort"},
        {"GET", "http://127.0.0.1:" + port, 404, ""},
        {"GET", "http://127.0.0.1:" + port + "/gibt-es-nicht", 404, ""},
        {"POST", "http://127.0.0.1:" + port + "/echo", 200, "laenge 0"},
        {"CONNECT", "127.0.0.1:" + port, 404, ""},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.methode + " " + f.ziel);
        auto a = v.roh(roh_anfrage(f.methode, f.ziel, v.port(), {{"Connection", "close"}}, {}, f.methode == "POST"));
        EXPECT_EQ(a.status, f.status);
        if (!f.koerper.empty()) {
            EXPECT_EQ(a.koerper, f.koerper);
        }
    }
    // The log names the path only; the empty path of the authority-form stays empty.
    auto log = v.log();
    EXPECT_THAT(log, HasSubstr("INFO [zuq_tool.anfragen] POST /echo -> 200 (Hauptrechner)\n"));
    EXPECT_THAT(log, HasSubstr("INFO [zuq_tool.anfragen] CONNECT  -> 404 (Hauptrechner)\n"));
    EXPECT_THAT(log, testing::Not(HasSubstr("http://")));
    EXPECT_THAT(log, testing::Not(HasSubstr("CONNECT 127.0.0.1")));
}

TEST(Transport, EigeneAntwortenTragenDieSicherheitskoepfe) {
    Voll v;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(v.port()) + "\r\n";
    struct Fall {
        std::string roh;
        unsigned status;
    } faelle[] = {
        {"GET / HTTP/1.1\r\n" + host + "X-Gross: " + std::string(20000, 'a') + "\r\n\r\n", 431},
        {"GET / HTTP/9.9\r\n" + host + "\r\n", 400},
        {"POST /echo HTTP/1.1\r\n" + host + "Content-Length: zwei\r\n\r\n", 400},
        {"POST /echo HTTP/1.1\r\n" + host + "Content-Length: 3000000\r\n\r\n", 413},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.status);
        auto a = v.roh(f.roh);
        EXPECT_EQ(a.status, f.status);
        sicherheitskoepfe_erwarten(a);
    }
}

// One device may hold only so many connections, all other devices together only so many more; the main
// computer is never refused, and a place comes free when its connection ends.
TEST(Transport, VerbindungenJeGeraetBegrenzt) {
    auto e = test::testeinstellungen();
    e.je_geraet_hoechstens = 3;
    e.fremde_hoechstens = 5;
    e.kopf_frist = std::chrono::milliseconds(8000);
    Voll v(e);
    v.server.zustand().netzwerkzugriff_erlaubt = true;
    const auto anfrage = roh_anfrage("GET", "/static/css/base.css", v.port());

    // Refused connections are closed before a byte is read; kept ones are served after waiting idle.
    auto halten = [&](const std::string &quelle, std::size_t anzahl) {
        std::vector<std::unique_ptr<Testclient>> aus;
        for (std::size_t i = 0; i < anzahl; ++i)
            aus.push_back(std::make_unique<Testclient>(v.port(), quelle));
        return aus;
    };
    auto geraet2 = halten("127.0.0.2", 3);
    auto zuviel = std::make_unique<Testclient>(v.port(), "127.0.0.2");
    EXPECT_TRUE(zuviel->geschlossen());
    auto geraet3 = halten("127.0.0.3", 2); // five in all
    auto geraet4 = std::make_unique<Testclient>(v.port(), "127.0.0.4");
    EXPECT_TRUE(geraet4->geschlossen());
    auto haupt = halten("127.0.0.1", 20);
    for (auto &c : haupt)
        EXPECT_EQ(c->anfrage(anfrage).status, 200u);
    for (auto &c : geraet2)
        EXPECT_EQ(c->anfrage(anfrage).status, 200u);
    for (auto &c : geraet3)
        EXPECT_EQ(c->anfrage(anfrage).status, 200u);

    geraet2.clear();
    // The server notices the closed connections on its own time: a new one is tried until it is taken.
    EXPECT_TRUE(zuq::test::warte_bis([&] {
        Testclient neu(v.port(), "127.0.0.4");
        if (!neu.senden(anfrage))
            return false;
        try {
            return neu.lesen().status == 200;
        } catch (const std::runtime_error &) {
            return false;
        }
    }));
}

// What the I/O thread answers itself, and what goes to the pool.
TEST(Transport, NurWasNieBlockiertLaeuftAufDemEinAusgabeFaden) {
    Voll v;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(v.port()) + "\r\n";
    auto &z = v.server.zustand();
    struct Fall {
        std::string name;
        std::string roh;
        std::string quelle;
        bool netz;
        std::string faden;
    } faelle[] = {
        {"markiert", "GET /test/sofort HTTP/1.1\r\n" + host + "\r\n", "127.0.0.1", false, "zuq-srv-io"},
        {"HEAD", "HEAD /test/sofort HTTP/1.1\r\n" + host + "\r\n", "127.0.0.1", false, ""},
        {"unmarkiert", "GET /test/faden HTTP/1.1\r\n" + host + "\r\n", "127.0.0.1", false, "zuq-srv-pool"},
        {"POST wird protokolliert", "POST /test/sofort HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", "127.0.0.1",
         false, "zuq-srv-pool"},
        {"mit Koerper", "GET /test/sofort HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\nab", "127.0.0.1", false,
         "zuq-srv-pool"},
        {"PIN-Tor liest eine Datei", "GET /test/sofort HTTP/1.1\r\n" + host + "\r\n", "127.0.0.2", true,
         "zuq-srv-pool"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        z.netzwerkzugriff_erlaubt = f.netz;
        auto a = v.roh(f.roh, f.quelle, f.roh.starts_with("HEAD"));
        EXPECT_EQ(a.status, 200u);
        sicherheitskoepfe_erwarten(a);
        if (!f.faden.empty()) {
            EXPECT_THAT(a.koerper, testing::StartsWith(f.faden));
        }
    }
    // The fixed answers are the same bytes on either thread.
    z.netzwerkzugriff_erlaubt = false;
    auto gesperrt = v.roh("GET /test/faden HTTP/1.1\r\n" + host + "\r\n", "127.0.0.2");
    EXPECT_EQ(gesperrt.status, 403u);
    EXPECT_THAT(gesperrt.koerper, HasSubstr("Zugriff gesperrt"));
    auto fehlt = v.roh("GET /gibt-es-nicht HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(fehlt.status, 404u);
    EXPECT_EQ(fehlt.koerper, seite_nicht_gefunden().koerper_bytes());
}

// Marked handlers run on the I/O thread, so one held up on the pool must not delay them; many requests on
// one kept-alive connection stay in order.
TEST(Transport, KeepAliveAbwechselndSofortUndPool) {
    Voll v;
    Testclient c(v.port());
    for (int i = 0; i < 50; ++i) {
        auto ziel = i % 2 ? "/test/faden" : "/test/sofort";
        auto a = c.anfrage(roh_anfrage("GET", ziel, v.port()));
        ASSERT_EQ(a.status, 200u);
        EXPECT_THAT(a.koerper, testing::StartsWith(i % 2 ? "zuq-srv-pool" : "zuq-srv-io"));
    }
}

// Memory goes back to the system once requests have stopped, off their threads, and never while one runs: a
// handler held up for many rest periods sees no return until it has answered; a second burst gives back once more.
TEST(Transport, SpeicherGehtNachDenAnfragenZurueck) {
    std::mutex m;
    std::condition_variable signal;
    int rueckgaben = 0, ausgelassen = 0;
    bool haelt = false, freigegeben = false, waehrend_anfrage = false;
    auto e = test::testeinstellungen();
    e.speicher_ruhe = std::chrono::milliseconds(20);
    e.speicher_zurueckgeben = [&] {
        std::lock_guard sperre(m);
        waehrend_anfrage = waehrend_anfrage || haelt;
        ++rueckgaben;
        signal.notify_all();
    };
    e.speicher_nicht_zurueckgegeben = [&] {
        std::lock_guard sperre(m);
        ++ausgelassen;
        signal.notify_all();
    };
    auto router = transport_router();
    router.hinzufuegen("GET", "/test/halten", "test.halten", [&](Zustand &, Anfrage &) {
        std::unique_lock sperre(m);
        haelt = true;
        signal.notify_all();
        signal.wait(sperre, [&] { return freigegeben; });
        haelt = false;
        return text_antwort(200, threadname());
    });
    Testserver server(std::move(router), {}, e);
    const auto gezaehlt = [&](int n) {
        std::unique_lock sperre(m);
        return signal.wait_for(sperre, zuq::test::WARTE_FRIST, [&] { return rueckgaben >= n; });
    };

    EXPECT_EQ(server.get("/test/faden").status, 200u);
    ASSERT_TRUE(gezaehlt(1));

    std::thread gehalten([&] { EXPECT_EQ(server.get("/test/halten").status, 200u); });
    {
        std::unique_lock sperre(m);
        ASSERT_TRUE(signal.wait_for(sperre, zuq::test::WARTE_FRIST, [&] { return haelt; }));
        // Ten rest periods ended with the request running: each was a chance for a return that would not wait.
        const int vorher = ausgelassen;
        ASSERT_TRUE(signal.wait_for(sperre, zuq::test::WARTE_FRIST, [&] { return ausgelassen >= vorher + 10; }));
        EXPECT_EQ(rueckgaben, 1);
        freigegeben = true;
    }
    signal.notify_all();
    gehalten.join();
    EXPECT_TRUE(gezaehlt(2));
    std::lock_guard sperre(m);
    EXPECT_FALSE(waehrend_anfrage);
}

} // namespace
} // namespace zuq::server
