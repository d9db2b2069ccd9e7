#pragma once
// What this process keeps in memory beside its files, in one owner: every table that outlives a request (the
// connection pools, the file guard, the write queues, the data versions, the kept JSON files, the kept evaluations,
// the lock of the event list, the locks of the backup folders) is a part of one Prozesszustand, reached
// through the data context (`Datenkontext::prozess`) and from every connection and file lock, which keep their
// state alive (`Verbindung::prozess`). The program makes one at start and never destroys it (connections still
// come back from late threads and destructors until the process ends without static destructors); a test makes
// its own, and two states in one process share nothing.
//
// Invariants:
//  1. A part is made on first use, once per state, and lives as long as the state; `teil<T>()` always gives the same
//     object for the same state and type.
//  2. The state's own mutex is held only to find or make a part, never while a part is used: each part has its
//     own lock.
//  3. A room keeps the type of its part to itself (the part's type is its key), so the owner knows no room above
//     the storage room.
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>
#include <vector>

namespace zuq::daten {

class Prozesszustand : public std::enable_shared_from_this<Prozesszustand> {
public:
    Prozesszustand() = default;
    Prozesszustand(const Prozesszustand &) = delete;
    Prozesszustand &operator=(const Prozesszustand &) = delete;

    // The part of type T, made by T's default constructor on first use (invariant 1).
    template <class T> T &teil() {
        return *static_cast<T *>(teil_finden(typeid(T), [] { return std::shared_ptr<void>(std::make_shared<T>()); }));
    }

private:
    using Bau = std::shared_ptr<void> (*)();
    void *teil_finden(std::type_index typ, Bau bau);

    std::mutex mutex_;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> teile_;
};

// A fresh state with no parts (the only way to make one: connections and locks keep their state alive through
// shared_from_this).
inline std::shared_ptr<Prozesszustand> prozesszustand_anlegen() {
    return std::make_shared<Prozesszustand>();
}

} // namespace zuq::daten
