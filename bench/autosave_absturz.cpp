// schicht: server
// The autosave storm of bench/autosave.cpp while the real program is killed with SIGKILL every few seconds
// and started again, on an event of 2,000 pupils and 10,000 participations: 50 tablets (127.0.0.10 to
// 127.0.0.59, network access on), one save a second each, every save a value of its own. Afterwards, with
// the program dead: every save answered 200 is in the database with its value (unless a later save of the
// same participation went out whose answer was lost in a kill), PRAGMA integrity_check says "ok", and the
// stored points equal a fresh recomputation on a copy. Prints the figures; exit status 0 only when all holds.
// Aufruf: bench_autosave_absturz <zuq-tool> [sekunden, Vorgabe 60] [sekunden bis zum naechsten Abbruch, Vorgabe 5]
// The program serves on port 8765: run this in a network of its own (tests/autosave_absturz.sh does).
#include "daten/erfassung/erfassung.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/netzwerk.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "prozess.hpp"

#include "autosave_daten.hpp"
#include "messhilfen.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zuq;
using namespace zuq::messung;
using Uhr = std::chrono::steady_clock;

constexpr int TABLETS = 50;
constexpr std::uint16_t PORT = 8765;
const std::string SCHLUESSEL(64, 'a');

// One save as the tablet saw it.
struct Speicherung {
    std::int64_t teilnahme = 0;
    double wert = 0;
    int status = 0; // 0: no answer (refused, or cut off by the kill)
};

// The program with the data folder, without a display, its output appended to `protokoll`.
pid_t programm_starten(const std::string &programm, const fs::path &ordner, const fs::path &protokoll) {
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    int fd = ::open(protokoll.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
    }
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("ZUQ_DATENORDNER", (ordner / "daten").c_str(), 1);
    ::setenv("ZUQ_EINSTELLUNGEN", (ordner / "einstellungen.json").c_str(), 1);
    ::setenv("ZUQ_DB_KEY", SCHLUESSEL.c_str(), 1);
    const char *asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    ::execl(programm.c_str(), programm.c_str(), static_cast<char *>(nullptr));
    ::_exit(127);
}

// Until the program answers a static file, at most 60 s.
bool bereit(pid_t pid) {
    const auto ende = Uhr::now() + std::chrono::seconds(60);
    while (Uhr::now() < ende) {
        std::size_t laenge = 0;
        if (abrufen(PORT, "/static/css/base.css", laenge) == 200)
            return true;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The sprint squads of class k (50 m, girls and boys; squad number = id = k * 10 + d).
std::vector<std::pair<std::int64_t, std::int64_t>> ziele_der_klasse(daten::Verbindung &v, int klasse) {
    std::vector<std::pair<std::int64_t, std::int64_t>> ziele;
    auto st =
        pruefe(v.vorbereiten("SELECT riege_id, id FROM teilnahme WHERE riege_id IN (?1, ?2) ORDER BY id"), "ziele");
    pruefe(st.binde_alle({klasse * 10 + 1, klasse * 10 + 6}), "ziele binden");
    while (pruefe(st.schritt(), "ziele lesen"))
        ziele.emplace_back(pruefe(st.ganzzahl(0), "riege"), pruefe(st.ganzzahl(1), "teilnahme"));
    return ziele;
}

std::vector<std::int64_t> alle_teilnahmen(daten::Verbindung &v) {
    std::vector<std::int64_t> ids;
    auto st = pruefe(v.vorbereiten("SELECT id FROM teilnahme ORDER BY id"), "ids");
    while (pruefe(st.schritt(), "ids lesen"))
        ids.push_back(pruefe(st.ganzzahl(0), "id"));
    return ids;
}

std::map<std::int64_t, std::pair<std::optional<double>, std::optional<std::int64_t>>>
leistung_und_punkte(daten::Verbindung &v) {
    std::map<std::int64_t, std::pair<std::optional<double>, std::optional<std::int64_t>>> zeilen;
    auto st = pruefe(v.vorbereiten("SELECT id, leistung, punkte FROM teilnahme"), "zeilen");
    while (pruefe(st.schritt(), "zeilen lesen")) {
        std::optional<double> leistung;
        if (st.speicherklasse(1) != SQLITE_NULL)
            leistung = pruefe(st.kommazahl(1), "leistung");
        zeilen[pruefe(st.ganzzahl(0), "id")] = {leistung, pruefe(st.optionale_ganzzahl(2), "punkte")};
    }
    return zeilen;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        // Without the program nothing is measured: that must not pass for a kept goal.
        std::puts("bench_autosave_absturz: Aufruf: bench_autosave_absturz <zuq-tool> [sekunden] [abbruchabstand]");
        return 2;
    }
    const std::string programm = argv[1];
    const int sekunden = argc > 2 ? std::atoi(argv[2]) : 60;
    const int abstand = argc > 3 ? std::atoi(argv[3]) : 5;
    std::random_device z;
    const fs::path ordner = fs::temp_directory_path() / fmt::format("zuq-bench-absturz-{}", z());
    const fs::path datenordner = ordner / "daten";
    fs::create_directories(datenordner);
    const fs::path protokoll = ordner / "programm.log";

    auto kontext = benchzustand::kontext_anlegen(datenordner, SCHLUESSEL, daten::systemzeit_lokal);
    auto angelegt = daten::lege_veranstaltung_an(kontext, {{"veranstaltungsname", "Sportfest"}}, true);
    if (!angelegt)
        abbruch("Veranstaltung nicht angelegt: " + angelegt.error().anzeige());
    const fs::path db = datenordner / "veranstaltungen" / (*angelegt)["id"].get<std::string>() / "zuq.db";
    auto konfiguration = daten::veranstaltungskonfiguration_lesen(kontext);
    if (!konfiguration)
        abbruch("Konfiguration: " + konfiguration.error().anzeige());
    const auto wertungsart = daten::einstellungen_lesen(kontext, *konfiguration);
    pruefe(daten::netzwerkzugriff_schreiben(datenordner, true), "Netzwerkzugriff");

    std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> ziele(TABLETS);
    {
        auto v = pruefe(daten::oeffne_datenbank(benchzustand::prozess(), db, SCHLUESSEL), "oeffnen");
        pruefe(daten::aktualisiere_schema(v, {}), "schema");
        fuellen(v);
        // Points for every row first, so that afterwards any difference to a recomputation is the storm's.
        const auto ids = alle_teilnahmen(v);
        pruefe(daten::punkte_neu_berechnen(v, wertungsart, ids), "Punkte vorher");
        for (int t = 0; t < TABLETS; ++t)
            ziele[static_cast<std::size_t>(t)] = ziele_der_klasse(v, t);
    }

    pid_t pid = programm_starten(programm, ordner, protokoll);
    if (!bereit(pid)) {
        ::kill(pid, SIGKILL);
        abbruch("Das Programm startet nicht; sein Protokoll: " + protokoll.string());
    }

    std::vector<std::vector<Speicherung>> gesendet(TABLETS);
    std::vector<double> zeiten_200;
    std::mutex zeiten_mutex;
    std::atomic<bool> ende = false;
    const auto start = Uhr::now();

    // The killer: SIGKILL every `abstand` seconds, then at once a new start.
    int abbrueche = 0;
    std::vector<double> neustarts;
    std::thread henker([&] {
        for (int i = 1; !ende; ++i) {
            std::this_thread::sleep_until(start + std::chrono::seconds(i * abstand));
            if (ende)
                break;
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
            ++abbrueche;
            auto t0 = Uhr::now();
            pid = programm_starten(programm, ordner, protokoll);
            if (!bereit(pid)) {
                ::kill(pid, SIGKILL);
                abbruch("Das Programm startet nach einem Abbruch nicht; sein Protokoll: " + protokoll.string());
            }
            neustarts.push_back(ms_seit(t0));
        }
    });

    std::vector<std::thread> tablets;
    for (int t = 0; t < TABLETS; ++t)
        tablets.emplace_back([&, t] {
            const auto quelle = fmt::format("127.0.0.{}", 10 + t);
            const auto &meine = ziele[static_cast<std::size_t>(t)];
            for (int s = 0; s < sekunden; ++s) {
                std::this_thread::sleep_until(start + std::chrono::seconds(s) + std::chrono::milliseconds(t * 20));
                const auto &[riege, teilnahme] = meine[static_cast<std::size_t>(s) % meine.size()];
                // A value of its own for every save of one participation: the round gives the whole seconds.
                const int runde = s / static_cast<int>(meine.size());
                const int zehntel = (t + s) % 10;
                Speicherung g{teilnahme, 8.0 + runde + zehntel / 10.0, 0};
                const auto koerper =
                    fmt::format(R"({{"teilnahme_id": "{}", "wert": "{},{}"}})", teilnahme, 8 + runde, zehntel);
                auto t0 = Uhr::now();
                g.status = post(PORT, quelle.c_str(), fmt::format("/erfassung/{}/autosave", riege), koerper);
                const double ms = ms_seit(t0);
                if (g.status == 200) {
                    std::lock_guard l(zeiten_mutex);
                    zeiten_200.push_back(ms);
                }
                gesendet[static_cast<std::size_t>(t)].push_back(g);
            }
        });
    for (auto &t : tablets)
        t.join();
    ende = true;
    henker.join();
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ++abbrueche;

    // The checks, with the program dead since its last SIGKILL.
    int antworten_200 = 0, ohne_antwort = 0, andere = 0, verloren = 0, falsch = 0, unklar = 0;
    std::map<int, int> andere_status;
    auto v = pruefe(daten::oeffne_datenbank(benchzustand::prozess(), db, SCHLUESSEL), "oeffnen danach");
    auto integritaet = pruefe(v.vorbereiten("PRAGMA integrity_check"), "integrity_check");
    std::string pruefung;
    while (pruefe(integritaet.schritt(), "integrity_check lesen"))
        pruefung += (pruefung.empty() ? "" : "; ") + pruefe(integritaet.text(0), "integrity_check Text");
    const auto gespeichert = leistung_und_punkte(v);
    for (const auto &reihe : gesendet) {
        for (std::size_t i = 0; i < reihe.size(); ++i) {
            const auto &g = reihe[i];
            if (g.status == 200)
                ++antworten_200;
            else if (g.status == 0)
                ++ohne_antwort;
            else {
                ++andere;
                ++andere_status[g.status];
            }
            if (g.status != 200)
                continue;
            // What may stand in the row now: this value, or that of a later save of the row without answer.
            std::vector<double> erlaubt = {g.wert};
            bool spaeter_200 = false;
            for (std::size_t j = i + 1; j < reihe.size(); ++j)
                if (reihe[j].teilnahme == g.teilnahme) {
                    if (reihe[j].status == 200)
                        spaeter_200 = true;
                    else if (reihe[j].status == 0)
                        erlaubt.push_back(reihe[j].wert);
                }
            if (spaeter_200)
                continue; // the later answered save is checked itself
            const auto &zeile = gespeichert.at(g.teilnahme);
            if (!zeile.first) {
                ++verloren;
                continue;
            }
            bool passt = false;
            for (double w : erlaubt)
                passt = passt || std::abs(*zeile.first - w) < 1e-9;
            if (!passt)
                ++falsch;
            else if (std::abs(*zeile.first - g.wert) >= 1e-9)
                ++unklar;
        }
    }

    // The points against a recomputation of every row on a copy.
    const fs::path kopie = ordner / "kopie.db";
    pruefe(daten::kopiere_datenbank(benchzustand::prozess(), db, kopie, SCHLUESSEL, SCHLUESSEL), "Kopie");
    int punkte_abweichend = 0;
    {
        auto k = pruefe(daten::oeffne_datenbank(benchzustand::prozess(), kopie, SCHLUESSEL), "Kopie oeffnen");
        pruefe(daten::punkte_neu_berechnen(k, wertungsart, alle_teilnahmen(k)), "Punkte neu");
        const auto neu = leistung_und_punkte(k);
        for (const auto &[id, zeile] : gespeichert)
            if (neu.at(id).second != zeile.second)
                ++punkte_abweichend;
    }

    const int saves = antworten_200 + ohne_antwort + andere;
    fmt::print("(c) {} Tablets x {} s, SIGKILL alle {} s ({} Abbrueche, Neustart bis zur ersten Antwort: Median "
               "{:.0f} ms, max {:.0f} ms)\n",
               TABLETS, sekunden, abstand, abbrueche, neustarts.empty() ? 0.0 : anteil(neustarts, 0.5),
               neustarts.empty() ? 0.0 : anteil(neustarts, 1.0));
    fmt::print("    {} Speicherungen: {} mit 200 (p50 {:.2f} ms, p99 {:.2f} ms), {} ohne Antwort (Programm tot), {} "
               "mit anderem Status",
               saves, antworten_200, zeiten_200.empty() ? 0.0 : anteil(zeiten_200, 0.5),
               zeiten_200.empty() ? 0.0 : anteil(zeiten_200, 0.99), ohne_antwort, andere);
    for (const auto &[s, n] : andere_status)
        fmt::print(" [{}: {}]", s, n);
    fmt::print("\n    danach: integrity_check \"{}\"; mit 200 beantwortet und verloren {}, mit falschem Wert {} "
               "(ueberschrieben von einer spaeteren ohne Antwort: {}); Punkte abweichend von der Neuberechnung {} "
               "von {}\n",
               pruefung, verloren, falsch, unklar, punkte_abweichend, gespeichert.size());
    const bool gut = pruefung == "ok" && verloren == 0 && falsch == 0 && punkte_abweichend == 0 && andere == 0;
    if (gut) {
        std::error_code ec;
        fs::remove_all(ordner, ec);
    } else {
        fmt::print("    Ordner bleibt zur Untersuchung: {}\n", ordner.string());
    }
    return gut ? 0 : 1;
}
