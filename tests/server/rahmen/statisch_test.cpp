/*
 * Requests static files over HTTP and checks status, headers and body bytes, with a fresh server
 * in each test that needs one. Expected bodies come from the program's own data: the not-found
 * page constant for misses and the font table of the PDF code for fonts. The content type table
 * calls its function directly, so it needs no server.
 */
#include "hilfen/http_testumgebung.hpp"
#include "pdf/schriften.hpp"
#include "server/rahmen/statisch.hpp"

#include <gtest/gtest.h>

namespace zuq::server {
namespace {

using test::Testserver;

TEST(Statisch, BaseCssMitTypUndMarke) {
    Testserver server;
    auto a = server.get("/static/css/base.css");
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.kopf("content-type"), "text/css; charset=utf-8");
    EXPECT_NE(a.koerper.find("--nav-drawer-breite: min(240px, 85vw);"), std::string::npos);
    // Every request gets the whole file: no caching or validation headers.
    EXPECT_FALSE(a.kopf("cache-control"));
    EXPECT_FALSE(a.kopf("etag"));
    EXPECT_FALSE(a.kopf("last-modified"));
}

TEST(Statisch, NichtGefundenTabelle) {
    Testserver server;
    // Each path must miss, even where a lenient lookup would find a file: with %2e%2e decoded and
    // resolved, "/static/css/%2e%2e/css/base.css" would become "/static/css/base.css", which
    // exists. The rest cover doubled, encoded and trailing slashes, wrong case, bare folders and
    // font names with a wrong or absent part.
    const char *pfade[] = {
        "/static/css/../js/bestaetigen.js",
        "/static/css/%2e%2e/css/base.css",
        "/static/css/%2E%2E/css/base.css",
        "/static/css//base.css",
        "/static/css/%2Fbase.css",
        "/static/css/base.css/",
        "/static/css/base.css%2F",
        "/static/CSS/base.css",
        "/static/css/BASE.css",
        "/static/css",
        "/static/images/urkunden",
        "/static/",
        "/static/gibtsnicht.css",
        "/static/schriften/Roboto-regular.ttf",
        "/static/schriften/roboto-italic.ttf",
        "/static/schriften/roboto.ttf",
        "/static/schriften/roboto-regular.otf",
        "/static/schriften/arial-regular.ttf",
        "/static/schriften/x/roboto-regular.ttf",
        "/static/schriften/",
        "/static/schriften/-regular.ttf",
        "/static/..",
        "/static/%2e%2e",
    };
    for (const char *pfad : pfade) {
        SCOPED_TRACE(pfad);
        auto a = server.get(pfad);
        EXPECT_EQ(a.status, 404u);
        EXPECT_EQ(a.kopf("content-type"), "text/html; charset=utf-8");
        EXPECT_EQ(a.koerper, SEITE_NICHT_GEFUNDEN);
        // The body is compared with the page constant itself, so only this fixed length notices a
        // change to that constant.
        EXPECT_EQ(a.koerper.size(), 227u);
    }
}

TEST(Statisch, SchriftenRegulaerUndFettVerschieden) {
    Testserver server;
    // Without this count an empty table would skip the loop and the test would pass unchecked.
    ASSERT_EQ(pdf::SCHRIFTARTEN.size(), 6u);
    for (const auto &s : pdf::SCHRIFTARTEN) {
        SCOPED_TRACE(std::string(s.schluessel));
        auto r = server.get("/static/schriften/" + std::string(s.schluessel) + "-regular.ttf");
        auto f = server.get("/static/schriften/" + std::string(s.schluessel) + "-bold.ttf");
        EXPECT_EQ(r.status, 200u);
        EXPECT_EQ(f.status, 200u);
        EXPECT_EQ(r.kopf("content-type"), "font/ttf");
        EXPECT_EQ(f.kopf("content-type"), "font/ttf");
        // TrueType outlines start with the version 1.0 tag.
        EXPECT_EQ(r.koerper.substr(0, 4), std::string("\x00\x01\x00\x00", 4));
        // The length 4 is needed because the tag begins with a zero byte: built from the literal
        // alone, the string would be empty.
        EXPECT_EQ(f.koerper.substr(0, 4), std::string("\x00\x01\x00\x00", 4));
        // Catches both styles being served from the same font file.
        EXPECT_NE(r.koerper, f.koerper);
        EXPECT_EQ(r.koerper, s.regulaer());
        EXPECT_EQ(f.koerper, s.fett());
    }
}

// The names need not exist, since only the ending counts. It is matched by case, so "a.CSS" gets
// the general binary type, as do a name without an ending and .jpg.
TEST(Statisch, InhaltstypNachEndung) {
    struct Fall {
        const char *name;
        const char *typ;
    } faelle[] = {
        {"js/eingabemaske.js", "text/javascript; charset=utf-8"},
        {"images/favicon.ico", "image/vnd.microsoft.icon"},
        {"images/site.webmanifest", "application/manifest+json"},
        {"images/urkunden/vorlage-sieger.jpg", "application/octet-stream"},
        {"a.svg", "image/svg+xml"},
        {"a.webp", "image/webp"},
        {"a.json", "application/json"},
        {"a.png", "image/png"},
        {"a.CSS", "application/octet-stream"},
        {"ohne", "application/octet-stream"},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(inhaltstyp_fuer(f.name), f.typ) << f.name;
}

TEST(Statisch, HeadGibtKopfOhneKoerper) {
    Testserver server;
    auto get = server.get("/static/css/base.css");
    test::Testclient c(server.port());
    // The last argument tells the client that this is a HEAD answer, so it does not wait for the
    // bytes that Content-Length announces.
    auto head = c.anfrage(test::roh_anfrage("HEAD", "/static/css/base.css", server.port()), true);
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.kopf("content-type"), "text/css; charset=utf-8");
    EXPECT_EQ(head.kopf("content-length"), std::to_string(get.koerper.size()));
    // No body bytes followed: the next answer on the same connection starts right away.
    auto weiter = c.anfrage(test::roh_anfrage("GET", "/static/css/base.css", server.port()));
    EXPECT_EQ(weiter.status, 200u);
    EXPECT_EQ(weiter.koerper, get.koerper);
}

} // namespace
} // namespace zuq::server
