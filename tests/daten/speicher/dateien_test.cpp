/*
 * Checks the lowest layer of file and text handling: how JSON is written and read back, how plain
 * files are read and replaced, and how integers, dates and white space in typed text are
 * understood. Most tests walk through a table of inputs and expected results, where an empty
 * optional stands for input that must be refused. Tests that touch the disk work in a temporary
 * folder of their own. Reading JSON is tried both with a process state, which may keep a parsed
 * file in memory, and without one, and both must agree.
 */
#include "daten/speicher/dateien.hpp"
#include "daten/speicher/prozesszustand.hpp"

#include "daten/veranstaltungs_hilfen.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

namespace zuq::daten::dateien_test {

using namespace zuq::daten::test;

namespace {

TEST(JsonDatei, SchreibformIstZweiLeerzeichenOhneSchlussumbruch) {
    struct Fall {
        const char *name;
        Json wert;
        std::string erwartet;
    };
    const std::vector<Fall> faelle = {
        {"aktiv", Json{{"id", "quarzfest-2026"}}, "{\n  \"id\": \"quarzfest-2026\"\n}"},
        {"leer", Json::object(), "{}"},
        {"leeres feld", Json{{"a", Json::array()}, {"b", Json::object()}}, "{\n  \"a\": [],\n  \"b\": {}\n}"},
        {"feld", Json::array({1, 2.5, 1.0, true, nullptr}), "[\n  1,\n  2.5,\n  1.0,\n  true,\n  null\n]"},
        {"zeichen", Json("Müller \"x\" \\ \b\f\n\r\t\x01"), "\"Müller \\\"x\\\" \\\\ \\b\\f\\n\\r\\t\\u0001\""},
        {"reihenfolge", Json{{"z", 1}, {"a", 2}}, "{\n  \"z\": 1,\n  \"a\": 2\n}"},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(json_schreibform(f.wert), f.erwartet) << f.name;

    TempOrdner ordner;
    auto ziel = ordner.pfad / "aktiv.json";
    // The file must hold the same text as json_schreibform gives, with nothing added at the end.
    ASSERT_TRUE(schreibe_json_datei(ziel, faelle[0].wert));
    EXPECT_EQ(lies(ziel), faelle[0].erwartet);
}

// A small file is kept parsed while it stays the same file: every kind of change is seen at the next reading, an
// old file (the program's aktiv.json and settings) as well as one just written.
TEST(JsonDatei, LesenSiehtJedeAenderung) {
    TempOrdner ordner;
    const auto pfad = ordner.pfad / "aktiv.json";
    // The file's modification an hour back: old enough to be kept.
    const auto alt_machen = [&] {
        // The first entry is the access time, which UTIME_OMIT leaves alone; the second sets the
        // modification time to 3600 seconds ago.
        timespec zeiten[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, pfad.c_str(), zeiten, 0), 0);
    };
    // Rewritten in the same inode, as an editor may do.
    const auto in_place = [&](const std::string &inhalt) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the next reading.
        std::ofstream(pfad, std::ios::binary | std::ios::trunc) << inhalt;
    };
    struct Schritt {
        const char *name;
        std::function<void()> aendern;
        std::optional<Json> erwartet;
    };
    // The order counts, for each step changes what the one before may have left in memory. "a" and
    // "b" give files of equal length whose modification times may be equal too, so those two marks
    // alone would not reveal the replacement. "ddd" has the length of "ccc" and is not made old
    // afterwards.
    const std::vector<Schritt> schritte = {
        {"neu und alt",
         [&] {
             ASSERT_TRUE(schreibe_json_datei(pfad, Json{{"id", "a"}}));
             alt_machen();
         },
         Json{{"id", "a"}}},
        {"ersetzt",
         [&] {
             ASSERT_TRUE(schreibe_json_datei(pfad, Json{{"id", "b"}}));
             alt_machen();
         },
         Json{{"id", "b"}}},
        {"an Ort und Stelle, andere Laenge",
         [&] {
             in_place(R"({"id": "ccc"})");
             alt_machen();
         },
         Json{{"id", "ccc"}}},
        {"an Ort und Stelle, gleich lang, eben erst", [&] { in_place(R"({"id": "ddd"})"); }, Json{{"id", "ddd"}}},
        {"geloescht", [&] { fs::remove(pfad); }, std::nullopt},
    };
    // One state for the whole run: a new one for each step would have nothing in memory that could
    // be out of date.
    auto prozess = prozesszustand_anlegen();
    for (const auto &s : schritte) {
        // An ASSERT that fails inside a step leaves only that lambda; the readings below still
        // run.
        s.aendern();
        // Twice: the second reading may come from memory.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(json_datei_lesen(*prozess, pfad), s.erwartet) << s.name;
        EXPECT_EQ(json_datei_lesen(pfad), s.erwartet) << s.name << " (never from memory)";
    }
}

// Missing, empty and malformed files give the same answer, no value. A byte order mark, a second
// value after the first and invalid UTF-8 count as malformed.
TEST(JsonDatei, LesenGibtNichtsBeiUnlesbaremInhalt) {
    struct Fall {
        const char *name;
        std::optional<std::string> inhalt; // nothing: no file
        std::optional<Json> erwartet;
    };
    // The limit of nesting lies between two cases: 127 open brackets are read, 128 are refused.
    // With a doubled key the last value wins but the first place is kept, so a, b, a with 1, 2, 3
    // becomes {"a":3,"b":2}.
    const std::vector<Fall> faelle = {
        {"fehlt", std::nullopt, std::nullopt},
        {"leer", "", std::nullopt},
        {"bom", "\xEF\xBB\xBF{}", std::nullopt},
        {"zwei werte", "{} {}", std::nullopt},
        {"zu tief", std::string(128, '[') + std::string(128, ']'), std::nullopt},
        {"ungueltiges utf8", "\"\xC3\x28\"", std::nullopt},
        {"leeres feld", " [] \n", Json::array()},
        {"tief genug", std::string(127, '[') + std::string(127, ']'),
         Json::parse(std::string(127, '[') + std::string(127, ']'))},
        {"doppelter schluessel", R"({"a":1,"b":2,"a":3})", Json{{"a", 3}, {"b", 2}}},
    };
    for (const auto &f : faelle) {
        TempOrdner ordner;
        auto pfad = ordner.pfad / "x.json";
        if (f.inhalt)
            schreibe(pfad, *f.inhalt);
        auto wert = json_datei_lesen(pfad);
        // Has to be fatal, because the expected value is dereferenced below as soon as something
        // was read.
        ASSERT_EQ(wert.has_value(), f.erwartet.has_value()) << f.name;
        // A new process state for each case: reading by way of the memory must accept and refuse
        // the same content as reading directly.
        EXPECT_EQ(json_datei_lesen(*prozesszustand_anlegen(), pfad), wert) << f.name << " (kept)";
        if (wert) {
            EXPECT_EQ(*wert, *f.erwartet) << f.name;
            EXPECT_EQ(wert->dump(), f.erwartet->dump()) << f.name << " (Reihenfolge)";
        }
    }
}

// A folder or a device error where a file belongs is an error value with the system's text, never an
// exception (a stream would throw std::ios_base::failure past every caller and abort the program).
TEST(DateiLesen, FehlerSindWerteMitDemTextDesSystems) {
    TempOrdner ordner;
    schreibe(ordner.pfad / "da.json", "{\"a\":1}");
    // Something is there but it cannot be read as a file, so nichts_unter must say false although
    // the reading fails.
    fs::create_directories(ordner.pfad / "ordner.json");
    // The target "weg" is never created. Reading follows the link and finds nothing, and
    // nichts_unter must agree with that.
    fs::create_symlink(ordner.pfad / "weg", ordner.pfad / "verweis.json");
    struct Fall {
        const char *name;
        std::string erwartet; // "=..." the bytes, else the error text
        bool nichts;
    };
    const std::vector<Fall> faelle = {
        {"da.json", "={\"a\":1}", false},
        {"fehlt.json", "No such file or directory (os error 2)", true},
        {"ordner.json", "Is a directory (os error 21)", false},
        {"verweis.json", "No such file or directory (os error 2)", true},
    };
    for (const auto &f : faelle) {
        auto bytes = dateiinhalt_lesen(ordner.pfad / f.name);
        // The "=" in front keeps content apart from error text, so one string can hold either
        // expectation.
        EXPECT_EQ(bytes ? "=" + *bytes : bytes.error().text, f.erwartet) << f.name;
        if (!bytes) {
            EXPECT_EQ(bytes.error().art, DatenFehler::Art::Datei) << f.name;
        }
        EXPECT_EQ(nichts_unter(ordner.pfad / f.name), f.nichts) << f.name;
        // The first character tells whether the bytes could be read. The one readable file holds
        // valid JSON; for the others the JSON reader gives no value instead of the error.
        EXPECT_EQ(json_datei_lesen(ordner.pfad / f.name).has_value(), f.erwartet[0] == '=') << f.name;
    }
    // Reads past the first buffer fill.
    std::string gross(100'000, 'x');
    schreibe(ordner.pfad / "gross", gross);
    EXPECT_EQ(dateiinhalt_lesen(ordner.pfad / "gross").value_or(""), gross);
}

// Constants are spelled None, False and True, a string appears without quotes, and arrays and
// objects become compact JSON in which strings do keep their quotes.
TEST(JsonDatei, AlsText) {
    struct Fall {
        Json wert;
        const char *erwartet;
    };
    const std::vector<Fall> faelle = {
        {nullptr, "None"},
        {false, "False"},
        {true, "True"},
        {1.0, "1.0"},
        {3, "3"},
        {"a b", "a b"},
        {Json::array({1, "a"}), "[1,\"a\"]"},
        {Json{{"k", 2}}, "{\"k\":2}"},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(json_als_text(f.wert), f.erwartet) << f.wert.dump();
}

// Covers the two ways to fail: no folder to write into, and a target that cannot be replaced.
TEST(AtomarSchreiben, ErsetztGanzOderGarNicht) {
    TempOrdner ordner;
    auto ziel = ordner.pfad / "index.json";
    ASSERT_TRUE(atomar_schreiben(ziel, "alt"));
    // The first call creates the file, this one replaces an existing one.
    ASSERT_TRUE(atomar_schreiben(ziel, "neu"));
    EXPECT_EQ(lies(ziel), "neu");
    // Nothing of the temporary file remains beside the target.
    int dateien = 0;
    for (auto &e : fs::directory_iterator(ordner.pfad))
        (void)e, ++dateien;
    EXPECT_EQ(dateien, 1);

    // The missing parent folder must be reported and not created on the way.
    auto fehlt = ordner.pfad / "gibt-es-nicht" / "x.json";
    auto ergebnis = atomar_schreiben(fehlt, "x");
    ASSERT_FALSE(ergebnis);
    EXPECT_EQ(ergebnis.error().art, DatenFehler::Art::Datei);
    EXPECT_EQ(ergebnis.error().anzeige(), "Dateifehler: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(fehlt.parent_path()));

    // A rename that fails (the target is a non-empty folder) leaves the target and no temporary file.
    auto blockiert = ordner.pfad / "blockiert";
    fs::create_directories(blockiert / "inhalt");
    EXPECT_FALSE(atomar_schreiben(blockiert, "x"));
    EXPECT_TRUE(fs::is_directory(blockiert / "inhalt"));
    // Two entries are right: index.json from above and the folder "blockiert". The iterator does
    // not descend, so "inhalt" is not counted; a third entry would be a temporary file left
    // behind.
    dateien = 0;
    for (auto &e : fs::directory_iterator(ordner.pfad))
        (void)e, ++dateien;
    EXPECT_EQ(dateien, 2);
}

// White space around the number, one sign, single underscores between digits and decimal digits of
// other scripts are accepted; hexadecimal, fractions and inner spaces are not.
TEST(Ganzzahl, LiestWieEineSkriptspracheUndNurImBereich) {
    struct Fall {
        const char *text;
        std::optional<std::int64_t> erwartet;
    };
    const std::vector<Fall> faelle = {
        {" 42 ", 42},
        {"+7", 7},
        {"-0", 0},
        {"1_000", 1000},
        {"\u0661\u0662", 12},
        {"\uFF19", 9},
        {"\u00A012\u3000", 12},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775807", -INT64_MAX},
        {"-9223372036854775808", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"1__0", std::nullopt},
        {"_1", std::nullopt},
        {"1_", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1 000", std::nullopt},
        {"1.0", std::nullopt},
        {"0x10", std::nullopt},
        {"12a", std::nullopt},
        {"+-1", std::nullopt},
        {"\xFF"
         "1",
         std::nullopt},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(lies_ganzzahl_wie_int(f.text), f.erwartet) << f.text;
}

// The value is the distance from the zero of the same script: 0x0669 - 0x0660 = 9 and 0xFF15 -
// 0xFF10 = 5.
TEST(Ganzzahl, Ziffernwert) {
    EXPECT_EQ(ziffernwert(U'0'), 0);
    EXPECT_EQ(ziffernwert(U'9'), 9);
    EXPECT_EQ(ziffernwert(0x0669), 9);
    EXPECT_EQ(ziffernwert(0x1810), 0);
    EXPECT_EQ(ziffernwert(0xFF15), 5);
    EXPECT_EQ(ziffernwert(U'a'), std::nullopt);
    EXPECT_EQ(ziffernwert(0x0BE5), std::nullopt); // one below the Tamil zero
    EXPECT_EQ(ziffernwert(0x00B2), std::nullopt); // superscript two is no decimal digit here
}

// Two forms are read, day.month.year and year-month-day, with two digits for day and month and
// four for the year. The day must also exist: 29.02.2024 is read, 29.02.2023 is not, and the year
// 0000 is refused.
TEST(Datum, GueltigeUndUngueltigeTexte) {
    using namespace std::chrono;
    struct Fall {
        const char *text;
        std::optional<year_month_day> erwartet;
    };
    const std::vector<Fall> faelle = {
        {" 01.02.2024 ", 2024y / February / 1d},
        {"2024-02-01", 2024y / February / 1d},
        {"29.02.2024", 2024y / February / 29d},
        {"\u0660\u0661.\u0660\u0662.\u0662\u0660\u0662\u0664", 2024y / February / 1d},
        {"1.2.2024", std::nullopt},
        {"2024-2-1", std::nullopt},
        {"2024/02/01", std::nullopt},
        {"30.02.2024", std::nullopt},
        {"29.02.2023", std::nullopt},
        {"00.01.2024", std::nullopt},
        {"01.13.2024", std::nullopt},
        {"0000-01-01", std::nullopt},
        {"2024-02-01\n", 2024y / February / 1d}, // white space is trimmed before matching
        {"2024-02-01x", std::nullopt},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(lies_datum(f.text), f.erwartet) << f.text;
}

// Only the ends are trimmed, the space between a and b stays. A byte that is not valid UTF-8 is no
// white space: it is kept, and the space behind it still goes.
TEST(Leerraum, TrimmtUnicodeWhiteSpace) {
    EXPECT_EQ(trimme_leerraum("\u2003 a b \u00A0\t"), "a b");
    EXPECT_EQ(trimme_leerraum("   "), "");
    EXPECT_EQ(trimme_leerraum("\xFF "), "\xFF");
}

} // namespace
} // namespace zuq::daten::dateien_test
