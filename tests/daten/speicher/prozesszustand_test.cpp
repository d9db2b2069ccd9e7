// The owner of the process's tables: one part per type and state, made once even when many threads ask first at
// the same moment, and nothing shared between two states.
#include "daten/speicher/prozesszustand.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zuq::daten {
namespace {

struct Zaehlteil {
    static inline std::atomic<int> gebaut{0};
    Zaehlteil() { ++gebaut; }
    int wert = 0;
};

struct Anderesteil {
    int wert = 7;
};

TEST(Prozesszustand, EinTeilJeTypUndZustand) {
    Zaehlteil::gebaut = 0;
    auto erster = prozesszustand_anlegen();
    auto zweiter = prozesszustand_anlegen();
    std::vector<Zaehlteil *> gesehen(8, nullptr);
    {
        std::vector<std::jthread> faeden;
        for (auto &platz : gesehen)
            faeden.emplace_back([&] { platz = &erster->teil<Zaehlteil>(); });
    }
    for (auto *p : gesehen)
        EXPECT_EQ(p, gesehen.front());
    EXPECT_EQ(Zaehlteil::gebaut, 1) << "made once, however many ask first";

    gesehen.front()->wert = 5;
    EXPECT_EQ(zweiter->teil<Zaehlteil>().wert, 0) << "the other state has its own part";
    EXPECT_EQ(Zaehlteil::gebaut, 2);
    EXPECT_EQ(erster->teil<Anderesteil>().wert, 7) << "another type, another part";
    EXPECT_EQ(erster->teil<Zaehlteil>().wert, 5);
}

} // namespace
} // namespace zuq::daten
