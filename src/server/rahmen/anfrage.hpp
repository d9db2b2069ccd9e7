#pragma once
// The per-request context that every layer and handler gets. It is built by the connection from
// the request head alone; the body stays on the socket until a handler asks for it through one of
// the readers below, so a handler that refuses early never reads a large upload into memory.
//
// Body readers stop at `koerper_grenze` (set by the router from the matched route): a body whose
// Content-Length exceeds it is refused without reading a byte.

#include "server/rahmen/antworten.hpp"
#include "server/rahmen/multipart.hpp"
#include "server/rahmen/url.hpp"

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zuq::server {

struct Sitzung; // attached to the request by the session layer

// Source of the request body, implemented by the connection. Called only from the thread that
// runs the handler; blocks until bytes arrive, the body ends or the read fails (time-out, a
// broken connection, malformed chunked coding).
class KoerperQuelle {
public:
    enum class Fehler { Abgebrochen, Fehlerhaft };
    virtual ~KoerperQuelle() = default;
    // The Content-Length of the request, when it has one.
    virtual std::optional<std::uint64_t> laenge() const = 0;
    // Up to `n` bytes into `ziel`; 0 means the body is complete.
    virtual std::expected<std::size_t, Fehler> lesen(char *ziel, std::size_t n) = 0;
};

// Why a body reader refused: its answer is what the handler returns (413, 415, 400).
struct KoerperFehler {
    enum class Art { ZuGross, FalscherTyp, Abgebrochen } art;
    Antwort antwort() const;
};

// The default body limit of a route: 2 MiB.
inline constexpr std::uint64_t STANDARD_KOERPER_GRENZE = 2 * 1024 * 1024;

struct Anfrage {
    // The request target's path as sent (not decoded), without the query; "/" when empty. Of an
    // absolute-form target ("http://host/p") only the path counts; a CONNECT's authority-form target
    // has the empty path.
    std::string pfad;
    // The port text of the Host header (see port_aus_host).
    std::string port;
    // The peer's IP address in text form; absent when the peer is unknown.
    std::optional<std::string> adresse;
    // The method as sent (GET, HEAD, POST or any other token).
    std::string methode;
    // True exactly for the TCP peers 127.0.0.1 and ::1.
    bool ist_hauptrechner = false;
    // Set by the session layer; empty until then.
    std::shared_ptr<Sitzung> sitzung;
    // Set by a gate that turned the request away with other than an error status (the PIN gate's redirect).
    bool abgewiesen = false;

    // The whole target as sent and its raw query (without "?"), if any.
    std::string ziel;
    std::optional<std::string> abfrage_text;
    // The request's header lines in arrival order, names in lower case.
    Paare kopfzeilen;
    // HTTP version as 10 or 11.
    unsigned version = 11;

    // Filled by the router for the matched route: its endpoint name, the percent-decoded path
    // parameters and the route's body limit.
    std::string endpunkt;
    Paare parameter;
    std::uint64_t koerper_grenze = STANDARD_KOERPER_GRENZE;

    // The body source; absent for requests built without a connection (tests of layers).
    std::shared_ptr<KoerperQuelle> quelle;

    // Set by the connection for a request that runs on the worker pool: true once the client has closed or
    // reset its connection, so nobody will read the answer. Asks the socket without waiting; a client that
    // only shut down its sending half after the request counts as gone as well. Callable from the handler's
    // thread while it runs.
    std::function<bool()> verbindung_getrennt;
    // False without a check (tests of layers, requests answered on the connection's own thread).
    bool client_gegangen() const { return verbindung_getrennt && verbindung_getrennt(); }

    // Set by the connection for a request it answers on its own I/O thread (sofort.hpp).
    bool auf_io_thread = false;
    // The kept answer the I/O thread found for this request (gemerkte_seite_vorab, sofort.hpp): the innermost layer
    // gives it in place of the route's handler.
    std::optional<Antwort> sofort_antwort;
    // The bytes of the kept page the handler answered with, when it answered with them as they are kept (no flash
    // messages put in); set by rendere_antwort_gemerkt, which gets the request read-only.
    mutable std::shared_ptr<const std::string> gemerkt_geliefert;

    // First header value of that name (ASCII case ignored).
    std::optional<std::string_view> kopf(std::string_view name) const;
    // A path parameter of the matched route.
    std::optional<std::string_view> parameter_wert(std::string_view name) const;
    // The decoded query pairs, in order.
    Paare abfrage() const;
    std::optional<std::string> abfrage_wert(std::string_view name) const;

    // The whole raw body within the route's limit (413 when larger).
    std::expected<std::string, KoerperFehler> koerper_lesen();
    // A URL-encoded form body ("application/x-www-form-urlencoded", else 415) within the limit.
    std::expected<Paare, KoerperFehler> formular_lesen();

    // Reads the next piece within the limit (0 at the end of the body), or why it cannot; for readers that
    // stream the body somewhere else than into memory.
    std::expected<std::size_t, KoerperFehler::Art> stueck_lesen(char *ziel, std::size_t n);

private:
    std::uint64_t gelesen_ = 0;
    bool koerper_fertig_ = false;
    bool koerper_begonnen_ = false;
    bool zu_gross_ = false;
};

// The submitted form of a POST, whether the browser sent it as multipart/form-data (recognised by the start of
// the Content-Type, ASCII case ignored) or URL-encoded: every text field and every complete file part, in
// arrival order. Never fails and never answers: it stops at the first problem (no boundary, malformed body,
// the route's limit reached, a broken connection) and gives what came complete before it, with
// `abgeschnitten` set when the body was cut short. Call it only after the handler's own refusals, so that a
// refused upload is never read.
MehrteilFormular mehrteil_formular_lesen(Anfrage &anfrage);

// Builds the context from the request head: pfad, abfrage_text, port, methode, adresse and
// ist_hauptrechner. `peer` is the remote address of the TCP connection.
Anfrage anfrage_aufbauen(std::string methode, std::string ziel, Paare kopfzeilen,
                         std::optional<boost::asio::ip::address> peer, unsigned version = 11);

// The peer address as text: dotted decimal for IPv4; compressed lower-case for IPv6 with an
// IPv4-mapped address written "::ffff:a.b.c.d".
std::optional<std::string> client_adresse(const std::optional<boost::asio::ip::address> &peer);

// True exactly for 127.0.0.1 and ::1 (not other 127.x addresses, not ::ffff:127.0.0.1).
bool ist_hauptrechner_adresse(const std::optional<boost::asio::ip::address> &peer);

// The digits after the last ":" of the Host value when there is at least one and all are ASCII
// digits; "80" in every other case (no Host, non-visible characters, no ":" or anything else).
std::string port_aus_host(std::optional<std::string_view> host);

// A path parameter as a number, the one reader of every handler's integer parameter (`nummer`, `schueler_id`,
// `teilnahme_id`, `eintrag_id`): only ASCII digits (leading zeros allowed), within the signed 64-bit range; a sign,
// a blank or anything else is none, which the handlers answer with the 404 page.
std::optional<std::int64_t> pfad_zahl_lesen(std::string_view text);

// For actions that may only run on the main computer: nothing when the request comes from it,
// otherwise the redirect to "/veranstaltungen" the caller must return at once.
std::optional<Antwort> nur_hauptrechner(const Anfrage &anfrage);

} // namespace zuq::server
