/*
 * Pins the exact bytes and headers of the response builders: JSON, redirects, file downloads, PDF
 * results and the fixed 404 page. The builders are called directly, without a server, and their
 * status, headers and body are read back. Several cases cover text that cannot stand in a header:
 * the response is still built with its normal status, but the header in question is left out.
 */
#include "server/rahmen/antworten.hpp"

#include <gtest/gtest.h>

namespace zuq::server {
namespace {

TEST(JsonAntwort, Textform) {
    using J = nlohmann::ordered_json;
    // ordered_json keeps insertion order, so b before a here shows that the sorting is done by
    // json_text.
    J ba;
    ba["b"] = 1;
    ba["a"] = 2;
    // Keys sort by byte value: "B" comes before "a", and "a" before its extension "ab".
    J praefix;
    praefix["ab"] = 1;
    praefix["a"] = 2;
    praefix["B"] = 3;
    struct Fall {
        J wert;
        const char *text;
    } faelle[] = {
        {J::object(), "{}"},
        {J::array(), "[]"},
        {J{{"ok", true}, {"punkte", 12}}, "{\n  \"ok\": true,\n  \"punkte\": 12\n}"},
        {ba, "{\n  \"a\": 2,\n  \"b\": 1\n}"},
        {praefix, "{\n  \"B\": 3,\n  \"a\": 2,\n  \"ab\": 1\n}"},
        {J("\xC3\xBC"), "\"\\u00fc\""},
        {J("\xF0\x9F\x98\x80"), "\"\\ud83d\\ude00\""},
        {J("a\"b\\c/d\b\t\n\f\r\x01\x7F"), "\"a\\\"b\\\\c/d\\b\\t\\n\\f\\r\\u0001\\u007f\""},
        {J(2.0), "2.0"},
        {J(0.1), "0.1"},
        {J(-3), "-3"},
        {J(std::numeric_limits<double>::infinity()), "null"},
        {J(nullptr), "null"},
        {J::array({1, J::array({2}), J::object()}), "[\n  1,\n  [\n    2\n  ],\n  {}\n]"},
        {J{{"x", J{{"y", J::array({false})}}}}, "{\n  \"x\": {\n    \"y\": [\n      false\n    ]\n  }\n}"},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(json_text(f.wert), f.text) << f.wert.dump();
    auto a = json_antwort(400, J::object());
    EXPECT_EQ(a.status, 400u);
    EXPECT_EQ(a.kopf("content-type"), "application/json");
    // json_antwort ends the body with a newline that json_text itself does not add.
    EXPECT_EQ(a.koerper_bytes(), "{}\n");
}

TEST(Umleiten, GueltigeUndUngueltigeZiele) {
    struct Fall {
        // A std::string with an explicit length is needed for the case with an embedded NUL, where
        // a C string would end early.
        std::string ziel;
        bool mit_location;
    } faelle[] = {
        {"/veranstaltungen", true},       {"/a\tb", true},   {"/\xC3\xBC", true}, {"/a\nb", false}, {"/a\rb", false},
        {std::string("/a\0b", 4), false}, {"/a\x7F", false},
    };
    for (const auto &f : faelle) {
        auto a = umleiten(f.ziel);
        EXPECT_EQ(a.status, 302u);
        EXPECT_EQ(a.koerper_bytes(), "");
        // Tab and UTF-8 bytes may stand in Location. Line feed, carriage return, NUL and DEL drop
        // the header, but the answer remains a 302 with an empty body.
        EXPECT_EQ(a.kopf("location").has_value(), f.mit_location) << f.ziel;
        if (f.mit_location) {
            EXPECT_EQ(a.kopf("location"), f.ziel);
        }
    }
}

TEST(DateiAntwort, ContentDisposition) {
    struct Fall {
        std::string name;
        const char *wert; // nullptr: no Content-Disposition at all
    } faelle[] = {
        {"probedruck_ehren_mm-raster.pdf", "attachment; filename=probedruck_ehren_mm-raster.pdf"},
        {"urkunde_van_Dyk_Zaza_Marie.pdf", "attachment; filename=urkunde_van_Dyk_Zaza_Marie.pdf"},
        {"!#$%&'*+-.^_`|~", "attachment; filename=!#$%&'*+-.^_`|~"},
        {"Ergebnis 2026.xlsx", "attachment; filename=\"Ergebnis 2026.xlsx\""},
        {"a\"b\\c.csv", "attachment; filename=\"a\\\"b\\\\c.csv\""},
        {"a(1).csv", "attachment; filename=\"a(1).csv\""},
        {"urkunde_M\xC3\xBCller_Lea.pdf",
         "attachment; filename=urkunde_Muller_Lea.pdf; filename*=UTF-8''urkunde_M%C3%BCller_Lea.pdf"},
        {"\xC3\x9F\xC3\x9F.pdf", "attachment; filename=.pdf; filename*=UTF-8''%C3%9F%C3%9F.pdf"},
        {"a b\xE2\x82\xAC", "attachment; filename=\"a b\"; filename*=UTF-8''a%20b%E2%82%AC"},
        {"\xEF\xAC\x81le \"1\".pdf", // the ligature fi decomposes into two letters
         "attachment; filename=\"file \\\"1\\\".pdf\"; filename*=UTF-8''%EF%AC%81le%20%221%22.pdf"},
        {"", "attachment; filename=\"\""},
        {"a\tb.pdf", "attachment; filename=\"a\tb.pdf\""},
        {"a\nb.pdf", nullptr},
        {"a\rb.pdf", nullptr},
        {"a\x7F"
         "b.pdf",
         nullptr},
        {"\xC3\xA4\n.pdf", nullptr},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        auto a = datei_antwort("%PDF", "application/pdf", f.name);
        EXPECT_EQ(a.status, 200u);
        EXPECT_EQ(a.kopf("content-type"), "application/pdf");
        EXPECT_EQ(a.kopf("cache-control"), "no-cache");
        if (f.wert) {
            EXPECT_EQ(a.kopf("content-disposition"), f.wert);
        } else {
            // The download itself still succeeds; only the suggested file name is missing.
            EXPECT_FALSE(a.kopf("content-disposition"));
        }
        EXPECT_EQ(a.koerper_bytes(), "%PDF");
    }
}

TEST(DateiAntwort, PdfOderFehlertext) {
    auto gut = pdf_antwort(std::string("%PDF-1.5"), "urkunden_ehren.pdf");
    ASSERT_TRUE(gut);
    EXPECT_EQ(gut->kopf("content-type"), "application/pdf");
    EXPECT_EQ(gut->kopf("content-disposition"), "attachment; filename=urkunden_ehren.pdf");
    EXPECT_EQ(gut->koerper_bytes(), "%PDF-1.5");
    // A failed PDF yields no response at all but an error text with the prefix "PDF: ", which the
    // caller has to handle.
    auto schlecht = pdf_antwort(std::unexpected(std::string("ungueltiges Papierformat")), "x.pdf");
    ASSERT_FALSE(schlecht);
    EXPECT_EQ(schlecht.error(), "PDF: ungueltiges Papierformat");
}

TEST(SeiteNichtGefunden, FesteSeite) {
    auto a = seite_nicht_gefunden();
    EXPECT_EQ(a.status, 404u);
    EXPECT_EQ(a.kopf("Content-Type"), "text/html; charset=utf-8");
    // The size counts bytes, so the ü in the page counts as two.
    EXPECT_EQ(a.koerper_bytes().size(), 227u);
    EXPECT_EQ(a.koerper_bytes(),
              "<!doctype html>\n<html lang=\"de\">\n<meta charset=\"utf-8\">\n<title>Seite nicht gefunden</title>\n"
              "<h1>Seite nicht gefunden</h1>\n<p>Diese Adresse gibt es nicht. Bitte die Adresse pr\xc3\xbc"
              "fen oder <a href=\"/\">zur Startseite</a> gehen.</p>\n");
    auto b = nicht_gefunden();
    EXPECT_EQ(b.status, 404u);
    EXPECT_EQ(b.kopf("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(b.koerper_bytes(), a.koerper_bytes());
}

} // namespace
} // namespace zuq::server
