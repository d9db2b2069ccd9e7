#include "daten/speicher/prozesszustand.hpp"

#include <algorithm>

namespace zuq::daten {

void *Prozesszustand::teil_finden(std::type_index typ, Bau bau) {
    std::lock_guard sperre(mutex_);
    auto it = std::find_if(teile_.begin(), teile_.end(), [&](const auto &t) { return t.first == typ; });
    if (it != teile_.end())
        return it->second.get();
    // Made under the mutex: a part's constructor takes no lock of the state (invariant 2 holds for its use).
    teile_.emplace_back(typ, bau());
    return teile_.back().second.get();
}

} // namespace zuq::daten
