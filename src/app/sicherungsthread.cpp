#include "app/sicherungsthread.hpp"

#include "app/start.hpp"
#include "daten/fehlerbericht.hpp"

#include <system_error>
#include <thread>

namespace zuq::app {

void sicherungsthread_hauptteil(daten::Datenkontext, std::chrono::seconds, Sicherungsfehler,
                                std::shared_ptr<std::atomic<bool>>) {
    // BACKUPS: the backup loop (active event, one regular backup, then the interval in sleeps of at most
    // 200 ms until `stopp`) comes with the backups; until then the thread ends at once.
}

void sicherungsthread_starten(const daten::Datenkontext &kontext, std::chrono::seconds intervall) {
    auto stopp = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread([kontext, intervall, stopp] {
            daten::thread_namen_setzen("automatische-sicherung");
            sicherungsthread_hauptteil(kontext, intervall, sicherungsfehler_protokollieren, stopp);
        }).detach();
    } catch (const std::system_error &e) {
        sicherungsfehler_protokollieren(daten::DatenFehler::datei(e.code()));
    }
}

} // namespace zuq::app
