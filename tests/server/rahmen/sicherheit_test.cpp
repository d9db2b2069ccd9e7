/*
 * Checks the guards that stand between a request and its handler: which Host values pass, whether
 * Origin or Referer belongs to the host asked for, and how refused values are written into the
 * lines for standard error. The first tests call the functions directly, mostly with tables of
 * input and expected result. The last one sends raw requests through the middleware layers of a
 * running test server and looks at the answer as a browser would show it. For that, one helper
 * reduces the HTML to its visible text, and another holds the server with a counter in its
 * handler, so a refusal can be told from a request that got through.
 */
#include "server/rahmen/sicherheit.hpp"

#include "daten/betrieb/protokoll.hpp"
#include "hilfen/fehlerausgabe.hpp"
#include "hilfen/http_testumgebung.hpp"
#include "hilfen/temp_ordner.hpp"
#include "server/rahmen/middleware.hpp"
#include "server/rahmen/sitzung.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace sicherheit_test {

using namespace zuq::server;

// The port is judged by its form, not its range: 99999 has five digits and passes, 123456 has six
// and fails, and a colon with nothing behind it fails too. IPv4 needs four plain decimal parts, so
// 127.1 and parts with leading zeros are refused. IPv6 counts in square brackets without a zone,
// and localhost is matched in any case but without a trailing dot.
TEST(Sicherheit, HostTabelle) {
    struct Fall {
        // A std::string, so that the last row can hold a single NUL byte; as a C string it would
        // end at once and repeat the empty case. That byte is also what kopf_als_text gives for
        // the value with an umlaut further down.
        std::string host;
        bool erlaubt;
    };
    const Fall faelle[] = {
        {"127.0.0.1:8765", true},
        {"192.168.1.20:8765", true},
        {"0.0.0.0", true},
        {"localhost", true},
        {"LocalHost:8765", true},
        {"[::1]", true},
        {"[::1]:8765", true},
        {"[::ffff:127.0.0.1]:80", true},
        {"127.0.0.1:99999", true},
        {"127.0.0.1:", false},
        {"127.0.0.1:123456", false},
        {"192.168.001.020", false},
        {"256.1.1.1", false},
        {"127.1", false},
        {"localhost.", false},
        {"::1", false},
        {"[::1]8765", false},
        {"[::1", false},
        {"[fe80::1%eth0]", false},
        {"", false},
        {"evil.example", false},
        {"evil.example:8765", false},
        {"1.2.3.4.5", false},
        {"[::1]:", false},
        {"[1.2.3.4]", false},
        {"localhost:8a", false},
        {std::string(1, '\0'), false},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(host_erlaubt(f.host), f.erlaubt) << f.host;
}

TEST(Sicherheit, HerkunftVergleichen) {
    struct Fall {
        std::string wert;
        bool gleich;
    };
    const Fall faelle[] = {
        {"http://127.0.0.1:8765", true},
        {"HTTPS://127.0.0.1:8765", true},
        {"http://127.0.0.1:8765/seite?x=1#a", true},
        {"http://127.0.0.1:8765?x", true},
        {"http://127.0.0.1", false},
        {"http://localhost:8765", false},
        {"http://nutzer@127.0.0.1:8765", false},
        {"ftp://127.0.0.1:8765", false},
        {"null", false},
        {"http://", false},
        {"", false},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(herkunft_vergleichen(f.wert, "127.0.0.1:8765"), f.gleich) << f.wert;
    // An empty host matches nothing, even when the value itself is well formed.
    EXPECT_FALSE(herkunft_vergleichen("http://127.0.0.1:8765", ""));
}

// The Referer is looked at when there is no Origin. With neither header the request passes, so a
// missing header is no ground for refusal, but an empty host refuses even the program's own
// Origin.
TEST(Sicherheit, HerkunftEntscheidung) {
    const std::string host = "127.0.0.1:8765";
    const std::string eigen = "http://127.0.0.1:8765", fremd = "http://evil.example";
    EXPECT_FALSE(herkunft_erlaubt(host, fremd, eigen + "/x")); // the Origin decides alone
    EXPECT_TRUE(herkunft_erlaubt(host, eigen, fremd + "/x"));
    EXPECT_TRUE(herkunft_erlaubt(host, std::nullopt, eigen + "/x"));
    EXPECT_FALSE(herkunft_erlaubt(host, std::nullopt, fremd));
    EXPECT_TRUE(herkunft_erlaubt(host, std::nullopt, std::nullopt));
    EXPECT_FALSE(herkunft_erlaubt("", eigen, std::nullopt));
    // The four methods here go unchecked. The comparison is exact: "get" in small letters and the
    // unknown "BREW" are not among them and have to show their origin.
    for (const char *m : {"GET", "HEAD", "OPTIONS", "TRACE"})
        EXPECT_FALSE(herkunft_zu_pruefen(m)) << m;
    for (const char *m : {"POST", "PUT", "DELETE", "PATCH", "CONNECT", "get", "BREW"})
        EXPECT_TRUE(herkunft_zu_pruefen(m)) << m;
}

// A value that is not plain ASCII becomes one NUL byte as a whole, which the line then shows as
// \0. Quotes, backslashes and tabs are escaped, so a quote inside the value cannot be taken for
// its end.
TEST(Sicherheit, KopfTextUndZeilen) {
    EXPECT_EQ(kopf_als_text("a\tb"), "a\tb");
    EXPECT_EQ(kopf_als_text("h\xc3\xa4"), std::string(1, '\0'));
    EXPECT_EQ(host_abgelehnt_zeile("POST", "/a", std::string(1, '\0')),
              "Anfrage mit fremdem Host-Namen abgelehnt: POST /a (Host=\"\\0\")\n");
    EXPECT_EQ(host_abgelehnt_zeile("GET", "/", "a\"b\\c\td"),
              "Anfrage mit fremdem Host-Namen abgelehnt: GET / (Host=\"a\\\"b\\\\c\\td\")\n");
    // The Origin "null" is a text a browser can really send, so it appears as Some("null"), apart
    // from None for a header that was not there.
    EXPECT_EQ(herkunft_abgelehnt_zeile("POST", "/x", std::string("null"), std::nullopt),
              "Anfrage fremder Herkunft abgelehnt: POST /x (Origin=Some(\"null\"), Referer=None)\n");
}

namespace {

// What a browser shows of an HTML page: the tab's title and the text of the page, tags and the style sheet
// left out, runs of white space as one space.
struct Sichtbar {
    std::string titel, text;
};
// Walks through the HTML once, dropping tags and collecting the other characters. Entities are not
// decoded: an &amp; in the page would stay as it is in the text.
Sichtbar sichtbar(const std::string &html) {
    auto zwischen = [&](std::string_view auf, std::string_view zu) {
        const auto a = html.find(auf);
        // A missing start is handed on as npos instead of searching further: npos plus the seven
        // characters of "<title>" would wrap round to 6 and search from there. If either mark is
        // missing the result is empty.
        const auto e = a == std::string::npos ? a : html.find(zu, a + auf.size());
        return e == std::string::npos ? std::string() : html.substr(a + auf.size(), e - a - auf.size());
    };
    Sichtbar s{zwischen("<title>", "</title>"), {}};
    std::string_view rest = html;
    // Remembers that a gap is due. The space is written just before the next visible character,
    // and only if there is text already, so "<h1>A</h1> <p>B</p>" gives "A B" with no space at
    // either end.
    bool leer = true;
    while (!rest.empty()) {
        if (rest.front() == '<') {
            // The title is in the tab, a style sheet is never shown: their contents are skipped with them.
            for (std::string_view element : {"title", "style"})
                if (rest.starts_with("<" + std::string(element)))
                    rest.remove_prefix(std::min(rest.size(), rest.find("</" + std::string(element))));
            // After a skipped title or style sheet the rest begins with its closing tag, which is
            // removed here like any other tag. Without a closing tag the skip has emptied the
            // rest, and without a '>' everything left is dropped, so the loop ends in both cases.
            const auto ende = rest.find('>');
            rest.remove_prefix(ende == std::string_view::npos ? rest.size() : ende + 1);
            // A tag separates words like white space does: "a<b>b</b>" becomes "a b". Expected
            // texts have to allow for this if a page gets tags within a sentence.
            leer = true;
            continue;
        }
        const char c = rest.front();
        rest.remove_prefix(1);
        if (c == ' ' || c == '\n' || c == '\t') {
            leer = true;
            continue;
        }
        if (leer && !s.text.empty())
            s.text += ' ';
        s.text += c;
        leer = false;
    }
    return s;
}

// The handler keeps a pointer to this object, so it must stay where it is; the atomic member
// already rules out copying and moving. The server is declared last and therefore destroyed first,
// while the counter and the folder still exist.
struct Stapel {
    zuq::test::TempOrdner temp{"zuq-sicherheit"};
    std::atomic<int> im_handler{0};
    test::Testserver server{router(), middleware_schichten(std::make_shared<SitzungsSpeicher>())};

    Stapel() {
        auto &z = server.zustand();
        z.datenordner = temp.pfad;
        z.protokoll = zuq::daten::lege_protokoll_an(temp.pfad);
    }
    // Runs while the server member is being initialised, before the constructor's body. GET and
    // POST share one handler, so a different outcome for the two methods comes from the layers and
    // not from the page.
    Router router() {
        Router r = test::rahmen_router();
        auto handler = [this](Zustand &, Anfrage &) {
            ++im_handler;
            return text_antwort(200, "Seite");
        };
        r.hinzufuegen("GET", "/seite", "test.seite", handler);
        r.hinzufuegen("POST", "/seite", "test.seite", handler);
        return r;
    }
    // Carries the port the server really got, because the origin check compares the port as well.
    std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }
};

} // namespace

// The refusal pages as the browser of a teacher meets them: for each refused request its status and a
// German page in UTF-8 that tells what happened, complete in itself (a browser under a refused host name
// could load nothing else from here), with the headers every answer carries; the request reaches no
// handler. The same requests without the fault reach the page.
TEST(Sicherheit, AblehnungsseitenImBrowser) {
    Stapel s;
    const std::string eigen = "http://" + s.host();
    // A refusal as the person in front of the browser meets it.
    struct Ablehnung {
        unsigned status;
        std::string titel, text;
        // Compared both ways below: where this is false, the page must not have the viewport line.
        bool fuer_tablets;
    };
    const Ablehnung adresse{400, "Adresse nicht erlaubt",
                            "ZUQ-Tool ist nur über die IP-Adresse erreichbar, die auf dem Hauptrechner angezeigt wird "
                            "(z. B. http://192.168.1.20:8765/), oder dort über http://127.0.0.1:8765/.",
                            false};
    const Ablehnung herkunft{403, "Anfrage abgelehnt",
                             "Die Anfrage kam nicht von einer Seite dieses Programms und wurde deshalb aus "
                             "Sicherheitsgründen abgelehnt. Bitte die Seite neu laden und es noch einmal versuchen.",
                             true};
    const Ablehnung gesperrt{403, "Zugriff gesperrt",
                             "Der Zugriff von anderen Geräten ist auf dem Hauptrechner gerade ausgeschaltet. Bitte "
                             "dort unter „Veranstaltung“ → „Erweitert“ → „Netzwerkzugriff“ einschalten und diese "
                             "Seite danach neu laden.",
                             true};
    struct Fall {
        std::string name, methode, host;
        Paare kopf;
        std::string quelle;
        bool netzwerkzugriff;
        const Ablehnung *ablehnung; // nullptr: the request reaches its page
    };
    // The second row breaks two rules at once and expects the address page, so the host is checked
    // before the origin. The foreign Referer comes from the main computer, which is not spared the
    // origin check, though it is let in when network access is off.
    const Fall faelle[] = {
        {"fremder Host", "GET", "evil.example:8765", {}, "127.0.0.1", true, &adresse},
        {"Host vor Herkunft", "POST", "evil.example", {{"Origin", "http://evil.example"}}, "127.0.0.1", true, &adresse},
        {"fremde Herkunft", "POST", s.host(), {{"Origin", "http://evil.example"}}, "127.0.0.2", true, &herkunft},
        {"fremder Verweis", "POST", s.host(), {{"Referer", "http://evil.example/f"}}, "127.0.0.1", true, &herkunft},
        {"Zugriff aus", "GET", s.host(), {}, "127.0.0.2", false, &gesperrt},
        {"eigener Host", "GET", s.host(), {}, "127.0.0.2", true, nullptr},
        {"eigene Herkunft", "POST", s.host(), {{"Origin", eigen}}, "127.0.0.2", true, nullptr},
        {"Hauptrechner bei Zugriff aus", "GET", s.host(), {}, "127.0.0.1", false, nullptr},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        // The cases share one server, so each sets the switch anew instead of inheriting it from
        // the case before.
        s.server.zustand().netzwerkzugriff_erlaubt = f.netzwerkzugriff;
        std::string roh = f.methode + " /seite HTTP/1.1\r\nHost: " + f.host + "\r\n";
        for (const auto &[n, w] : f.kopf)
            roh += n + ": " + w + "\r\n";
        roh += f.methode == "POST" ? "Content-Length: 0\r\nConnection: close\r\n\r\n" : "Connection: close\r\n\r\n";
        // The counter runs on over the cases, so the difference is what counts: one more for a
        // page reached, none for a refusal.
        const int vorher = s.im_handler;
        testing::internal::CaptureStderr(); // the refusal lines of standard error have tests of their own
        auto a = test::Testclient(s.server.port(), f.quelle).anfrage(roh);
        zuq::test::gefangene_fehlerausgabe();

        EXPECT_EQ(a.status, f.ablehnung ? f.ablehnung->status : 200u);
        // Every answer, a refusal too, keeps other sites from framing or sniffing it.
        EXPECT_EQ(a.kopf("x-frame-options").value_or(""), "SAMEORIGIN");
        EXPECT_EQ(a.kopf("content-security-policy").value_or(""), "frame-ancestors 'self'");
        EXPECT_EQ(a.kopf("x-content-type-options").value_or(""), "nosniff");
        EXPECT_EQ(a.kopf("referrer-policy").value_or(""), "same-origin");
        EXPECT_EQ(a.kopf("x-zuq-tool").value_or(""), "1");
        if (!f.ablehnung) {
            EXPECT_EQ(a.koerper, "Seite");
            EXPECT_EQ(s.im_handler, vorher + 1);
            continue;
        }
        EXPECT_EQ(s.im_handler, vorher);
        EXPECT_EQ(a.kopf("content-type").value_or(""), "text/html; charset=utf-8");
        const auto &html = a.koerper;
        EXPECT_TRUE(html.starts_with("<!doctype html>\n")) << html; // standards mode, not quirks
        EXPECT_NE(html.find("<html lang=\"de\">"), std::string::npos) << html;
        // The page names its encoding itself, before its first umlaut, also when saved without the header.
        const auto zeichensatz = html.find("<meta charset=\"utf-8\">");
        // The cast is needed where char is signed: the first byte of an umlaut, 0xC3, would be -61
        // there and never reach 0x80. If the page lacks the meta line, its position is npos, and
        // the comparison below fails as it should.
        const auto erstes_nicht_ascii =
            std::find_if(html.begin(), html.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        EXPECT_LT(zeichensatz, static_cast<std::size_t>(erstes_nicht_ascii - html.begin())) << html;
        const auto gesehen = sichtbar(html);
        EXPECT_EQ(gesehen.titel, f.ablehnung->titel);
        // The page repeats its title as a heading, so the visible text begins "Anfrage abgelehnt
        // Die Anfrage kam nicht von".
        EXPECT_EQ(gesehen.text, f.ablehnung->titel + " " + f.ablehnung->text);
        // A plain text search, so even an ordinary link would fail here; the addresses in the
        // message have to stay mere text.
        for (std::string_view nachladen : {"src=", "href=", "<script", "<link", "url(", "@import"})
            EXPECT_EQ(html.find(nachladen), std::string::npos) << nachladen;
        // A tablet shows the page at its own width instead of a shrunken desktop page.
        EXPECT_EQ(html.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">") !=
                      std::string::npos,
                  f.ablehnung->fuer_tablets)
            << html;
    }
}

} // namespace sicherheit_test
