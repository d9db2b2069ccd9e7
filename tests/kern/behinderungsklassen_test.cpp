// The disability classes as the pupil form offers them: twelve, in the order of the enum.
#include "kern/behinderungsklassen.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace zuq::kern {
namespace {

TEST(Behinderungsklassen, ZwoelfInFesterFolge) {
    ASSERT_EQ(BEHINDERUNGSKLASSEN_BESCHREIBUNGEN.size(), 12u);
    EXPECT_EQ(BEHINDERUNGSKLASSEN_BESCHREIBUNGEN.front().code, "A1");
    EXPECT_EQ(BEHINDERUNGSKLASSEN_BESCHREIBUNGEN.front().beschreibung, "A1 - Leichtbehinderte");
    EXPECT_EQ(BEHINDERUNGSKLASSEN_BESCHREIBUNGEN[6].code, "B1");
    EXPECT_EQ(BEHINDERUNGSKLASSEN_BESCHREIBUNGEN[8].beschreibung, "C1 - Gehörlos");
    EXPECT_EQ(BEHINDERUNGSKLASSEN_BESCHREIBUNGEN.back().beschreibung, "E - Kleinwuchs");
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(std::size_t(BEHINDERUNGSKLASSEN_BESCHREIBUNGEN[i].klasse), i);
}

} // namespace
} // namespace zuq::kern
