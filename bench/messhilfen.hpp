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
#include <string>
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

// One request text sent on a fresh connection to 127.0.0.1: the whole answer, head and body; empty when no
// connection was made.
inline std::string austauschen(std::uint16_t port, const std::string &anfrage) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in ziel{};
    ziel.sin_family = AF_INET;
    ziel.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &ziel.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&ziel), sizeof ziel) != 0) {
        ::close(fd);
        return {};
    }
    ::send(fd, anfrage.data(), anfrage.size(), MSG_NOSIGNAL);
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

// Binds this process, and so every thread and child process it starts afterwards, to the last two processors it
// may use: a server of many threads and its single-process peer (nginx) then compete for the same two cores, on a
// busy machine as on a quiet one, instead of the server's threads waking each other across cores other programs
// keep busy. A text naming the two for the printout; empty when there are fewer than two.
inline std::string auf_zwei_kernen() {
    cpu_set_t erlaubt;
    CPU_ZERO(&erlaubt);
    if (sched_getaffinity(0, sizeof erlaubt, &erlaubt) != 0 || CPU_COUNT(&erlaubt) < 2)
        return {};
    cpu_set_t zwei;
    CPU_ZERO(&zwei);
    std::string namen;
    for (int cpu = CPU_SETSIZE - 1, genommen = 0; cpu >= 0 && genommen < 2; --cpu)
        if (CPU_ISSET(cpu, &erlaubt)) {
            CPU_SET(cpu, &zwei);
            namen = std::to_string(cpu) + (genommen++ ? " und " + namen : "");
        }
    if (sched_setaffinity(0, sizeof zwei, &zwei) != 0)
        return {};
    return namen;
}

} // namespace zuq::messung
