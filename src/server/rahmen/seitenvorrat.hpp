#pragma once
// Pages kept as their rendered bytes, for pages whose render costs far more than sending it (the best list of a
// whole school is megabytes of table). The store knows nothing of rendering: darstellung/seite_rendern.hpp decides
// what a page's key holds and when a page may be kept.
//
// Invariants:
//  1. A kept page is found only under its exact key text and only together with the very object its page context
//     was built from (`grundlage`, held weakly: a kept page never keeps that object alive, and once the object is
//     gone no newer one matches, even at the same address).
//  2. The kept pages together hold at most `hoechstbytes` (bytes and keys); the one used longest ago goes first, and
//     a page whose object is gone goes when it is met. A page larger than the whole bound is not kept. A page of an
//     older data version is never asked for again (its version is in its key), so it is among the first to go.
//  3. The mutex is held only for looking up and storing; the bytes are shared read-only, never changed once kept,
//     and a page leaving the store is freed outside the mutex.

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zuq::server {

struct GemerkteSeite {
    std::shared_ptr<const std::string> bytes;
    bool zeigt_schluessel = false; // the page holds the database key (it leaves only to the main computer)
    // Where the flash part of the page stands in the bytes (as it is without messages, `flash_laenge` bytes long):
    // a request's own messages go in there. None when the page shows no messages.
    std::optional<std::size_t> flash_stelle;
    std::size_t flash_laenge = 0;
    // The page shows the messages elsewhere too: a request with messages is rendered for itself.
    bool flash_anderswo = false;
};

class Seitenvorrat {
public:
    // Enough for every squad's entry page, the pupils' results pages and the big lists of a school of 2,000 pupils.
    static constexpr std::size_t HOECHSTBYTES = 64 * 1024 * 1024;

    explicit Seitenvorrat(std::size_t hoechstbytes = HOECHSTBYTES) : hoechstbytes_(hoechstbytes) {}

    // The page kept under `schluessel` for `grundlage`; empty bytes when there is none.
    GemerkteSeite nachschlagen(std::string_view schluessel, const std::shared_ptr<const void> &grundlage);
    // Keeps `seite` under `schluessel` for `grundlage`, in place of any page under the same key.
    void ablegen(std::string schluessel, const std::shared_ptr<const void> &grundlage, GemerkteSeite seite);
    // A token that lives as long as the store, for pages whose key alone names every input (their data version).
    const std::shared_ptr<const void> &ohne_grundlage() const { return ohne_grundlage_; }
    // Forgets every kept page.
    void leeren();
    std::size_t anzahl() const;
    // What the kept pages hold, as counted against the bound.
    std::size_t belegt() const;

private:
    struct Eintrag {
        std::string schluessel;
        std::weak_ptr<const void> grundlage;
        GemerkteSeite seite;
        std::size_t groesse = 0;
    };
    using Liste = std::list<Eintrag>;
    // Takes `it` out into `weg`, to be freed by the caller after the mutex.
    void entfernen(Liste::iterator it, Liste &weg);

    const std::size_t hoechstbytes_;
    const std::shared_ptr<const void> ohne_grundlage_ = std::make_shared<const int>(0);
    mutable std::mutex sperre_;
    Liste eintraege_;                                                       // most recently used first
    std::unordered_map<std::string_view, Liste::iterator> nach_schluessel_; // views into the entries' keys
    std::size_t belegt_ = 0;
};

} // namespace zuq::server
