#pragma once
// The process state the tests of one test program share, as the program shares one: a connection a test opens
// itself sees the same file guard, write queue and data version as the operations and servers it calls. A test
// that wants states of its own makes them with daten::prozesszustand_anlegen.
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/prozesszustand.hpp"

#include <memory>
#include <utility>

namespace zuq::test {

// Never destroyed, as the program's is: connections still come back from late threads.
inline const std::shared_ptr<daten::Prozesszustand> &prozess_geteilt() {
    static auto *geteilt = new std::shared_ptr<daten::Prozesszustand>(daten::prozesszustand_anlegen());
    return *geteilt;
}

inline daten::Prozesszustand &prozess() {
    return *prozess_geteilt();
}

// datenkontext_anlegen with the shared state in place of a state of its own.
template <class... Argumente> daten::Datenkontext kontext_anlegen(Argumente &&...argumente) {
    auto kontext = daten::datenkontext_anlegen(std::forward<Argumente>(argumente)...);
    kontext.prozess = prozess_geteilt();
    return kontext;
}

} // namespace zuq::test
