#pragma once
// Server start: the listening socket, the server router (page routes, the static route and the not-found
// fallback) inside the full middleware stack (middleware.hpp), bound to the shared state.

#include "server/rahmen/http/server.hpp"
#include "server/rahmen/zustand.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <system_error>

namespace zuq::server {

// Every page route (seiten::routen_anlegen) plus the static-file route "/static/{*filename}" (endpoint
// "static") and the not-found fallback: the router the server serves.
Router server_router();

// Binds `adresse`:`port` (IPv4; port 0 picks a free one) and prepares `router` inside the full stack; the
// caller starts it and keeps `zustand` alive while it serves. A bind failure keeps the operating system's
// error, so std::errc::address_in_use tells a taken port.
std::expected<std::unique_ptr<http::Server>, std::error_code> server_binden(const std::shared_ptr<Zustand> &zustand,
                                                                            std::uint16_t port, Router router,
                                                                            std::string adresse = "0.0.0.0");

// Binds 0.0.0.0:`port` with server_router() in the full stack and serves until the process ends, holding its
// reference to the state all the while. Gives the bind error; it does not return while it serves.
std::error_code server_starten(std::shared_ptr<Zustand> zustand, std::uint16_t port);

} // namespace zuq::server
