/*
 * Checks how requests find their handler and what happens when they do not: path patterns, 404,
 * 405 with Allow, 400 for undecodable parameters, and body limits for each route. Most tests build
 * a Router, start a Testserver with it and read back JSON from a handler that describes the
 * request it received. The middleware tests wrap the same router in layers that log their entry
 * and exit, which shows the nesting order and that router-made answers pass through them too.
 */
#include "hilfen/http_testumgebung.hpp"
#include "server/rahmen/router.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace zuq::server {
namespace {

using test::HttpAntwort;
using test::roh_anfrage;
using test::Testclient;
using test::Testserver;

// Shows a test which route was chosen and how the path was decoded. The key "parameter" appears
// only if the route has at least one.
Antwort echo(Zustand &, Anfrage &a) {
    nlohmann::ordered_json j;
    j["endpunkt"] = a.endpunkt;
    j["methode"] = a.methode;
    j["pfad"] = a.pfad;
    for (auto &[n, w] : a.parameter)
        j["parameter"][n] = w;
    return json_antwort(200, j);
}

// Has two paths with one endpoint, paths with both GET and POST, and a parameter in the middle of
// a path as well as at its end. The static files used further down come from rahmen_router.
Router testrouter() {
    Router r = test::rahmen_router();
    r.hinzufuegen("GET", "/", "veranstaltungen.veranstaltung_verwalten", echo);
    r.hinzufuegen("GET", "/veranstaltung", "veranstaltungen.veranstaltung_verwalten", echo);
    r.hinzufuegen("GET", "/veranstaltungen", "veranstaltungen.veranstaltungen_uebersicht", echo);
    r.hinzufuegen("GET", "/veranstaltungen/neu", "veranstaltungen.veranstaltung_neu", echo);
    r.hinzufuegen("POST", "/veranstaltungen/neu", "veranstaltungen.veranstaltung_neu", echo);
    r.hinzufuegen("POST", "/veranstaltungen/{veranstaltungs_id}/wechseln", "veranstaltungen.veranstaltung_wechseln",
                  echo);
    r.hinzufuegen("GET", "/erfassung/{nummer}", "erfassung.erfassung_riege", echo);
    r.hinzufuegen("POST", "/erfassung/{nummer}", "erfassung.erfassung_riege", echo);
    return r;
}

// Throws if the body is not JSON, so callers check the status first.
nlohmann::json json(const HttpAntwort &a) {
    return nlohmann::json::parse(a.koerper);
}

TEST(Router, PfadeUndParameter) {
    Testserver server(testrouter());
    // A parameter takes exactly one non-empty segment: "/erfassung/" and "/erfassung/3/x" both
    // miss. The query string is not part of the match, and percent escapes are decoded before the
    // handler sees the value, so "a%20b" arrives as "a b".
    struct Fall {
        const char *pfad;
        const char *endpunkt; // nullptr: 404
        // Expected value of "nummer"; nullptr leaves it unchecked.
        const char *parameter = nullptr;
    } faelle[] = {
        {"/", "veranstaltungen.veranstaltung_verwalten"},
        {"/veranstaltung", "veranstaltungen.veranstaltung_verwalten"},
        {"/veranstaltungen/neu", "veranstaltungen.veranstaltung_neu"}, // literal before parameter
        {"/erfassung/3", "erfassung.erfassung_riege", "3"},
        {"/erfassung/3?x=1", "erfassung.erfassung_riege", "3"},
        {"/erfassung/a%20b", "erfassung.erfassung_riege", "a b"},
        {"/erfassung/%C3%BC", "erfassung.erfassung_riege", "\xC3\xBC"},
        {"/veranstaltungen/", nullptr},
        {"/erfassung/", nullptr},
        {"/erfassung/3/x", nullptr},
        {"/gibtsnicht", nullptr},
        {"//", nullptr},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pfad);
        auto a = server.get(f.pfad);
        if (!f.endpunkt) {
            EXPECT_EQ(a.status, 404u);
            EXPECT_EQ(a.koerper, SEITE_NICHT_GEFUNDEN);
            // The 404 page is HTML, so the JSON checks below must not run on it.
            continue;
        }
        ASSERT_EQ(a.status, 200u);
        EXPECT_EQ(json(a)["endpunkt"], f.endpunkt);
        if (f.parameter) {
            EXPECT_EQ(json(a)["parameter"]["nummer"], f.parameter);
        }
    }
}

// A path that no route knows gives 404 for each of these methods; 405 is kept for paths that exist
// under another method.
TEST(Router, UnbekannterPfadJedeMethode404) {
    Testserver server;
    for (const char *m : {"GET", "POST", "PUT", "DELETE", "HEAD"}) {
        SCOPED_TRACE(m);
        auto a = server.anfrage(m, "/gibtsnicht");
        EXPECT_EQ(a.status, 404u);
        EXPECT_EQ(a.kopf("content-type"), "text/html; charset=utf-8");
        if (std::string_view(m) != "HEAD") {
            EXPECT_EQ(a.koerper, SEITE_NICHT_GEFUNDEN);
        } else {
            // HEAD has no body but still announces the length of the page. The number is fixed
            // here and has to follow when the page text changes.
            EXPECT_EQ(a.kopf("content-length"), "227");
        }
    }
}

// Registering GET allows HEAD as well, so "/erfassung/3" with its GET and POST routes lists
// "GET,HEAD,POST". The header is compared as a whole string, which fixes the order and the commas
// without blanks.
TEST(Router, MethodeNichtErlaubt405MitAllow) {
    Testserver server(testrouter());
    struct Fall {
        const char *methode;
        const char *pfad;
        const char *allow;
    } faelle[] = {
        {"PUT", "/static/css/base.css", "GET,HEAD"},    {"POST", "/static/css/base.css", "GET,HEAD"},
        {"PUT", "/veranstaltungen", "GET,HEAD"},        {"DELETE", "/erfassung/3", "GET,HEAD,POST"},
        {"GET", "/veranstaltungen/7/wechseln", "POST"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(std::string(f.methode) + " " + f.pfad);
        auto a = server.anfrage(f.methode, f.pfad);
        EXPECT_EQ(a.status, 405u);
        EXPECT_EQ(a.kopf("allow"), f.allow);
        EXPECT_EQ(a.koerper, "");
        EXPECT_EQ(a.kopf("content-length"), "0");
    }
}

TEST(Router, ParameterOhneUtf8Gibt400) {
    Testserver server(testrouter());
    // FF never occurs in UTF-8, and the C3 on the next line is a lead byte whose second byte is
    // missing. Both must be refused before a handler gets the value, for a single segment as well
    // as for the static file path.
    EXPECT_EQ(server.get("/erfassung/%FF").status, 400u);
    EXPECT_EQ(server.get("/static/css/%C3").status, 400u);
}

// A family's row brings its body limit to the request it routes; a row without one gets the standard limit.
TEST(Router, KoerperGrenzeKommtAusDerRoutenzeile) {
    // Being 64 bits wide, it makes the products below 64-bit too.
    constexpr std::uint64_t MIB = 1024 * 1024;
    // Answers with the limit the request carries, as a bare JSON number.
    auto grenze = [](Zustand &, Anfrage &a) { return json_antwort(200, nlohmann::ordered_json(a.koerper_grenze)); };
    Router r;
    // Rows write parameters in angle brackets, unlike the braces used in testrouter.
    r.hinzufuegen(Routenzeile{"POST", "/veranstaltungen/<veranstaltungs_id>/backup-wiederherstellen",
                              "veranstaltungen.veranstaltung_backup_wiederherstellen", grenze, 256 * MIB});
    // The limit is left out, so the row's default applies.
    r.hinzufuegen(Routenzeile{"POST", "/veranstaltung/speichern", "veranstaltungen.veranstaltung_speichern", grenze});
    Testserver server(std::move(r));
    struct Fall {
        const char *pfad;
        std::uint64_t grenze;
    } faelle[] = {
        {"/veranstaltungen/sportfest-2025/backup-wiederherstellen", 256 * MIB},
        {"/veranstaltung/speichern", STANDARD_KOERPER_GRENZE},
    };
    for (const auto &f : faelle) {
        auto a = server.anfrage("POST", f.pfad);
        ASSERT_EQ(a.status, 200u) << f.pfad;
        EXPECT_EQ(nlohmann::json::parse(a.koerper), f.grenze) << f.pfad;
    }
}

// The converter before the colon is dropped, so the pattern for <int:nummer> does not itself
// insist on digits. Only "path" leaves a trace, the star, which lets the parameter span several
// segments.
TEST(Router, RegelAlsMuster) {
    EXPECT_EQ(regel_als_muster("/erfassung/<int:nummer>"), "/erfassung/{nummer}");
    EXPECT_EQ(regel_als_muster("/static/<path:filename>"), "/static/{*filename}");
    EXPECT_EQ(regel_als_muster("/veranstaltungen/<veranstaltungs_id>/sicherung/<dateiname>"),
              "/veranstaltungen/{veranstaltungs_id}/sicherung/{dateiname}");
    EXPECT_EQ(regel_als_muster("/"), "/");
}

TEST(Router, DoppelteRegistrierungIstProgrammierfehler) {
    Router r;
    r.hinzufuegen("GET", "/a", "x.a", echo);
    // The same method on the same path is refused even with an identical endpoint. The POST below
    // fails for another reason: a path keeps one endpoint name for all its methods, and "x.b"
    // differs from "x.a".
    EXPECT_THROW(r.hinzufuegen("GET", "/a", "x.a", echo), std::logic_error);
    EXPECT_THROW(r.hinzufuegen("POST", "/a", "x.b", echo), std::logic_error);
}

// Layers run outermost first, see every answer of the router (handler, 405, fallback) on its
// way out, and may answer without calling the inner service.
TEST(Middleware, ReihenfolgeUndFruehesAntworten) {
    // Shared pointers, because the layers live in the server and log there while the test reads
    // the same list. The mutex guards the entries made while requests are handled.
    auto spur = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    auto schicht = [spur, mutex](std::string name) -> Schicht {
        // Captures by copy, as the layer outlives the call that made it.
        return [=](Zustand &z, Anfrage &a, const Dienst &innen) {
            {
                // Held only for this entry. If it were still locked during innen, the next layer
                // would block on the same mutex.
                std::lock_guard l(*mutex);
                spur->push_back(name + ">");
            }
            if (name == "sperre" && a.pfad == "/gesperrt")
                return text_antwort(403, "nein");
            Antwort antwort = innen(z, a);
            // Added on the way out, so the inner layer's header comes first. It is appended and
            // does not replace an existing one of the same name.
            antwort.kopf_hinzufuegen("x-spur", name);
            std::lock_guard l(*mutex);
            spur->push_back("<" + name);
            return antwort;
        };
    };
    // The first layer in the list is the outermost.
    Testserver server(testrouter(), {schicht("aussen"), schicht("sperre")});
    // One path with a route and one without: the fallback answer has to pass through the layers as
    // well.
    for (const char *pfad : {"/veranstaltungen", "/gibtsnicht"}) {
        spur->clear();
        auto a = server.get(pfad);
        EXPECT_EQ(*spur, (std::vector<std::string>{"aussen>", "sperre>", "<sperre", "<aussen"})) << pfad;
        ASSERT_EQ(a.kopfzeilen.size() >= 2, true);
        std::vector<std::string> spuren;
        // Collects each x-spur line in order, since a lookup by name gives a single value.
        for (auto &[n, w] : a.kopfzeilen)
            if (n == "x-spur")
                spuren.push_back(w);
        EXPECT_EQ(spuren, (std::vector<std::string>{"sperre", "aussen"}));
    }
    auto p = server.anfrage("PUT", "/veranstaltungen");
    EXPECT_EQ(p.status, 405u);
    EXPECT_EQ(p.kopf("x-spur"), "sperre");
    // Removes the entries that the PUT request left behind.
    spur->clear();
    auto g = server.get("/gesperrt");
    EXPECT_EQ(g.status, 403u);
    // "sperre" returned early, so it has no exit entry and the router was not reached, while the
    // outer layer still finishes normally.
    EXPECT_EQ(*spur, (std::vector<std::string>{"aussen>", "sperre>", "<aussen"}));
}

TEST(Middleware, AusnahmeImHandlerGibt500UndServerLaeuftWeiter) {
    Router r = test::rahmen_router();
    // The return type must be written out, because a lambda that only throws would be deduced as
    // void.
    r.hinzufuegen("GET", "/kaputt", "test.kaputt",
                  [](Zustand &, Anfrage &) -> Antwort { throw std::runtime_error("x"); });
    Testserver server(std::move(r));
    EXPECT_EQ(server.get("/kaputt").status, 500u);
    // A second request to the same server shows that the exception ended only its own request.
    EXPECT_EQ(server.get("/static/css/base.css").status, 200u);
}

} // namespace
} // namespace zuq::server
