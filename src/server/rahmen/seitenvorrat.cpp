#include "server/rahmen/seitenvorrat.hpp"

#include <algorithm>
#include <utility>

namespace zuq::server {

GemerkteSeite Seitenvorrat::nachschlagen(std::string_view schluessel, const std::shared_ptr<const void> &grundlage) {
    if (!grundlage)
        return {};
    std::lock_guard sperre(sperre_);
    auto it = std::find_if(eintraege_.begin(), eintraege_.end(), [&](const Eintrag &e) {
        return e.schluessel == schluessel && e.grundlage.lock() == grundlage;
    });
    if (it == eintraege_.end())
        return {};
    std::rotate(eintraege_.begin(), it, std::next(it));
    return eintraege_.front().seite;
}

void Seitenvorrat::ablegen(std::string schluessel, const std::shared_ptr<const void> &grundlage, GemerkteSeite seite) {
    if (!grundlage || !seite.bytes)
        return;
    std::vector<Eintrag> weg; // released outside the mutex
    std::lock_guard sperre(sperre_);
    for (auto it = eintraege_.begin(); it != eintraege_.end();) {
        if (it->schluessel == schluessel || it->grundlage.expired()) {
            weg.push_back(std::move(*it));
            it = eintraege_.erase(it);
        } else {
            ++it;
        }
    }
    eintraege_.insert(eintraege_.begin(), Eintrag{std::move(schluessel), grundlage, std::move(seite)});
    while (eintraege_.size() > HOECHSTZAHL) {
        weg.push_back(std::move(eintraege_.back()));
        eintraege_.pop_back();
    }
}

void Seitenvorrat::leeren() {
    std::vector<Eintrag> weg;
    std::lock_guard sperre(sperre_);
    weg.swap(eintraege_);
}

std::size_t Seitenvorrat::anzahl() const {
    std::lock_guard sperre(sperre_);
    return eintraege_.size();
}

} // namespace zuq::server
