#pragma once
// Server start: the listening socket, the server router (page routes, the static route and the not-found
// fallback) inside the full middleware stack (middleware.hpp), bound to the shared state.

#include "server/rahmen/http/server.hpp"
#include "server/rahmen/zustand.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

namespace zuq::server {

// Every page route (seiten::routen_anlegen) plus the static-file route "/static/{*filename}" (endpoint
// "static") and the not-found fallback: the router the server serves.
Router server_router();

// Binds `adresse`:`port` (IPv4; port 0 picks a free one) and prepares `router` inside the full stack; the
// caller starts it and keeps `zustand` alive while it serves. A bind failure keeps the operating system's
// error, so std::errc::address_in_use tells a taken port. The rest of the server's settings come from
// `einstellungen` (address and port are those named here).
std::expected<std::unique_ptr<http::Server>, std::error_code> server_binden(const std::shared_ptr<Zustand> &zustand,
                                                                            std::uint16_t port, Router router,
                                                                            std::string adresse = "0.0.0.0",
                                                                            http::Einstellungen einstellungen = {});

// How another thread ends what server_starten serves, in order, when the program ends. Safe at any moment:
// a server that has not started yet never serves.
class Serverende {
public:
    // Stops taking requests and lets those in progress finish, for at most `frist` (http::Server::beenden).
    // True when nothing was left running. Later calls change nothing.
    bool beenden(std::chrono::milliseconds frist);

private:
    friend std::error_code server_starten(std::shared_ptr<Zustand>, std::uint16_t, Serverende *);
    // Starts `server`, unless the end came first (false).
    bool starten(http::Server &server);
    // The server stopped: it may be destroyed once a running beenden has returned.
    void abmelden();

    std::mutex mutex_;
    http::Server *server_ = nullptr;
    bool beendet_ = false;
    bool ergebnis_ = true;
};

// Binds 0.0.0.0:`port` with server_router() in the full stack and serves, holding its reference to the state
// all the while, until `ende` (when given) ends it; then it returns no error. Gives the bind error.
std::error_code server_starten(std::shared_ptr<Zustand> zustand, std::uint16_t port, Serverende *ende = nullptr);

} // namespace zuq::server
