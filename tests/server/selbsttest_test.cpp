/*
 * Compares the verdict and exact text of self-test rows: the clock at both ends of its range, the
 * scoring examples, and the data folder on a real temporary directory, first writable and then,
 * unless run as root, locked.
 */
#include "server/selbsttest.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace zuq::server {
namespace {

using namespace std::chrono;

// Local time without a zone, so the expected texts do not depend on the machine's time zone;
// without hour and minute it is noon.
local_time<nanoseconds> um(int j, unsigned m, unsigned t, int h = 12, int mi = 0) {
    return local_days{year{j} / month{m} / day{t}} + hours{h} + minutes{mi};
}

TEST(Selbsttest, SystemuhrPlausibleJahre) {
    struct Fall {
        local_time<nanoseconds> jetzt;
        bool ok;
        std::string text;
    };
    // The accepted cases are the first and last minute of the years 2024 to 2100, the refused ones
    // the days next to them; a refusal shows the date without the time.
    const Fall faelle[] = {
        {um(2024, 1, 1, 0, 0), true, "01.01.2024 00:00"},
        {um(2100, 12, 31, 23, 59), true, "31.12.2100 23:59"},
        {um(2023, 12, 31), false, "Die Systemuhr zeigt 31.12.2023 - bitte Datum und Uhrzeit prüfen."},
        {um(2101, 1, 1), false, "Die Systemuhr zeigt 01.01.2101 - bitte Datum und Uhrzeit prüfen."},
    };
    for (const auto& f : faelle) {
        auto zeile = selbsttest_uhr(f.jetzt);
        EXPECT_EQ(zeile.name, "Systemuhr");
        EXPECT_EQ(zeile.ok, f.ok) << f.text;
        EXPECT_EQ(zeile.text, f.text);
    }
}

TEST(Selbsttest, PunkteberechnungStimmt) {
    auto zeile = selbsttest_punkte();
    EXPECT_TRUE(zeile.ok);
    EXPECT_EQ(zeile.text, "Beispielrechnungen stimmen.");
}

TEST(Selbsttest, DatenordnerSchreibenLesenLoeschen) {
    auto ordner = std::filesystem::temp_directory_path() / ("zuq-selbsttest-" + std::to_string(::getpid()));
    std::filesystem::create_directories(ordner);
    auto zeile = selbsttest_datenordner(ordner);
    EXPECT_TRUE(zeile.ok);
    EXPECT_EQ(zeile.text, ordner.string());
    EXPECT_FALSE(std::filesystem::exists(ordner / ".selbsttest.tmp"));

    // Root may write despite mode 0500, so the refusal can only be provoked as another user.
    if (::geteuid() != 0) {
        ::chmod(ordner.c_str(), 0500);
        auto gesperrt = selbsttest_datenordner(ordner);
        EXPECT_FALSE(gesperrt.ok);
        EXPECT_EQ(gesperrt.text, "Schreiben nicht möglich (Permission denied (os error 13)).");
        ::chmod(ordner.c_str(), 0700);
    }
    std::filesystem::remove_all(ordner);
}

} // namespace
} // namespace zuq::server
