/*
 * Assembles the router, binds the HTTP server and serves until it stops, where another thread can
 * end it through Serverende. The finished router is shared read-only by the middleware stack and
 * the predicate passed to the server beside it. server_starten binds, starts, waits and
 * deregisters in that order, and the mutex in Serverende settles whether an end or the start came
 * first.
 */
#include "server/start/starten.hpp"

#include "server/rahmen/middleware.hpp"
#include "server/rahmen/sofort.hpp"
#include "server/rahmen/statisch.hpp"
#include "server/seiten/routen.hpp"

namespace zuq::server {

Router server_router() {
    Router router = seiten::routen_anlegen();
    // Both answer from the program's own bytes.
    router.hinzufuegen("GET", "/static/{*filename}", "static", statische_datei, STANDARD_KOERPER_GRENZE, true);
    router.rueckfall_setzen([](Zustand &, Anfrage &) { return seite_nicht_gefunden(); }, true);
    return router;
}

std::expected<std::unique_ptr<http::Server>, std::error_code> server_binden(const std::shared_ptr<Zustand> &zustand,
                                                                            std::uint16_t port, Router router,
                                                                            std::string adresse,
                                                                            http::Einstellungen einstellungen) {
    einstellungen.adresse = std::move(adresse);
    einstellungen.port = port;
    auto geteilt = std::make_shared<const Router>(std::move(router));
    auto sofort = [geteilt](const Zustand &z, Anfrage &a) {
        return gemerkte_seite_vorab(z, a) || sofort_beantwortbar(*geteilt, z, a);
    };
    return http::Server::binden(middleware_stapel(geteilt, *zustand), *zustand, einstellungen, sofort);
}

bool Serverende::beenden(std::chrono::milliseconds frist) {
    // Held during the whole wait for the server, so abmelden blocks until this call no longer uses
    // the pointer.
    std::lock_guard sperre(mutex_);
    if (beendet_)
        return ergebnis_;
    // Set even without a server, which makes a later starten refuse; the result then stays true.
    beendet_ = true;
    if (server_)
        ergebnis_ = server_->beenden(frist);
    return ergebnis_;
}

bool Serverende::starten(http::Server &server) {
    std::lock_guard sperre(mutex_);
    if (beendet_)
        return false;
    server.starten();
    server_ = &server;
    return true;
}

void Serverende::abmelden() {
    std::lock_guard sperre(mutex_);
    server_ = nullptr;
}

std::error_code server_starten(std::shared_ptr<Zustand> zustand, std::uint16_t port, Serverende *ende) {
    auto server = server_binden(zustand, port, server_router());
    if (!server)
        return server.error();
    if (!ende) {
        (*server)->starten();
        (*server)->warten();
        return {};
    }
    if (!ende->starten(**server))
        return {};
    (*server)->warten();
    // Must precede the return, which destroys the server that `ende` still points to.
    ende->abmelden();
    return {};
}

} // namespace zuq::server
