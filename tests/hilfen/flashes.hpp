#pragma once
// The flash messages that the harness's sessions hold, taken out of the session store: what the next page of any
// session would show, without rendering it.

#include "hilfen/seiten_testumgebung.hpp"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zuq::server::test {

// Every pending flash of every session as (category, text), and none left behind.
inline std::vector<std::pair<std::string, std::string>> flashes_nehmen(Seitenumgebung &u) {
    std::vector<std::pair<std::string, std::string>> alle;
    auto &speicher = *u.zustand().sitzungen;
    std::lock_guard sperre(speicher.sperre);
    for (auto &[id, eintrag] : speicher.eintraege) {
        for (auto &n : eintrag.flash_nachrichten)
            alle.push_back(n);
        eintrag.flash_nachrichten.clear();
    }
    return alle;
}

} // namespace zuq::server::test
