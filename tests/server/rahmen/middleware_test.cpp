// The middleware stack against the real server: Host and Origin checks, security headers, sessions,
// flash messages, the start-up message, the request log and crash reports of failing handlers.
#include "server/rahmen/middleware.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/betrieb/protokoll.hpp"
#include "hilfen/dateien.hpp"
#include "hilfen/fehlerausgabe.hpp"
#include "hilfen/http_testumgebung.hpp"
#include "hilfen/temp_ordner.hpp"
#include "server/rahmen/sicherheit.hpp"
#include "server/rahmen/sitzung.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace middleware_test {

using namespace zuq::server;
using namespace zuq::server::test;

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

// A small set of routes, each aimed at one part of the stack: plain answers, session writes and
// reads, own headers, a panic, the main computer check and a static path.
Router testrouter() {
    Router r;
    r.hinzufuegen("GET", "/seite", "test.seite", [](Zustand &, Anfrage &) { return text_antwort(200, "seite"); });
    r.hinzufuegen("POST", "/aktion", "test.aktion", [](Zustand &, Anfrage &) { return text_antwort(200, "ok"); });
    // Writes two messages and redirects, so the tests can follow a session from its first write to
    // the next page.
    r.hinzufuegen("POST", "/zwei", "test.zwei", [](Zustand &, Anfrage &a) {
        flash(*a.sitzung, "success", "Gespeichert.");
        flash_mit_text(*a.sitzung, "error", std::string("Zweite Meldung."));
        return umleiten("/zeigen");
    });
    r.hinzufuegen("GET", "/zeigen", "test.zeigen", [](Zustand &, Anfrage &a) {
        std::string text;
        // Taking the messages also removes them, so a second visit with the same session shows an
        // empty body.
        for (const auto &[kategorie, meldung] : flash_nachrichten_nehmen(*a.sitzung))
            text += kategorie + ":" + meldung + "\n";
        return text_antwort(200, text);
    });
    r.hinzufuegen("GET", "/eigene-koepfe", "test.eigen", [](Zustand &, Anfrage &) {
        auto a = text_antwort(200, "x");
        // Both names are also set by the middleware: the test below expects this first value to
        // survive and the second to be replaced.
        a.kopf_setzen("x-frame-options", "DENY");
        a.kopf_setzen("x-zuq-tool", "alt");
        return a;
    });
    // The return type has to be written out because the body has no return statement to deduce it
    // from.
    r.hinzufuegen("GET", "/kaputt", "test.kaputt",
                  [](Zustand &, Anfrage &) -> Antwort { zuq::daten::panik("Index 7 ausserhalb der Liste"); });
    r.hinzufuegen("POST", "/nur-hier", "test.nur_hier", [](Zustand &, Anfrage &a) {
        if (auto weg = nur_hauptrechner(a))
            return *weg;
        return text_antwort(200, "hier");
    });
    r.hinzufuegen("GET", "/static/{*filename}", "static",
                  [](Zustand &, Anfrage &) { return text_antwort(200, "css"); });
    return r;
}

// The real server with the full stack, a temp data folder and its application log.
struct Rahmen {
    // Members are destroyed in reverse order, so the server goes before the temp folder that holds
    // its log.
    zuq::test::TempOrdner temp{"zuq-rahmen"};
    fs::path ordner = temp.pfad;
    SitzungsSpeicherHandle speicher;
    Testserver server;

    // Each Rahmen gets a fresh session store unless a test passes its own, as the one with the
    // failing random source does. The same handle goes to the middleware and into the server
    // state, so both work on the same sessions.
    explicit Rahmen(SitzungsSpeicherHandle s = std::make_shared<SitzungsSpeicher>())
        : speicher(s), server(testrouter(), middleware_schichten(s)) {
        // The folder must exist before the log is set up in it. The state is filled in here,
        // before a test sends its first request.
        fs::create_directories(ordner);
        auto &z = server.zustand();
        z.datenordner = ordner;
        z.protokoll = zuq::daten::lege_protokoll_an(ordner);
        z.sitzungen = speicher;
        // Other devices (127.0.0.2) take part in these tests; the access lock has tests of its own.
        z.netzwerkzugriff_erlaubt = true;
    }

    // A request with exactly these header lines (no Host unless given), Connection: close.
    HttpAntwort roh(std::string_view methode, std::string_view pfad, const Paare &kopf,
                    const std::string &quelle = "127.0.0.1") {
        std::string s = std::string(methode) + " " + std::string(pfad) + " HTTP/1.1\r\n";
        for (const auto &[n, w] : kopf)
            s += n + ": " + w + "\r\n";
        // These POST requests have no body, and the zero length tells the server not to wait for
        // one.
        if (methode == "POST")
            s += "Content-Length: 0\r\n";
        s += "Connection: close\r\n\r\n";
        Testclient c(server.port(), quelle);
        // The flag marks a HEAD request, whose answer has no body to read even if it announces a
        // length.
        return c.anfrage(s, methode == "HEAD");
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }
    std::string log() const { return zuq::test::lies(ordner / "protokoll" / "zuq-tool.log"); }
};

// The id of a Set-Cookie header of exactly the session's form; "FORM:<value>" for any other form.
std::optional<std::string> cookie_id(const HttpAntwort &a) {
    auto c = a.kopf("set-cookie");
    if (!c)
        return std::nullopt;
    const std::string vorn = "zuq_sitzung=", hinten = "; HttpOnly; Path=/; SameSite=Lax";
    // The total length is checked together with both ends, so exactly 64 characters lie between
    // them and no further attribute can hide there.
    if (!c->starts_with(vorn) || !c->ends_with(hinten) || c->size() != vorn.size() + 64 + hinten.size())
        return "FORM:" + *c;
    std::string id = c->substr(vorn.size(), 64);
    // Only lowercase hex digits count as an id. A wrong form is returned as text instead of
    // nullopt, so a failing test shows the header it got.
    if (id.find_first_not_of("0123456789abcdef") != std::string::npos)
        return "FORM:" + *c;
    return id;
}

} // namespace

TEST(Rahmen, HostTabelle) {
    Rahmen r;
    // The name is compared without regard to case, and the port 8765 is accepted whatever port the
    // test server got.
    for (std::string host : {"127.0.0.1:8765", "LocalHost:8765", "[::1]:8765"}) {
        auto a = r.roh("GET", "/seite", {{"Host", host}});
        EXPECT_EQ(a.status, 200u) << host;
    }
    EXPECT_EQ(r.roh("GET", "/seite", {}).status, 200u); // no Host at all passes this check
    struct Fall {
        std::string host;
        std::string zitat;
    };
    // Near misses of permitted hosts: leading zeros, an octet above 255, a shortened address, a
    // trailing dot, a missing colon and a six-digit port. For the name with non-ASCII bytes the
    // log shows an escaped NUL instead of the value.
    const Fall faelle[] = {
        {"evil.example", "\"evil.example\""},
        {"192.168.001.020", "\"192.168.001.020\""},
        {"256.1.1.1", "\"256.1.1.1\""},
        {"127.1", "\"127.1\""},
        {"localhost.", "\"localhost.\""},
        {"[::1]8765", "\"[::1]8765\""},
        {"127.0.0.1:123456", "\"127.0.0.1:123456\""},
        {"h\xc3\xa4ndler:8765", "\"\\0\""},
    };
    for (const auto &f : faelle) {
        // Captured for each request on its own, so that the whole output can be compared with one
        // line.
        testing::internal::CaptureStderr();
        auto a = r.roh("POST", "/aktion?x=1", {{"Host", f.host}});
        std::string fehler = zuq::test::gefangene_fehlerausgabe();
        EXPECT_EQ(a.status, 400u) << f.host;
        EXPECT_EQ(a.kopf("content-type"), "text/html; charset=utf-8");
        EXPECT_EQ(a.koerper, ADRESSE_NICHT_ERLAUBT_SEITE);
        // The line names the path without its query: /aktion?x=1 is logged as /aktion.
        EXPECT_EQ(fehler, "Anfrage mit fremdem Host-Namen abgelehnt: POST /aktion (Host=" + f.zitat + ")\n");
    }
}

TEST(Rahmen, HerkunftTabelle) {
    Rahmen r;
    const std::string eigen = "http://" + r.host();
    struct Fall {
        std::string methode;
        Paare kopf;
        unsigned status;
    };
    const Fall faelle[] = {
        {"POST", {{"Origin", "http://evil.example"}}, 403},
        {"POST", {{"Origin", "null"}}, 403},
        {"POST", {{"Origin", "http://127.0.0.1"}}, 403},
        {"POST", {{"Origin", "ftp://" + r.host()}}, 403},
        {"POST", {{"Origin", "http://evil.example"}, {"Referer", eigen + "/seite"}}, 403},
        {"POST", {{"Referer", "http://evil.example/x"}}, 403},
        {"POST", {{"Origin", "HTTPS://" + r.host()}}, 200},
        {"POST", {{"Referer", eigen + "/seite?x=1#a"}}, 200},
        {"POST", {}, 200},
        {"GET", {{"Origin", "http://evil.example"}}, 200},
    };
    for (const auto &f : faelle) {
        Paare kopf = f.kopf;
        // With the server's own Host the request passes the Host check, so the status depends on
        // Origin and Referer alone.
        kopf.emplace_back("Host", r.host());
        testing::internal::CaptureStderr();
        auto a = r.roh(f.methode, f.methode == "GET" ? "/seite" : "/aktion", kopf);
        std::string fehler = zuq::test::gefangene_fehlerausgabe();
        EXPECT_EQ(a.status, f.status) << (f.kopf.empty() ? "" : f.kopf[0].second);
        if (f.status == 403) {
            EXPECT_EQ(a.koerper, ablehnungsseite(HERKUNFT_ABGELEHNT_TITEL, HERKUNFT_ABGELEHNT_TEXT));
            EXPECT_THAT(fehler, testing::StartsWith("Anfrage fremder Herkunft abgelehnt: POST /aktion (Origin="));
        } else {
            EXPECT_EQ(fehler, "");
        }
    }
    testing::internal::CaptureStderr();
    r.roh("POST", "/aktion", {{"Host", r.host()}, {"Origin", "null"}});
    // A header that was sent appears as Some("...") and an absent one as None.
    EXPECT_EQ(zuq::test::gefangene_fehlerausgabe(),
              "Anfrage fremder Herkunft abgelehnt: POST /aktion (Origin=Some(\"null\"), Referer=None)\n");
}

TEST(Rahmen, SicherheitsKoepfeAufJederAntwort) {
    Rahmen r;
    const Paare erwartet = {{"x-zuq-tool", "1"},
                            {"x-frame-options", "SAMEORIGIN"},
                            {"content-security-policy", "frame-ancestors 'self'"},
                            {"x-content-type-options", "nosniff"},
                            {"referrer-policy", "same-origin"}};
    struct Fall {
        std::string methode, pfad;
        Paare kopf;
        unsigned status;
    };
    // The cases mix answers from handlers with those of the router (404, 405) and of the checks
    // that refuse a request before its handler (400, 403). The headers have to be on all of them.
    const Fall faelle[] = {
        {"GET", "/seite", {{"Host", r.host()}}, 200},
        {"GET", "/gibt-es-nicht", {{"Host", r.host()}}, 404},
        {"DELETE", "/aktion", {{"Host", r.host()}}, 405},
        {"GET", "/seite", {{"Host", "evil.example"}}, 400},
        {"POST", "/aktion", {{"Host", r.host()}, {"Origin", "null"}}, 403},
        {"POST", "/zwei", {{"Host", r.host()}}, 302},
        {"GET", "/static/css/base.css", {{"Host", r.host()}}, 200},
    };
    // One capture spans the whole loop to keep the refusal messages out of the test output; the
    // call after the loop ends it and drops the text.
    testing::internal::CaptureStderr();
    for (const auto &f : faelle) {
        auto a = r.roh(f.methode, f.pfad, f.kopf);
        EXPECT_EQ(a.status, f.status) << f.pfad;
        for (const auto &[name, wert] : erwartet)
            EXPECT_EQ(a.kopf(name), wert) << f.methode << " " << f.pfad;
    }
    zuq::test::gefangene_fehlerausgabe();
    auto eigen = r.roh("GET", "/eigene-koepfe", {{"Host", r.host()}});
    // A handler may choose its own x-frame-options, but x-zuq-tool is overwritten with the
    // server's value.
    EXPECT_EQ(eigen.kopf("x-frame-options"), "DENY");
    EXPECT_EQ(eigen.kopf("x-zuq-tool"), "1");
}

TEST(Rahmen, SitzungsCookieNurBeimErstenSchreiben) {
    Rahmen r;
    const Paare host = {{"Host", r.host()}};
    EXPECT_FALSE(r.roh("GET", "/seite", host).kopf("set-cookie")); // reading creates nothing

    auto erste = r.roh("POST", "/zwei", host);
    auto id = cookie_id(erste);
    ASSERT_TRUE(id);
    // cookie_id returns a "FORM:" text for a malformed cookie, which would pass the check before
    // this one, so the length is tested as well.
    ASSERT_EQ(id->size(), 64u) << *id;

    Paare mit = host;
    mit.emplace_back("Cookie", "zuq_sitzung=" + *id);
    // The client already holds this id, so another write to the session must not announce it
    // again.
    EXPECT_FALSE(r.roh("POST", "/zwei", mit).kopf("set-cookie"));

    std::string gross = *id;
    for (auto &c : gross)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Three ids the store does not know: one of the right form that was never issued, the real one
    // in capitals and the real one cut to 63 characters. A write with any of them has to start a
    // session under a new id, so a client cannot choose its own.
    for (std::string fremd : {std::string(64, 'a'), gross, id->substr(1)}) {
        Paare k = host;
        k.emplace_back("Cookie", "zuq_sitzung=" + fremd);
        auto neu = cookie_id(r.roh("POST", "/zwei", k));
        ASSERT_TRUE(neu) << fremd;
        EXPECT_NE(*neu, *id);
        EXPECT_EQ(neu->size(), 64u);
    }
}

TEST(Rahmen, ZweiFlashMeldungenEinmalInReihenfolge) {
    Rahmen r;
    auto umleitung = r.roh("POST", "/zwei", {{"Host", r.host()}});
    EXPECT_EQ(umleitung.status, 302u);
    EXPECT_EQ(umleitung.kopf("location"), "/zeigen");
    Paare mit = {{"Host", r.host()}, {"Cookie", "zuq_sitzung=" + *cookie_id(umleitung)}};
    // Both messages come back in the order they were written, and reading them empties the session
    // for the next request.
    EXPECT_EQ(r.roh("GET", "/zeigen", mit).koerper, "success:Gespeichert.\nerror:Zweite Meldung.\n");
    EXPECT_EQ(r.roh("GET", "/zeigen", mit).koerper, "");
}

TEST(Rahmen, StartmeldungNurAnDenHauptrechnerUndNieAnStatic) {
    Rahmen r;
    // Set directly in the state, as a message that waits for the first suitable request.
    r.server.zustand().startmeldung = "Die Veranstaltung liess sich nicht oeffnen.";
    const Paare host = {{"Host", r.host()}};
    // The static request and the other device come first, while the message is still waiting. If
    // either of them used it up, the main computer would get an empty page below.
    auto statisch = r.roh("GET", "/static/css/base.css", host);
    EXPECT_FALSE(statisch.kopf("set-cookie"));
    auto geraet = r.roh("GET", "/zeigen", host, "127.0.0.2");
    EXPECT_EQ(geraet.koerper, "");
    EXPECT_FALSE(geraet.kopf("set-cookie"));
    auto haupt = r.roh("GET", "/zeigen", host);
    EXPECT_EQ(haupt.koerper, "error:Die Veranstaltung liess sich nicht oeffnen.\n");
    EXPECT_TRUE(cookie_id(haupt)); // the message was a write: the session is announced
    // No cookie is sent here, so this is a new visitor without a session. The empty body shows
    // that the message is handed out once for the server, not once per session.
    EXPECT_EQ(r.roh("GET", "/zeigen", host).koerper, "");
}

TEST(Rahmen, OhneZufallKeineSitzung) {
    // The second argument fills a buffer with random bytes, and returning false reports that it
    // could not. Without random bytes no session id can be made.
    auto kaputt = std::make_shared<SitzungsSpeicher>([] { return std::chrono::steady_clock::now(); },
                                                     [](std::span<unsigned char>) { return false; });
    Rahmen r(kaputt);
    auto a = r.roh("POST", "/zwei", {{"Host", r.host()}});
    // /zwei would answer with a redirect, so the 500 with its plain text comes from the middleware
    // in place of the handler.
    EXPECT_EQ(a.status, 500u);
    EXPECT_EQ(a.kopf("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(a.koerper, ZUFALL_FEHLT_TEXT);
    EXPECT_FALSE(a.kopf("set-cookie"));
    EXPECT_TRUE(kaputt->eintraege.empty()); // the handler did not run
}

TEST(Rahmen, AnfrageprotokollSchreibtAenderndeAnfragen) {
    Rahmen r;
    const Paare host = {{"Host", r.host()}};
    // Six requests, of which four are to be logged: both GET requests are left out, even the one
    // that ends in 404, while the refused POST (403) and the DELETE without a route (405) are
    // written with their status.
    testing::internal::CaptureStderr();
    r.roh("POST", "/aktion?name=Wert", host);
    r.roh("POST", "/aktion", host, "127.0.0.2");
    r.roh("GET", "/seite", host);
    r.roh("GET", "/gibt-es-nicht", host);
    r.roh("POST", "/aktion", {{"Host", r.host()}, {"Origin", "http://evil.example"}}, "127.0.0.2");
    r.roh("DELETE", "/aktion", host);
    zuq::test::gefangene_fehlerausgabe();
    std::string log = r.log();
    // The entries carry the path alone, so name=Wert from the first request does not appear. The
    // origin is given as main computer or other device, not as an address.
    EXPECT_THAT(log, testing::MatchesRegex("[-0-9]{10} [:0-9]{8} INFO \\[zuq_tool\\.anfragen\\] "
                                           "POST /aktion -> 200 \\(Hauptrechner\\)\n"
                                           ".* POST /aktion -> 200 \\(anderes Geraet\\)\n"
                                           ".* POST /aktion -> 403 \\(anderes Geraet\\)\n"
                                           ".* DELETE /aktion -> 405 \\(Hauptrechner\\)\n"));
}

TEST(Rahmen, AusnahmeImHandlerGibtPanikBerichtUndServerLaeuftWeiter) {
    Rahmen r;
    const Paare host = {{"Host", r.host()}, {"User-Agent", "Testbrowser/1.0"}};
    testing::internal::CaptureStderr();
    // The query carries a value that the report must not contain; only the parameter names geheim
    // and seite may appear in it.
    auto a = r.roh("GET", "/kaputt?geheim=Wert123&seite=2", host);
    std::string fehler = zuq::test::gefangene_fehlerausgabe();
    EXPECT_EQ(a.status, 500u);
    // The report is read back from the data folder, which shows that it was written to disk and
    // not only to the error output.
    auto bericht = zuq::daten::letzten_fehlerbericht_lesen(r.ordner);
    ASSERT_TRUE(bericht);
    EXPECT_THAT(*bericht, HasSubstr("Art: Programmabsturz (Panik)\n"));
    EXPECT_THAT(*bericht, HasSubstr("Aufruf: GET /kaputt\nSuchparameter (nur Namen): geheim, seite\n"));
    EXPECT_THAT(*bericht, HasSubstr("Anfrage von: Hauptrechner\n"));
    EXPECT_THAT(*bericht, HasSubstr("Browser/Fenster: Testbrowser/1.0\n"));
    // The panic text is followed by the place of the call as file, line and column, which here has
    // to be this test file.
    EXPECT_THAT(*bericht, testing::ContainsRegex("--- Fehler ---\nPanik: Index 7 ausserhalb der Liste\n"
                                                 "Ort: [^\n]*middleware_test\\.cpp:[0-9]+:[0-9]+\nThread: "));
    EXPECT_THAT(*bericht, testing::Not(HasSubstr("Wert123")));
    EXPECT_THAT(fehler, testing::StartsWith("Unbehandelter Fehler:\n==== Fehlerbericht "));
    // The log gets just one line with the id of the report, made of eight and six digits and four
    // hex digits, and points to error.log for the rest.
    EXPECT_THAT(r.log(),
                testing::ContainsRegex("ERROR \\[zuq_tool\\] Unbehandelter Fehler [0-9]{8}-[0-9]{6}-[0-9a-f]{4} "
                                       "\\(GET /kaputt\\), Bericht in error\\.log\n"));
    // Exactly one report, and the server keeps serving.
    auto alles = zuq::daten::fehlerprotokoll_lesen(r.ordner);
    // Equal first and last positions mean that the report heading does not occur twice.
    EXPECT_EQ(alles.find("==== Fehlerbericht "), alles.rfind("==== Fehlerbericht "));
    EXPECT_EQ(r.roh("GET", "/seite", host).status, 200u);
    // No panic is left to be taken here once the report has been written.
    EXPECT_FALSE(zuq::daten::letzte_panik_nehmen());
}

TEST(Rahmen, NurHauptrechnerMeldetDemAnderenGeraet) {
    Rahmen r;
    const Paare host = {{"Host", r.host()}};
    // From the main computer the check returns nothing and the handler runs to its own answer.
    EXPECT_EQ(r.roh("POST", "/nur-hier", host).koerper, "hier");
    auto weg = r.roh("POST", "/nur-hier", host, "127.0.0.2");
    EXPECT_EQ(weg.status, 302u);
    EXPECT_EQ(weg.kopf("location"), "/veranstaltungen");
    // The redirect to the other device sets a session cookie, because the check stored its message
    // there. That cookie has to go along with the next request for the message to be found;
    // value_or keeps a missing cookie from being dereferenced and lets the comparison fail
    // instead.
    Paare mit = {{"Host", r.host()}, {"Cookie", "zuq_sitzung=" + cookie_id(weg).value_or("")}};
    EXPECT_EQ(
        r.roh("GET", "/zeigen", mit, "127.0.0.2").koerper,
        "error:Diese Aktion ist nur direkt an diesem Rechner möglich, nicht über ein anderes Gerät im Netzwerk.\n");
}

} // namespace middleware_test
