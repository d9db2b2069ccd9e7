#pragma once
// Kept pages the I/O thread may answer by itself: for a request of the main computer whose page went out unchanged
// from the kept pages (Seitenvorrat) since the last change of anything a page is made from, the answer the handler
// gave then, found by the request target and port alone. Everything else goes to the pool as before; a request that
// finds nothing here costs one lookup.
//
// A page is made from the database of the active event, the event's files (aktiv.json, its settings, the PIN file,
// the test data mark), the process state and the clock. Whether any of them changed is told by one stand of three
// counters, read before the request reads anything:
//   - the data version of every file (daten/speicher/datenstand.hpp): every write of this process and every
//     replacement of a file under the file guard (restore, import, key change), from a request or from any thread;
//   - the files this process put in place (daten::dateien_geschrieben, daten/speicher/dateien.hpp): the settings,
//     aktiv.json, the PIN, whoever writes them;
//   - the counter here, raised by every request the pool answered with anything else than a kept page, after its
//     answer is made (an autosave, a form, an undo, an event switch, a PIN, the network switch, a page that rendered
//     anew), and by a remembered filter that changed (seiten/gemerkte_filter.hpp).
//
// Invariants:
//  1. An answer is kept here only with the stand read before its request began: a change that ended before then
//     is in the page, and one that ends after it raises a counter past that stand, so the answer is never found
//     again. An answer is found only while the stand is what it was kept with.
//  2. What changes outside the requests and the writes of this process (a file edited by hand, another process, the
//     competition year the clock gives) is seen after at most HOECHSTALTER: then the next request goes
//     to the pool, which reads everything anew and keeps the answer again if the page is still the same.
//  3. The bytes are held weakly: the kept pages' bound (Seitenvorrat::HOECHSTBYTES) stays the bound; a page the
//     store let go is not found here either.
//  4. The mutex is held only for looking up and storing.

#include "server/rahmen/antworten.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zuq::server {

// The stand of the three counters (invariant 1).
struct Sofortstand {
    std::uint64_t rahmen = 0;
    std::uint64_t daten = 0;
    std::uint64_t dateien = 0;
    bool operator==(const Sofortstand &) const = default;
};

class Sofortseiten {
public:
    static constexpr auto HOECHSTALTER = std::chrono::milliseconds(100);
    // More answers than pages a school asks for between two changes; beyond it, the oldest stand goes first.
    static constexpr std::size_t HOECHSTZAHL = 4096;

    // The answer kept under `schluessel` for `stand`, no older than HOECHSTALTER at `jetzt`, with its bytes; none else.
    std::optional<Antwort> finden(std::string_view schluessel, Sofortstand stand,
                                  std::chrono::steady_clock::time_point jetzt) const;
    // Keeps `antwort` (its body the kept page's shared bytes) for requests of `schluessel` while the stand is `stand`,
    // from `beginn` (when its request began) for HOECHSTALTER.
    void merken(std::string schluessel, const Antwort &antwort, Sofortstand stand,
                std::chrono::steady_clock::time_point beginn);
    // Something a page is made from changed: no answer kept so far is found again.
    void geaendert() { rahmenstand_.fetch_add(1, std::memory_order_acq_rel); }
    std::uint64_t rahmenstand() const { return rahmenstand_.load(std::memory_order_acquire); }
    std::size_t anzahl() const;
    // How many answers finden gave so far.
    std::uint64_t gegeben() const { return gegeben_.load(std::memory_order_relaxed); }

private:
    struct Eintrag {
        unsigned status = 200;
        std::vector<std::pair<std::string, std::string>> kopfzeilen;
        std::weak_ptr<const std::string> bytes;
        Sofortstand stand;
        std::chrono::steady_clock::time_point bis;
    };

    // Looked up by a view of the request's key, without a copy of it.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    std::atomic<std::uint64_t> rahmenstand_{0};
    mutable std::atomic<std::uint64_t> gegeben_{0};
    mutable std::mutex sperre_;
    std::unordered_map<std::string, Eintrag, Hash, std::equal_to<>> eintraege_;
};

} // namespace zuq::server
