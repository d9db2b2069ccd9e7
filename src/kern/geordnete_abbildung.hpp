// Eine Abbildung von Texten auf Werte, die die Reihenfolge des ersten Auftretens behaelt.
// Invarianten: jeder Schluessel steht genau einmal in `eintraege_`; `index_` haelt fuer jeden
// Schluessel seine Stelle in `eintraege_`. Setzen eines vorhandenen Schluessels ersetzt nur den Wert,
// die Stelle bleibt die des ersten Auftretens.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuq::kern {

template <class T> class GeordneteAbbildung {
public:
    using Eintrag = std::pair<std::string, T>;

    // Legt `schluessel` am Ende an oder ersetzt den Wert eines vorhandenen an seiner alten Stelle.
    void setzen(std::string schluessel, T wert) {
        if (auto it = index_.find(schluessel); it != index_.end()) {
            eintraege_[it->second].second = std::move(wert);
            return;
        }
        index_.emplace(schluessel, eintraege_.size());
        eintraege_.emplace_back(std::move(schluessel), std::move(wert));
    }

    // Der Wert zu genau diesem Schluessel (Byte fuer Byte verglichen), sonst nullptr.
    const T *finden(std::string_view schluessel) const {
        auto it = index_.find(schluessel);
        return it == index_.end() ? nullptr : &eintraege_[it->second].second;
    }

    bool enthaelt(std::string_view schluessel) const { return index_.find(schluessel) != index_.end(); }
    std::size_t size() const { return eintraege_.size(); }
    bool empty() const { return eintraege_.empty(); }
    auto begin() const { return eintraege_.begin(); }
    auto end() const { return eintraege_.end(); }
    const Eintrag &operator[](std::size_t stelle) const { return eintraege_[stelle]; }

private:
    std::vector<Eintrag> eintraege_;
    std::map<std::string, std::size_t, std::less<>> index_;
};

} // namespace zuq::kern
