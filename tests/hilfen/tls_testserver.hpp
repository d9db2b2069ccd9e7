#pragma once
// A small HTTPS server on 127.0.0.1 for tests of the update check's client: its own test authority (the
// certificate is for the IP address 127.0.0.1 only, valid until 2126), one answer function per request
// path, and the request heads it saw. Nothing leaves this machine.

#include "hilfen/temp_ordner.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zuq::test {

inline constexpr const char *TEST_CA = R"(-----BEGIN CERTIFICATE-----
MIIBlDCCATmgAwIBAgIUfcl24DaI5BcRY7S/Mlc6fEjFDxUwCgYIKoZIzj0EAwIw
FjEUMBIGA1UEAwwLWlVRIFRlc3QgQ0EwIBcNMjYxMjE2MDIwMjUxWhgPMjEyNjEx
MjIwMjAyNTFaMBYxFDASBgNVBAMMC1pVUSBUZXN0IENBMFkwEwYHKoZIzj0CAQYI
KoZIzj0DAQcDQgAEsh+WFMED/LsbzDqyNMCq5ETT+NcLP1/AlGb66eQSsUjjqoH1
poBG08J+TrkFnIucEJs/WfaLH4XJzZ80yVFZxqNjMGEwHQYDVR0OBBYEFIoZgLVD
MrdjhJWkT/gbTw2/MlT7MB8GA1UdIwQYMBaAFIoZgLVDMrdjhJWkT/gbTw2/MlT7
MA8GA1UdEwEB/wQFMAMBAf8wDgYDVR0PAQH/BAQDAgEGMAoGCCqGSM49BAMCA0kA
MEYCIQCXuzgfMh6Fb4IuU5+ZVvvYURQYSENMHTJ002UdR/mjfAIhAK7O4e4KrVSh
G6qPu04MHozLcK08D68B+EmWfYYPYuFs
-----END CERTIFICATE-----
)";
inline constexpr const char *TEST_ZERTIFIKAT = R"(-----BEGIN CERTIFICATE-----
MIIBoTCCAUegAwIBAgIUBU7gFXDdL9ukYw4aCrn7wWSshYowCgYIKoZIzj0EAwIw
FjEUMBIGA1UEAwwLWlVRIFRlc3QgQ0EwIBcNMjYxMjE2MDIwMjUyWhgPMjEyNjEx
MjIwMjAyNTJaMBQxEjAQBgNVBAMMCTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqG
SM49AwEHA0IABBom3WLuUr0NM+ab3KX4e8i9UOWGclGWSg/6xLbhP6v+ObMCv61/
O6wO6MAvcffroaGJTmb0aHhuqc2tFEkOTlSjczBxMA8GA1UdEQQIMAaHBH8AAAEw
CQYDVR0TBAIwADATBgNVHSUEDDAKBggrBgEFBQcDATAdBgNVHQ4EFgQU+OatahrH
tKjI4kGvuZBPzMFcCyEwHwYDVR0jBBgwFoAUihmAtUMyt2OElaRP+BtPDb8yVPsw
CgYIKoZIzj0EAwIDSAAwRQIhAO+iO5e3sKHcrNMsuQs/xaTQ3isrVUwPcqHGhxK0
Ms3UAiAB9UrtULbUivpFIQHAsPtKVM73OYVKYp8wDHWX/++g+Q==
-----END CERTIFICATE-----
)";
inline constexpr const char *TEST_SCHLUESSEL = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgOvU+oTAP6xJP+0HV
3k8QW528xjZn+OI04AuM9UdsdlShRANCAAQaJt1i7lK9DTPmm9yl+HvIvVDlhnJR
lkoP+sS24T+r/jmzAr+tfzusDujAL3H366GhiU5m9Gh4bqnNrRRJDk5U
-----END PRIVATE KEY-----
)";

// A listening TCP socket on 127.0.0.1 with a free port.
inline int lauschen(std::uint16_t &port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0)
        throw std::runtime_error("lauschen");
    socklen_t l = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l);
    port = ntohs(a.sin_port);
    return fd;
}

class TlsTestserver {
public:
    // The whole HTTP answer for a request path (the request target as sent).
    using Antworten = std::function<std::string(const std::string &pfad)>;

    explicit TlsTestserver(Antworten antworten) : antworten_(std::move(antworten)) {
        // A client that stops reading (the size cap, a time-out) must not end the test process through SIGPIPE.
        ::signal(SIGPIPE, SIG_IGN);
        schreiben(ordner_.pfad / "ca.pem", TEST_CA);
        schreiben(ordner_.pfad / "server.pem", TEST_ZERTIFIKAT);
        schreiben(ordner_.pfad / "server.key", TEST_SCHLUESSEL);
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (!ctx_ || SSL_CTX_use_certificate_file(ctx_, (ordner_.pfad / "server.pem").c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, (ordner_.pfad / "server.key").c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("TLS-Kontext");
        fd_ = lauschen(port_);
        faden_ = std::thread([this] { laufen(); });
    }
    ~TlsTestserver() {
        halt_ = true;
        faden_.join();
        ::close(fd_);
        SSL_CTX_free(ctx_);
    }
    TlsTestserver(const TlsTestserver &) = delete;
    TlsTestserver &operator=(const TlsTestserver &) = delete;

    std::uint16_t port() const { return port_; }
    std::string ca_datei() const { return (ordner_.pfad / "ca.pem").string(); }
    std::string adresse(const std::string &pfad) const { return "https://127.0.0.1:" + std::to_string(port_) + pfad; }
    std::vector<std::string> koepfe() const {
        std::lock_guard s(sperre_);
        return koepfe_;
    }

private:
    static void schreiben(const std::filesystem::path &p, const char *text) { std::ofstream(p) << text; }

    void laufen() {
        while (!halt_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            bedienen(c);
            ::close(c);
        }
    }

    void bedienen(int c) {
        // Only a client that stopped talking reaches this; a loaded machine never delays one that long.
        timeval frist{30, 0};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &frist, sizeof frist);
        SSL *ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, c);
        if (SSL_accept(ssl) == 1) {
            std::string kopf;
            char puffer[4096];
            while (kopf.find("\r\n\r\n") == std::string::npos) {
                int n = SSL_read(ssl, puffer, sizeof puffer);
                if (n <= 0)
                    break;
                kopf.append(puffer, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard s(sperre_);
                koepfe_.push_back(kopf);
            }
            const auto erstes = kopf.find(' ');
            const auto zweites = kopf.find(' ', erstes + 1);
            const std::string pfad = erstes == std::string::npos ? "" : kopf.substr(erstes + 1, zweites - erstes - 1);
            const std::string antwort = antworten_(pfad);
            for (std::size_t gesendet = 0; gesendet < antwort.size();) {
                int n = SSL_write(ssl, antwort.data() + gesendet, static_cast<int>(antwort.size() - gesendet));
                if (n <= 0)
                    break;
                gesendet += static_cast<std::size_t>(n);
            }
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ERR_clear_error();
    }

    TempOrdner ordner_{"zuq-tls"};
    Antworten antworten_;
    SSL_CTX *ctx_ = nullptr;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> halt_{false};
    std::thread faden_;
    mutable std::mutex sperre_;
    std::vector<std::string> koepfe_;
};

// "HTTP/1.1 <status>" with the extra header lines, Content-Length and Connection: close.
inline std::string http_antwort(const std::string &status, const std::string &koerper, const std::string &kopf = {}) {
    return "HTTP/1.1 " + status + "\r\n" + kopf + "Content-Length: " + std::to_string(koerper.size()) +
           "\r\nConnection: close\r\n\r\n" + koerper;
}

} // namespace zuq::test
