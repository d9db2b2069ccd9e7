// schicht: server
// The squad autosave through every layer (socket, middleware, handler, SQLCipher) on an event of 2,000
// pupils and 10,000 participations. Every goal is checked; the exit status is 1 when one is missed.
//  (a) One round trip from the main computer at a time, each right after one bare fsync'd SQLCipher commit
//      (WAL, synchronous FULL) in the same folder: median / median at most 3. And the fsyncs per save
//      (strace attached to this process): at most 1.
//  (b) 50 tablets (source addresses 127.0.0.10 to 127.0.0.59, network access on), each saving one value a
//      second into its own squad, while 8 other tablets load squad pages, the main computer reads the
//      dashboard every 2 s and the best list by class every 10 s, and six busy loops (processes of their own)
//      take processor time beside it: saves p99 at most 50 ms above the p99 of the same saves without the
//      competing load, none over 500 ms; every answer 200. The same saves go 10 ms after each into a fresh
//      program over a copy of the event that serves nothing else (this program again): they meet what the
//      machine does meanwhile (the busy loops, a shared host taking its processors, the disk) as the measured
//      ones do, and the 50 ms are what the squad pages and the main computer's pages may add to a save. A bare
//      fsync'd commit on a file of its own every 100 ms is printed beside it.
//  (c) After 60 devices at once, 20 certificate runs: RSS at most 30 MB above the level after the first; and
//      the certificate runs no slower at the end than at the start: runs 2-9 and runs 13-20 each alternate
//      with the same run from a fresh program over a copy of the event (this program again, started for the
//      block), and the median of runs 13-20 over the fresh program's is at most 1.25 times that of runs 2-9
//      over its fresh program's. The machine's speed drifts by up to twice within seconds (a virtual machine
//      shares its processors), which later runs against earlier ones alone would read as a slowdown.
// Aufruf: bench_autosave [sekunden des Sturms, Vorgabe 60; 0 laesst ihn aus] [antworten]
//         bench_autosave gegenstueck <datenordner>   (the fresh program of (b) and (c), started by the benchmark)
// With "antworten" (the storm test in the sanitizer build) only the goals on answers count for the exit
// status; the time and memory figures are printed all the same.
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "prozess.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/http/server.hpp"
#include "server/start/starten.hpp"
#include "server/start/zustand_anlegen.hpp"

#include "autosave_daten.hpp"
#include "benchumgebung.hpp"
#include "blanker_commit.hpp"
#include "messhilfen.hpp"
#include "veranstaltungsdaten.hpp"

#include <fmt/format.h>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zuq;
using namespace zuq::messung;
using Uhr = std::chrono::steady_clock;

constexpr int TABLETS = 50;
constexpr int SEITENLESER = 8;

// Squads of that event are numbered (class * 2 + sex) * 5 + discipline + 1, the 50 m sprint being discipline
// 0; the squads of every third class are closed. The main computer saves into squad 416 (class 41, boys), the
// tablets into the girls' sprint squads of open classes.
constexpr std::int64_t HAUPTRIEGE = 416;
// One of the 160 sprint squads (the only discipline of that event the squad page's rule set knows).
std::int64_t sprintriege(int n) {
    return 1 + 5 * (n % 160);
}
std::int64_t tablet_riege(int t) {
    const int klasse = t + t / 2 + 1; // 1, 2, 4, 5, 7, ...: never a multiple of 3
    return klasse * 10 + 1;
}

double quantil(const std::vector<double> &z, double q) {
    return z.empty() ? 0 : anteil(z, q);
}

// One GET over a fresh connection from `quelle`; the status, 0 when the exchange failed.
int get_von(std::uint16_t port, const char *quelle, const std::string &pfad, std::size_t &laenge,
            std::string *text = nullptr) {
    const std::string antwort = austausch_von(
        port, quelle, fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", pfad, port));
    laenge = antwort.size();
    if (text)
        *text = antwort.substr(0, 2000);
    return status_der_antwort(antwort);
}

// A line of /proc/self/status as a number ("VmRSS:" in kB, "TracerPid:").
long status_wert(std::string_view name) {
    std::ifstream ein("/proc/self/status");
    for (std::string zeile; std::getline(ein, zeile);)
        if (zeile.starts_with(name))
            return std::atol(zeile.c_str() + name.size());
    return 0;
}

double rss_mb() {
    return static_cast<double>(status_wert("VmRSS:")) / 1024.0;
}

// The fsync and fdatasync calls of this whole process over 20 saves, per save; nothing when strace cannot
// attach.
std::optional<double> fsyncs_je_speichern(std::uint16_t port, std::int64_t tid) {
    constexpr int SAVES = 20;
    const char *strace = "/usr/bin/strace";
    if (::access(strace, X_OK) != 0)
        return std::nullopt;
    const auto protokoll = fs::temp_directory_path() / fmt::format("zuq-bench-strace-{}", ::getpid());
    const auto ich = std::to_string(::getpid());
    pid_t kind = ::fork();
    if (kind < 0)
        return std::nullopt;
    if (kind == 0) {
        ::execl(strace, "strace", "-f", "-qq", "-e", "trace=fsync,fdatasync", "-o", protokoll.c_str(), "-p",
                ich.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    bool verfolgt = false;
    for (int i = 0; i < 100 && !verfolgt; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        verfolgt = status_wert("TracerPid:") != 0;
    }
    std::optional<double> ergebnis;
    if (verfolgt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // every thread attached
        int fehler = 0;
        for (int i = 0; i < SAVES; ++i)
            fehler += post(port, "127.0.0.1", fmt::format("/erfassung/{}/autosave", HAUPTRIEGE),
                           koerper(tid, 1000 + i)) != 200;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(kind, SIGINT);
        ::waitpid(kind, nullptr, 0);
        std::ifstream ein(protokoll);
        int aufrufe = 0;
        for (std::string zeile; std::getline(ein, zeile);)
            if (zeile.find("resumed>") == std::string::npos &&
                (zeile.find("fsync(") != std::string::npos || zeile.find("fdatasync(") != std::string::npos))
                ++aufrufe;
        if (fehler == 0)
            ergebnis = static_cast<double>(aufrufe) / SAVES;
    } else {
        ::kill(kind, SIGKILL);
        ::waitpid(kind, nullptr, 0);
    }
    std::error_code ec;
    fs::remove(protokoll, ec);
    return ergebnis;
}

// A page from the main computer; the first failure is printed with its answer.
int hauptrechner_abrufen(std::uint16_t port, const std::string &pfad) {
    static std::atomic<bool> gemeldet = false;
    std::size_t laenge = 0;
    std::string text;
    int status = get_von(port, "127.0.0.1", pfad, laenge, &text);
    if (status != 200 && !gemeldet.exchange(true))
        fmt::print("GET {}: {}\n{}\n", pfad, status, text);
    return status;
}

// Every participation certificate of the event in one PDF, from the main computer.
int urkunden_abrufen(std::uint16_t port) {
    return hauptrechner_abrufen(port, "/urkunden/pdf/typ/teilnahme");
}

// Six processes spinning until they are killed: a machine busy with other work.
struct Lastschleifen {
    explicit Lastschleifen(int anzahl) {
        for (int i = 0; i < anzahl; ++i) {
            pid_t kind = ::fork();
            if (kind == 0) {
                // No copy of the server's sockets stays open in the loop, and the loop ends with the benchmark
                // however that ends.
                ::close_range(3, ~0u, 0);
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile std::uint64_t n = 0;
                for (;;)
                    n = n + 1;
            }
            if (kind > 0)
                kinder.push_back(kind);
        }
    }
    ~Lastschleifen() {
        for (pid_t k : kinder)
            ::kill(k, SIGKILL);
        for (pid_t k : kinder)
            ::waitpid(k, nullptr, 0);
    }
    Lastschleifen(const Lastschleifen &) = delete;
    Lastschleifen &operator=(const Lastschleifen &) = delete;
    std::vector<pid_t> kinder;
};

// The copy of the data folder for the fresh programs of (c): the event as it was filled, before any request;
// the shared-memory index of the WAL is rebuilt by whoever opens the copy.
void datenordner_kopieren(const fs::path &von, const fs::path &nach) {
    for (const auto &eintrag : fs::recursive_directory_iterator(von)) {
        const auto ziel = nach / fs::relative(eintrag.path(), von);
        if (eintrag.is_directory())
            fs::create_directories(ziel);
        else if (eintrag.is_regular_file() && !eintrag.path().string().ends_with("-shm"))
            fs::copy_file(eintrag.path(), ziel, fs::copy_options::overwrite_existing);
    }
}

// This program again as a fresh server over a copy of the event (the mode "gegenstueck"): a process that has
// seen nothing but its own warm-up, on the same processors as the one measured, answering from another port.
// It ends when its standard input closes, so it never outlives the benchmark.
class FrischesProgramm {
public:
    explicit FrischesProgramm(const fs::path &ordner) {
        int hin[2], her[2];
        if (::pipe2(hin, O_CLOEXEC) != 0 || ::pipe2(her, O_CLOEXEC) != 0)
            abbruch("pipe");
        pid_ = ::fork();
        if (pid_ < 0)
            abbruch("fork");
        if (pid_ == 0) {
            ::dup2(hin[0], 0);
            ::dup2(her[1], 1);
            ::close_range(3, ~0u, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::execl("/proc/self/exe", "bench_autosave", "gegenstueck", ordner.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(hin[0]);
        ::close(her[1]);
        eingabe_ = hin[1];
        std::string zeile;
        char c = 0;
        while (::read(her[0], &c, 1) == 1 && c != '\n')
            zeile += c;
        ::close(her[0]);
        port_ = static_cast<std::uint16_t>(std::atoi(zeile.c_str()));
        if (port_ == 0)
            abbruch("the fresh program did not start");
    }
    ~FrischesProgramm() {
        ::close(eingabe_);
        ::waitpid(pid_, nullptr, 0);
    }
    FrischesProgramm(const FrischesProgramm &) = delete;
    FrischesProgramm &operator=(const FrischesProgramm &) = delete;
    std::uint16_t port() const { return port_; }

private:
    pid_t pid_ = -1;
    int eingabe_ = -1;
    std::uint16_t port_ = 0;
};

// The mode "gegenstueck": the server over `ordner` on a free port, the port on standard output, until standard
// input closes.
int gegenstueck(const fs::path &ordner) {
    auto zustand = benchumgebung::zustand_anlegen(
        benchzustand::kontext_anlegen(ordner, std::string(64, 'a'), daten::systemzeit_lokal));
    zustand->netzwerkzugriff_erlaubt = true;
    benchumgebung::Server dienst(zustand);
    fmt::print("{}\n", dienst.port());
    std::fflush(stdout);
    char c = 0;
    while (::read(0, &c, 1) > 0) {
    }
    dienst.anhalten();
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    // As the program does before its first thread.
    server::http::speicherarenen_begrenzen();
    if (argc == 3 && std::string_view(argv[1]) == "gegenstueck")
        return gegenstueck(argv[2]);
    const int sturm_sekunden = argc > 1 ? std::atoi(argv[1]) : 60;
    const bool nur_antworten = argc > 2 && std::string_view(argv[2]) == "antworten";
    const benchumgebung::Tempordner temp("zuq-bench-autosave");
    const fs::path &ordner = temp.pfad();
    // No event of its own: asked for the active one, the data layer makes the default event, as on a first start.
    auto zustand = benchumgebung::zustand_anlegen(
        benchzustand::kontext_anlegen(ordner, std::string(64, 'a'), daten::systemzeit_lokal));
    zustand->netzwerkzugriff_erlaubt = true;
    std::vector<std::int64_t> ziele;
    std::int64_t tid = 0;
    {
        auto zugang = daten::veranstaltung_zugreifen(zustand->kontext);
        if (!zugang)
            abbruch(server::datenfehler_text(zugang.error()));
        auto *verbindung = &zugang->verbindung;
        auto jahr = daten::bestimme_wettkampfjahr(zustand->kontext);
        if (!jahr)
            abbruch(jahr.error().anzeige());
        // The evaluation benchmarks' event: the certificates of (b) and (c) are real ones.
        veranstaltungsdaten::auswertungsveranstaltung_anlegen(*verbindung, *jahr, 1, 20);
        tid = erste_teilnahme(*verbindung, HAUPTRIEGE);
        for (int t = 0; t < TABLETS; ++t)
            ziele.push_back(erste_teilnahme(*verbindung, tablet_riege(t)));
    }
    const benchumgebung::Tempordner kopie("zuq-bench-autosave-frisch");
    datenordner_kopieren(ordner, kopie.pfad());
    benchumgebung::Server dienst(zustand);
    const auto port = dienst.port();
    bool ziele_erreicht = true;
    auto ziel = [&](bool erreicht) {
        ziele_erreicht = ziele_erreicht && erreicht;
        return erreicht ? "erreicht" : "VERFEHLT";
    };
    auto zeitziel = [&](bool erreicht) {
        if (!nur_antworten)
            ziele_erreicht = ziele_erreicht && erreicht;
        return erreicht ? "erreicht" : "VERFEHLT";
    };

    // The bare commit in the same folder.
    veranstaltungsdaten::BlankerCommit bare(ordner / "bare.db");

    // (a) Round trips from the main computer, each right after a bare commit: both see the same disk and load.
    std::vector<double> commits, runden;
    int fehler_a = 0;
    for (int i = 0; i < 20; ++i) // warm-up: the first request opens the pool's connection
        (void)post(port, "127.0.0.1", fmt::format("/erfassung/{}/autosave", HAUPTRIEGE), koerper(tid, i));
    for (int i = 0; i < 300; ++i) {
        commits.push_back(bare.messen(i));
        auto beginn = Uhr::now();
        if (post(port, "127.0.0.1", fmt::format("/erfassung/{}/autosave", HAUPTRIEGE), koerper(tid, i)) != 200)
            ++fehler_a;
        runden.push_back(ms_seit(beginn));
    }
    const double verhaeltnis = quantil(runden, 0.5) / quantil(commits, 0.5);
    fmt::print("(a) bare fsync'd commit: median {:.2f} ms, p99 {:.2f} ms\n", quantil(commits, 0.5),
               quantil(commits, 0.99));
    fmt::print("(a) autosave round trip: median {:.2f} ms, p99 {:.2f} ms, {} errors; median / commit = {:.2f} "
               "(goal <= 3: {})\n",
               quantil(runden, 0.5), quantil(runden, 0.99), fehler_a, verhaeltnis, zeitziel(verhaeltnis <= 3.0));
    (void)ziel(fehler_a == 0);

    // (a) fsyncs per save, counted by strace attached to this process.
    if (auto n = fsyncs_je_speichern(port, tid))
        fmt::print("(a) fsync/fdatasync per save: {:.2f} (goal <= 1: {})\n", *n, zeitziel(*n <= 1.0));
    else
        fmt::print("(a) fsync/fdatasync per save: not measured (strace not available or not permitted)\n");

    if (sturm_sekunden > 0) {
        // (b) 50 tablets, one save a second each into 50 different squads; 8 connections loading squad pages
        // from other tablets; the main computer reading the dashboard every 2 s and the best list every 10 s;
        // six busy loops beside it.
        const Lastschleifen last(6);
        std::atomic<int> nicht_200 = 0, seiten_nicht_200 = 0, haupt_nicht_200 = 0, dashboards = 0, bestenlisten = 0;
        // The same saves without the competing load: each tablet saves the same value 10 ms later into a fresh
        // program over a copy of the event, which serves nothing else.
        const FrischesProgramm ohne_last(kopie.pfad());
        std::vector<std::vector<double>> zeiten(TABLETS), seitenzeiten(SEITENLESER), zeiten_ohne_last(TABLETS);
        std::atomic<bool> ende = false;
        std::vector<std::thread> threads;
        const auto start = Uhr::now();
        for (int t = 0; t < TABLETS; ++t)
            threads.emplace_back([&, t] {
                const auto quelle = fmt::format("127.0.0.{}", 10 + t);
                const auto pfad = fmt::format("/erfassung/{}/autosave", tablet_riege(t));
                for (int i = 0; i < sturm_sekunden; ++i) {
                    // Spread the tablets over the second, as real ones are.
                    std::this_thread::sleep_until(start + std::chrono::seconds(i) + std::chrono::milliseconds(t * 20));
                    auto beginn = Uhr::now();
                    if (post(port, quelle.c_str(), pfad, koerper(ziele[static_cast<std::size_t>(t)], i)) != 200)
                        ++nicht_200;
                    zeiten[static_cast<std::size_t>(t)].push_back(ms_seit(beginn));
                    std::this_thread::sleep_until(start + std::chrono::seconds(i) +
                                                  std::chrono::milliseconds(t * 20 + 10));
                    beginn = Uhr::now();
                    if (post(ohne_last.port(), quelle.c_str(), pfad, koerper(ziele[static_cast<std::size_t>(t)], i)) !=
                        200)
                        ++nicht_200;
                    zeiten_ohne_last[static_cast<std::size_t>(t)].push_back(ms_seit(beginn));
                }
            });
        std::vector<std::thread> leser;
        for (int l = 0; l < SEITENLESER; ++l)
            leser.emplace_back([&, l] {
                const auto quelle = fmt::format("127.0.0.{}", 60 + l);
                for (int i = 0; !ende; ++i) {
                    const auto pfad = fmt::format("/erfassung/{}", sprintriege(l * 97 + i * 13));
                    auto beginn = Uhr::now();
                    std::size_t laenge = 0;
                    if (get_von(port, quelle.c_str(), pfad, laenge) != 200)
                        ++seiten_nicht_200;
                    seitenzeiten[static_cast<std::size_t>(l)].push_back(ms_seit(beginn));
                }
            });
        std::thread hauptrechner([&] {
            for (int i = 0; Uhr::now() < start + std::chrono::seconds(sturm_sekunden); ++i) {
                std::this_thread::sleep_until(start + std::chrono::seconds(2 * i));
                if (hauptrechner_abrufen(port, "/dashboard") != 200)
                    ++haupt_nicht_200;
                ++dashboards;
                if (i % 5 == 0) {
                    if (hauptrechner_abrufen(port, "/bestenliste?gruppierung=klasse") != 200)
                        ++haupt_nicht_200;
                    ++bestenlisten;
                }
            }
        });
        // Beside the storm, the bare commit at the storm's write rate (one every 20 ms, between the tablets'
        // saves), on a file of its own and outside the server's queues: what the disk and the machine do to a
        // commit meanwhile (the machine may be shared), the floor the storm is judged against. It takes no part in
        // the storm, so the storm's own queueing and folding cannot hide in it.
        std::vector<double> nebenher;
        std::thread daneben([&] {
            for (int i = 0; i < sturm_sekunden * TABLETS; ++i) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 / TABLETS * i + 5));
                nebenher.push_back(bare.messen(i));
            }
        });
        for (auto &t : threads)
            t.join();
        daneben.join();
        hauptrechner.join();
        ende = true;
        for (auto &t : leser)
            t.join();
        std::vector<double> alle, seiten;
        for (const auto &z : zeiten)
            alle.insert(alle.end(), z.begin(), z.end());
        for (const auto &z : seitenzeiten)
            seiten.insert(seiten.end(), z.begin(), z.end());
        std::vector<double> ohne;
        for (const auto &z : zeiten_ohne_last)
            ohne.insert(ohne.end(), z.begin(), z.end());
        const auto lang = std::count_if(alle.begin(), alle.end(), [](double ms) { return ms > 500; });
        fmt::print("(b) meanwhile the bare fsync'd commit on a file of its own at the same write rate: median {:.2f} "
                   "ms, p99 {:.2f} ms, max {:.2f} ms\n",
                   quantil(nebenher, 0.5), quantil(nebenher, 0.99), quantil(nebenher, 1.0));
        fmt::print("(b) the same saves 10 ms later into a fresh program without the competing load: p50 {:.2f} ms, "
                   "p99 {:.2f} ms, max {:.2f} ms\n",
                   quantil(ohne, 0.5), quantil(ohne, 0.99), quantil(ohne, 1.0));
        // What the machine does to every save meanwhile (the busy loops, a shared host, the disk) the bare commit
        // beside it meets as well; the 50 ms are what the server's queueing, folding and load may add. The fresh
        // program's figure above is for reading only: it queues and folds as the storm does, so it cannot show a
        // save waiting out a fold.
        const double grenze = 50 + quantil(nebenher, 0.99);
        fmt::print("(b) {} tablets x {} s: {} saves, p50 {:.2f} ms, p99 {:.2f} ms, max {:.2f} ms, {} saves > 500 ms, "
                   "{} answers other than 200 (goal p99 <= 50 ms + the bare commit's p99 beside it = {:.2f} ms, "
                   "0, 0: {})\n",
                   TABLETS, sturm_sekunden, alle.size(), quantil(alle, 0.5), quantil(alle, 0.99), quantil(alle, 1.0),
                   lang, nicht_200.load(), grenze, zeitziel(quantil(alle, 0.99) <= grenze && lang == 0));
        (void)ziel(nicht_200 == 0);
        fmt::print("(b) GET /erfassung/<n> at {} connections meanwhile: {} pages, p50 {:.2f} ms, p99 {:.2f} ms, {} "
                   "other than 200 (goal 0: {})\n",
                   SEITENLESER, seiten.size(), quantil(seiten, 0.5), quantil(seiten, 0.99), seiten_nicht_200.load(),
                   ziel(seiten_nicht_200 == 0));
        fmt::print("(b) main computer meanwhile: {} dashboards, {} best lists, {} other than 200 (goal 0: {})\n",
                   dashboards.load(), bestenlisten.load(), haupt_nicht_200.load(), ziel(haupt_nicht_200 == 0));
    }

    // (c) Memory: 60 devices at once (each its own pool thread), then 20 certificate runs.
    {
        std::vector<std::thread> geraete;
        std::atomic<int> fehler = 0;
        for (int g = 0; g < 60; ++g)
            geraete.emplace_back([&, g] {
                const auto quelle = fmt::format("127.0.{}.{}", 1 + g / 200, 10 + g % 200);
                std::size_t laenge = 0;
                for (int i = 0; i < 5; ++i)
                    if (get_von(port, quelle.c_str(), fmt::format("/erfassung/{}", sprintriege(g * 7 + i)), laenge) !=
                        200)
                        ++fehler;
            });
        for (auto &t : geraete)
            t.join();
        // Certificate run i (from 0) of the measured program; the RSS after the first and after the last.
        double nach_erstem = 0, zuletzt = 0;
        auto lauf = [&](int i) {
            auto beginn = Uhr::now();
            if (urkunden_abrufen(port) != 200)
                ++fehler;
            const double ms = ms_seit(beginn);
            if (i == 0)
                nach_erstem = rss_mb();
            if (i == 19)
                zuletzt = rss_mb();
            return ms;
        };
        // Runs 2-9 and 13-20, each block alternating with the same run from a fresh program over a copy of the
        // event (started for the block, after one warm-up run of its own). The machine's speed drifts by up to
        // twice within seconds (a virtual machine shares its processors), so later runs against earlier ones
        // alone read any drift as a slowdown; against the fresh program beside them, what is left is what the
        // measured program's own history does to its runs. Eight a block: single runs of both jump between two
        // speeds.
        auto block = [&](int von, std::vector<double> &gemessen, std::vector<double> &frisch) {
            const FrischesProgramm vergleich(kopie.pfad());
            if (urkunden_abrufen(vergleich.port()) != 200)
                ++fehler;
            for (int i = von; i < von + 8; ++i) {
                gemessen.push_back(lauf(i));
                auto beginn = Uhr::now();
                if (urkunden_abrufen(vergleich.port()) != 200)
                    ++fehler;
                frisch.push_back(ms_seit(beginn));
            }
        };
        std::vector<double> fruehe, fruehe_frisch, spaete, spaete_frisch;
        (void)lauf(0);
        block(1, fruehe, fruehe_frisch);
        for (int i = 9; i < 12; ++i)
            (void)lauf(i);
        block(12, spaete, spaete_frisch);
        fmt::print("(c) RSS after the first certificate run {:.1f} MB, after 20 runs {:.1f} MB: {:+.1f} MB, {} errors "
                   "(goal <= +30 MB: {})\n",
                   nach_erstem, zuletzt, zuletzt - nach_erstem, fehler.load(), zeitziel(zuletzt - nach_erstem <= 30));
        (void)ziel(fehler == 0);
        const double frueh = quantil(fruehe, 0.5) / quantil(fruehe_frisch, 0.5),
                     spaet = quantil(spaete, 0.5) / quantil(spaete_frisch, 0.5);
        fmt::print("(c) certificate run median, each block alternating with a fresh program's (the machine's speed "
                   "drifts): runs 2-9 {:.0f} ms / fresh {:.0f} ms = {:.2f}, runs 13-20 {:.0f} ms / fresh {:.0f} ms = "
                   "{:.2f}; end / start = {:.2f} (goal <= 1.25: {})\n",
                   quantil(fruehe, 0.5), quantil(fruehe_frisch, 0.5), frueh, quantil(spaete, 0.5),
                   quantil(spaete_frisch, 0.5), spaet, spaet / frueh, zeitziel(spaet <= 1.25 * frueh));
    }

    dienst.anhalten();
    fmt::print("{}\n", ziele_erreicht ? "Alle Ziele erreicht." : "Mindestens ein Ziel verfehlt.");
    return ziele_erreicht ? 0 : 1;
}
