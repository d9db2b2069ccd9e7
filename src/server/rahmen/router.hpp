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
// `innen`, or change the answer on its way out. Layers and handlers run on the blocking pool; only a
// request that every layer and its route can answer without waiting (see sofort.hpp) is answered on
// the I/O thread, which spares the hand-off. A route says so with `blockiert_nie`; the default is the
// pool, so a handler that touches a database or a file can never end up on an I/O thread.

#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/rahmen/zustand.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::server {

// A page handler: it never touches the socket; it reads the body through the Anfrage when it wants it.
using Handler = std::function<Antwort(Zustand &, Anfrage &)>;
// The service below a layer (further layers and the router).
using Dienst = std::function<Antwort(Zustand &, Anfrage &)>;
// A middleware layer: acts before and after `innen`, or answers without calling it.
using Schicht = std::function<Antwort(Zustand &, Anfrage &, const Dienst &innen)>;

// One row of a page family's route table. `regel` is in the route table's syntax
// ("/erfassung/<int:nummer>"), so a row and the url_for entry of its endpoint compare as text; the body
// limit stands with the route, where the body is read. `blockiert_nie`: the handler only computes from the
// request and memory (no database, no file, no lock held for long, no body read), so it may run on an I/O
// thread.
struct Routenzeile {
    std::string_view methode;
    std::string_view regel;
    std::string_view endpunkt;
    Handler handler;
    std::uint64_t koerper_grenze = STANDARD_KOERPER_GRENZE;
    bool blockiert_nie = false;
};

class Router {
public:
    // One registered pattern, for comparing the router with the route table.
    struct Zeile {
        std::string muster;
        std::string endpunkt;
        std::vector<std::string> methoden; // in registration order
    };

    // Registers `handler` for `methode` on `muster` (router syntax) with the body limit `grenze`.
    // Registering a pattern twice for one method, or with another endpoint name, is a programming
    // error (std::logic_error).
    void hinzufuegen(std::string_view methode, std::string_view muster, std::string_view endpunkt, Handler handler,
                     std::uint64_t grenze = STANDARD_KOERPER_GRENZE, bool blockiert_nie = false);
    // Registers a family's row (its rule translated with regel_als_muster).
    void hinzufuegen(const Routenzeile &zeile);
    // The answer for every path without a route (default: seite_nicht_gefunden, which never blocks).
    void rueckfall_setzen(Handler handler, bool blockiert_nie = false);

    // Routes the request: fills endpunkt, parameter and koerper_grenze of the Anfrage and runs the
    // handler, or answers 405, 400 (a parameter that is not UTF-8 after decoding) or the fallback. The
    // empty path (of an authority-form target) has no route.
    Antwort bearbeiten(Zustand &zustand, Anfrage &anfrage) const;

    // True when bearbeiten would answer this request without waiting: the matched handler is marked
    // `blockiert_nie`, or the answer is the router's own (405, 400) or a fallback so marked.
    bool blockiert_nie(const Anfrage &anfrage) const;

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
        bool blockiert_nie;
    };
    struct Route {
        std::string muster;
        std::string endpunkt;
        std::vector<Segment> segmente;
        std::vector<Methode> methoden;
    };
    const Route *route_finden(std::string_view pfad, std::vector<std::string_view> &teile) const;
    const Methode *methode_finden(const Route &route, std::string_view methode) const;

    std::vector<Route> routen_;
    Handler rueckfall_;
    bool rueckfall_blockiert_nie_ = true;
};

// The finished service: `schichten` (outermost first) around the router's dispatch.
Dienst dienst_bauen(std::shared_ptr<const Router> router, std::vector<Schicht> schichten);

// "/erfassung/<int:nummer>" -> "/erfassung/{nummer}", "/static/<path:filename>" ->
// "/static/{*filename}": a rule of the url_for table in the router's pattern syntax.
std::string regel_als_muster(std::string_view regel);

} // namespace zuq::server
