#include "daten/speicher/datenstand.hpp"

#include "daten/speicher/prozesszustand.hpp"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace zuq::daten {

namespace {

// Ein Mutex fuer alle Dateien: jeder Zugriff ist ein Nachschlagen; den Pfad kanonisiert der Aufrufer vorher. Ein
// Teil des Prozesszustands.
struct Staende {
    std::mutex mutex;
    std::uint64_t zuletzt = 0;                     // der zuletzt vergebene Wert (Regel 3)
    std::atomic<std::uint64_t> zuletzt_gelesen{0}; // derselbe, fuer Leser ohne den Mutex
    std::unordered_map<std::string, std::uint64_t> je_datei;

    std::uint64_t neuer_wert() {
        zuletzt_gelesen.store(++zuletzt, std::memory_order_release);
        return zuletzt;
    }
    void platz_schaffen() {
        if (je_datei.size() >= DATENSTAND_HOECHSTZAHL)
            je_datei.clear();
    }
};

} // namespace

std::uint64_t datenstand(Prozesszustand &prozess, const std::string &schluessel) {
    auto &s = prozess.teil<Staende>();
    std::lock_guard sperre(s.mutex);
    if (auto it = s.je_datei.find(schluessel); it != s.je_datei.end())
        return it->second;
    s.platz_schaffen();
    const auto wert = s.neuer_wert();
    s.je_datei.emplace(schluessel, wert);
    return wert;
}

void datenstand_erhoehen(Prozesszustand &prozess, const std::string &schluessel) {
    auto &s = prozess.teil<Staende>();
    std::lock_guard sperre(s.mutex);
    auto it = s.je_datei.find(schluessel);
    // Eine Datei, nach der noch niemand gefragt hat, bekommt ihren ersten Wert erst beim Fragen: der ist neuer.
    if (it != s.je_datei.end())
        it->second = s.neuer_wert();
}

std::uint64_t datenstand_zuletzt(Prozesszustand &prozess) {
    return prozess.teil<Staende>().zuletzt_gelesen.load(std::memory_order_acquire);
}

} // namespace zuq::daten
