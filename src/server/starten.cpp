/*
 * Binds or starts the HTTP server, passing the shared state by reference and the session store to
 * the middleware layers.
 */
#include "server/starten.hpp"

#include "server/middleware.hpp"

namespace zuq::server {

std::expected<std::unique_ptr<http::Server>, std::error_code>
server_binden(const std::shared_ptr<Zustand> &zustand, std::uint16_t port, Router router, std::string adresse) {
    http::Einstellungen einstellungen;
    einstellungen.adresse = std::move(adresse);
    einstellungen.port = port;
    auto geteilt = std::make_shared<const Router>(std::move(router));
    return http::Server::binden(middleware_stapel(geteilt, *zustand), *zustand, einstellungen);
}

// `zustand` is held by value, so the state stays alive at least until the inner call returns.
std::error_code server_starten(std::shared_ptr<Zustand> zustand, std::uint16_t port) {
    return server_starten(*zustand, port, middleware_schichten(zustand->sitzungen));
}

} // namespace zuq::server
