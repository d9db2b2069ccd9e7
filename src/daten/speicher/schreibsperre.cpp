/*
 * Lets the writers of one database file take turns in order of arrival. nehmen and freigeben share
 * the holder, its depth and the queue of numbers under mutex_, and aufruf_ wakes the waiters when
 * a turn may have come. schreibsperre_fuer hands out one shared lock per file from a map of weak
 * pointers. Each successful nehmen needs its own freigeben.
 */
#include "daten/speicher/schreibsperre.hpp"
#include "daten/speicher/dateiwaechter.hpp"
#include "daten/speicher/prozesszustand.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <system_error>

namespace zuq::daten {

namespace fs = std::filesystem;

bool Schreibsperre::nehmen(std::chrono::milliseconds geduld) {
    std::unique_lock sperre(mutex_);
    const auto ich = std::this_thread::get_id();
    if (tiefe_ > 0 && halter_ == ich) {
        ++tiefe_;
        return true;
    }
    // Niemand darf an Wartenden vorbei: frei und leere Schlange, sonst hinten anstellen.
    if (tiefe_ == 0 && schlange_.empty()) {
        halter_ = ich;
        tiefe_ = 1;
        return true;
    }
    const std::uint64_t nummer = naechste_nummer_++;
    schlange_.push_back(nummer);
    // Every waiter wakes and checks its own number: with 4, 5, 6 queued and the lock free, 4 goes
    // on and the others sleep again.
    const bool dran = aufruf_.wait_for(sperre, geduld, [&] { return tiefe_ == 0 && schlange_.front() == nummer; });
    if (!dran) {
        schlange_.erase(std::find(schlange_.begin(), schlange_.end(), nummer));
        // Stand diese Nummer vorn, ist jetzt die naechste dran.
        aufruf_.notify_all();
        return false;
    }
    schlange_.pop_front();
    halter_ = ich;
    tiefe_ = 1;
    return true;
}

void Schreibsperre::freigeben() {
    std::lock_guard sperre(mutex_);
    // Without this test the unsigned depth would wrap below 0.
    if (tiefe_ == 0)
        return;
    if (--tiefe_ == 0) {
        halter_ = {};
        aufruf_.notify_all();
    }
}

std::size_t Schreibsperre::wartende() const {
    std::lock_guard sperre(mutex_);
    return schlange_.size();
}

namespace {

// Die Sperren je Datei, ein Teil des Prozesszustands.
struct Schreibsperren {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<Schreibsperre>> je_datei;
};

} // namespace

std::shared_ptr<Schreibsperre> schreibsperre_fuer(Prozesszustand &prozess, const fs::path &datei) {
    const std::string schluessel = dateiwaechter_schluessel(prozess, datei);
    auto &t = prozess.teil<Schreibsperren>();
    auto &sperren = t.je_datei;
    std::lock_guard sperre(t.mutex);
    // Clears entries whose lock no longer exists, so the map does not grow with each file once
    // opened.
    std::erase_if(sperren, [](const auto &eintrag) { return eintrag.second.expired(); });
    auto &eintrag = sperren[schluessel];
    auto vorhanden = eintrag.lock();
    if (vorhanden)
        return vorhanden;
    auto neu = std::make_shared<Schreibsperre>();
    eintrag = neu;
    return neu;
}

} // namespace zuq::daten
