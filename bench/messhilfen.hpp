#pragma once
// Shared pieces of the benchmark programs: elapsed time, quantiles of repeated runs, one plain HTTP GET or POST,
// two cores for a program and its peer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zuq::messung {

inline double ms_seit(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The value at quantile `q` (0..1) of the runs, nearest rank.
inline double anteil(std::vector<double> werte, double q) {
    std::sort(werte.begin(), werte.end());
    auto i = static_cast<std::size_t>(q * static_cast<double>(werte.size() - 1) + 0.5);
    return werte[std::min(i, werte.size() - 1)];
}

// A fresh connection to 127.0.0.1 with `anfrage` sent on it: its descriptor, or -1 when no connection was made.
inline int verbinden_und_senden(std::uint16_t port, const std::string &anfrage) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in ziel{};
    ziel.sin_family = AF_INET;
    ziel.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &ziel.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&ziel), sizeof ziel) != 0) {
        ::close(fd);
        return -1;
    }
    ::send(fd, anfrage.data(), anfrage.size(), MSG_NOSIGNAL);
    return fd;
}

// One request text sent on a fresh connection to 127.0.0.1: the whole answer, head and body; empty when no
// connection was made.
inline std::string austauschen(std::uint16_t port, const std::string &anfrage) {
    const int fd = verbinden_und_senden(port, anfrage);
    if (fd < 0)
        return {};
    std::string antwort;
    char block[65536];
    for (ssize_t n; (n = ::recv(fd, block, sizeof block, 0)) > 0;)
        antwort.append(block, static_cast<std::size_t>(n));
    ::close(fd);
    return antwort;
}

// One GET on a fresh connection to 127.0.0.1: the whole answer, head and body; empty when no connection was made.
inline std::string antwort_holen(std::uint16_t port, const std::string &pfad) {
    return austauschen(port, "GET " + pfad + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                 "\r\nConnection: close\r\n\r\n");
}

// One GET on a fresh connection to 127.0.0.1; the status, or 0 when the exchange failed. `laenge` gets the size of
// the whole answer.
inline int abrufen(std::uint16_t port, const std::string &pfad, std::size_t &laenge) {
    const std::string antwort = antwort_holen(port, pfad);
    laenge = antwort.size();
    return antwort.size() > 12 ? std::atoi(antwort.c_str() + 9) : 0;
}

// One request on a fresh connection to 127.0.0.1 as the same computer's page sends it (a POST with its Origin and
// a body of type `typ`, a form unless told otherwise); the status, or 0 when the exchange failed. `laenge` gets the
// size of the whole answer.
inline int senden(std::uint16_t port, const std::string &methode, const std::string &pfad, const std::string &koerper,
                  std::size_t &laenge, const std::string &typ = "application/x-www-form-urlencoded") {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    std::string anfrage = methode + " " + pfad + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
    if (methode == "POST")
        anfrage += "Origin: http://" + host + "\r\nContent-Type: " + typ +
                   "\r\nContent-Length: " + std::to_string(koerper.size()) + "\r\n";
    anfrage += "\r\n" + koerper;
    const std::string antwort = austauschen(port, anfrage);
    laenge = antwort.size();
    return antwort.size() > 12 ? std::atoi(antwort.c_str() + 9) : 0;
}

// Idle time of each processor so far (in clock ticks), from /proc/stat; empty when it cannot be read.
inline std::vector<long long> leerlauf_je_prozessor() {
    std::vector<long long> leer;
    std::ifstream stat("/proc/stat");
    std::string zeile;
    while (std::getline(stat, zeile)) {
        if (zeile.rfind("cpu", 0) != 0 || zeile.size() < 4 || zeile[3] < '0' || zeile[3] > '9')
            continue;
        std::istringstream felder(zeile.substr(3));
        std::size_t nummer = 0;
        long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0;
        felder >> nummer >> user >> nice >> system >> idle >> iowait;
        if (leer.size() <= nummer)
            leer.resize(nummer + 1, -1);
        leer[nummer] = idle + iowait;
    }
    return leer;
}

// Binds this process, and so every thread and child process it starts afterwards, to two processors it may use,
// the two that were idle the longest during a fifth of a second: a server of many threads and its single-process
// peer (nginx) then compete for the same two cores, instead of the server's threads waking each other across cores
// other programs keep busy. A text naming the two for the printout; empty when there are fewer than two.
inline std::string auf_zwei_kernen() {
    cpu_set_t erlaubt;
    CPU_ZERO(&erlaubt);
    if (sched_getaffinity(0, sizeof erlaubt, &erlaubt) != 0 || CPU_COUNT(&erlaubt) < 2)
        return {};
    const auto vorher = leerlauf_je_prozessor();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto nachher = leerlauf_je_prozessor();
    std::vector<std::pair<long long, int>> kandidaten; // idle ticks, processor
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &erlaubt))
            continue;
        const auto i = static_cast<std::size_t>(cpu);
        const bool bekannt = i < vorher.size() && i < nachher.size() && vorher[i] >= 0 && nachher[i] >= 0;
        kandidaten.emplace_back(bekannt ? nachher[i] - vorher[i] : 0, cpu);
    }
    // The most idle first; among equals the higher numbers.
    std::sort(kandidaten.begin(), kandidaten.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    cpu_set_t zwei;
    CPU_ZERO(&zwei);
    CPU_SET(kandidaten[0].second, &zwei);
    CPU_SET(kandidaten[1].second, &zwei);
    if (sched_setaffinity(0, sizeof zwei, &zwei) != 0)
        return {};
    return std::to_string(std::min(kandidaten[0].second, kandidaten[1].second)) + " und " +
           std::to_string(std::max(kandidaten[0].second, kandidaten[1].second));
}

} // namespace zuq::messung
