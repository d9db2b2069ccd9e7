#pragma once
// The process state one benchmark program shares, as the program shares one: a connection a benchmark opens itself
// sees the same file guard, write queue and data version as the server and operations it measures.
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/prozesszustand.hpp"

#include <memory>
#include <utility>

namespace benchzustand {

// Never destroyed, as the program's is.
inline const std::shared_ptr<zuq::daten::Prozesszustand> &prozess_geteilt() {
    static auto *geteilt = new std::shared_ptr<zuq::daten::Prozesszustand>(zuq::daten::prozesszustand_anlegen());
    return *geteilt;
}

inline zuq::daten::Prozesszustand &prozess() {
    return *prozess_geteilt();
}

// datenkontext_anlegen with the shared state in place of a state of its own.
template <class... Argumente> zuq::daten::Datenkontext kontext_anlegen(Argumente &&...argumente) {
    auto kontext = zuq::daten::datenkontext_anlegen(std::forward<Argumente>(argumente)...);
    kontext.prozess = prozess_geteilt();
    return kontext;
}

} // namespace benchzustand
