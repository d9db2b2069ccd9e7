/*
 * Checks that only the names of query parameters are listed, undecoded, in order and with repeats;
 * a piece without a name, such as =x, is skipped.
 */
#include "server/rahmen/fehlerseite.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fehlerseite_test {

using namespace zuq::server;

using testing::ElementsAre;

TEST(Fehlerseite, SuchparameterNurNamen) {
    EXPECT_THAT(suchparameter_namen("a=1&b&=x&a=2&"), ElementsAre("a", "b", "a"));
    EXPECT_THAT(suchparameter_namen("%C3%A4=1&x+y=2"), ElementsAre("%C3%A4", "x+y"));
    EXPECT_THAT(suchparameter_namen(""), ElementsAre());
}

} // namespace fehlerseite_test
