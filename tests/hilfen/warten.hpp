#pragma once
// Waiting for what a test waits for: the condition is looked at again and again until it holds, up to a limit
// that only a fault reaches, even on a loaded two-core machine.
//
//   EXPECT_TRUE(zuq::test::warte_bis([&] { return fs::exists(datei); }));

#include <chrono>
#include <functional>
#include <thread>

namespace zuq::test {

inline constexpr std::chrono::seconds WARTE_FRIST{120};

// True as soon as `bedingung` holds; false when it still does not after `frist`.
inline bool warte_bis(const std::function<bool()> &bedingung, std::chrono::milliseconds frist = WARTE_FRIST,
                      std::chrono::milliseconds abstand = std::chrono::milliseconds(10)) {
    const auto ende = std::chrono::steady_clock::now() + frist;
    while (!bedingung()) {
        if (std::chrono::steady_clock::now() >= ende)
            return bedingung();
        std::this_thread::sleep_for(abstand);
    }
    return true;
}

} // namespace zuq::test
