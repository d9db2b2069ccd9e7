/*
 * Backs up the active event in an endless loop on a detached thread and passes each failure to a
 * callback instead of stopping. The starter supplies the logging callback and a stop flag; the
 * loop body takes both as parameters, so it can also run with others.
 */
#include "app/sicherungsthread.hpp"

#include "app/start.hpp"
#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/sicherung/sicherung.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"

#include <algorithm>
#include <optional>

#include <system_error>
#include <thread>

namespace zuq::app {

void sicherungsthread_hauptteil(daten::Datenkontext kontext, std::chrono::nanoseconds intervall,
                                Sicherungsfehler fehler, std::shared_ptr<std::atomic<bool>> stopp) {
    using Monoton = std::chrono::steady_clock;
    // An interval of 50 ms gives slices of 50 ms, one of ten minutes gives slices of 200 ms.
    const std::chrono::nanoseconds scheibe =
        std::min<std::chrono::nanoseconds>(std::chrono::milliseconds(200), intervall);
    for (;;) {
        // Looked up afresh each time: after a switch the next backup concerns the new active event.
        auto id = daten::aktive_veranstaltung_id(kontext);
        if (!id)
            fehler(id.error());
        else if (auto pfad = daten::sicherung_anlegen(kontext, *id, std::nullopt, false); !pfad)
            fehler(pfad.error());
        // Counted from the end of the backup on a clock that ignores changes of the system time:
        // with a ten-minute interval, a backup of one minute makes the starts eleven minutes
        // apart.
        const auto frist = Monoton::now() + intervall;
        while (Monoton::now() < frist) {
            if (stopp->load())
                return;
            std::this_thread::sleep_for(scheibe);
        }
    }
}

void sicherungsthread_starten(const daten::Datenkontext &kontext, std::chrono::seconds intervall) {
    auto stopp = std::make_shared<std::atomic<bool>>(false);
    try {
        // Captured by value, because the thread outlives this call and the caller's reference.
        std::thread([kontext, intervall, stopp] {
            daten::thread_namen_setzen("automatische-sicherung");
            sicherungsthread_hauptteil(kontext, intervall, sicherungsfehler_protokollieren, stopp);
        }).detach();
    } catch (const std::system_error &e) {
        sicherungsfehler_protokollieren(daten::DatenFehler::datei(e.code()));
    }
}

} // namespace zuq::app
