/*
 * Callers append lines to one shared queue under a mutex, and a detached thread takes the whole
 * queue at once and writes it with the mutex released. A blocked standard error therefore holds up
 * that thread, not the callers. `neu` wakes the writer when lines arrive, and `leer` wakes whoever
 * waits for the output to drain.
 */
#include "daten/betrieb/konsole.hpp"

#include "daten/betrieb/fehlerbericht.hpp"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

namespace zuq::daten {

namespace {

struct Konsole {
    std::mutex sperre;
    std::condition_variable neu;
    std::condition_variable leer;
    std::deque<std::string> zeilen;
    std::size_t bytes = 0;
    std::uint64_t noch_zu_melden = 0; // dropped since the last report
    bool schreibt = false;            // the writer holds lines outside the queue
    bool gestartet = false;
};

// Never destroyed: the writer may still run while the process ends.
Konsole &konsole() {
    static Konsole *k = new Konsole;
    return *k;
}

void ganz_schreiben(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return; // standard error is closed or broken: the lines are lost
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

[[noreturn]] void schreiber(Konsole &k) {
    thread_namen_setzen("fehlerausgabe");
    std::unique_lock sperre(k.sperre);
    for (;;) {
        k.neu.wait(sperre, [&] { return !k.zeilen.empty(); });
        std::deque<std::string> stapel;
        stapel.swap(k.zeilen);
        // Goes to zero with the swap, so the limits apply to the queue alone: while one batch is
        // being written, a full new one can gather behind it.
        k.bytes = 0;
        std::uint64_t gemeldet = std::exchange(k.noch_zu_melden, 0);
        k.schreibt = true;
        sperre.unlock();
        std::string text;
        if (gemeldet > 0)
            text = fmt::format("({} Zeilen für die Fehlerausgabe verworfen)\n", gemeldet);
        for (const auto &z : stapel)
            text += z;
        ganz_schreiben(text);
        sperre.lock();
        k.schreibt = false;
        // Lines that arrived during the write keep the waiters asleep; the round that empties the
        // queue wakes them.
        if (k.zeilen.empty())
            k.leer.notify_all();
    }
}

} // namespace

void konsolenzeile(std::string zeile) {
    if (zeile.empty() || zeile.back() != '\n')
        zeile += '\n';
    auto &k = konsole();
    std::lock_guard sperre(k.sperre);
    if (k.zeilen.size() >= KONSOLE_HOECHSTENS_ZEILEN || k.bytes + zeile.size() > KONSOLE_HOECHSTENS_BYTES) {
        ++k.noch_zu_melden;
        return;
    }
    // Starting under the lock keeps it to one writer, which then blocks on the mutex until this
    // line is queued. After a failed start `gestartet` stays false, so the next line tries again.
    if (!k.gestartet) {
        try {
            std::thread([&k] { schreiber(k); }).detach();
            k.gestartet = true;
        } catch (const std::system_error &) {
            ++k.noch_zu_melden;
            return;
        }
    }
    k.bytes += zeile.size();
    k.zeilen.push_back(std::move(zeile));
    k.neu.notify_one();
}

bool konsole_leeren(std::chrono::milliseconds frist) {
    auto &k = konsole();
    std::unique_lock sperre(k.sperre);
    // An empty queue is not enough, because the writer empties it before it writes.
    return k.leer.wait_for(sperre, frist, [&] { return k.zeilen.empty() && !k.schreibt; });
}

} // namespace zuq::daten
