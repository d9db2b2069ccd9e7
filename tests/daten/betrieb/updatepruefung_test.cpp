// The update check: the evaluation with an injected fetch, the version parts, the result's JSON, the
// proxy choice, and the real libcurl client against a local HTTPS server with a test authority.
#include "daten/betrieb/updatepruefung.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "hilfen/tls_testserver.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace updatepruefung_test {

using namespace zuq;
using namespace zuq::daten;

using testing::HasSubstr;

namespace {

// The body is captured by value because the returned function outlives the parameter. Each call
// also checks that the evaluation asks for the fixed address.
UpdateAbruf liefert(std::string koerper) {
    return [koerper](std::string_view adresse) -> std::expected<std::string, AbrufFehler> {
        EXPECT_EQ(adresse, UPDATE_ADRESSE);
        return koerper;
    };
}

UpdateAbruf scheitert(AbrufFehler fehler) {
    return [fehler](std::string_view) -> std::expected<std::string, AbrufFehler> { return std::unexpected(fehler); };
}

// The entry is inserted as raw JSON, so callers bring their own quotes. That lets a case pass a
// bare number such as 0.39, which is valid JSON but not a version string.
std::string dokument(const std::string &eintrag, const std::string &schluessel = "linux-x64") {
    return "{\"versionen\": {\"" + schluessel + "\": " + eintrag + "}}";
}

// The variables are read at every call; each test leaves the environment as it found it.
struct Umgebung {
    using Werte = std::vector<std::pair<const char *, const char *>>;
    // All eight names are cleared first, so a proxy set on the machine running the tests cannot
    // influence a case. Only then are the case's own values set.
    explicit Umgebung(const Werte &werte) {
        for (const char *n : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy",
                              "NO_PROXY", "no_proxy"})
            ::unsetenv(n);
        for (auto [n, w] : werte)
            ::setenv(n, w, 1);
    }
    ~Umgebung() {
        for (const char *n : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy",
                              "NO_PROXY", "no_proxy"})
            ::unsetenv(n);
    }
};

const std::string HOST(UPDATE_HOST);

} // namespace

TEST(Updatepruefung, VersionenVergleichen) {
    struct Fall {
        std::string eintrag, status;
    };
    const Fall faelle[] = {
        {"\"0.38.0\"", "aktuell"},  {"\"0.38\"", "aktuell"},
        {"\"0.38.0.0\"", "neuer"},  {"\" 0.39.0 \"", "neuer"},
        {"\"0.39\"", "neuer"},      {"\"0.37.9\"", "aktuell"},
        {"\"0.038.0\"", "aktuell"}, {"\"0.39.0-beta\"", "fehler"},
        {"\"0..39\"", "fehler"},    {"\"0.39.\"", "fehler"},
        {"\"+1.0\"", "fehler"},     {"\"v1.0\"", "fehler"},
        {"\"\"", "fehler"},         {"\"1.18446744073709551616\"", "fehler"},
        {"0.39", "fehler"},         {"\"18446744073709551615\"", "neuer"},
    };
    for (const auto &f : faelle) {
        auto e = updatepruefung_ausfuehren(liefert(dokument(f.eintrag)), "0.38.0", "linux-x64");
        EXPECT_EQ(e.status, f.status) << f.eintrag;
        EXPECT_EQ(e.installiert, "0.38.0");
        if (f.status == "fehler") {
            EXPECT_EQ(e.meldung, "Die Versionsangabe konnte nicht ausgewertet werden.") << f.eintrag;
            EXPECT_FALSE(e.verfuegbar) << f.eintrag;
        } else {
            // Drops the two JSON quotes and keeps the blanks inside them.
            const std::string text = f.eintrag.substr(1, f.eintrag.size() - 2);
            EXPECT_EQ(e.verfuegbar, text) << f.eintrag; // as the document gives it, blanks included
            EXPECT_EQ(e.meldung, f.status == "neuer"
                                     ? "Eine neuere Version ist verfügbar: " + text + " (installiert: 0.38.0)."
                                     : std::string("ZUQ-Tool ist auf dem neuesten Stand (Version 0.38.0)."));
        }
    }
}

TEST(Updatepruefung, AbruffehlerUndUngueltigeDokumente) {
    const std::string ungueltig = "Die Antwort von " + HOST + " war ungültig.";
    const std::string unbekannt =
        "Für dieses System ist auf " + HOST + " derzeit keine Version zum Herunterladen hinterlegt.";
    // Builds a document of exactly the permitted size. The JSON replaces as many blanks at the
    // front as it is long, so the length stays the same, and the blanks behind it are legal JSON
    // whitespace. One further blank in the case "65537" must turn the same document into an
    // invalid one.
    std::string genau(UPDATE_KOERPER_GRENZE, ' ');
    const std::string kern = dokument("\"0.39.0\"");
    genau.replace(0, kern.size(), kern);
    struct Fall {
        std::string name;
        UpdateAbruf abruf;
        std::string status, meldung;
    };
    // An empty message means that the text is not compared in the loop. A document without a
    // usable "versionen" object is an error, whereas a proper one that lacks this platform gives
    // "unbekannt". The key "linux" also serves linux-x64, and upper and lower case in keys matter.
    const Fall faelle[] = {
        {"404", scheitert({AbrufFehler::Art::HttpStatus, 404}), "fehler",
         HOST + " hat keine Versionsinformation geliefert (Fehler 404). Bitte später erneut versuchen oder selbst auf "
                "der Download-Seite nachsehen."},
        {"503", scheitert({AbrufFehler::Art::HttpStatus, 503}), "fehler", ""},
        {"tls", scheitert({AbrufFehler::Art::SichereVerbindung, 0}), "fehler",
         "Die sichere Verbindung zu " + HOST +
             " konnte nicht geprüft werden. Bitte selbst auf der Download-Seite "
             "nachsehen."},
        {"weg", scheitert({AbrufFehler::Art::NichtErreichbar, 0}), "fehler",
         HOST + " ist nicht erreichbar - besteht eine Internetverbindung? ZUQ-Tool selbst funktioniert auch ohne "
                "Internet ganz normal weiter."},
        {"leer", liefert(""), "fehler", ungueltig},
        {"liste", liefert("[]"), "fehler", ungueltig},
        {"text", liefert("\"0.39\""), "fehler", ungueltig},
        {"danach", liefert(kern + " x"), "fehler", ungueltig},
        {"kein utf8", liefert("{\"versionen\": {\"linux-x64\": \"0.39\xff\"}}"), "fehler", ungueltig},
        {"ohne versionen", liefert("{}"), "fehler", ungueltig},
        {"versionen liste", liefert("{\"versionen\": []}"), "fehler", ungueltig},
        {"65537", liefert(genau + " "), "fehler", ungueltig},
        {"65536", liefert(genau), "neuer", ""},
        {"andere plattform", liefert(dokument("\"0.39\"", "windows-arm64")), "unbekannt", unbekannt},
        {"nur linux", liefert(dokument("\"0.39\"", "linux")), "neuer", ""},
        {"gross", liefert(dokument("\"0.39\"", "Linux-x64")), "unbekannt", unbekannt},
    };
    for (const auto &f : faelle) {
        auto e = updatepruefung_ausfuehren(f.abruf, "0.38.0", "linux-x64");
        EXPECT_EQ(e.status, f.status) << f.name;
        if (!f.meldung.empty()) {
            EXPECT_EQ(e.meldung, f.meldung) << f.name;
        }
        // Without a usable version there must be none in the result, so a caller can't offer one
        // by mistake.
        if (f.status == "fehler" || f.status == "unbekannt") {
            EXPECT_FALSE(e.verfuegbar) << f.name;
        }
    }
    // The loop skipped this message; here it is enough that the status code reaches the text.
    EXPECT_THAT(
        updatepruefung_ausfuehren(scheitert({AbrufFehler::Art::HttpStatus, 503}), "0.38.0", "linux-x64").meldung,
        HasSubstr("(Fehler 503)"));
}

TEST(Updatepruefung, ErgebnisAlsJsonInFesterReihenfolge) {
    // The comparison is by text, so the order of the keys and the blanks inside the version are
    // both fixed.
    EXPECT_EQ(update_ergebnis_json({"neuer", "0.38.0", " 0.39 ", "Eine neuere Version ist verfügbar"}),
              "{\"status\":\"neuer\",\"installiert\":\"0.38.0\",\"verfuegbar\":\" 0.39 \",\"meldung\":\"Eine neuere "
              "Version ist verfügbar\"}");
    // An error result fills in the running program's version by itself, and a missing version
    // becomes null instead of an empty string.
    EXPECT_EQ(update_ergebnis_json(update_fehler("x")), "{\"status\":\"fehler\",\"installiert\":\"" +
                                                            std::string(programmversion()) +
                                                            "\",\"verfuegbar\":null,\"meldung\":\"x\"}");
}

TEST(Updatepruefung, ProxyInDerFestenReihenfolge) {
    struct Fall {
        Umgebung::Werte werte;
        std::optional<std::string> proxy;
        std::string ohne;
    };
    // ALL_PROXY comes before HTTPS_PROXY and that before HTTP_PROXY, whatever order they were set
    // in. An empty or malformed value does not end the search; the next name is tried. An address
    // without a scheme is passed on unchanged. For the exceptions the upper-case NO_PROXY goes
    // before the lower-case one.
    const Fall faelle[] = {
        {{}, std::nullopt, ""},
        {{{"https_proxy", "http://b:2"}, {"ALL_PROXY", "http://a:1"}}, "http://a:1", ""},
        {{{"ALL_PROXY", ""}, {"HTTP_PROXY", "http://c:3"}, {"https_proxy", "http://b:2"}}, "http://b:2", ""},
        {{{"all_proxy", "http://[kaputt"}, {"http_proxy", "proxy:3128"}}, "proxy:3128", ""},
        {{{"no_proxy", "x"}, {"NO_PROXY", "127.0.0.1,beispiel"}}, std::nullopt, "127.0.0.1,beispiel"},
        {{{"no_proxy", "x"}}, std::nullopt, "x"},
    };
    for (const auto &f : faelle) {
        // Has to live until the proxy has been chosen, since its destructor unsets the variables
        // again.
        Umgebung u(f.werte);
        auto wahl = proxy_aus_umgebung();
        EXPECT_EQ(wahl.proxy, f.proxy);
        EXPECT_EQ(wahl.ohne_proxy, f.ohne);
    }
}

TEST(Updatepruefung, EchterAbrufGegenLokalenHttpsServer) {
    // With no proxy variables set, the requests below go straight to the local server.
    Umgebung leer(Umgebung::Werte{});
    zuq::test::TlsTestserver server([](const std::string &pfad) -> std::string {
        if (pfad == "/version.json")
            return zuq::test::http_antwort("200 OK", "{\"versionen\": {\"linux-x64\": \"0.39.0\"}}",
                                           "Content-Type: application/json\r\n");
        // The number counts down: /umleitung/2 leads to 1, then 0, then /version.json, which makes
        // n + 1 redirects. The prefix is 11 characters long, so the digits start at index 11.
        if (pfad.starts_with("/umleitung/")) {
            const int n = std::stoi(pfad.substr(11));
            return zuq::test::http_antwort(
                "302 Found", "",
                "Location: " + (n == 0 ? std::string("/version.json") : "/umleitung/" + std::to_string(n - 1)) +
                    "\r\n");
        }
        // The target is plain http, so following it would leave the encrypted connection.
        if (pfad == "/nach-http")
            return zuq::test::http_antwort("302 Found", "", "Location: http://127.0.0.1:1/version.json\r\n");
        if (pfad == "/gross")
            return zuq::test::http_antwort("200 OK", std::string(100'000, 'x'));
        return zuq::test::http_antwort("404 Not Found", "weg");
    });
    AbrufEinstellungen e;
    // Makes the client accept the test authority; without it each https request to this server
    // would fail at the certificate.
    e.ca_datei = server.ca_datei();

    auto ok = updatepruefung_mit(server.adresse("/version.json"), e);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, "{\"versionen\": {\"linux-x64\": \"0.39.0\"}}");
    // Taken before any further request, because back() is the head of the latest one.
    const std::string kopf = server.koepfe().back();
    EXPECT_THAT(kopf, HasSubstr("GET /version.json HTTP/1.1\r\n"));
    EXPECT_THAT(kopf, HasSubstr("\r\nUser-Agent: ZUQ-Tool-Updatepruefung\r\n"));
    EXPECT_THAT(kopf, HasSubstr("\r\nAccept: application/json\r\n"));
    EXPECT_THAT(kopf, testing::Not(HasSubstr("Accept-Encoding")));
    EXPECT_THAT(kopf, testing::Not(HasSubstr("Cookie")));

    EXPECT_TRUE(updatepruefung_mit(server.adresse("/umleitung/9"), e)); // ten redirects
    // From 10 down to 0 and on to the document makes eleven redirects, one more than the client
    // follows. It reports this as not reachable, not as an HTTP status.
    auto zu_viele = updatepruefung_mit(server.adresse("/umleitung/10"), e);
    ASSERT_FALSE(zu_viele);
    EXPECT_EQ(zu_viele.error().art, AbrufFehler::Art::NichtErreichbar);
    auto unverschluesselt = updatepruefung_mit(server.adresse("/nach-http"), e);
    ASSERT_FALSE(unverschluesselt);
    EXPECT_EQ(unverschluesselt.error().art, AbrufFehler::Art::NichtErreichbar);

    auto fehlt = updatepruefung_mit(server.adresse("/fehlt"), e);
    ASSERT_FALSE(fehlt);
    EXPECT_EQ(fehlt.error().art, AbrufFehler::Art::HttpStatus);
    EXPECT_EQ(fehlt.error().status, 404);

    auto gross = updatepruefung_mit(server.adresse("/gross"), e);
    ASSERT_TRUE(gross);
    // Of the 100'000 bytes the client hands over only one more than the limit. That is no failure
    // of the fetch; the extra byte is what lets the evaluation recognise the body as too large.
    EXPECT_EQ(gross->size(), UPDATE_KOERPER_GRENZE + 1);

    // The system's store does not know the test authority; a name the certificate does not carry fails too.
    auto fremd = updatepruefung(server.adresse("/version.json"));
    ASSERT_FALSE(fremd);
    EXPECT_EQ(fremd.error().art, AbrufFehler::Art::SichereVerbindung);
    // The test authority is accepted here, so the host name is the only thing left that can fail.
    auto name = updatepruefung_mit("https://localhost:" + std::to_string(server.port()) + "/version.json", e);
    ASSERT_FALSE(name);
    EXPECT_EQ(name.error().art, AbrufFehler::Art::SichereVerbindung);

    // A refused connection is not reachable.
    std::uint16_t frei = 0;
    ::close(zuq::test::lauschen(frei));
    auto zu = updatepruefung_mit("https://127.0.0.1:" + std::to_string(frei) + "/version.json", e);
    ASSERT_FALSE(zu);
    EXPECT_EQ(zu.error().art, AbrufFehler::Art::NichtErreichbar);
}

TEST(Updatepruefung, ProxyAusDerUmgebungUndNoProxy) {
    zuq::test::TlsTestserver server(
        [](const std::string &) { return zuq::test::http_antwort("200 OK", "{\"versionen\": {}}"); });
    AbrufEinstellungen e;
    e.ca_datei = server.ca_datei();
    std::uint16_t tot = 0;
    ::close(zuq::test::lauschen(tot)); // a proxy that refuses every connection
    const std::string proxy = "http://127.0.0.1:" + std::to_string(tot);
    // The server itself would answer a direct request, so a failure shows that the variable was
    // used. This covers upper and lower case, and also that http_proxy applies to an https
    // address.
    for (const char *name : {"ALL_PROXY", "HTTPS_PROXY", "http_proxy"}) {
        Umgebung u(Umgebung::Werte{{name, proxy.c_str()}});
        auto a = updatepruefung_mit(server.adresse("/version.json"), e);
        ASSERT_FALSE(a) << name;
        EXPECT_EQ(a.error().art, AbrufFehler::Art::NichtErreichbar) << name;
    }
    // The same dead proxy is set, but the host is exempt, so the request succeeds by going direct.
    Umgebung u(Umgebung::Werte{{"HTTPS_PROXY", proxy.c_str()}, {"NO_PROXY", "127.0.0.1"}});
    EXPECT_TRUE(updatepruefung_mit(server.adresse("/version.json"), e));
}

TEST(Updatepruefung, SchweigenderServerEndetNachAchtSekunden) {
    // A proxy from the surroundings could fail early or answer and spoil the measured time.
    Umgebung leer(Umgebung::Werte{});
    std::uint16_t port = 0;
    const int fd = zuq::test::lauschen(port); // the kernel accepts, nobody ever answers
    // The steady clock is not affected when the system time is changed during the wait.
    const auto beginn = std::chrono::steady_clock::now();
    // The default settings are the subject here. No authority is needed, because the connection
    // never gets as far as a certificate. The socket stays open until the time is taken, as
    // closing it earlier would end the wait.
    auto a = updatepruefung_mit("https://127.0.0.1:" + std::to_string(port) + "/version.json", AbrufEinstellungen{});
    const auto dauer = std::chrono::steady_clock::now() - beginn;
    ::close(fd);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().art, AbrufFehler::Art::NichtErreichbar);
    // The limit is 8 seconds; 100 ms of slack allows for timer rounding. The upper bound is wide
    // so that a slow machine does not fail the test.
    EXPECT_GE(dauer, std::chrono::milliseconds(7900)); // the default limit applies, not a shorter one
    EXPECT_LT(dauer, std::chrono::seconds(30));
}

} // namespace updatepruefung_test
