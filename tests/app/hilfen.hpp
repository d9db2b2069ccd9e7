#pragma once
// Small helpers of the desktop-shell tests: a temp folder, a stub program on PATH, a one-answer TCP server.

#include "hilfen/temp_ordner.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zuq::app::test {

using zuq::test::TempOrdner;

// Puts a folder with executable shell scripts in front of PATH for the fixture's lifetime.
class StubPfad {
public:
    StubPfad() : alt_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", (ordner_.pfad.string() + ":" + alt_).c_str(), 1);
    }
    ~StubPfad() { setenv("PATH", alt_.c_str(), 1); }
    void programm(const std::string &name, const std::string &skript) {
        auto p = ordner_.pfad / name;
        std::ofstream(p) << "#!/bin/sh\n" << skript << "\n";
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    }
    std::filesystem::path ordner() const { return ordner_.pfad; }

private:
    TempOrdner ordner_;
    std::string alt_;
};

// Accepts connections on a free loopback port; each gets `antwort` after the request head, then the close.
// With `schweigen` the connection is held open and never answered until the server ends.
class EinfacherServer {
public:
    explicit EinfacherServer(std::string antwort, bool schweigen = false)
        : EinfacherServer([a = std::move(antwort)](const std::string &) { return a; }, schweigen) {}
    // Answers each request head with what `beantworten` makes of it.
    explicit EinfacherServer(std::function<std::string(const std::string &)> beantworten, bool schweigen = false)
        : beantworten_(std::move(beantworten)), schweigen_(schweigen) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int ja = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &ja, sizeof ja);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t laenge = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &laenge);
        port_ = ntohs(a.sin_port);
        listen(fd_, 16);
        faden_ = std::thread([this] { laufen(); });
    }
    ~EinfacherServer() {
        ende_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        faden_.join();
    }
    uint16_t port() const { return port_; }
    std::string letzte_anfrage() {
        std::lock_guard s(sperre_);
        return anfrage_;
    }

private:
    // One thread per connection: a browser may hold idle connections open that must not block the others.
    void laufen() {
        while (!ende_) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                break;
            timeval kurz{0, 100000};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &kurz, sizeof kurz);
            verbindungen_.emplace_back([this, c] { bedienen(c); });
        }
        for (auto &v : verbindungen_)
            v.join();
    }
    void bedienen(int c) {
        std::string gelesen;
        char puffer[4096];
        while (!ende_ && gelesen.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(c, puffer, sizeof puffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                break;
            if (n > 0)
                gelesen.append(puffer, static_cast<size_t>(n));
        }
        if (gelesen.find("\r\n\r\n") != std::string::npos) {
            {
                std::lock_guard s(sperre_);
                anfrage_ = gelesen;
            }
            if (schweigen_) {
                while (!ende_)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            } else {
                auto antwort = beantworten_(gelesen);
                send(c, antwort.data(), antwort.size(), MSG_NOSIGNAL);
            }
        }
        close(c);
    }
    std::function<std::string(const std::string &)> beantworten_;
    bool schweigen_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> ende_{false};
    std::mutex sperre_;
    std::string anfrage_;
    std::vector<std::thread> verbindungen_;
    std::thread faden_;
};

// A port on which nothing listens (bound once, then released).
inline uint16_t freier_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t laenge = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &laenge);
    close(fd);
    return ntohs(a.sin_port);
}

} // namespace zuq::app::test
