#pragma once
// The HTTP transport: listener, connections and the blocking pool. It only moves bytes: every
// request head becomes an Anfrage that runs through the Dienst on the pool; the answer is written
// back by the connection.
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

#include "server/rahmen/router.hpp"
#include "server/start/zustand.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace zuq::server::http {

struct Einstellungen {
    std::string adresse = "0.0.0.0"; // IPv4 only
    std::uint16_t port = 8765;       // 0: any free port (tests)
    int warteschlange = 128;         // listen backlog
    unsigned io_threads = 0;         // 0: one per logical processor
    std::size_t pool_hoechstens = 512;
    std::size_t kopf_grenze = 16 * 1024;
    std::chrono::milliseconds leerlauf{5000};
    std::chrono::milliseconds kopf_frist{10000};
    std::chrono::milliseconds lese_frist{30000};
    std::chrono::milliseconds schreib_frist{30000};
};

class Server {
public:
    // Binds and listens (SO_REUSEADDR, never SO_REUSEPORT). On failure the operating system's error
    // is kept as it is, so std::errc::address_in_use tells a taken port from other failures.
    static std::expected<std::unique_ptr<Server>, std::error_code> binden(Dienst dienst, Zustand &zustand,
                                                                          Einstellungen einstellungen = {});
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // The bound port (the chosen one when 0 was asked for).
    std::uint16_t port() const;
    // Starts accepting on the I/O threads and returns.
    void starten();
    // Blocks until anhalten() has been called and the server has stopped.
    void warten();
    // Stops accepting, lets running handlers finish, then stops the I/O threads. Idempotent.
    void anhalten();

    struct Kern;

private:
    Server() = default;
    std::unique_ptr<Kern> kern_;
};

} // namespace zuq::server::http
