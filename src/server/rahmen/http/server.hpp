#pragma once
// The HTTP transport: listener, connections and the blocking pool. It only moves bytes: every
// request head becomes an Anfrage that runs through the Dienst on the pool; the answer is written
// back by the connection. A request without a body that the Vorpruefung passes (see sofort.hpp) runs
// right on its I/O thread instead, sparing the hand-off. Each I/O thread runs an event loop of its own;
// one acceptor hands the connections round in turn.
//
// Connection rules:
//  - HTTP/1.1 keeps the connection open between requests until `leerlauf` passes without a new
//    request; HTTP/1.0, "Connection: close", an unread body or a failed read end it after the answer.
//  - Every answer carries Content-Length (HEAD: that of the GET answer, no body).
//  - The request head must arrive within `kopf_frist` and stay within `kopf_grenze` bytes (431);
//    a malformed head gets 400; either way the connection closes.
//  - A body is only read when the handler asks, each piece within `lese_frist`.
//  - A connection that closes with unread input first shuts down its sending side and discards
//    input for a short while, so the client sees the answer instead of a reset.
//  - A Transfer-Encoding other than exactly "chunked" (or any on HTTP/1.0) gets 400: the body's end
//    would be unknown, and its bytes would be read as a further request.
//  - The transport's own answers (400, 431, 500, 503 while it stops) carry x-zuq-tool and the security headers.
//
// Descriptors: one device must not take them all. Connections from the main computer (127.0.0.1) are
// never refused; every other device holds at most `je_geraet_hoechstens` connections and all of them
// together at most `fremde_hoechstens` (by default the descriptor limit less a reserve), and a
// connection beyond that is closed at once. When accept fails for want of descriptors or memory, the
// acceptor pauses briefly instead of trying again at once.

#include "server/rahmen/router.hpp"
#include "server/rahmen/zustand.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace zuq::server::http {

struct Einstellungen {
    std::string adresse = "0.0.0.0"; // IPv4 only
    std::uint16_t port = 8765;       // 0: any free port (tests)
    int warteschlange = 128;         // listen backlog
    unsigned io_threads = 0;         // 0: one per logical processor the program may run on
    std::size_t pool_hoechstens = 512;
    std::size_t kopf_grenze = 16 * 1024;
    std::chrono::milliseconds leerlauf{5000};
    std::chrono::milliseconds kopf_frist{10000};
    std::chrono::milliseconds lese_frist{30000};
    std::chrono::milliseconds schreib_frist{30000};
    std::size_t je_geraet_hoechstens = 64;
    std::size_t fremde_hoechstens = 0; // 0: the soft descriptor limit less a reserve for the main computer
    // After requests, once this long has passed with none running and none begun, a thread of the server gives
    // the memory the allocator holds free back to the system (malloc_trim). Never on a request's thread: a
    // request arriving meanwhile waits at most for the arena it allocates from. Zero: never.
    std::chrono::milliseconds speicher_ruhe{1000};
    // What gives the memory back; empty: malloc_trim(0). Tests and the memory benchmark put their own in its place.
    std::function<void()> speicher_zurueckgeben;
    // Told each time a rest period ended with a request still running or begun, so nothing was given back; for
    // tests, which wait for such looks instead of for a time.
    std::function<void()> speicher_nicht_zurueckgegeben;
};

// Decides on the I/O thread whether the Dienst answers this request without waiting; what it found for the answer
// it may leave in the request (sofort.hpp).
using Vorpruefung = std::function<bool(const Zustand &, Anfrage &)>;

// The logical processors this process may run on (its affinity mask), at least 1.
unsigned nutzbare_prozessoren();

// Raises the soft limit of open descriptors to the hard limit; at start, before the first thread.
void deskriptorgrenze_anheben();

// Caps the number of glibc malloc arenas at SPEICHER_ARENEN; at start, before the first thread. Each of the many
// pool threads would otherwise get an arena of its own, and the memory of a large answer built in one stays
// with that arena. The cap bounds it, but what a burst of large pages freed stays in the arenas' free lists
// (hundreds of MB after 16 parallel squad print views) until Einstellungen::speicher_ruhe gives it back; nothing
// on the request path returns memory to the system (cmake/speicherverwaltung.cmake has the measured
// alternatives).
inline constexpr int SPEICHER_ARENEN = 4;
void speicherarenen_begrenzen();

class Server {
public:
    // Binds and listens (SO_REUSEADDR, never SO_REUSEPORT). On failure the operating system's error
    // is kept as it is, so std::errc::address_in_use tells a taken port from other failures.
    // Without `sofort` every request goes to the pool.
    static std::expected<std::unique_ptr<Server>, std::error_code>
    binden(Dienst dienst, Zustand &zustand, Einstellungen einstellungen = {}, Vorpruefung sofort = {});
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // The bound port (the chosen one when 0 was asked for).
    std::uint16_t port() const;
    // Starts accepting on the I/O threads and returns.
    void starten();
    // Blocks until the server has stopped (beenden or anhalten).
    void warten();
    // Stops taking requests and lets those in progress finish: the listener closes at once, and a request that
    // arrives later on an open connection is answered 503 and its connection closed. The requests in progress
    // are waited for, their answers written, for at most `frist`; then the I/O threads stop, so an answer not
    // written by then is never written. True when every request ended within `frist`. A handler still running
    // keeps its pool thread until it returns (the destructor waits for it). Only the first call waits.
    bool beenden(std::chrono::milliseconds frist);
    // beenden without a bound.
    void anhalten();

    struct Kern;

private:
    Server() = default;
    std::unique_ptr<Kern> kern_;
};

} // namespace zuq::server::http
