#pragma once
// Shared HTTP test harness: the real server on a free loopback port and a small raw HTTP client.
//
//   zuq::server::test::Testserver server;                  // rahmen_router(), no layers
//   zuq::server::test::Testserver server(router, {schicht}); // own routes and middleware layers
//   Testserver server(router, schichten, testeinstellungen(), sofort); // with a Vorpruefung (sofort.hpp)
//   auto a = server.get("/static/css/base.css");           // one request, Connection: close
//   a.status, a.kopf("content-type"), a.koerper
//
//   Testclient geraet(server.port(), "127.0.0.2");          // "another device": peer 127.0.0.2
//   geraet.senden(roh_anfrage("POST", "/x", server.port(), {{"Content-Type", "..."}}, koerper));
//   auto b = geraet.lesen();                                // one answer; lesen(true) after HEAD
//   geraet.geschlossen();                                   // true once the server closed
//
// The server binds 127.0.0.1 on port 0, with two I/O threads and time-outs of 30 s;
// it is stopped in the destructor after running handlers end. The client uses plain blocking
// sockets that wait for the server up to ANTWORT_FRIST: far more than any answer takes even on a loaded
// two-core machine, so a hanging server still fails a test instead of stalling it.
// Requests are written byte for byte as given: tests can send malformed or truncated HTTP.

#include "server/rahmen/http/server.hpp"
#include "server/rahmen/router.hpp"
#include "server/rahmen/statisch.hpp"
#include "server/rahmen/zustand.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuq::server::test {

struct HttpAntwort {
    unsigned status = 0;
    std::string statuszeile;
    Paare kopfzeilen; // names in lower case, in arrival order
    std::string koerper;

    std::optional<std::string> kopf(std::string_view name) const {
        for (const auto &[n, w] : kopfzeilen)
            if (kopfname_gleich(n, name))
                return w;
        return std::nullopt;
    }
};

// "METHODE pfad HTTP/1.1" with Host 127.0.0.1:<port>, the extra header lines, and Content-Length
// when there is a body (or when `mit_laenge`). Give version "HTTP/1.0" for old clients.
inline std::string roh_anfrage(std::string_view methode, std::string_view pfad, std::uint16_t port,
                               const Paare &kopf = {}, std::string_view koerper = {}, bool mit_laenge = false,
                               std::string_view version = "HTTP/1.1") {
    std::string s;
    s.append(methode).append(" ").append(pfad).append(" ").append(version).append("\r\n");
    s += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto &[n, w] : kopf)
        s += n + ": " + w + "\r\n";
    if (!koerper.empty() || mit_laenge)
        s += "Content-Length: " + std::to_string(koerper.size()) + "\r\n";
    s += "\r\n";
    s.append(koerper);
    return s;
}

// How long a client waits for the server (connect, each read) before the test fails.
inline constexpr std::chrono::seconds ANTWORT_FRIST{120};

class Testclient {
public:
    // Connects to 127.0.0.1:<port> from the address `quelle` (127.0.0.2 stands for another device).
    // `frist`: how long a read waits for the server (a request that is slow by design may give more).
    explicit Testclient(std::uint16_t port, const std::string &quelle = "127.0.0.1",
                        std::chrono::seconds frist = ANTWORT_FRIST)
        : frist_(frist) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0)
            throw std::runtime_error("socket");
        timeval tv{static_cast<time_t>(frist.count()), 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        int eins = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &eins, sizeof eins);
        sockaddr_in von{};
        von.sin_family = AF_INET;
        ::inet_pton(AF_INET, quelle.c_str(), &von.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&von), sizeof von) != 0)
            throw std::runtime_error("bind " + quelle);
        sockaddr_in zu{};
        zu.sin_family = AF_INET;
        zu.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &zu.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&zu), sizeof zu) != 0)
            throw std::runtime_error("connect");
    }
    ~Testclient() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Testclient(const Testclient &) = delete;
    Testclient &operator=(const Testclient &) = delete;

    // Writes the bytes; gives false when the server no longer takes them (it closed or refused).
    bool senden(std::string_view roh) {
        while (!roh.empty()) {
            auto n = ::send(fd_, roh.data(), roh.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            roh.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads one answer. `head`: the request was HEAD, so no body follows. Throws when the
    // connection ends before a whole answer arrived, or when the server sends nothing for the whole `frist`.
    HttpAntwort lesen(bool head = false) {
        std::size_t ende;
        while ((ende = puffer_.find("\r\n\r\n")) == std::string::npos)
            if (!nachladen())
                throw std::runtime_error("Verbindung endete vor dem Kopf der Antwort");
        HttpAntwort a;
        std::string_view kopf(puffer_.data(), ende);
        auto zeile_ende = kopf.find("\r\n");
        a.statuszeile = std::string(kopf.substr(0, zeile_ende));
        if (a.statuszeile.size() >= 12)
            a.status = static_cast<unsigned>(std::stoul(a.statuszeile.substr(9, 3)));
        std::size_t pos = zeile_ende == std::string_view::npos ? kopf.size() : zeile_ende + 2;
        while (pos < kopf.size()) {
            auto z = kopf.find("\r\n", pos);
            if (z == std::string_view::npos)
                z = kopf.size();
            auto zeile = kopf.substr(pos, z - pos);
            auto dp = zeile.find(':');
            std::string name(zeile.substr(0, dp));
            for (auto &c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string wert(dp == std::string_view::npos ? "" : zeile.substr(dp + 1));
            while (!wert.empty() && wert.front() == ' ')
                wert.erase(0, 1);
            a.kopfzeilen.emplace_back(std::move(name), std::move(wert));
            pos = z + 2;
        }
        puffer_.erase(0, ende + 4);
        bool ohne = head || a.status < 200 || a.status == 204 || a.status == 304;
        if (ohne)
            return a;
        if (auto l = a.kopf("content-length")) {
            std::size_t laenge = std::stoul(*l);
            while (puffer_.size() < laenge)
                if (!nachladen())
                    throw std::runtime_error("Verbindung endete im Koerper der Antwort");
            a.koerper = puffer_.substr(0, laenge);
            puffer_.erase(0, laenge);
        } else {
            while (nachladen()) {
            }
            a.koerper = std::move(puffer_);
            puffer_.clear();
        }
        return a;
    }

    HttpAntwort anfrage(std::string_view roh, bool head = false) {
        senden(roh);
        return lesen(head);
    }

    // True when the server has closed the connection (EOF or reset) and sent nothing more.
    bool geschlossen() {
        if (!puffer_.empty())
            return false;
        char c;
        auto n = ::recv(fd_, &c, 1, 0);
        if (n == 1) {
            puffer_ += c;
            return false;
        }
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    // Bytes received beyond the answers read so far.
    const std::string &rest() const { return puffer_; }

private:
    // False at the end of the connection; a server silent for the whole `frist` is a failure of its own.
    bool nachladen() {
        char block[65536];
        ssize_t n;
        do
            n = ::recv(fd_, block, sizeof block, 0);
        while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            throw std::runtime_error("Keine Antwort des Servers binnen " + std::to_string(frist_.count()) + " s");
        if (n <= 0)
            return false;
        puffer_.append(block, static_cast<std::size_t>(n));
        return true;
    }

    std::chrono::seconds frist_;
    int fd_ = -1;
    std::string puffer_;
};

inline http::Einstellungen testeinstellungen() {
    http::Einstellungen e;
    e.adresse = "127.0.0.1";
    e.port = 0;
    e.io_threads = 2;
    e.pool_hoechstens = 16;
    // Time-outs a loaded machine never reaches between a test's own steps; tests of a time-out set theirs.
    e.leerlauf = std::chrono::seconds(30);
    e.kopf_frist = std::chrono::seconds(30);
    e.lese_frist = std::chrono::seconds(30);
    e.schreib_frist = std::chrono::seconds(30);
    return e;
}

// The frame alone: the static-file route and the not-found fallback, without any page family, so tests of
// the frame register their own routes whatever families exist.
inline Router rahmen_router() {
    Router router;
    router.hinzufuegen("GET", "/static/{*filename}", "static", statische_datei);
    router.rueckfall_setzen([](Zustand &, Anfrage &) { return seite_nicht_gefunden(); });
    return router;
}

class Testserver {
public:
    explicit Testserver(Router router = rahmen_router(), std::vector<Schicht> schichten = {},
                        http::Einstellungen einstellungen = testeinstellungen(), http::Vorpruefung sofort = {}) {
        auto r = std::make_shared<const Router>(std::move(router));
        auto s =
            http::Server::binden(dienst_bauen(r, std::move(schichten)), zustand_, einstellungen, std::move(sofort));
        if (!s)
            throw std::runtime_error("Testserver: " + s.error().message());
        server_ = std::move(*s);
        server_->starten();
    }
    ~Testserver() { server_->anhalten(); }

    std::uint16_t port() const { return server_->port(); }
    Zustand &zustand() { return zustand_; }
    http::Server &server() { return *server_; }

    // One request on a fresh connection from `quelle`, with "Connection: close".
    HttpAntwort anfrage(std::string_view methode, std::string_view pfad, Paare kopf = {}, std::string_view koerper = {},
                        const std::string &quelle = "127.0.0.1") {
        kopf.emplace_back("Connection", "close");
        Testclient c(port(), quelle);
        return c.anfrage(roh_anfrage(methode, pfad, port(), kopf, koerper, methode == "POST"), methode == "HEAD");
    }
    HttpAntwort get(std::string_view pfad, const std::string &quelle = "127.0.0.1") {
        return anfrage("GET", pfad, {}, {}, quelle);
    }

private:
    Zustand zustand_;
    std::unique_ptr<http::Server> server_;
};

} // namespace zuq::server::test
