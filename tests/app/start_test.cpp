#include "app/start.hpp"

#include "app/hilfen.hpp"
#include "hilfen/dateien.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
    for (int i = 0; i < 100 && !fs::exists(stub.ordner() / "geoeffnet"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(lies(stub.ordner() / "geoeffnet"), (ordner.pfad / "daten" / "protokoll" / "error.log").string());
    EXPECT_EQ(lies(fehlerdatei),
              "ZUQ-Tool kann nicht starten: Datenbank-Schluessel nicht verfuegbar: Der Datenbank-Schluessel aus "
              "Umgebungsvariable ZUQ_DB_KEY hat nicht das erwartete Format (64 Hex-Zeichen).\n");
}

} // namespace
} // namespace zuq::app
