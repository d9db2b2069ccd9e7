#pragma once
// Plain blocking talks with the program's own server on 127.0.0.1 (IPv4 only).

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace zuq::app {

struct LokaleAntwort {
    std::string header;  // every byte before the first empty line, status line included, as lossy UTF-8
    std::string koerper; // every byte after the empty line, unchanged
};

// One HTTP/1.0 GET of `ziel` (path with query) with only the Host and Connection headers; reads until the
// server closes, each read bounded by 120 s. Errors: "Server nicht erreichbar: ..." when no connection,
// "ungueltige Antwort des Servers" without an empty line, else the system's error text.
std::expected<LokaleAntwort, std::string> lokal_holen(uint16_t port, std::string_view ziel);

// The first line of a header text, without a carriage return before its line feed.
std::string_view statuszeile(std::string_view header);

// True when a server of this program answers on the port: the answer to "GET /static/css/base.css" begins
// with "HTTP/1." and holds "--nav-drawer-breite" within its first 512 KiB. Connect, each read and each write
// are bounded by 2 s, so a silent program on the port costs at most a few seconds.
bool laufende_instanz_pruefen(uint16_t port);

// The error that the server's listener, bound on all IPv4 interfaces with SO_REUSEADDR as the server binds it,
// would get on the port at this moment; none when the port is free. Nothing stays bound.
std::error_code bindefehler(uint16_t port);

// True when a TCP connection to 127.0.0.1 on the port succeeds (closed again at once).
bool server_erreichbar(uint16_t port);

// Polls `server_erreichbar` every `schritt` until it succeeds or `frist` has passed.
void auf_server_warten(uint16_t port, std::chrono::milliseconds frist, std::chrono::milliseconds schritt);

} // namespace zuq::app
