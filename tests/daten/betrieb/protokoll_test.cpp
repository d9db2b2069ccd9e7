/*
 * Exercises the rotating log on real files in a temporary folder. lege_protokoll_an gives an
 * object that writes to protokoll/zuq-tool.log. Lines go in through protokolliere, which adds
 * time, level and target, or through protokollzeile_schreiben, which takes the finished line. The
 * tests then look at the files directly or through protokoll_lesen, which joins the older files
 * and the current one from old to new. Tests that need rotation after a few bytes build
 * Anwendungsprotokoll themselves with a tiny limit and must create the folder before the first
 * write.
 */
#include "daten/betrieb/protokoll.hpp"

#include "hilfen/dateien.hpp"
#include "hilfen/temp_ordner.hpp"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace protokoll_test {

using namespace zuq::daten;

namespace fs = std::filesystem;
using zuq::test::TempOrdner;

namespace {

using zuq::test::lies;
using zuq::test::schreibe;

} // namespace

TEST(Protokoll, ZeileHatZeitStufeZielUndNachricht) {
    TempOrdner ordner;
    auto protokoll = lege_protokoll_an(ordner.pfad);
    ASSERT_TRUE(protokoll.pfad());
    // Reading before the first line yields an empty string, not an error.
    EXPECT_EQ(protokoll_lesen(ordner.pfad), "");
    protokolliere(protokoll, "INFO", "zuq_tool.anfragen", "POST /a -> 302 (Hauptrechner)");
    protokolliere(protokoll, "ERROR", "zuq_tool", "zwei\nZeilen");
    // MatchesRegex has to match the whole content, so nothing may stand before, between or after
    // the two entries. The line break inside the second message stays as it is, so one entry can
    // span several lines.
    EXPECT_THAT(lies(ordner.pfad / "protokoll" / "zuq-tool.log"),
                testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} INFO "
                                      "\\[zuq_tool\\.anfragen\\] POST /a -> 302 \\(Hauptrechner\\)\n"
                                      "[-0-9]{10} [:0-9]{8} ERROR \\[zuq_tool\\] zwei\nZeilen\n"));
    EXPECT_FALSE(fs::exists(ordner.pfad / "protokoll" / "zuq-tool.log.1"));
}

TEST(Protokoll, RotiertGenauAnDerGrenze) {
    struct Fall {
        std::size_t zeilenlaenge;
        bool rotiert;
    };
    // The file already holds 999'990 bytes. Ten more make 1'000'000 and rotate, nine more make
    // 999'999 and stay, so reaching the limit is enough to rotate.
    const Fall faelle[] = {{10, true}, {9, false}};
    for (const auto &f : faelle) {
        TempOrdner ordner;
        auto protokoll = lege_protokoll_an(ordner.pfad);
        auto log = ordner.pfad / "protokoll" / "zuq-tool.log";
        schreibe(log, std::string(999'990, 'a'));
        // The line break counts towards the length, hence one letter fewer.
        std::string zeile(f.zeilenlaenge - 1, 'z');
        zeile += '\n';
        protokollzeile_schreiben(protokoll, zeile);
        SCOPED_TRACE(f.zeilenlaenge);
        if (f.rotiert) {
            EXPECT_EQ(lies(log), zeile);
            EXPECT_EQ(fs::file_size(log.string() + ".1"), 999'990u);
        } else {
            EXPECT_EQ(fs::file_size(log), 999'999u);
            EXPECT_FALSE(fs::exists(log.string() + ".1"));
        }
    }
}

TEST(Protokoll, LeereDateiWirdNieRotiert) {
    TempOrdner ordner;
    auto protokoll = lege_protokoll_an(ordner.pfad);
    auto log = ordner.pfad / "protokoll" / "zuq-tool.log";
    schreibe(log, "");
    // With its line break the line has 1'000'001 bytes and is over the limit by itself. Rotating
    // an empty file would gain no room and only leave an empty zuq-tool.log.1 behind.
    std::string riesig(1'000'000, 'x');
    riesig += '\n';
    protokollzeile_schreiben(protokoll, riesig);
    EXPECT_EQ(fs::file_size(log), riesig.size());
    EXPECT_FALSE(fs::exists(log.string() + ".1"));
}

TEST(Protokoll, HoechstensFuenfDateienUndViertNieGelesen) {
    TempOrdner ordner;
    Anwendungsprotokoll protokoll(ordner.pfad / "protokoll" / "zuq-tool.log", 10);
    fs::create_directories(ordner.pfad / "protokoll");
    // Each line fills a file on its own, so every further line rotates.
    for (char c : std::string("abcdef"))
        protokollzeile_schreiben(protokoll, std::string(10, c) + "\n");
    // After six lines of 11 bytes against a limit of 10, f is in zuq-tool.log, e in .1, d in .2, c
    // in .3 and b in .4. The line with a has dropped off the end.
    std::vector<std::string> dateien;
    for (const auto &e : fs::directory_iterator(ordner.pfad / "protokoll"))
        dateien.push_back(e.path().filename());
    // A directory iterator promises no order, so the names are compared without one.
    EXPECT_THAT(dateien, testing::UnorderedElementsAre("zuq-tool.log", "zuq-tool.log.1", "zuq-tool.log.2",
                                                       "zuq-tool.log.3", "zuq-tool.log.4"));
    EXPECT_EQ(lies(ordner.pfad / "protokoll" / "zuq-tool.log.4"), std::string(10, 'b') + "\n");
    // The reader starts at .3 and ends with the current file. The b in .4 exists on disk but is
    // not part of the text.
    EXPECT_EQ(protokoll_lesen(ordner.pfad), std::string(10, 'c') + "\n" + std::string(10, 'd') + "\n" +
                                                std::string(10, 'e') + "\n" + std::string(10, 'f') + "\n");
}

TEST(Protokoll, LueckeInDerReiheWirdUebersprungen) {
    TempOrdner ordner;
    auto d = ordner.pfad / "protokoll";
    Anwendungsprotokoll protokoll(d / "zuq-tool.log", 5);
    fs::create_directories(d);
    schreibe(d / "zuq-tool.log.1", "eins\n");
    schreibe(d / "zuq-tool.log.3", "drei\n");
    // These 6 bytes are over the limit of 5, so the next line rotates: .3 moves to .4, the missing
    // .2 is passed over, .1 moves to .2 and the current file to .1.
    schreibe(d / "zuq-tool.log", "jetzt\n");
    protokollzeile_schreiben(protokoll, "neu\n");
    EXPECT_EQ(lies(d / "zuq-tool.log.4"), "drei\n");
    EXPECT_FALSE(fs::exists(d / "zuq-tool.log.3"));
    EXPECT_EQ(lies(d / "zuq-tool.log.2"), "eins\n");
    // The reader also passes over the gap that is now at .3, and it leaves out .4 with "drei".
    EXPECT_EQ(protokoll_lesen(ordner.pfad), "eins\njetzt\nneu\n");
}

TEST(Protokoll, LesenErsetztUngueltigesUtf8UndUebergehtOrdner) {
    TempOrdner ordner;
    auto d = ordner.pfad / "protokoll";
    fs::create_directories(d / "zuq-tool.log.2");
    // The literal is split because a hex escape would otherwise take the following b as a further
    // digit. The second bad byte, c3, opens a two-byte sequence that the line break cuts short;
    // the line break itself must survive.
    schreibe(d / "zuq-tool.log", "a\xff"
                                 "b\xc3\n");
    EXPECT_EQ(protokoll_lesen(ordner.pfad), "a\xEF\xBF\xBD"
                                            "b\xEF\xBF\xBD\n");
}

TEST(Protokoll, OhneOrdnerBleibtStummAuchWennErSpaeterEntsteht) {
    TempOrdner ordner;
    schreibe(ordner.pfad / "datei", "kein Ordner");
    // A regular file stands where the data folder should be, so no log folder can be created below
    // it and the object gets no path.
    auto protokoll = lege_protokoll_an(ordner.pfad / "datei");
    EXPECT_FALSE(protokoll.pfad());
    fs::remove(ordner.pfad / "datei");
    fs::create_directories(ordner.pfad / "datei" / "protokoll");
    // The folder exists by now, but the object settled on having no path when it was made and does
    // not try again.
    protokolliere(protokoll, "INFO", "zuq_tool", "verloren");
    EXPECT_EQ(protokoll_lesen(ordner.pfad / "datei"), "");
}

TEST(Protokoll, NachRotationDurchAndereOderEntfernenInDieNeueDatei) {
    // The file stays open between lines: a line after the path came to name another file must still go to
    // zuq-tool.log, not to the file the object opened before.
    struct Fall {
        const char *name;
        void (*dazwischen)(const fs::path &log);
        std::string log;                 // zuq-tool.log afterwards
        std::optional<std::string> eins; // zuq-tool.log.1 afterwards
    };
    const Fall faelle[] = {
        {"ein anderes Objekt rotiert",
         [](const fs::path &log) {
             auto anderes = Anwendungsprotokoll(log, 10);
             protokollzeile_schreiben(anderes, "von anderen\n");
         },
         "von anderen\nzweite\n", "erste\n"},
        {"von Hand entfernt", [](const fs::path &log) { fs::remove(log); }, "zweite\n", std::nullopt},
        {"von Hand umbenannt", [](const fs::path &log) { fs::rename(log, log.string() + ".1"); }, "zweite\n",
         "erste\n"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        TempOrdner ordner;
        auto protokoll = lege_protokoll_an(ordner.pfad);
        auto log = ordner.pfad / "protokoll" / "zuq-tool.log";
        protokollzeile_schreiben(protokoll, "erste\n");
        f.dazwischen(log);
        protokollzeile_schreiben(protokoll, "zweite\n");
        EXPECT_EQ(lies(log), f.log);
        if (f.eins)
            EXPECT_EQ(lies(log.string() + ".1"), *f.eins);
        else
            EXPECT_FALSE(fs::exists(log.string() + ".1"));
    }
}

} // namespace protokoll_test
