/*
 * Speaks plain HTTP/1.0 over TCP to the loopback address, to fetch a page from the local server,
 * to recognise a program of the same kind on a port and to wait until a port accepts connections;
 * a trial bind also tells why a port cannot be taken. Functions that need a socket open a
 * Verbindung of their own, which closes it on every return path, so no state is shared between
 * calls. Errors travel as errno numbers through the helpers and become text, an error_code or a
 * plain false at the public functions.
 */
#include "app/lokal.hpp"
#include "text/utf8.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace zuq::app {
namespace {

std::string systemfehler(int nummer) {
    return std::strerror(nummer);
}

// Owns one socket. Copying is disabled because two owners would close the same descriptor number
// twice, and by then it could belong to another thread's file. A failed socket() leaves -1 here,
// so callers check fd() before use.
class Verbindung {
public:
    Verbindung() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Verbindung() {
        if (fd_ >= 0)
            close(fd_);
    }
    Verbindung(const Verbindung &) = delete;
    Verbindung &operator=(const Verbindung &) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

sockaddr_in adresse(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Connects; with a time-out the connect runs non-blocking and is waited for with poll. Returns 0 or errno.
int verbinden(int fd, uint16_t port, int frist_ms) {
    auto a = adresse(port);
    if (frist_ms < 0) {
        while (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            if (errno != EINTR)
                return errno;
        }
        return 0;
    }
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        if (errno != EINPROGRESS)
            return errno;
        pollfd p{fd, POLLOUT, 0};
        int n;
        do {
            n = poll(&p, 1, frist_ms);
        } while (n < 0 && errno == EINTR);
        if (n == 0)
            return ETIMEDOUT;
        if (n < 0)
            return errno;
        // Writability only says that the attempt has ended, a refusal wakes poll as well; SO_ERROR
        // holds the actual outcome.
        int fehler = 0;
        socklen_t laenge = sizeof fehler;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &fehler, &laenge);
        if (fehler != 0)
            return fehler;
    }
    // Back to blocking mode, since the receive and send time-outs only work there: a non-blocking
    // recv would return at once with EAGAIN, before the answer has arrived.
    fcntl(fd, F_SETFL, flags);
    return 0;
}

// Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us. A value of 0
// would mean waiting without limit.
bool frist_setzen(int fd, int option, int ms) {
    timeval t{ms / 1000, (ms % 1000) * 1000};
    return setsockopt(fd, SOL_SOCKET, option, &t, sizeof t) == 0;
}

// Sends everything; returns 0 or errno.
int alles_senden(int fd, std::string_view daten) {
    while (!daten.empty()) {
        // Without MSG_NOSIGNAL, a peer that has already closed would raise SIGPIPE, whose default
        // action ends the process.
        ssize_t n = send(fd, daten.data(), daten.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        daten.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

} // namespace

std::expected<LokaleAntwort, std::string> lokal_holen(uint16_t port, std::string_view ziel) {
    Verbindung v;
    if (v.fd() < 0)
        return std::unexpected(fmt::format("Server nicht erreichbar: {}", systemfehler(errno)));
    if (int e = verbinden(v.fd(), port, -1)) {
        return std::unexpected(fmt::format("Server nicht erreichbar: {}", systemfehler(e)));
    }
    // The 120 seconds apply to each recv, not to the whole answer.
    if (!frist_setzen(v.fd(), SO_RCVTIMEO, 120000))
        return std::unexpected(systemfehler(errno));
    // With HTTP/1.0 and "Connection: close" the end of the connection marks the end of the body,
    // so the loop below needs neither a length nor chunk decoding.
    auto anfrage = fmt::format("GET {} HTTP/1.0\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", ziel, port);
    if (int e = alles_senden(v.fd(), anfrage))
        return std::unexpected(systemfehler(e));
    std::string daten;
    char puffer[65536];
    for (;;) {
        ssize_t n = recv(v.fd(), puffer, sizeof puffer, 0);
        if (n > 0) {
            daten.append(puffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == ECONNRESET)
            break; // the peer shutting the connection down counts as the end
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return std::unexpected(systemfehler(ETIMEDOUT));
        return std::unexpected(systemfehler(errno));
    }
    // The first blank line ends the header: in "HTTP/1.0 200 OK\r\n\r\nok" it is found at 15, and
    // the body starts at 19. Only the header is made valid UTF-8; the body keeps its bytes.
    auto trenner = daten.find("\r\n\r\n");
    if (trenner == std::string::npos)
        return std::unexpected(std::string("ungueltige Antwort des Servers"));
    return LokaleAntwort{text::utf8_verlustbehaftet(std::string_view(daten).substr(0, trenner)),
                         daten.substr(trenner + 4)};
}

// The result points into `header`, whose text must outlive it.
std::string_view statuszeile(std::string_view header) {
    auto ende = header.find('\n');
    if (ende == std::string_view::npos)
        return header;
    auto zeile = header.substr(0, ende);
    if (!zeile.empty() && zeile.back() == '\r')
        zeile.remove_suffix(1);
    return zeile;
}

bool laufende_instanz_pruefen(uint16_t port) {
    Verbindung v;
    if (v.fd() < 0 || verbinden(v.fd(), port, 2000) != 0)
        return false;
    frist_setzen(v.fd(), SO_RCVTIMEO, 2000);
    frist_setzen(v.fd(), SO_SNDTIMEO, 2000);
    constexpr std::string_view probe =
        "GET /static/css/base.css HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (alles_senden(v.fd(), probe) != 0)
        return false;
    constexpr size_t grenze = 524288;
    std::string daten;
    char puffer[16384];
    // The last read asks only for what is left up to the limit, so an endless answer stops at
    // exactly 524288 bytes.
    while (daten.size() < grenze) {
        ssize_t n = recv(v.fd(), puffer, std::min(sizeof puffer, grenze - daten.size()), 0);
        if (n > 0) {
            daten.append(puffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break; // closed, failed or timed out: what came so far is judged
        }
    }
    auto text = text::utf8_verlustbehaftet(daten);
    // The status code is not looked at; another web server's error page fails because it lacks the
    // style sheet's marker.
    return text.starts_with("HTTP/1.") && text.find("--nav-drawer-breite") != std::string::npos;
}

std::error_code bindefehler(uint16_t port) {
    Verbindung v;
    if (v.fd() < 0)
        return {errno, std::system_category()};
    int ja = 1;
    // Lets the bind succeed while old connections of an ended server linger in TIME_WAIT; a
    // listening socket still makes it fail.
    if (setsockopt(v.fd(), SOL_SOCKET, SO_REUSEADDR, &ja, sizeof ja) != 0)
        return {errno, std::system_category()};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(v.fd(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return {errno, std::system_category()};
    return {};
}

bool server_erreichbar(uint16_t port) {
    Verbindung v;
    return v.fd() >= 0 && verbinden(v.fd(), port, -1) == 0;
}

// Returns nothing, so the caller cannot tell success from an expired wait. With 5 s and steps of
// 50 ms there are at most about 100 attempts; a wait of 0 makes none.
void auf_server_warten(uint16_t port, std::chrono::milliseconds frist, std::chrono::milliseconds schritt) {
    auto ende = std::chrono::steady_clock::now() + frist;
    while (std::chrono::steady_clock::now() < ende) {
        if (server_erreichbar(port))
            return;
        std::this_thread::sleep_for(schritt);
    }
}

} // namespace zuq::app
