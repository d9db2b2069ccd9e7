#pragma once
// Pages kept as their rendered bytes, for pages whose render costs far more than sending it (the best list of a
// whole school is megabytes of table). The store knows nothing of rendering: darstellung/seite_rendern.hpp decides
// what a page's key holds and when a page may be kept.
//
// Invariants:
//  1. A kept page is found only under its exact key text and only together with the very object its page context
//     was built from (`grundlage`, held weakly: a kept page never keeps that object alive, and once the object is
//     gone no newer one matches, even at the same address).
//  2. At most HOECHSTZAHL pages are kept; the one used longest ago goes first, and a page whose object is gone goes
//     at the next store.
//  3. The mutex is held only for looking up and storing; the bytes are shared read-only, never changed once kept.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::server {

struct GemerkteSeite {
    std::shared_ptr<const std::string> bytes;
    bool zeigt_schluessel = false; // the page holds the database key (it leaves only to the main computer)
};

class Seitenvorrat {
public:
    static constexpr std::size_t HOECHSTZAHL = 8;

    // The page kept under `schluessel` for `grundlage`; empty bytes when there is none.
    GemerkteSeite nachschlagen(std::string_view schluessel, const std::shared_ptr<const void> &grundlage);
    // Keeps `seite` under `schluessel` for `grundlage`, in place of any page under the same key.
    void ablegen(std::string schluessel, const std::shared_ptr<const void> &grundlage, GemerkteSeite seite);
    // A token that lives as long as the store, for pages whose key alone names every input (their data version).
    const std::shared_ptr<const void> &ohne_grundlage() const { return ohne_grundlage_; }
    // Forgets every kept page.
    void leeren();
    std::size_t anzahl() const;

private:
    struct Eintrag {
        std::string schluessel;
        std::weak_ptr<const void> grundlage;
        GemerkteSeite seite;
    };
    const std::shared_ptr<const void> ohne_grundlage_ = std::make_shared<const int>(0);
    mutable std::mutex sperre_;
    std::vector<Eintrag> eintraege_; // most recently used first
};

} // namespace zuq::server
