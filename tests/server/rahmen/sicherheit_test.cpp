#include "server/rahmen/sicherheit.hpp"

#include <gtest/gtest.h>

using namespace zuq::server;

TEST(Sicherheit, HostTabelle) {
    struct Fall {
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
    EXPECT_FALSE(herkunft_vergleichen("http://127.0.0.1:8765", ""));
}

TEST(Sicherheit, HerkunftEntscheidung) {
    const std::string host = "127.0.0.1:8765";
    const std::string eigen = "http://127.0.0.1:8765", fremd = "http://evil.example";
    EXPECT_FALSE(herkunft_erlaubt(host, fremd, eigen + "/x")); // the Origin decides alone
    EXPECT_TRUE(herkunft_erlaubt(host, eigen, fremd + "/x"));
    EXPECT_TRUE(herkunft_erlaubt(host, std::nullopt, eigen + "/x"));
    EXPECT_FALSE(herkunft_erlaubt(host, std::nullopt, fremd));
    EXPECT_TRUE(herkunft_erlaubt(host, std::nullopt, std::nullopt));
    EXPECT_FALSE(herkunft_erlaubt("", eigen, std::nullopt));
    for (const char *m : {"GET", "HEAD", "OPTIONS", "TRACE"})
        EXPECT_FALSE(herkunft_zu_pruefen(m)) << m;
    for (const char *m : {"POST", "PUT", "DELETE", "PATCH", "CONNECT", "get", "BREW"})
        EXPECT_TRUE(herkunft_zu_pruefen(m)) << m;
}

TEST(Sicherheit, KopfTextUndZeilen) {
    EXPECT_EQ(kopf_als_text("a\tb"), "a\tb");
    EXPECT_EQ(kopf_als_text("h\xc3\xa4"), std::string(1, '\0'));
    EXPECT_EQ(host_abgelehnt_zeile("POST", "/a", std::string(1, '\0')),
              "Anfrage mit fremdem Host-Namen abgelehnt: POST /a (Host=\"\\0\")\n");
    EXPECT_EQ(host_abgelehnt_zeile("GET", "/", "a\"b\\c\td"),
              "Anfrage mit fremdem Host-Namen abgelehnt: GET / (Host=\"a\\\"b\\\\c\\td\")\n");
    EXPECT_EQ(herkunft_abgelehnt_zeile("POST", "/x", std::string("null"), std::nullopt),
              "Anfrage fremder Herkunft abgelehnt: POST /x (Origin=Some(\"null\"), Referer=None)\n");
}

TEST(Sicherheit, FesteSeiten) {
    EXPECT_EQ(ADRESSE_NICHT_ERLAUBT_SEITE.size(), 296u);
    EXPECT_EQ(ablehnungsseite("T", "X"),
              "<!doctype html>\n<html lang=\"de\">\n<meta charset=\"utf-8\">\n"
              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>T</title>\n"
              "<style>body{font-family:system-ui,sans-serif;max-width:36rem;margin:3rem auto;padding:0 1rem;"
              "line-height:1.5;font-size:1.1rem}</style>\n<h1>T</h1>\n<p>X</p>\n");
}
