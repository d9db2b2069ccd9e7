// The gates, the error page and rendering through the full stack, over HTTP against the real server.
#include "server/darstellung/seite_rendern.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/tore.hpp"
#include "server/start/zustand.hpp"

#include "daten/datenbank.hpp"
#include "daten/fehlerbericht.hpp"
#include "daten/hilfen.hpp"
#include "daten/schema.hpp"
#include "daten/veranstaltungen.hpp"
#include "hilfen/dateien.hpp"
#include "hilfen/http_testumgebung.hpp"
#include "server/start/starten.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace zuq::server {
namespace {

namespace fs = std::filesystem;
using daten::test::SCHLUESSEL_A;
using daten::test::SCHLUESSEL_B;
using test::HttpAntwort;
using test::roh_anfrage;
using test::Testclient;

using zuq::test::lies;
using zuq::test::schreibe;

// A data folder with one event, a state built by zustand_anlegen under `schluessel`, and the server with
// three test routes in the full stack on a free loopback port.
struct Stapel {
    daten::test::TempOrdner ordner;
    std::shared_ptr<Zustand> zustand;
    std::unique_ptr<http::Server> server;

    explicit Stapel(const std::string &schluessel = SCHLUESSEL_A, bool db_unter_a = false) {
        auto uhr = [] { return daten::lokale_zeit(2026, 3, 14, 9, 5, 0); };
        auto kontext = daten::datenkontext_anlegen(ordner.pfad, schluessel, uhr);
        if (db_unter_a) {
            // The event's database written under another key than the one in force.
            auto a = daten::datenkontext_anlegen(ordner.pfad, SCHLUESSEL_A, uhr);
            auto pfade = daten::aktive_veranstaltungspfade(a);
            auto v = daten::test::oeffne(pfade->datenbank, SCHLUESSEL_A);
            (void)daten::aktualisiere_schema(v, [](std::int64_t) {});
        }
        Schluesselstand stand;
        stand.schluesseldatei = ordner.pfad / ".db_schluessel";
        zustand = zustand_anlegen(kontext, stand);
        startmeldung_setzen(*zustand, std::nullopt);
        (void)zustand->umgebung.vorlage_hinzufuegen("test_port.html", "{{ request.environ.SERVER_PORT }}");

        Router router = test::rahmen_router();
        router.hinzufuegen("GET", "/test/fehler", "test.fehler",
                           [](Zustand &, Anfrage &) { return fehler_antwort("Handlerfehler <x>"); });
        router.hinzufuegen("GET", "/test/ausnahme", "test.ausnahme",
                           [](Zustand &, Anfrage &) -> Antwort { daten::panik("absichtlich im Test"); });
        router.hinzufuegen("GET", "/test/port", "test.port", [](Zustand &z, Anfrage &a) {
            auto antwort = rendere_antwort(z, a, "test_port.html", vorlagen::Wert(vorlagen::Abbildung{}));
            return antwort ? std::move(*antwort) : fehler_antwort(antwort.error());
        });
        auto s = server_binden(zustand, 0, std::move(router), "127.0.0.1");
        if (!s)
            throw std::runtime_error(s.error().message());
        server = std::move(*s);
        server->starten();
    }
    ~Stapel() { server->anhalten(); }

    HttpAntwort anfrage(std::string_view methode, std::string_view pfad, const std::string &quelle = "127.0.0.1",
                        Paare kopf = {}) {
        kopf.emplace_back("Connection", "close");
        Testclient c(server->port(), quelle);
        return c.anfrage(roh_anfrage(methode, pfad, server->port(), kopf, {}, methode == "POST"));
    }
    HttpAntwort get(std::string_view pfad, const std::string &quelle = "127.0.0.1", Paare kopf = {}) {
        return anfrage("GET", pfad, quelle, std::move(kopf));
    }
};

TEST(Datenbankproblem, HauptrechnerSiehtGrundAndereGeraete503StatischesLaedt) {
    Stapel s(SCHLUESSEL_B, true);
    ASSERT_TRUE(s.zustand->datenbank_problem);
    startmeldung_setzen(*s.zustand, "Grund <b> & \"x\" 'y'");
    auto haupt = s.get("/");
    EXPECT_EQ(haupt.status, 500u);
    EXPECT_EQ(haupt.kopf("content-type").value_or(""), "text/html; charset=utf-8");
    EXPECT_NE(haupt.koerper.find("<h1>ZUQ-Tool konnte keine Veranstaltung öffnen</h1><p>Grund &lt;b&gt; &amp; "
                                 "&#34;x&#34; &#39;y&#39;</p><p>Vermutlich passt der aktuelle Datenbank-Schlüssel"),
              std::string::npos)
        << haupt.koerper;
    // The newest report (the start's) stands escaped in the text area.
    EXPECT_NE(haupt.koerper.find("onclick=\"this.select()\">==== Fehlerbericht "), std::string::npos);
    EXPECT_EQ(haupt.kopf("x-zuq-tool").value_or(""), "1");

    // Even a cross-site POST gets the page: the problem layer answers before the Origin check.
    EXPECT_EQ(s.anfrage("POST", "/veranstaltung/speichern", "127.0.0.1", {{"Origin", "http://evil.example"}}).status,
              500u);
    EXPECT_EQ(s.get("/STATIC/css/base.css").status, 500u);

    s.zustand->netzwerkzugriff_erlaubt = false;
    auto fremd = s.get("/schueler", "127.0.0.2");
    EXPECT_EQ(fremd.status, 503u);
    EXPECT_NE(fremd.koerper.find("<h1>ZUQ-Tool ist gerade nicht einsatzbereit</h1>"), std::string::npos);
    EXPECT_EQ(fremd.koerper.find("Grund"), std::string::npos);

    EXPECT_EQ(s.get("/static/css/base.css").status, 200u);
}

TEST(Zugriffssperre, AndereGeraete403HauptrechnerNormal) {
    Stapel s;
    s.zustand->netzwerkzugriff_erlaubt = false;
    for (const char *pfad : {"/", "/static/css/base.css", "/netzwerk-pin", "/gibt-es-nicht"}) {
        auto a = s.get(pfad, "127.0.0.2");
        EXPECT_EQ(a.status, 403u) << pfad;
        EXPECT_NE(a.koerper.find("Zugriff gesperrt"), std::string::npos) << pfad;
    }
    EXPECT_EQ(s.get("/static/css/base.css").status, 200u);
    EXPECT_EQ(s.get("/gibt-es-nicht").status, 404u);
    s.zustand->netzwerkzugriff_erlaubt = true;
    EXPECT_EQ(s.get("/gibt-es-nicht", "127.0.0.2").status, 404u);
}

TEST(PinSchranke, UmleitungUndZulassungNurFuerDieGeltendePin) {
    Stapel s;
    s.zustand->netzwerkzugriff_erlaubt = true;
    const auto pin_datei = s.ordner.pfad / "netzwerk_pin.json";
    schreibe(pin_datei, R"({"salt": "00112233445566778899aabbccddeeff", "hash": "00"})");

    auto umgeleitet = s.get("/schueler?seite=2", "127.0.0.2");
    EXPECT_EQ(umgeleitet.status, 302u);
    EXPECT_EQ(umgeleitet.kopf("location").value_or(""), "/netzwerk-pin?naechste=/schueler");
    EXPECT_EQ(s.get("/netzwerk-pin?naechste=/x", "127.0.0.2").status, 404u); // exempt; its page comes later
    EXPECT_EQ(s.get("/static/css/base.css", "127.0.0.2").status, 200u);
    EXPECT_EQ(s.get("/static", "127.0.0.2").status, 302u);
    EXPECT_EQ(s.get("/gibt-es-nicht").status, 404u); // the main computer never needs the PIN

    // A session admitted under this PIN passes ...
    const std::string id(64, 'c');
    Sitzung sitzung{id, s.zustand->sitzungen};
    ASSERT_TRUE(pin_bestaetigung_setzen(*s.zustand, sitzung));
    const Paare cookie = {{"Cookie", std::string(SITZUNGS_COOKIE) + "=" + id}};
    EXPECT_EQ(s.get("/gibt-es-nicht", "127.0.0.2", cookie).status, 404u);
    // ... and is sent to the PIN page again once the PIN changes.
    schreibe(pin_datei, R"({"salt": "ffeeddccbbaa99887766554433221100", "hash": "00"})");
    EXPECT_EQ(s.get("/gibt-es-nicht", "127.0.0.2", cookie).status, 302u);
    // Any other value in the session (such as the plain "1") is no admission.
    sitzungswert_setzen(sitzung, NETZWERK_PIN_BESTAETIGT, "1");
    EXPECT_EQ(s.get("/gibt-es-nicht", "127.0.0.2", cookie).status, 302u);
    // Without a PIN file everyone passes.
    fs::remove(pin_datei);
    EXPECT_EQ(s.get("/gibt-es-nicht", "127.0.0.2").status, 404u);
}

TEST(Fehlerseite, BerichtAmHauptrechnerKurztextSonstEintraegeInLogs) {
    Stapel s;
    s.zustand->netzwerkzugriff_erlaubt = true;
    testing::internal::CaptureStderr();
    auto haupt = s.get("/test/fehler?a=1&b", "127.0.0.1", {{"User-Agent", "Testbrowser/1.0"}});
    auto fremd = s.get("/test/ausnahme", "127.0.0.2");
    const auto fehlerausgabe = testing::internal::GetCapturedStderr();

    EXPECT_EQ(haupt.status, 500u);
    EXPECT_EQ(haupt.kopf("content-type").value_or(""), "text/html; charset=utf-8");
    EXPECT_NE(haupt.koerper.find("<h1>Es ist ein Fehler aufgetreten</h1>"), std::string::npos) << haupt.koerper;
    EXPECT_NE(haupt.koerper.find("Handlerfehler &lt;x&gt;"), std::string::npos);
    EXPECT_NE(haupt.koerper.find(">Fehlerbericht anzeigen</a>"), std::string::npos);
    EXPECT_EQ(haupt.koerper.find("Handlerfehler <x>"), std::string::npos);

    EXPECT_EQ(fremd.status, 500u);
    EXPECT_NE(fremd.koerper.find("Fehlernummer: "), std::string::npos) << fremd.koerper;
    EXPECT_EQ(fremd.koerper.find("Fehlerbericht anzeigen"), std::string::npos);
    EXPECT_EQ(fremd.koerper.find("absichtlich im Test"), std::string::npos);

    const auto fehlerlog = lies(s.ordner.pfad / "protokoll" / "error.log");
    EXPECT_NE(fehlerlog.find("Handlerfehler <x>"), std::string::npos);
    EXPECT_NE(fehlerlog.find("absichtlich im Test"), std::string::npos);
    EXPECT_NE(fehlerlog.find("GET /test/fehler"), std::string::npos);
    EXPECT_NE(fehlerlog.find("Testbrowser/1.0"), std::string::npos);
    const auto log = lies(s.ordner.pfad / "protokoll" / "zuq-tool.log");
    EXPECT_NE(log.find("ERROR [zuq_tool] Unbehandelter Fehler "), std::string::npos) << log;
    EXPECT_NE(log.find("(GET /test/ausnahme), Bericht in error.log"), std::string::npos);
    EXPECT_NE(fehlerausgabe.find("Unbehandelter Fehler:\n==== Fehlerbericht "), std::string::npos);

    // The server keeps serving.
    EXPECT_EQ(s.get("/static/css/base.css").status, 200u);
}

TEST(Fehlerseite, Suchparameternamen) {
    EXPECT_EQ(suchparameter_namen("a=1&b&=x&a=2&"), (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(suchparameter_namen("%C3%A4=1"), (std::vector<std::string>{"%C3%A4"}));
    EXPECT_TRUE(suchparameter_namen("").empty());
    EXPECT_EQ(fehlerseite_rueckfall("k@x", "a<b"),
              "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>Fehler - ZUQ-Tool</title></head>"
              "<body><h1>Es ist ein Fehler aufgetreten</h1><p>Bitte den folgenden Text kopieren und per E-Mail an k@x "
              "schicken:</p><pre>a&lt;b</pre></body></html>");
}

TEST(SeiteRendern, ServerPortIstDerPortDesHostAlsText) {
    Stapel s;
    struct Fall {
        std::string host;
        std::string port;
    };
    for (const Fall &f : {Fall{"127.0.0.1:4321", "4321"}, Fall{"localhost", "80"}}) {
        Testclient c(s.server->port());
        auto a = c.anfrage("GET /test/port HTTP/1.1\r\nHost: " + f.host + "\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(a.status, 200u) << f.host;
        EXPECT_EQ(a.koerper, f.port);
    }
}

} // namespace
} // namespace zuq::server
