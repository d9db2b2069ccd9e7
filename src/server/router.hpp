#pragma once
// The router and the request pipeline.
//
// A route is a path pattern ("/erfassung/{nummer}", "/static/{*filename}"), its endpoint name and
// one handler per method. Literal segments take precedence over parameters, parameters over a rest
// parameter; matching is on the raw path, parameter values are handed over percent-decoded.
// GET routes also answer HEAD (the connection drops the body); a method the route lacks gets 405
// with an `allow` header and an empty body; a path without a route gets the fallback (by default
// seite_nicht_gefunden) whatever the method.
//
// The pipeline: a Dienst is the whole inner service. dienst_bauen wraps the router's dispatch in
// the middleware layers, outermost first, so every answer the router produces (handler, 405,
// fallback) passes every layer; a layer may change the request, answer by itself without calling
// `innen`, or change the answer on its way out. Layers and handlers run on the blocking pool,
// never on the I/O threads.

#include "server/anfrage.hpp"
#include "server/antworten.hpp"
#include "server/zustand.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::server {

// A page handler: it never touches the socket; it reads the body through the Anfrage when it wants it.
using Handler = std::function<Antwort(Zustand&, Anfrage&)>;
// The service below a layer (further layers and the router).
using Dienst = std::function<Antwort(Zustand&, Anfrage&)>;
// A middleware layer: acts before and after `innen`, or answers without calling it.
using Schicht = std::function<Antwort(Zustand&, Anfrage&, const Dienst& innen)>;

// The body limit of a route and method: 256 MiB for the three import/restore routes, 20 MiB for
// the certificate background scan and the layout uploads, else STANDARD_KOERPER_GRENZE.
std::uint64_t koerper_grenze(std::string_view muster, std::string_view methode);

class Router {
public:
    // One registered pattern, for comparing the router with the route table.
    struct Zeile {
        std::string muster;
        std::string endpunkt;
        std::vector<std::string> methoden; // in registration order
    };

    // Registers `handler` for `methode` on `muster`. The body limit is koerper_grenze(muster,
    // methode) unless `grenze` is given. Registering a pattern twice for one method, or with
    // another endpoint name, is a programming error (std::logic_error).
    void hinzufuegen(std::string_view methode, std::string_view muster, std::string_view endpunkt, Handler handler,
                     std::optional<std::uint64_t> grenze = std::nullopt);
    // The answer for every path without a route (default: seite_nicht_gefunden).
    void rueckfall_setzen(Handler handler);

    // Routes the request: fills endpunkt, parameter and koerper_grenze of the Anfrage and runs the
    // handler, or answers 405, 400 (a parameter that is not UTF-8 after decoding) or the fallback.
    Antwort bearbeiten(Zustand& zustand, Anfrage& anfrage) const;

    std::vector<Zeile> zeilen() const;

private:
    struct Segment {
        enum class Art { Literal, Parameter, Rest } art;
        std::string text; // literal text or parameter name
    };
    struct Methode {
        std::string name;
        Handler handler;
        std::uint64_t grenze;
    };
    struct Route {
        std::string muster;
        std::string endpunkt;
        std::vector<Segment> segmente;
        std::vector<Methode> methoden;
    };
    std::vector<Route> routen_;
    Handler rueckfall_;
};

// The router with every page route (static route and fallback are added by the server start).
Router routen_anlegen();

// The page router plus the static-file route "/static/{*filename}" (endpoint "static") and the
// not-found fallback: the router the server serves.
Router server_router();

// The finished service: `schichten` (outermost first) around the router's dispatch.
Dienst dienst_bauen(std::shared_ptr<const Router> router, std::vector<Schicht> schichten);

// "/erfassung/<int:nummer>" -> "/erfassung/{nummer}", "/static/<path:filename>" ->
// "/static/{*filename}": a rule of the url_for table in the router's pattern syntax.
std::string regel_als_muster(std::string_view regel);

} // namespace zuq::server
