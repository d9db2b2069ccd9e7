/*
 * Tests how error reports are built, appended to protokoll/error.log, trimmed, read and deleted,
 * and how a panic turns into such a report. bericht_erstellen makes the text from a context and
 * the last log lines; fehlerbericht_anhaengen stores it and keeps the file near a limit by
 * dropping whole reports from the front. The panic tests follow an exception through panik_info
 * and panik_text to the hook, and one lets a child process really die. Nearly all file tests use a
 * temporary folder of their own; the death test needs a fixed one.
 */
#include "daten/betrieb/fehlerbericht.hpp"

#include "daten/betrieb/protokoll.hpp"
#include "hilfen/dateien.hpp"
#include "hilfen/temp_ordner.hpp"

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include <pthread.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fehlerbericht_test {

using namespace zuq::daten;

namespace fs = std::filesystem;
using testing::HasSubstr;
using zuq::test::TempOrdner;

namespace {

using zuq::test::lies;
using zuq::test::schreibe;

// A report-shaped text of exactly `laenge` bytes, ending in LF.
std::string bericht(char fuellung, std::size_t laenge) {
    // The header is 26 bytes long and the final LF one more, so laenge must be at least 27; a
    // smaller value would wrap around in the unsigned subtraction.
    std::string kopf = "==== Fehlerbericht x ====\n";
    return kopf + std::string(laenge - kopf.size() - 1, fuellung) + "\n";
}

} // namespace

TEST(Fehlerbericht, KennungHatDasMuster) {
    for (int i = 0; i < 20; ++i)
        EXPECT_THAT(bericht_kennung(), testing::MatchesRegex("[0-9]{8}-[0-9]{6}-[0-9a-f]{4}"));
}

TEST(Fehlerbericht, BerichtBlockInFesterReihenfolge) {
    TempOrdner ordner;
    BerichtKontext k;
    k.aufruf = "GET /erfassung/3";
    // riege appears twice on purpose: the report lists the names as they came, without sorting
    // them or dropping repeats.
    k.suchparameter = {"riege", "seite", "riege"};
    k.aktive_veranstaltung = "abc";
    k.vom_hauptrechner = false;
    k.laufzeit_s = 42;
    k.browser = "Mozilla/5.0";
    k.kontext = {{"Port", "8765"}};
    // MatchesRegex has to match the whole text, so an extra or missing line fails too. The blank
    // and line breaks after "kaputt" are cut off, and the extra pair "Port" comes after the fixed
    // fields.
    std::string text = bericht_erstellen("20250612-143005-3fa9", Berichtsart::Seite, k, "kaputt \n\n", ordner.pfad);
    EXPECT_THAT(text, testing::MatchesRegex("==== Fehlerbericht 20250612-143005-3fa9 ====\n"
                                            "Zeitpunkt: [0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\n"
                                            "Art: Fehler beim Bearbeiten einer Seite\n"
                                            "Programm: ZUQ-Tool v[0-9]+\\.[0-9]+\\.[0-9]+ \\(C\\+\\+\\)\n"
                                            "System: linux [^,\n]+, [^\n]+\n"
                                            "Aufruf: GET /erfassung/3\n"
                                            "Suchparameter \\(nur Namen\\): riege, seite, riege\n"
                                            "Aktive Veranstaltung \\(ID\\): abc\n"
                                            "Anfrage von: anderem Geraet\n"
                                            "Programm lief seit: 42 s\n"
                                            "Browser/Fenster: Mozilla/5.0\n"
                                            "Port: 8765\n"
                                            "\n--- Fehler ---\n"
                                            "kaputt\n\n--- Letzte Protokollzeilen ---\n"
                                            "\\(Protokoll leer\\)\n"
                                            "==== Ende 20250612-143005-3fa9 ====\n"));
}

TEST(Fehlerbericht, LeererKontextUndLetzteVierzigZeilen) {
    TempOrdner ordner;
    // An older log file beside the current one. Its line must not appear, as the excerpt checked
    // below starts directly with "zeile 6".
    schreibe(ordner.pfad / "protokoll" / "zuq-tool.log.1", "alt\r\n");
    std::string log;
    // 45 lines with CRLF, the last without a line end. Keeping 40 of them leaves 6 to 45, and the
    // report writes them with LF alone.
    for (int i = 1; i <= 45; ++i)
        log += "zeile " + std::to_string(i) + (i == 45 ? "" : "\r\n");
    schreibe(ordner.pfad / "protokoll" / "zuq-tool.log", log);
    std::string text = bericht_erstellen("k", Berichtsart::Programmstart, {}, "x", ordner.pfad);
    EXPECT_THAT(text, HasSubstr("Art: Fehler beim Programmstart\nProgramm: "));
    EXPECT_THAT(text, HasSubstr("\n\n--- Fehler ---\nx\n\n--- Letzte Protokollzeilen ---\nzeile 6\nzeile 7\n"));
    EXPECT_THAT(text, HasSubstr("zeile 44\nzeile 45\n==== Ende k ====\n"));
    // With an empty context the line is left out altogether and not printed without a value.
    EXPECT_THAT(text, testing::Not(HasSubstr("Aufruf")));
    EXPECT_THAT(text, testing::Not(HasSubstr("zeile 5\n")));
    EXPECT_THAT(text, testing::Not(HasSubstr("\r")));
}

TEST(Fehlerbericht, KuerzenAnBerichtsanfaengen) {
    struct Fall {
        const char *name;
        std::vector<std::size_t> berichte; // lengths of the reports appended in turn
        // Appending adds one LF to each report, and the limit is 400,000 bytes. 200,001 + 199,999
        // is exactly 400,000 and stays; one byte more drops the first report and leaves 200,000.
        // Three reports of 150,001 make 450,003, so one goes and 300,002 remain.
        std::size_t groesse_danach;
    };
    const Fall faelle[] = {
        {"genau an der Grenze bleibt", {200'000, 199'998}, 400'000},
        {"ein Byte darueber kuerzt", {200'000, 199'999}, 200'000},
        {"drei zu 150000", {150'000, 150'000, 150'000}, 300'002},
        {"ein Riese bleibt allein", {500'000}, 500'001},
        {"der Riese geht mit dem naechsten", {500'000, 100}, 101},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        TempOrdner ordner;
        char c = 'a';
        std::string letzter;
        for (auto laenge : f.berichte) {
            // Each report has its own fill letter, so the check for the newest one at the end
            // cannot be met by an older one.
            letzter = bericht(c++, laenge);
            fehlerbericht_anhaengen(ordner.pfad, letzter);
        }
        std::string inhalt = lies(ordner.pfad / "protokoll" / "error.log");
        EXPECT_EQ(inhalt.size(), f.groesse_danach);
        // Holds after trimming too, because cuts are made only where a report begins.
        EXPECT_TRUE(inhalt.starts_with("==== Fehlerbericht "));
        EXPECT_TRUE(inhalt.ends_with(letzter + "\n")); // the newest is never cut
    }
}

TEST(Fehlerbericht, TextVorDemErstenBerichtGehtMitDemErstenSchritt) {
    // The eight letters before the first header go, which leaves exactly the 20 bytes allowed. In
    // the second call no later header follows to cut at, so the text stays whole although it
    // exceeds 10 bytes.
    EXPECT_EQ(fehlerprotokoll_kuerzen("vorspann==== Fehlerbericht b", 20), "==== Fehlerbericht b");
    EXPECT_EQ(fehlerprotokoll_kuerzen("==== Fehlerbericht ohne weiteren Anfang", 10),
              "==== Fehlerbericht ohne weiteren Anfang");
}

TEST(Fehlerbericht, UngueltigesUtf8WirdAngehaengtAberNichtGekuerzt) {
    TempOrdner ordner;
    auto datei = ordner.pfad / "protokoll" / "error.log";
    // The byte 0xff cannot occur in UTF-8. Without it the first report would be dropped; with it
    // everything stays: 1 + 300,000 + 1 + 200,000 + 1 = 500,003 less the LF that schreibe does not
    // add, so 500,002.
    schreibe(datei, "\xff" + bericht('a', 300'000));
    fehlerbericht_anhaengen(ordner.pfad, bericht('b', 200'000));
    EXPECT_EQ(fs::file_size(datei), 500'002u);
}

TEST(Fehlerbericht, LesenUndLoeschen) {
    TempOrdner ordner;
    EXPECT_EQ(fehlerprotokoll_lesen(ordner.pfad), "");
    EXPECT_FALSE(letzten_fehlerbericht_lesen(ordner.pfad));
    // Deletion has three outcomes: false if there was no file, true if one was removed, and an
    // error without a value, which the next test provokes.
    EXPECT_EQ(fehlerbericht_datei_loeschen(ordner.pfad), false);

    fehlerbericht_anhaengen(ordner.pfad, "==== Fehlerbericht 1 ====\neins\n");
    fehlerbericht_anhaengen(ordner.pfad, "==== Fehlerbericht 2 ====\nzwei  \n\n");
    EXPECT_EQ(fehlerprotokoll_lesen(ordner.pfad),
              "==== Fehlerbericht 1 ====\neins\n\n==== Fehlerbericht 2 ====\nzwei  \n\n\n");
    // The whole log comes back byte for byte, whereas the last report loses its trailing blanks
    // and line breaks and gets a single LF.
    EXPECT_EQ(letzten_fehlerbericht_lesen(ordner.pfad), "==== Fehlerbericht 2 ====\nzwei\n");

    EXPECT_EQ(fehlerbericht_datei_loeschen(ordner.pfad), true);
    EXPECT_FALSE(fs::exists(ordner.pfad / "protokoll" / "error.log"));
}

TEST(Fehlerbericht, LoeschenMeldetAndereFehler) {
    TempOrdner ordner;
    fs::create_directories(ordner.pfad / "protokoll" / "error.log");
    // The file inside keeps the folder from being removed by a simple delete. This must be
    // reported as an error and not as false, which means that nothing was there.
    schreibe(ordner.pfad / "protokoll" / "error.log" / "drin", "x");
    auto ergebnis = fehlerbericht_datei_loeschen(ordner.pfad);
    EXPECT_FALSE(ergebnis.has_value());
}

TEST(Panik, TextMitOrtThreadUndBacktrace) {
    PanikInfo info;
    try {
        panik("Index ausserhalb");
    } catch (...) {
        info = panik_info(std::current_exception());
    }
    EXPECT_EQ(info.meldung, "Index ausserhalb");
    // The place is that of the call to panik in this test, not a line inside panik itself.
    EXPECT_THAT(info.ort, testing::MatchesRegex(".*fehlerbericht_test\\.cpp:[0-9]+:[0-9]+"));
    EXPECT_EQ(info.thread, "main");
    EXPECT_THAT(panik_text(info), testing::StartsWith("Panik: Index ausserhalb\nOrt: "));
    EXPECT_THAT(panik_text(info), HasSubstr("\nThread: main\n\nBacktrace:\n"));

    try {
        // An int carries neither a message nor a place, so the text must fall back to its two
        // placeholders.
        throw 42;
    } catch (...) {
        info = panik_info(std::current_exception());
    }
    EXPECT_THAT(panik_text(info), testing::StartsWith("Panik: (keine Meldung)\nOrt: (unbekannt)\n"));
}

TEST(Panik, ThreadNamenUeberFuenfzehnBytes) {
    std::string innen, ohne;
    std::thread([&] {
        // Linux keeps at most 15 bytes of a thread name, and this one has 22. Getting it back
        // whole means that it is not taken from the system alone.
        thread_namen_setzen("automatische-sicherung");
        innen = thread_name();
    }).join();
    std::string direkt;
    // A new Linux thread inherits the system name of its creator; that must not be reported as a
    // name of its own.
    std::thread([&] { ohne = thread_name(); }).join();
    std::thread([&] {
        // Set past thread_namen_setzen, as a library would do for its own threads; thread_name()
        // must then fall back to the system name.
        pthread_setname_np(pthread_self(), "zuq-http-7");
        direkt = thread_name();
    }).join();
    EXPECT_EQ(innen, "automatische-sicherung");
    EXPECT_EQ(ohne, "(ohne Namen)");
    EXPECT_EQ(direkt, "zuq-http-7");
}

TEST(Panik, HakenSchreibtBerichtAusserAufLaufzeitThreads) {
    struct Fall {
        std::string thread;
        bool bericht;
    };
    // The prefix at the start of the name decides: a thread named like this gets no report of its
    // own, but the earlier handler and the remembered panic text work as for the others.
    const Fall faelle[] = {{"automatische-sicherung", true}, {std::string(LAUFZEIT_THREAD_PRAEFIX) + "-3", false}};
    for (const auto &f : faelle) {
        TempOrdner ordner;
        int vorher_aufgerufen = 0;
        PanikHaken haken{ordner.pfad, [&](const PanikInfo &) { ++vorher_aufgerufen; }};
        PanikInfo info{"kaputt", "a.cpp:1:2", f.thread, "0# irgendwo\n"};
        panik_melden(haken, info);
        EXPECT_EQ(vorher_aufgerufen, 1);
        EXPECT_EQ(letzte_panik_nehmen(), panik_text(info));
        // Taking the panic text also clears it, so the second call finds nothing and the next case
        // starts empty.
        EXPECT_FALSE(letzte_panik_nehmen());
        auto b = letzten_fehlerbericht_lesen(ordner.pfad);
        EXPECT_EQ(b.has_value(), f.bericht) << f.thread;
        if (b) {
            EXPECT_THAT(*b, HasSubstr("Art: Programmabsturz (Panik)\n"));
            EXPECT_THAT(*b, HasSubstr("--- Fehler ---\nPanik: kaputt\nOrt: a.cpp:1:2\nThread: automatische-sicherung"));
        }
    }
}

TEST(PanikDeathTest, UngefangeneAusnahmeHinterlaesstBericht) {
    // In this style the child starts the program again and runs this test from its beginning,
    // instead of continuing from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Fixed folder: the threadsafe child runs this test afresh and must write where the parent looks.
    auto ordner = fs::path(testing::TempDir()) / "zuq-panik-death";
    // Removes reports of earlier runs. The child passes here as well, but before its panic, so the
    // report it then writes is still there for the parent.
    fs::remove_all(ordner);
    EXPECT_DEATH(
        {
            panik_haken_installieren(ordner);
            std::thread([] {
                // Named before the panic, so that the report can show the thread. The exception
                // leaves the thread function uncaught, which makes the C++ runtime call
                // std::terminate.
                thread_namen_setzen("automatische-sicherung");
                panik("Sicherung kaputt");
            }).join();
        },
        "Sicherung kaputt");
    auto b = letzten_fehlerbericht_lesen(ordner);
    ASSERT_TRUE(b);
    EXPECT_THAT(*b, HasSubstr("Art: Programmabsturz (Panik)\n"));
    EXPECT_THAT(*b, HasSubstr("Panik: Sicherung kaputt\nOrt: "));
    EXPECT_THAT(*b, HasSubstr("fehlerbericht_test.cpp:"));
    EXPECT_THAT(*b, HasSubstr("Thread: automatische-sicherung\n"));
    // One report only: the abort after terminate does not write a second one.
    auto alles = fehlerprotokoll_lesen(ordner);
    // The first and the last header are at the same position only if there is just one; the check
    // above has already made sure that there is a report.
    EXPECT_EQ(alles.find("==== Fehlerbericht "), alles.rfind("==== Fehlerbericht "));
    fs::remove_all(ordner);
}

TEST(Fehlerbericht, KuerzenLaesstLeserNieOhneBericht) {
    // The problem page reads error.log without the lock while another request appends and trims it.
    TempOrdner ordner;
    // Stored before the reader starts, so a read that finds no report can only come from the
    // appending and trimming that follow.
    fehlerbericht_anhaengen(ordner.pfad, bericht('a', 150'000));
    std::atomic<bool> fertig{false};
    std::atomic<int> ohne_bericht{0};
    std::thread leser([&] {
        while (!fertig)
            if (!letzten_fehlerbericht_lesen(ordner.pfad))
                ++ohne_bericht;
    });
    // Two reports take 300,002 bytes and a third exceeds the limit, so from the second round on
    // every append also trims. Emptying the file before refilling it would give the reader a
    // chance to find nothing.
    for (int i = 0; i < 120; ++i)
        fehlerbericht_anhaengen(ordner.pfad, bericht(static_cast<char>('b' + i % 20), 150'000));
    fertig = true;
    leser.join();
    EXPECT_EQ(ohne_bericht, 0);
    EXPECT_LE(fs::file_size(ordner.pfad / "protokoll" / "error.log"), 400'000u);
}

} // namespace fehlerbericht_test
