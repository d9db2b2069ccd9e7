#include "server/rahmen/seitenvorrat.hpp"

#include <utility>

namespace zuq::server {

namespace {

// What an entry costs besides its bytes and key: the list node, the map slot and the shared string's block.
constexpr std::size_t EINTRAG_UEBER = 256;

} // namespace

void Seitenvorrat::entfernen(Liste::iterator it, Liste &weg) {
    nach_schluessel_.erase(std::string_view(it->schluessel));
    belegt_ -= it->groesse;
    weg.splice(weg.end(), eintraege_, it);
}

GemerkteSeite Seitenvorrat::nachschlagen(std::string_view schluessel, const std::shared_ptr<const void> &grundlage) {
    if (!grundlage)
        return {};
    Liste weg; // freed after the mutex
    std::lock_guard sperre(sperre_);
    auto gefunden = nach_schluessel_.find(schluessel);
    if (gefunden == nach_schluessel_.end())
        return {};
    auto it = gefunden->second;
    const auto gehalten = it->grundlage.lock();
    if (!gehalten) {
        entfernen(it, weg);
        return {};
    }
    if (gehalten != grundlage)
        return {};
    eintraege_.splice(eintraege_.begin(), eintraege_, it);
    return it->seite;
}

void Seitenvorrat::ablegen(std::string schluessel, const std::shared_ptr<const void> &grundlage, GemerkteSeite seite) {
    if (!grundlage || !seite.bytes)
        return;
    const std::size_t groesse = seite.bytes->size() + schluessel.size() + EINTRAG_UEBER;
    if (groesse > hoechstbytes_)
        return;
    Liste weg; // freed after the mutex
    std::lock_guard sperre(sperre_);
    if (auto alt = nach_schluessel_.find(std::string_view(schluessel)); alt != nach_schluessel_.end())
        entfernen(alt->second, weg);
    for (auto it = eintraege_.begin(); it != eintraege_.end();) {
        auto naechster = std::next(it);
        if (it->grundlage.expired())
            entfernen(it, weg);
        it = naechster;
    }
    while (belegt_ + groesse > hoechstbytes_ && !eintraege_.empty())
        entfernen(std::prev(eintraege_.end()), weg);
    eintraege_.push_front(Eintrag{std::move(schluessel), grundlage, std::move(seite), groesse});
    // The key's characters live in the list node, which never moves: the view stays valid until the entry goes.
    nach_schluessel_.emplace(std::string_view(eintraege_.front().schluessel), eintraege_.begin());
    belegt_ += groesse;
}

void Seitenvorrat::leeren() {
    Liste weg;
    std::lock_guard sperre(sperre_);
    nach_schluessel_.clear();
    weg.swap(eintraege_);
    belegt_ = 0;
}

std::size_t Seitenvorrat::anzahl() const {
    std::lock_guard sperre(sperre_);
    return eintraege_.size();
}

std::size_t Seitenvorrat::belegt() const {
    std::lock_guard sperre(sperre_);
    return belegt_;
}

} // namespace zuq::server
