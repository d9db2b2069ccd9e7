/*
 * Pins how a DatumZeit becomes text, how two of them compare, and how a number of seconds is
 * worded as a duration. Inputs are wall times built by zeit(), and the longer lists run as tables
 * whose loops go on after a failed row and print its input.
 */
#include "server/darstellung/datum_zeit.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zuq::server::datum_zeit_test {

using namespace std::chrono;

namespace {

// Plain duration arithmetic, so an hour of 24 would roll into the next day instead of failing.
DatumZeit zeit(int j, unsigned m, unsigned t, int h, int mi, int s, nanoseconds bruch = nanoseconds{0}) {
    return DatumZeit{local_days{year{j} / month{m} / day{t}} + hours{h} + minutes{mi} + seconds{s} + bruch};
}

TEST(DatumZeit, FormatiertMusterWieStrftime) {
    struct Fall {
        DatumZeit wert;
        std::string muster;
        // nullopt means the whole pattern is refused: "ab%" yields nothing, not "ab".
        std::optional<std::string> erwartet;
    };
    const DatumZeit sommer = zeit(2024, 6, 21, 9, 5, 7);
    // 3 January 2021 is a Sunday in ISO week 53 of 2020, hence %G 2020 and %g 20. %s counts the
    // wall time as if it were UTC.
    const Fall faelle[] = {
        {sommer, "%d.%m.%Y, %H:%M:%S", "21.06.2024, 09:05:07"},
        {sommer, "%a %A %b %B %h", "Fri Friday Jun June Jun"},
        {sommer, "%e|%-d|%_m|%k|%l|%I %p %P", "21|21| 6| 9| 9|09 AM am"},
        {sommer, "%j %u %w %y %C", "173 5 5 24 20"},
        {sommer, "%F %T %R %D", "2024-06-21 09:05:07 09:05 06/21/24"},
        {sommer, "%c", "Fri Jun 21 09:05:07 2024"},
        {sommer, "100%%", "100%"},
        {zeit(2024, 1, 1, 0, 0, 0), "%G-W%V-%u %U %W", "2024-W01-1 00 01"},
        {zeit(2021, 1, 3, 23, 0, 0), "%G-W%V %g", "2020-W53 20"},
        {zeit(2024, 6, 21, 13, 0, 0, milliseconds{250}), "%I%p %.3f %.f %3f %f", "01PM .250 .250 250 250000000"},
        {sommer, "%s", "1718960707"},
        {sommer, "%Q", std::nullopt},
        {sommer, "%", std::nullopt},
        {sommer, "ab%", std::nullopt},
        {sommer, "%-", std::nullopt},
        {sommer, "%z", std::nullopt},
        {sommer, "%Z", std::nullopt},
        {sommer, "%-a", std::nullopt},
        {sommer, "%.2f", std::nullopt},
        {sommer, "%E", std::nullopt},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(strftime_formatieren(f.wert, f.muster), f.erwartet) << f.muster;
}

TEST(DatumZeit, DruckformDiagnoseUndOrdnung) {
    // The fraction is cut, not rounded: 7.999 s still prints 07.
    EXPECT_EQ(datum_zeit_text(zeit(2024, 6, 21, 9, 5, 7, milliseconds{999})), "2024-06-21 09:05:07");
    EXPECT_EQ(datum_zeit_diagnose(zeit(2024, 6, 21, 9, 5, 7)), "DatumZeit(2024-06-21T09:05:07)");
    EXPECT_EQ(datum_zeit_diagnose(zeit(2024, 6, 21, 9, 5, 7, milliseconds{500})), "DatumZeit(2024-06-21T09:05:07.500)");
    EXPECT_LT(zeit(2024, 6, 21, 9, 5, 7), zeit(2024, 6, 21, 9, 5, 7, nanoseconds{1}));
    EXPECT_LT(zeit(2024, 6, 20, 23, 59, 59), zeit(2024, 6, 21, 0, 0, 0));
}

TEST(DatumZeit, DauerTexte) {
    struct Fall {
        std::uint32_t s;
        std::string text;
    };
    // Minutes round up, so 61 s gives 2. The largest value guards against adding 59 in 32 bits,
    // which would wrap to 58 and give 0 minutes.
    const Fall faelle[] = {{0, "0 Sekunden"},   {1, "1 Sekunde"},    {30, "30 Sekunden"},
                           {59, "59 Sekunden"}, {60, "1 Minute"},    {61, "2 Minuten"},
                           {300, "5 Minuten"},  {900, "15 Minuten"}, {4294967295u, "71582789 Minuten"}};
    for (const auto &f : faelle)
        EXPECT_EQ(dauer_text(f.s), f.text) << f.s;
}

} // namespace
} // namespace zuq::server::datum_zeit_test
