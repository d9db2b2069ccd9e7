// The shared escapers: each form against the cases where the former copies differed (controls, C1,
// non-ASCII, invisible characters, invalid UTF-8, the choice of quote).
#include "text/maskieren.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zuq::text {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";

TEST(Maskieren, Html) {
    struct Fall {
        std::string eingabe;
        std::string html;
    } faelle[] = {
        {"", ""},
        {"<a href=\"/\">&'</a>", "&lt;a href=&#34;/&#34;&gt;&amp;&#39;&lt;/a&gt;"},
        {"Müller\t\x01\xC3", "Müller\t\x01\xC3"}, // only the five characters change
    };
    for (const auto &f : faelle) {
        std::string z = "x";
        html_anhaengen(z, f.eingabe);
        EXPECT_EQ(z, "x" + f.html) << f.eingabe;
    }
}

TEST(Maskieren, JsonTextInBeidenFormen) {
    struct Fall {
        std::string eingabe;
        std::string ascii;
        std::string html;
    } faelle[] = {
        {"", R"("")", R"("")"},
        {"a\"b\\c/", R"("a\"b\\c/")", R"("a\"b\\c/")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")", R"("\b\t\n\f\r")"},
        {std::string("\x00\x1f\x7f", 3), R"("\u0000\u001f\u007f")", "\"\\u0000\\u001f\x7f\""},
        {"Müller", R"("M\u00fcller")", R"("Müller")"},
        {"😀", R"("\ud83d\ude00")", R"("😀")"},   // above U+FFFF: a UTF-16 pair in ASCII
        {"a\xC3", R"("a\ufffd")", "\"a\xC3\""}, // invalid UTF-8: replaced in ASCII, kept in the page form
        {"<b x='1'>&</b>", R"("<b x='1'>&</b>")", R"("\u003cb x=\u00271\u0027\u003e\u0026\u003c/b\u003e")"},
    };
    for (const auto &f : faelle) {
        std::string ascii = "[", html = "[";
        json_text_anhaengen(ascii, f.eingabe, JsonForm::Ascii);
        json_text_anhaengen(html, f.eingabe, JsonForm::Html);
        EXPECT_EQ(ascii, "[" + f.ascii) << f.eingabe;
        EXPECT_EQ(html, "[" + f.html) << f.eingabe;
    }
}

TEST(Maskieren, ZitateInAllenFormen) {
    struct Fall {
        std::string eingabe;
        std::string debug, debug_unicode, repr, repr_nur_c0;
    } faelle[] = {
        {"", R"("")", R"("")", "''", "''"},
        {std::string("a\"b\\c\td\re\nf\0", 12), R"("a\"b\\c\td\re\nf\0")", R"("a\"b\\c\td\re\nf\0")",
         R"('a"b\\c\td\re\nf\x00')", R"('a"b\\c\td\re\nf\x00')"},
        // C0, DEL and C1: the C1 control stays only in the template engine's form
        {"\x01\x1f\x7f\xC2\x85", R"("\u{1}\u{1f}\u{7f}\u{85}")", R"("\u{1}\u{1f}\u{7f}\u{85}")",
         R"('\x01\x1f\x7f\x85')", "'\\x01\\x1f\\x7f\xC2\x85'"},
        // the quote: single unless the text holds ' and no "
        {"it's", R"("it's")", R"("it's")", R"("it's")", R"("it's")"},
        {"it's \"x\"", R"("it's \"x\"")", R"("it's \"x\"")", R"('it\'s "x"')", R"('it\'s "x"')"},
        // a combining mark, U+200B, U+00A0, U+2028, unassigned U+0378, private use U+E000; ü is visible
        {"e\xCC\x81\xE2\x80\x8B\xC2\xA0\xE2\x80\xA8\xCD\xB8\xEE\x80\x80ü",
         "\"e\xCC\x81\xE2\x80\x8B\xC2\xA0\xE2\x80\xA8\xCD\xB8\xEE\x80\x80ü\"",
         R"("e\u{301}\u{200b}\u{a0}\u{2028}\u{378}\u{e000}ü")",
         "'e\xCC\x81\xE2\x80\x8B\xC2\xA0\xE2\x80\xA8\xCD\xB8\xEE\x80\x80ü'",
         "'e\xCC\x81\xE2\x80\x8B\xC2\xA0\xE2\x80\xA8\xCD\xB8\xEE\x80\x80ü'"},
        // invalid UTF-8: replaced in the debug forms, the bytes kept in repr
        {"a\xC3(\xE2\x82", "\"a" + FFFD + "(" + FFFD + "\"", "\"a" + FFFD + "(" + FFFD + "\"", "'a\xC3(\xE2\x82'",
         "'a\xC3(\xE2\x82'"},
        {"a\tb\\c\x01\xC2\x85\u00E4", R"("a\tb\\c\u{1}\u{85}ä")", R"("a\tb\\c\u{1}\u{85}ä")",
         "'a\\tb\\\\c\\x01\\x85\u00E4'", "'a\\tb\\\\c\\x01\xC2\x85\u00E4'"},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(zitat(f.eingabe, Zitatform::Debug), f.debug) << f.eingabe;
        EXPECT_EQ(zitat(f.eingabe, Zitatform::DebugUnicode), f.debug_unicode) << f.eingabe;
        EXPECT_EQ(zitat(f.eingabe, Zitatform::Repr), f.repr) << f.eingabe;
        EXPECT_EQ(zitat(f.eingabe, Zitatform::ReprNurC0), f.repr_nur_c0) << f.eingabe;
        std::string angehaengt = "x";
        zitat_anhaengen(angehaengt, f.eingabe, Zitatform::Debug);
        EXPECT_EQ(angehaengt, "x" + f.debug);
    }
}

} // namespace
} // namespace zuq::text
