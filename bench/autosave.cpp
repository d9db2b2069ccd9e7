// schicht: server
// The squad autosave through every layer (socket, middleware, handler, SQLCipher) on an event of 2,000
// pupils and 10,000 participations.
//  (a) One round trip from the main computer, one request at a time: median and p99, against one bare
//      fsync'd SQLCipher commit (WAL, synchronous FULL) measured in the same run. Goal: median at most 4x.
//  (b) 50 tablets (source addresses 127.0.0.10 to 127.0.0.59, network access on), each saving one value a
//      second into its own squad: p50, p99 and the count of answers other than 200. Goal: p99 <= 50 ms, 0.
// Aufruf: bench_autosave [sekunden des Sturms, Vorgabe 10; 0 laesst ihn aus]
#include "daten/datenbank.hpp"
#include "daten/datenkontext.hpp"
#include "daten/schema.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/start/starten.hpp"
#include "server/start/zustand.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zuq;
using Uhr = std::chrono::steady_clock;

[[noreturn]] void abbruch(const std::string &was) {
    fmt::print(stderr, "bench_autosave: {}\n", was);
    std::exit(1);
}

template <class T> T pruefe(daten::Ergebnis<T> ergebnis, const char *wo) {
    if (!ergebnis)
        abbruch(fmt::format("{}: {}", wo, ergebnis.error().anzeige()));
    if constexpr (!std::is_void_v<T>)
        return std::move(*ergebnis);
}

double ms_seit(Uhr::time_point beginn) {
    return std::chrono::duration<double, std::milli>(Uhr::now() - beginn).count();
}

double quantil(std::vector<double> z, double q) {
    if (z.empty())
        return 0;
    std::sort(z.begin(), z.end());
    return z[std::min(z.size() - 1, static_cast<std::size_t>(q * static_cast<double>(z.size())))];
}

// 80 classes of 25, five disciplines per sex, every pupil in the five of his sex: 800 squads of 12 or 13
// participations. Squad number and id of discipline d (1..10) of class k is k * 10 + d; the saves go to
// squads of the 50 m sprint (d = 1) and the 75 m sprint (d = 7).
void fuellen(daten::Verbindung &v) {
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
std::int64_t erste_teilnahme(daten::Verbindung &v, std::int64_t nummer) {
    return pruefe(v.ganzzahl_abfrage("SELECT MIN(id) FROM teilnahme WHERE riege_id = ?1", {nummer}), "teilnahme");
}

// One POST over a fresh connection from `quelle`; the status, 0 when the exchange failed.
int post(std::uint16_t port, const char *quelle, const std::string &pfad, const std::string &koerper) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return 0;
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
        return 0;
    }
    auto anfrage = fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/json\r\n"
                               "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                               pfad, port, koerper.size(), koerper);
    if (::send(s, anfrage.data(), anfrage.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(anfrage.size())) {
        ::close(s);
        return 0;
    }
    std::string antwort;
    char puffer[4096];
    for (ssize_t n; (n = ::recv(s, puffer, sizeof puffer, 0)) > 0;)
        antwort.append(puffer, static_cast<std::size_t>(n));
    ::close(s);
    if (antwort.size() < 12 || !antwort.starts_with("HTTP/1.1 "))
        return 0;
    return std::atoi(antwort.c_str() + 9);
}

std::string koerper(std::int64_t teilnahme, int i) {
    return fmt::format(R"({{"teilnahme_id": "{}", "wert": "{},{}"}})", teilnahme, 8 + i % 5, i % 10);
}

} // namespace

int main(int argc, char **argv) {
    const int sturm_sekunden = argc > 1 ? std::atoi(argv[1]) : 10;
    std::random_device z;
    const fs::path ordner = fs::temp_directory_path() / fmt::format("zuq-bench-autosave-{}", z());
    fs::create_directories(ordner);
    auto kontext = daten::datenkontext_anlegen(ordner, std::string(64, 'a'), daten::systemzeit_lokal);
    server::Schluesselstand stand;
    stand.schluesseldatei = ordner / ".db_schluessel";
    auto zustand = server::zustand_anlegen(kontext, stand);
    server::startmeldung_setzen(*zustand, std::nullopt);
    zustand->netzwerkzugriff_erlaubt = true;
    auto verbindung = server::veranstaltung_oeffnen(zustand->kontext);
    if (!verbindung)
        abbruch(verbindung.error());
    pruefe(daten::aktualisiere_schema(*verbindung, {}), "schema");
    fuellen(*verbindung);
    auto server = server::server_binden(zustand, 0, server::server_router(), "127.0.0.1");
    if (!server)
        abbruch(server.error().message());
    (*server)->starten();
    const auto port = (*server)->port();

    // The bare commit: one row updated in its own transaction, WAL, synchronous FULL.
    auto bare = pruefe(daten::oeffne_datenbank(ordner / "bare.db", std::string(64, 'b')), "bare");
    pruefe(bare.stapel("PRAGMA synchronous = FULL; CREATE TABLE t (id INTEGER PRIMARY KEY, x REAL);"
                       "INSERT INTO t VALUES (1, 0)"),
           "bare anlegen");
    std::vector<double> commits;
    for (int i = 0; i < 200; ++i) {
        auto beginn = Uhr::now();
        pruefe(bare.stapel("BEGIN IMMEDIATE"), "bare begin");
        pruefe(bare.ausfuehren("UPDATE t SET x = ?1 WHERE id = 1", {static_cast<double>(i)}), "bare update");
        pruefe(bare.stapel("COMMIT"), "bare commit");
        commits.push_back(ms_seit(beginn));
    }

    // (a) round trips from the main computer.
    const auto tid = erste_teilnahme(*verbindung, 417);
    std::vector<double> runden;
    int fehler_a = 0;
    for (int i = 0; i < 300; ++i) {
        auto beginn = Uhr::now();
        if (post(port, "127.0.0.1", "/erfassung/417/autosave", koerper(tid, i)) != 200)
            ++fehler_a;
        runden.push_back(ms_seit(beginn));
    }
    const double commit_median = quantil(commits, 0.5);
    fmt::print("(a) bare fsync'd commit: median {:.2f} ms, p99 {:.2f} ms\n", commit_median, quantil(commits, 0.99));
    fmt::print("(a) autosave round trip: median {:.2f} ms, p99 {:.2f} ms, {} errors; median / commit = {:.2f} "
               "(goal <= 4)\n",
               quantil(runden, 0.5), quantil(runden, 0.99), fehler_a, quantil(runden, 0.5) / commit_median);

    if (sturm_sekunden > 0) {
        // (b) 50 tablets, one save a second each, into 50 different squads.
        constexpr int TABLETS = 50;
        std::vector<std::int64_t> ziele;
        for (int t = 0; t < TABLETS; ++t)
            ziele.push_back(erste_teilnahme(*verbindung, 1 + t * 10));
        std::vector<std::vector<double>> zeiten(TABLETS);
        std::atomic<int> nicht_200 = 0;
        std::vector<std::thread> threads;
        const auto start = Uhr::now();
        for (int t = 0; t < TABLETS; ++t)
            threads.emplace_back([&, t] {
                const auto quelle = fmt::format("127.0.0.{}", 10 + t);
                const auto pfad = fmt::format("/erfassung/{}/autosave", 1 + t * 10);
                for (int i = 0; i < sturm_sekunden; ++i) {
                    // Spread the tablets over the second, as real ones are.
                    std::this_thread::sleep_until(start + std::chrono::seconds(i) + std::chrono::milliseconds(t * 20));
                    auto beginn = Uhr::now();
                    if (post(port, quelle.c_str(), pfad, koerper(ziele[static_cast<std::size_t>(t)], i)) != 200)
                        ++nicht_200;
                    zeiten[static_cast<std::size_t>(t)].push_back(ms_seit(beginn));
                }
            });
        for (auto &t : threads)
            t.join();
        std::vector<double> alle;
        for (const auto &z : zeiten)
            alle.insert(alle.end(), z.begin(), z.end());
        fmt::print("(b) {} tablets x {} s: {} saves, p50 {:.2f} ms, p99 {:.2f} ms, {} answers other than 200 "
                   "(goal p99 <= 50 ms, 0)\n",
                   TABLETS, sturm_sekunden, alle.size(), quantil(alle, 0.5), quantil(alle, 0.99), nicht_200.load());
    }
    (*server)->anhalten();
    std::error_code ec;
    fs::remove_all(ordner, ec);
    return 0;
}
