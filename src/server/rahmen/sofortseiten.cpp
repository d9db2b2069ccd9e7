/*
 * Holds finished answers for a short time so that a repeated request can be served by one lookup.
 * merken stores an answer under its key with a stand and an expiry time, and finden returns it
 * only while both still hold and the page's bytes are still alive. Both share the one map behind
 * the mutex.
 */
#include "server/rahmen/sofortseiten.hpp"

#include <iterator>
#include <utility>

namespace zuq::server {

std::optional<Antwort> Sofortseiten::finden(std::string_view schluessel, Sofortstand stand,
                                            std::chrono::steady_clock::time_point jetzt) const {
    Antwort antwort;
    std::shared_ptr<const std::string> bytes;
    {
        std::lock_guard sperre(sperre_);
        auto it = eintraege_.find(schluessel);
        if (it == eintraege_.end() || it->second.stand != stand || jetzt >= it->second.bis)
            return std::nullopt;
        // The weak pointer becomes an owning one here, so the bytes stay alive for this answer
        // even if their store drops them afterwards.
        bytes = it->second.bytes.lock();
        if (!bytes)
            return std::nullopt;
        antwort.status = it->second.status;
        antwort.kopfzeilen = it->second.kopfzeilen;
    }
    antwort.koerper = std::move(bytes);
    gegeben_.fetch_add(1, std::memory_order_relaxed);
    return antwort;
}

void Sofortseiten::merken(std::string schluessel, const Antwort &antwort, Sofortstand stand,
                          std::chrono::steady_clock::time_point beginn) {
    // Only a body held as shared bytes can be kept; any other kind, or a null pointer, is silently
    // passed over.
    const auto *bytes = std::get_if<std::shared_ptr<const std::string>>(&antwort.koerper);
    if (!bytes || !*bytes)
        return;
    // The age counts from the start of the request: one that took 30 ms leaves its answer 70 of
    // the 100 ms.
    Eintrag eintrag{antwort.status, antwort.kopfzeilen, *bytes, stand, beginn + HOECHSTALTER};
    std::lock_guard sperre(sperre_);
    // A key already present is overwritten in place and needs no room, so a full map evicts only
    // for a new key.
    if (eintraege_.size() >= HOECHSTZAHL && !eintraege_.contains(schluessel)) {
        // Answers of another stand are never found again; if all are of this one, all go.
        for (auto it = eintraege_.begin(); it != eintraege_.end();)
            it = it->second.stand != stand ? eintraege_.erase(it) : std::next(it);
        if (eintraege_.size() >= HOECHSTZAHL)
            eintraege_.clear();
    }
    eintraege_.insert_or_assign(std::move(schluessel), std::move(eintrag));
}

std::size_t Sofortseiten::anzahl() const {
    std::lock_guard sperre(sperre_);
    return eintraege_.size();
}

} // namespace zuq::server
