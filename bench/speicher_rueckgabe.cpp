// schicht: server
// The memory a burst of large pages leaves behind, through the real server, on one event with 2,000 pupils and 66
// disciplines and 300 squads by class (GET /riegen is the largest page, about 4.3 MB). Each measurement is a fresh
// process of this program, set up as the program starts (glibc arenas capped), serving from a fresh copy of the
// event:
//  - 15 single GET /riegen one after the other, then a rest of 10 s;
//  - the resident size before the burst; 16 connections at once fetching /riegen for 5 s, each request on a
//    fresh connection (median and p99 of the requests); the resident size right after it, then every quarter
//    second for 10 s without a request.
// Per round, in turn (the order changing round by round): the server as it ships, which gives memory back once the
// requests have stopped, and the same server with that switched off. Goal: with it, the resident size 10 s after
// the burst at most 100 MB above the size before it, in every round.
// The price of giving back is paid once, by the first page afterwards, which takes the memory anew: in the processes
// that give back, after the burst, pairs in turn of a small burst (16 pages at once), the rest until the server's
// thread has run, and two timed GET /riegen one after the other; in one of each pair that thread gives the memory
// back, in the other it does nothing. Goals (medians): the second page, the request path once the memory is taken
// again, at most 1.2 times the one after a rest without a return; the first page, the one-time price, at most 1.5
// times. Printed beside: how long the return took, and the single pages and the burst of both kinds of process
// (different processes, so on a busy machine their load differs; the return never runs while requests do). A
// figure that is missing fails.
#include "daten/teilnehmer/riegenbildung.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "server/rahmen/http/server.hpp"

#include "benchumgebung.hpp"
#include "messhilfen.hpp"
#include "veranstaltungsdaten.hpp"

#include <fmt/format.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace zuq;
using Uhr = std::chrono::steady_clock;
using messung::anteil;
using messung::ms_seit;
using veranstaltungsdaten::abbruch;
using veranstaltungsdaten::pruefe;

constexpr int SCHUELER = 2000;
constexpr int KLASSEN = 75; // of one sex each, times four disciplines: 300 squads by class
constexpr int EINZELN = 15;
constexpr int VERBINDUNGEN = 16;
constexpr auto STOSS = std::chrono::seconds(5);
constexpr auto NACHLAUF = std::chrono::seconds(10);
constexpr auto ABTASTUNG = std::chrono::milliseconds(250);
constexpr int RUNDEN = 2;
constexpr int PAARE = 8; // per process that gives memory back
constexpr double ZIEL_MB = 100.0;
constexpr double ZIEL_FAKTOR = 1.2;
constexpr double ZIEL_ERSTE_FAKTOR = 1.5;

double rss_mb() {
    std::ifstream ein("/proc/self/status");
    for (std::string zeile; std::getline(ein, zeile);)
        if (zeile.starts_with("VmRSS:"))
            return static_cast<double>(std::atol(zeile.c_str() + 6)) / 1024.0;
    return -1.0;
}

// One GET on a fresh connection, the answer read into a fixed block and dropped, so that the client holds no
// memory of its own that would count with the server's; the status, or 0 when the exchange failed.
int abrufen_ohne_behalten(std::uint16_t port, std::string_view pfad) {
    const std::string anfrage =
        fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", pfad, port);
    const int fd = messung::verbinden_und_senden(port, anfrage);
    if (fd < 0)
        return 0;
    char block[65536];
    char kopf[16] = {};
    std::size_t gelesen = 0;
    for (ssize_t n; (n = ::recv(fd, block, sizeof block, 0)) > 0;) {
        for (ssize_t i = 0; i < n && gelesen < sizeof kopf - 1; ++i)
            kopf[gelesen++] = block[i];
    }
    ::close(fd);
    return gelesen > 12 ? std::atoi(kopf + 9) : 0;
}

struct Figuren {
    double einzeln_ms = -1, stoss_ms = -1, stoss_p99_ms = -1, vorher = -1, nachher = -1, spaeter = -1,
           zurueck_s = -1; // -1: not back within the 10 s
    int anfragen = 0;
    // Only where memory goes back: the pairs' pages, and how long each return took.
    std::array<double, PAARE> nach_rueckgabe_ms{}, ohne_rueckgabe_ms{}, zweite_nach_ms{}, zweite_ohne_ms{};
    double rueckgabe_median_ms = -1, rueckgabe_max_ms = -1;
};

// `anzahl` GET /riegen at once, each on a connection of its own; the time of each, or nothing when one failed.
std::optional<std::vector<double>> zugleich(std::uint16_t port, int anzahl, Uhr::duration dauer) {
    std::vector<double> zeiten;
    std::mutex zeiten_mutex;
    std::atomic<bool> fehler{false};
    const auto ende = Uhr::now() + dauer;
    std::vector<std::thread> faeden;
    for (int i = 0; i < anzahl; ++i)
        faeden.emplace_back([&] {
            std::vector<double> eigene;
            do {
                const auto t0 = Uhr::now();
                if (abrufen_ohne_behalten(port, "/riegen") != 200) {
                    fehler = true;
                    break;
                }
                eigene.push_back(ms_seit(t0));
            } while (Uhr::now() < ende);
            std::lock_guard sperre(zeiten_mutex);
            zeiten.insert(zeiten.end(), eigene.begin(), eigene.end());
        });
    for (auto &t : faeden)
        t.join();
    if (fehler || zeiten.empty())
        return std::nullopt;
    return zeiten;
}

// One measurement in this process, as a fresh program: the figures, or nothing when a request failed or the
// server's thread did not come.
std::optional<Figuren> messen(bool zurueckgeben) {
    server::http::speicherarenen_begrenzen();
    benchumgebung::Umgebung u("zuq-bench-speicherrueckgabe");
    auto einstellungen = daten::veranstaltungseinstellungen_lesen(u.kontext);
    if (!einstellungen)
        abbruch("Konfiguration nicht lesbar");
    {
        auto v = u.oeffnen();
        veranstaltungsdaten::disziplinen_je_alter(v);
        veranstaltungsdaten::schueler_nach_stufen(v, u.jahr, SCHUELER, KLASSEN, false, true);
        const std::vector<std::string> nach_klasse = {"klasse"};
        pruefe(daten::riegen_bilden(v, nach_klasse, u.jahr,
                                    daten::KriterienWahl{daten::KriterienWahl::Liste{nach_klasse}},
                                    einstellungen->wertungssystem),
               "Riegen nach Klasse");
    }
    // What the server's thread runs: the shipped return (malloc_trim), unless a pair's page wants none; counted, so
    // the pairs wait for it.
    std::mutex m;
    std::condition_variable gelaufen;
    int laeufe = 0;
    std::vector<double> dauern;
    std::atomic<bool> aussetzen{false};
    server::http::Einstellungen http;
    if (zurueckgeben)
        http.speicher_zurueckgeben = [&] {
            double ms = -1;
            if (!aussetzen) {
                const auto t0 = Uhr::now();
                ::malloc_trim(0);
                ms = ms_seit(t0);
            }
            std::lock_guard sperre(m);
            if (ms >= 0)
                dauern.push_back(ms);
            ++laeufe;
            gelaufen.notify_all();
        };
    else
        http.speicher_ruhe = std::chrono::milliseconds::zero();
    benchumgebung::Server dienst(benchumgebung::zustand_anlegen(u.kontext), http);
    const auto port = dienst.port();

    Figuren f;
    std::vector<double> einzeln;
    for (int i = 0; i < EINZELN; ++i) {
        const auto t0 = Uhr::now();
        if (abrufen_ohne_behalten(port, "/riegen") != 200)
            return std::nullopt;
        einzeln.push_back(ms_seit(t0));
    }
    f.einzeln_ms = anteil(einzeln, 0.5);
    // As long a rest as after the burst, so that "before" is what the server holds at rest.
    std::this_thread::sleep_for(NACHLAUF);
    f.vorher = rss_mb();

    auto zeiten = zugleich(port, VERBINDUNGEN, STOSS);
    if (!zeiten)
        return std::nullopt;
    const auto stossende = Uhr::now();
    f.nachher = rss_mb();
    f.anfragen = static_cast<int>(zeiten->size());
    f.stoss_ms = anteil(*zeiten, 0.5);
    f.stoss_p99_ms = anteil(*zeiten, 0.99);
    for (auto naechste = stossende + ABTASTUNG; naechste <= stossende + NACHLAUF; naechste += ABTASTUNG) {
        std::this_thread::sleep_until(naechste);
        f.spaeter = rss_mb();
        if (f.zurueck_s < 0 && f.spaeter - f.vorher <= ZIEL_MB)
            f.zurueck_s = std::chrono::duration<double>(Uhr::now() - stossende).count();
    }

    if (zurueckgeben) {
        for (int i = 0; i < 2 * PAARE; ++i) {
            // Which of the pair goes first changes pair by pair.
            const bool ohne = (i + i / 2) % 2 == 1;
            aussetzen = ohne;
            int bisher = 0;
            {
                std::lock_guard sperre(m);
                bisher = laeufe;
            }
            if (!zugleich(port, VERBINDUNGEN, Uhr::duration::zero()))
                return std::nullopt;
            {
                std::unique_lock sperre(m);
                if (!gelaufen.wait_for(sperre, std::chrono::seconds(60), [&] { return laeufe > bisher; }))
                    return std::nullopt;
            }
            const auto paar = static_cast<std::size_t>(i / 2);
            for (auto *seite : {&(ohne ? f.ohne_rueckgabe_ms : f.nach_rueckgabe_ms)[paar],
                                &(ohne ? f.zweite_ohne_ms : f.zweite_nach_ms)[paar]}) {
                const auto t0 = Uhr::now();
                if (abrufen_ohne_behalten(port, "/riegen") != 200)
                    return std::nullopt;
                *seite = ms_seit(t0);
            }
        }
        std::lock_guard sperre(m);
        if (dauern.empty())
            return std::nullopt;
        f.rueckgabe_median_ms = anteil(dauern, 0.5);
        f.rueckgabe_max_ms = anteil(dauern, 1.0);
    }
    dienst.anhalten();
    return f;
}

// Runs `messen` in a child process of its own (forked before this process starts any thread) and reads its
// figures back through a pipe; nothing when the child failed.
std::optional<Figuren> im_eigenen_prozess(bool zurueckgeben) {
    std::fflush(stdout); // printed once, by this process
    int rohr[2];
    if (::pipe(rohr) != 0)
        abbruch("pipe");
    const pid_t kind = ::fork();
    if (kind < 0)
        abbruch("fork");
    if (kind == 0) {
        ::close(rohr[0]);
        auto f = messen(zurueckgeben);
        if (f)
            (void)!::write(rohr[1], &*f, sizeof *f);
        ::_exit(f ? 0 : 1);
    }
    ::close(rohr[1]);
    Figuren f;
    const auto n = ::read(rohr[0], &f, sizeof f);
    ::close(rohr[0]);
    int status = 0;
    ::waitpid(kind, &status, 0);
    if (n != static_cast<ssize_t>(sizeof f) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return f;
}

void drucken(const char *art, int runde, const Figuren &f) {
    fmt::print("  Runde {} {:<4} einzeln Median {:6.1f} ms | Stoss {:4} Anfragen, Median {:6.1f} ms, p99 {:6.1f} ms | "
               "RSS vorher {:6.1f} MB, nach dem Stoss {:6.1f} MB, 10 s spaeter {:6.1f} MB ({:+.1f} MB){}\n",
               runde, art, f.einzeln_ms, f.anfragen, f.stoss_ms, f.stoss_p99_ms, f.vorher, f.nachher, f.spaeter,
               f.spaeter - f.vorher,
               f.zurueck_s >= 0
                   ? fmt::format(", nach {:.2f} s wieder hoechstens {:.0f} MB darueber", f.zurueck_s, ZIEL_MB)
                   : std::string());
    if (f.rueckgabe_median_ms >= 0)
        fmt::print("           Rueckgabe Median {:.1f} ms, laengste {:.1f} ms\n", f.rueckgabe_median_ms,
                   f.rueckgabe_max_ms);
}

} // namespace

int main() {
    std::vector<Figuren> mit, ohne;
    bool vollstaendig = true;
    fmt::print("Speicher nach einem Stoss von {} parallelen GET /riegen ({} Schueler, 300 Riegen), je Messung ein "
               "frischer Prozess:\n",
               VERBINDUNGEN, SCHUELER);
    for (int runde = 1; runde <= RUNDEN; ++runde) {
        for (int k = 0; k < 2; ++k) {
            const bool zurueckgeben = (k + runde) % 2 == 1;
            auto f = im_eigenen_prozess(zurueckgeben);
            if (!f) {
                fmt::print("  Runde {} {}: Messung abgebrochen\n", runde, zurueckgeben ? "mit" : "ohne");
                vollstaendig = false;
                continue;
            }
            drucken(zurueckgeben ? "mit" : "ohne", runde, *f);
            (zurueckgeben ? mit : ohne).push_back(*f);
        }
    }
    if (!vollstaendig || mit.empty() || ohne.empty()) {
        fmt::print("Nicht alle Zahlen: Ziel nicht pruefbar\n");
        return 1;
    }
    const auto median = [](const std::vector<Figuren> &alle, double Figuren::*feld) {
        std::vector<double> w;
        for (const auto &f : alle)
            w.push_back(f.*feld);
        return anteil(w, 0.5);
    };
    bool speicher_ok = true;
    double schlimmste = 0;
    std::vector<double> nach_rueckgabe, ohne_rueckgabe, zweite_nach, zweite_ohne;
    for (const auto &f : mit) {
        speicher_ok = speicher_ok && f.vorher > 0 && f.spaeter > 0 && f.spaeter - f.vorher <= ZIEL_MB;
        schlimmste = std::max(schlimmste, f.spaeter - f.vorher);
        nach_rueckgabe.insert(nach_rueckgabe.end(), f.nach_rueckgabe_ms.begin(), f.nach_rueckgabe_ms.end());
        ohne_rueckgabe.insert(ohne_rueckgabe.end(), f.ohne_rueckgabe_ms.begin(), f.ohne_rueckgabe_ms.end());
        zweite_nach.insert(zweite_nach.end(), f.zweite_nach_ms.begin(), f.zweite_nach_ms.end());
        zweite_ohne.insert(zweite_ohne.end(), f.zweite_ohne_ms.begin(), f.zweite_ohne_ms.end());
    }
    const double nach = anteil(nach_rueckgabe, 0.5), ohne_ms = anteil(ohne_rueckgabe, 0.5);
    const double zweite = anteil(zweite_nach, 0.5), zweite_ohne_ms = anteil(zweite_ohne, 0.5);
    const double faktor = nach / ohne_ms, zweite_faktor = zweite / zweite_ohne_ms;
    const bool zeit_ok = zweite_faktor <= ZIEL_FAKTOR && faktor <= ZIEL_ERSTE_FAKTOR;
    fmt::print("RSS 10 s nach dem Stoss, mit Rueckgabe: hoechstens {:+.1f} MB ueber dem Stand davor (ohne Rueckgabe "
               "Median {:+.1f} MB); Ziel <= {:.0f} MB in jeder Runde: {}\n",
               schlimmste, median(ohne, &Figuren::spaeter) - median(ohne, &Figuren::vorher), ZIEL_MB,
               speicher_ok ? "eingehalten" : "UEBERSCHRITTEN");
    fmt::print("GET /riegen nach einem kleinen Stoss und der Ruhe ({} Paare im Wechsel), mit Rueckgabe gegen ohne: "
               "die zweite Seite {:.1f} gegen {:.1f} ms: {:.2f} x, Ziel <= {:.1f} x; die erste {:.1f} gegen {:.1f} ms: "
               "{:.2f} x, Ziel <= {:.1f} x: {}\n",
               nach_rueckgabe.size(), zweite, zweite_ohne_ms, zweite_faktor, ZIEL_FAKTOR, nach, ohne_ms, faktor,
               ZIEL_ERSTE_FAKTOR, zeit_ok ? "eingehalten" : "UEBERSCHRITTEN");
    fmt::print("Prozesse mit gegen ohne Rueckgabe (Mediane der Runden): einzeln {:.1f} gegen {:.1f} ms, im Stoss "
               "{:.1f} gegen {:.1f} ms\n",
               median(mit, &Figuren::einzeln_ms), median(ohne, &Figuren::einzeln_ms), median(mit, &Figuren::stoss_ms),
               median(ohne, &Figuren::stoss_ms));
    return speicher_ok && zeit_ok ? 0 : 1;
}
