#include "app/start.hpp"
#include "hilfen/warten.hpp"

#include "app/hilfen.hpp"
#include "daten/speicher/schluessel.hpp"
#include "hilfen/dateien.hpp"

#include <chrono>
#include <csignal>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zuq::app {
namespace {

namespace fs = std::filesystem;

using zuq::test::lies;

class Schluessel : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("ZUQ_DB_KEY"); }
    test::TempOrdner ordner_;
};

TEST_F(Schluessel, NeuerDatenordnerBekommtSchluesseldatei) {
    auto status = schluessel_bestimmen(ordner_.pfad);
    ASSERT_TRUE(status.has_value()) << status.error();
    auto datei = ordner_.pfad / ".db_schluessel";
    auto inhalt = lies(datei);
    ASSERT_EQ(inhalt.size(), 65u);
    EXPECT_EQ(inhalt.find_first_not_of("0123456789abcdef"), 64u);
    EXPECT_EQ(inhalt.back(), '\n');
    EXPECT_EQ(status->schluessel, inhalt.substr(0, 64));
    EXPECT_FALSE(status->fehlende_schluesseldatei);
    EXPECT_FALSE(status->aus_umgebungsvariable);
    struct stat s {};
    ASSERT_EQ(stat(datei.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u);
    // The next start reads the same key.
    EXPECT_EQ(schluessel_bestimmen(ordner_.pfad)->schluessel, status->schluessel);
}

TEST_F(Schluessel, VorhandeneDatenbankenOhneSchluesseldatei) {
    // A key file of blanks and line feeds counts as absent as well.
    fs::create_directories(ordner_.pfad / "veranstaltungen" / "1");
    std::ofstream(ordner_.pfad / "veranstaltungen" / "1" / "zuq.db") << "x";
    std::ofstream(ordner_.pfad / ".db_schluessel") << "  \n\n";
    auto status = schluessel_bestimmen(ordner_.pfad);
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ(status->schluessel.size(), 64u);
    EXPECT_EQ(status->fehlende_schluesseldatei, ordner_.pfad / ".db_schluessel");
    EXPECT_EQ(lies(ordner_.pfad / ".db_schluessel"), "  \n\n");
}

TEST_F(Schluessel, UmgebungsvariableGewinnt) {
    const std::string schluessel(64, 'A');
    setenv("ZUQ_DB_KEY", (" " + schluessel + "\n").c_str(), 1);
    auto status = schluessel_bestimmen(ordner_.pfad);
    unsetenv("ZUQ_DB_KEY");
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ(status->schluessel, schluessel);
    EXPECT_TRUE(status->aus_umgebungsvariable);
    EXPECT_FALSE(fs::exists(ordner_.pfad / ".db_schluessel"));
}

// A replacement killed at any instant leaves the old or the new key in the key file, and the next start reads
// it as the key in force: never the state "key file missing" beside existing event databases. The child
// replaces the key back and forth without pause and tells through a pipe when its first replacement is done;
// each kill falls at a random moment after that, so it lands inside some later replacement step however late
// the child got to run.
TEST_F(Schluessel, ErsetzenUeberstehtAbbruchZuJederZeit) {
    const std::string a(64, 'a'), b(64, 'b');
    auto datei = ordner_.pfad / ".db_schluessel";
    fs::create_directories(ordner_.pfad / "veranstaltungen" / "1");
    std::ofstream(ordner_.pfad / "veranstaltungen" / "1" / "zuq.db") << "x";
    ASSERT_TRUE(daten::ersetze_schluesseldatei(datei, a));
    std::mt19937 zufall(std::random_device{}());
    std::uniform_int_distribution<int> abstand_us(200, 20'000);
    for (int runde = 0; runde < 100; ++runde) {
        int rohr[2];
        ASSERT_EQ(::pipe(rohr), 0);
        pid_t kind = ::fork();
        ASSERT_GE(kind, 0);
        if (kind == 0) {
            ::close(rohr[0]);
            for (bool zu_b = true;; zu_b = !zu_b) {
                if (!daten::ersetze_schluesseldatei(datei, zu_b ? b : a))
                    ::_exit(3);
                if (rohr[1] >= 0) {
                    (void)!::write(rohr[1], "e", 1);
                    ::close(rohr[1]);
                    rohr[1] = -1;
                }
            }
        }
        ::close(rohr[1]);
        pollfd warten{rohr[0], POLLIN, 0};
        char zeichen = 0;
        const auto frist = std::chrono::duration_cast<std::chrono::milliseconds>(zuq::test::WARTE_FRIST);
        const bool eines_fertig =
            ::poll(&warten, 1, static_cast<int>(frist.count())) == 1 && ::read(rohr[0], &zeichen, 1) == 1;
        ::close(rohr[0]);
        if (eines_fertig)
            ::usleep(static_cast<useconds_t>(abstand_us(zufall)));
        ::kill(kind, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(kind, &status, 0), kind);
        ASSERT_TRUE(eines_fertig) << "Runde " << runde << ": kein Ersetzen des Kindprozesses fertig";
        ASSERT_TRUE(WIFSIGNALED(status)) << "Runde " << runde << ": Ende mit " << status;

        auto inhalt = lies(datei);
        ASSERT_TRUE(inhalt == a + "\n" || inhalt == b + "\n") << "Runde " << runde << ": \"" << inhalt << '"';
        auto status_start = schluessel_bestimmen(ordner_.pfad);
        ASSERT_TRUE(status_start.has_value()) << status_start.error();
        EXPECT_FALSE(status_start->fehlende_schluesseldatei);
        EXPECT_EQ(status_start->schluessel + "\n", inhalt);
        for (const auto &eintrag : fs::directory_iterator(ordner_.pfad)) {
            const auto name = eintrag.path().filename().string();
            EXPECT_EQ(name.find(".neu-"), std::string::npos) << "Runde " << runde << ": " << name;
            // Aufbewahrte Vorgaenger gehoeren zum Ersetzen; hier wuerden sie nur die Namenssuche verlaengern.
            if (name.starts_with(".db_schluessel.vorherig-")) {
                auto alt = lies(eintrag.path());
                EXPECT_TRUE(alt == a + "\n" || alt == b + "\n") << name;
                fs::remove(eintrag.path());
            }
        }
    }
}

// Leftovers of a replacement cut short are removed at start; without a key file nothing is touched.
TEST_F(Schluessel, ResteDesErsetzensVerschwindenBeimStart) {
    auto datei = ordner_.pfad / ".db_schluessel";
    std::ofstream(ordner_.pfad / ".db_schluessel.neu-0a1b2c3d") << std::string(64, 'c');
    daten::raeume_schluesselreste(datei);
    EXPECT_TRUE(fs::exists(ordner_.pfad / ".db_schluessel.neu-0a1b2c3d"));
    ASSERT_TRUE(daten::ersetze_schluesseldatei(datei, std::string(64, 'a')));
    ASSERT_TRUE(schluessel_bestimmen(ordner_.pfad));
    EXPECT_FALSE(fs::exists(ordner_.pfad / ".db_schluessel.neu-0a1b2c3d"));
    EXPECT_EQ(lies(datei), std::string(64, 'a') + "\n");
}

// The program itself: ZUQ_DB_KEY of blanks only ends the start with exit code 1 and the German message.
TEST(Programmstart, SchluesselAusLeerzeichen) {
    test::TempOrdner ordner;
    test::StubPfad stub;
    stub.programm("xdg-open", "printf '%s' \"$1\" > \"" + (stub.ordner() / "geoeffnet").string() + "\"");
    auto fehlerdatei = ordner.pfad / "stderr";
    auto befehl = fmt::format("env ZUQ_DATENORDNER='{0}/daten' ZUQ_DB_KEY='   ' HOME='{0}' DISPLAY= '{1}' "
                              ">/dev/null 2>'{2}'",
                              ordner.pfad.string(), ZUQ_PROGRAMM, fehlerdatei.string());
    int status = std::system(befehl.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    auto bericht = lies(ordner.pfad / "daten" / "protokoll" / "error.log");
    EXPECT_NE(bericht.find("Fehler beim Programmstart"), std::string::npos);
    EXPECT_NE(bericht.find("Bitte diesen Bericht per E-Mail an "), std::string::npos);
    EXPECT_NE(bericht.find("Datenordner ist erreichbar: ja"), std::string::npos);
    EXPECT_TRUE(zuq::test::warte_bis([&] { return fs::exists(stub.ordner() / "geoeffnet"); }));
    EXPECT_EQ(lies(stub.ordner() / "geoeffnet"), (ordner.pfad / "daten" / "protokoll" / "error.log").string());
    EXPECT_EQ(lies(fehlerdatei),
              "ZUQ-Tool kann nicht starten: Datenbank-Schluessel nicht verfuegbar: Der Datenbank-Schluessel aus "
              "Umgebungsvariable ZUQ_DB_KEY hat nicht das erwartete Format (64 Hex-Zeichen).\n");
}

} // namespace
} // namespace zuq::app
