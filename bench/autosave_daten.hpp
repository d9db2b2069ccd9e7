#pragma once
// What the autosave benchmarks share: the event of 2,000 pupils and 10,000 participations, and one POST from a
// chosen source address.
#include "daten/speicher/datenbank.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace zuq::messung {

[[noreturn]] inline void abbruch(const std::string &was) {
    fmt::print(stderr, "{}\n", was);
    std::exit(1);
}

template <class T> T pruefe(daten::Ergebnis<T> ergebnis, const char *wo) {
    if (!ergebnis)
        abbruch(fmt::format("{}: {}", wo, ergebnis.error().anzeige()));
    if constexpr (!std::is_void_v<T>)
        return std::move(*ergebnis);
}

// 80 classes of 25, five disciplines per sex, every pupil in the five of his sex: 800 squads of 12 or 13
// participations. Squad number and id of discipline d (1..10) of class k is k * 10 + d; the saves go to
// squads of the 50 m sprint (d = 1) and the 75 m sprint (d = 7).
inline void fuellen(daten::Verbindung &v) {
    const char *w[] = {"sprint_50m_w_9_12", "sprint_75m_w_13_14", "sprint_100m_w_15_99", "weitsprung_w_9_99",
                       "ausdauer_800m_w_9_99"};
    const char *m[] = {"sprint_50m_m_9_12", "sprint_75m_m_13_14", "sprint_100m_m_15_99", "weitsprung_m_9_99",
                       "ausdauer_800m_m_10_99"};
    auto t = pruefe(daten::Transaktion::beginne(v), "begin");
    for (int g = 0; g < 2; ++g)
        for (int k = 0; k < 5; ++k)
            pruefe(v.ausfuehren("INSERT INTO disziplin (config_key, name, kategorie, einheit, wertungsrichtung, "
                                "geschlecht, altersklasse_von, altersklasse_bis, kennwert) VALUES "
                                "(?1, 'Sprint', 'SPRINT', 'sekunden', 'KLEINER_IST_BESSER', ?2, 9, 12, '50m')",
                                {(g ? m : w)[k], g ? "M" : "W"}),
                   "disziplin");
    int nummer = 0;
    for (int klasse = 0; klasse < 80; ++klasse) {
        const std::string name = fmt::format("{}{}", 3 + klasse / 20, static_cast<char>('a' + klasse % 20));
        for (int d = 1; d <= 10; ++d)
            pruefe(v.ausfuehren("INSERT INTO riege (disziplin_id, klasse, kriterien, nummer, abgeschlossen) VALUES "
                                "(?1, ?2, '[\"klasse\"]', ?3, 0)",
                                {d, name, ++nummer}),
                   "riege");
        for (int i = 0; i < 25; ++i) {
            const bool mann = i % 2 == 1;
            pruefe(v.ausfuehren(
                       "INSERT INTO schueler (vorname, nachname, klasse, geschlecht, geburtsjahr, divers, "
                       "nummer) VALUES (?1, ?2, ?3, ?4, 2016, 0, 0)",
                       {fmt::format("Vorname{}", i), fmt::format("Nachname{}", (i * 7) % 25), name, mann ? "M" : "W"}),
                   "schueler");
            const auto schueler = v.letzte_zeilen_id();
            for (int k = 0; k < 5; ++k)
                pruefe(v.ausfuehren("INSERT INTO teilnahme (schueler_id, riege_id, leistung, messmethode) VALUES "
                                    "(?1, ?2, ?3, 'MANUELL')",
                                    {schueler, klasse * 10 + (mann ? 5 : 0) + k + 1, 8.0 + (schueler % 30) / 10.0}),
                       "teilnahme");
        }
    }
    pruefe(t.bestaetige(), "commit");
}

// The first participation of squad `nummer` (squad id = number here).
inline std::int64_t erste_teilnahme(daten::Verbindung &v, std::int64_t nummer) {
    return pruefe(v.ganzzahl_abfrage("SELECT MIN(id) FROM teilnahme WHERE riege_id = ?1", {nummer}), "teilnahme");
}

// One request over a fresh connection from `quelle` to 127.0.0.1: the whole answer; empty when the exchange failed.
inline std::string austausch_von(std::uint16_t port, const char *quelle, const std::string &anfrage) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return {};
    sockaddr_in von{};
    von.sin_family = AF_INET;
    ::inet_pton(AF_INET, quelle, &von.sin_addr);
    sockaddr_in zu{};
    zu.sin_family = AF_INET;
    zu.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &zu.sin_addr);
    if (::bind(s, reinterpret_cast<sockaddr *>(&von), sizeof von) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr *>(&zu), sizeof zu) != 0) {
        ::close(s);
        return {};
    }
    if (::send(s, anfrage.data(), anfrage.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(anfrage.size())) {
        ::close(s);
        return {};
    }
    std::string antwort;
    char puffer[65536];
    for (ssize_t n; (n = ::recv(s, puffer, sizeof puffer, 0)) > 0;)
        antwort.append(puffer, static_cast<std::size_t>(n));
    ::close(s);
    return antwort;
}

// The status of an answer, 0 when it is none.
inline int status_der_antwort(const std::string &antwort) {
    return antwort.size() > 12 && antwort.starts_with("HTTP/1.1 ") ? std::atoi(antwort.c_str() + 9) : 0;
}

// One POST over a fresh connection from `quelle`; the status, 0 when the exchange failed.
inline int post(std::uint16_t port, const char *quelle, const std::string &pfad, const std::string &koerper) {
    return status_der_antwort(
        austausch_von(port, quelle,
                      fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/json\r\n"
                                  "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                                  pfad, port, koerper.size(), koerper)));
}

inline std::string koerper(std::int64_t teilnahme, int i) {
    return fmt::format(R"({{"teilnahme_id": "{}", "wert": "{},{}"}})", teilnahme, 8 + i % 5, i % 10);
}

} // namespace zuq::messung
