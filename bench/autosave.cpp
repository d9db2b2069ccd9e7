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

#include "autosave_daten.hpp"
#include "messhilfen.hpp"

#include <fmt/format.h>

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
using namespace zuq::messung;
using Uhr = std::chrono::steady_clock;

double quantil(const std::vector<double> &z, double q) {
    return z.empty() ? 0 : anteil(z, q);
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

    std::atomic<int> nicht_200 = 0;
    if (sturm_sekunden > 0) {
        // (b) 50 tablets, one save a second each, into 50 different squads.
        constexpr int TABLETS = 50;
        std::vector<std::int64_t> ziele;
        for (int t = 0; t < TABLETS; ++t)
            ziele.push_back(erste_teilnahme(*verbindung, 1 + t * 10));
        std::vector<std::vector<double>> zeiten(TABLETS);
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
        // Beside the storm, the bare commit of (a) every 100 ms on a file of its own: how long the disk itself
        // stalls meanwhile (the machine may be shared), to tell that from the server's own queueing.
        std::vector<double> nebenher;
        std::thread daneben([&] {
            for (int i = 0; i < sturm_sekunden * 10; ++i) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * i + 5));
                auto beginn = Uhr::now();
                pruefe(bare.stapel("BEGIN IMMEDIATE"), "bare begin");
                pruefe(bare.ausfuehren("UPDATE t SET x = ?1 WHERE id = 1", {static_cast<double>(i)}), "bare update");
                pruefe(bare.stapel("COMMIT"), "bare commit");
                nebenher.push_back(ms_seit(beginn));
            }
        });
        for (auto &t : threads)
            t.join();
        daneben.join();
        std::vector<double> alle;
        for (const auto &z : zeiten)
            alle.insert(alle.end(), z.begin(), z.end());
        fmt::print("(b) {} tablets x {} s: {} saves, p50 {:.2f} ms, p99 {:.2f} ms, {} answers other than 200 "
                   "(goal p99 <= 50 ms, 0)\n",
                   TABLETS, sturm_sekunden, alle.size(), quantil(alle, 0.5), quantil(alle, 0.99), nicht_200.load());
        fmt::print("(b) meanwhile the bare fsync'd commit on a file of its own: median {:.2f} ms, p99 {:.2f} ms, max "
                   "{:.2f} ms\n",
                   quantil(nebenher, 0.5), quantil(nebenher, 0.99), quantil(nebenher, 1.0));
    }
    (*server)->anhalten();
    std::error_code ec;
    fs::remove_all(ordner, ec);
    // The figures are for reading; the exit status says only whether every save was answered 200.
    return fehler_a == 0 && nicht_200 == 0 ? 0 : 1;
}
