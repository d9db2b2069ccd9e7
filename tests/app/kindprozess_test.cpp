/*
 * Starts real shells to check what a child process inherits from the program. programm_ausfuehren
 * hands back output and exit status, so its tests compare these directly; programm_starten gives
 * no output, so its child leaves the answer in a file. Both must keep foreign descriptors out, and
 * the database key must not reach the child's environment.
 */
#include "app/kindprozess.hpp"
#include "hilfen/warten.hpp"

#include "app/hilfen.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace zuq::app {
namespace {

namespace fs = std::filesystem;

// A descriptor opened without close-on-exec, as the server's sockets are.
class OffenerDeskriptor {
public:
    OffenerDeskriptor() : fd_(::open("/dev/null", O_RDONLY)) {}
    ~OffenerDeskriptor() { ::close(fd_); }
    int nummer() const { return fd_; }

private:
    int fd_;
};

// The test command is built into sh, so /proc/self is the shell itself: it prints "offen" if it
// inherited the descriptor, else "zu".
std::string pruefskript(int fd) {
    return "if [ -e /proc/self/fd/" + std::to_string(fd) + " ]; then echo offen; else echo zu; fi";
}

TEST(Kindprozess, AusfuehrenErbtKeineFremdenDeskriptoren) {
    OffenerDeskriptor fd;
    // Numbers 0 to 2 are the standard streams, which would prove nothing; a failed open (-1) stops
    // here too.
    ASSERT_GE(fd.nummer(), 3);
    auto ergebnis = programm_ausfuehren({"sh", "-c", pruefskript(fd.nummer())});
    ASSERT_TRUE(ergebnis.has_value()) << ergebnis.error();
    EXPECT_EQ(ergebnis->ausgabe, "zu\n");
    EXPECT_EQ(ergebnis->status, 0);
}

TEST(Kindprozess, StartenErbtKeineFremdenDeskriptoren) {
    OffenerDeskriptor fd;
    ASSERT_GE(fd.nummer(), 3);
    test::TempOrdner ordner;
    auto fertig = ordner.pfad / "fertig";
    auto teil = ordner.pfad / "teil";
    // Written under another name first, so that the test never reads half a line.
    auto skript =
        pruefskript(fd.nummer()) + " > '" + teil.string() + "' && mv '" + teil.string() + "' '" + fertig.string() + "'";
    ASSERT_TRUE(programm_starten({"sh", "-c", skript}).has_value());
    EXPECT_TRUE(zuq::test::warte_bis([&] { return fs::exists(fertig); }));
    std::ifstream ein(fertig);
    std::string zeile;
    std::getline(ein, zeile);
    EXPECT_EQ(zeile, "zu");
}

TEST(Kindprozess, DatenbankSchluesselBleibtImProgramm) {
    setenv("ZUQ_DB_KEY", std::string(64, 'a').c_str(), 1);
    // "${X-fehlt}" prints the word only if X is unset, not if it is empty. "${PATH+da}" shows that
    // the rest of the environment still arrives.
    auto ergebnis = programm_ausfuehren({"sh", "-c", "echo \"${ZUQ_DB_KEY-fehlt} ${PATH+da}\""});
    unsetenv("ZUQ_DB_KEY");
    ASSERT_TRUE(ergebnis.has_value()) << ergebnis.error();
    EXPECT_EQ(ergebnis->ausgabe, "fehlt da\n");
}

} // namespace
} // namespace zuq::app
