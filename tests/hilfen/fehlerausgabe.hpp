#pragma once
// Standard error captured by GoogleTest, after the lines that request threads queued (daten/betrieb/konsole.hpp) have
// been written out: a line of one case must not land in the capture of the next.

#include "daten/betrieb/konsole.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace zuq::test {

inline std::string gefangene_fehlerausgabe() {
    EXPECT_TRUE(zuq::daten::konsole_leeren(std::chrono::seconds(10)));
    return testing::internal::GetCapturedStderr();
}

} // namespace zuq::test
