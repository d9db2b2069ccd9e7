// The built program ended in order after a series of autosaves, and amid the saves of 50 tablets: its zuq.db
// alone, copied without its -wal as a teacher copies it to a stick, holds every value whose save was answered
// "200, ok", and no -wal with content is left. Each run serves on port 8765 in a network namespace of its own
// when the machine allows one, else one run at a time under a lock.
#include "app/hilfen.hpp"
#include "hilfen/prozess.hpp"

#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include "daten/veranstaltung/netzwerk.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace zuq::app {
namespace {

namespace fs = std::filesystem;

const std::string SCHLUESSEL = std::string(60, 'b') + "4567";
constexpr int SPEICHERUNGEN = 20;

std::string lesen(const fs::path &p) {
    std::ifstream d(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(d), {});
}

void schreiben(const fs::path &p, const std::string &inhalt) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << inhalt;
}

bool eigenes_netz_moeglich() {
    static const bool moeglich = std::system("unshare -rn true >/dev/null 2>&1") == 0;
    return moeglich;
}

// The value of save n: 8.1 s, 8.2 s, ... so that each participation gets a value of its own.
std::string wert_text(int n) {
    return fmt::format("{},{}", 8 + n / 10, n % 10);
}
double wert(int n) {
    return 8 + n / 10.0;
}

// An event "fest" with one sprint squad (number 7) of `teilnahmen` pupils, each with an empty result.
fs::path veranstaltung_anlegen(const fs::path &ordner, int teilnahmen = SPEICHERUNGEN) {
    schreiben(ordner / ".db_schluessel", SCHLUESSEL + "\n");
    fs::permissions(ordner / ".db_schluessel", fs::perms::owner_read | fs::perms::owner_write);
    auto kontext = zuq::test::kontext_anlegen(ordner, SCHLUESSEL, daten::systemzeit_lokal);
    auto eintrag = daten::lege_veranstaltung_an(kontext, {{"veranstaltungsname", "Fest"}}, true);
    EXPECT_TRUE(eintrag) << eintrag.error().anzeige();
    const fs::path datei = ordner / "veranstaltungen" / "fest" / "zuq.db";
    auto v = daten::oeffne_datenbank(zuq::test::prozess(), datei, SCHLUESSEL);
    EXPECT_TRUE(v) << v.error().anzeige();
    EXPECT_TRUE(daten::aktualisiere_schema(*v, {}));
    std::string sql = zuq::test::disziplin_sql({{.id = 1}}) + ";" +
                      zuq::test::riege_sql({{.id = 1, .klasse = "3a", .nummer = 7}}) + ";";
    for (int n = 1; n <= teilnahmen; ++n)
        sql += zuq::test::schueler_sql({{.id = n,
                                         .vorname = fmt::format("Anna{}", n),
                                         .nachname = "Adler",
                                         .klasse = "3a",
                                         .geburtsjahr = 2016,
                                         .nummer = n}}) +
               ";" + zuq::test::teilnahme_sql({{.id = n, .schueler_id = n}}) + ";";
    EXPECT_TRUE(v->stapel(sql));
    return datei;
}

struct Lauf {
    std::string stderr_text;
    std::string status; // one HTTP status per line, one line per save
    int exit = -1;
};

// Starts the program, waits until it serves, sends the saves one after the other (each waits for its answer),
// then sends `signal` and waits for the end.
Lauf programm_laufen(const fs::path &ort, const char *signal) {
    std::string speichern;
    for (int n = 1; n <= SPEICHERUNGEN; ++n)
        speichern += fmt::format("curl -s -o /dev/null -w '%{{http_code}}\\n' -H 'Content-Type: application/json' "
                                 "--data '{{\"teilnahme_id\": \"{}\", \"wert\": \"{}\"}}' "
                                 "http://127.0.0.1:8765/erfassung/7/autosave >>'{}/status'; ",
                                 n, wert_text(n), ort.string());
    const std::string skript =
        fmt::format("ip link set lo up 2>/dev/null; "
                    "env -u DISPLAY -u WAYLAND_DISPLAY HOME='{2}' ZUQ_DATENORDNER='{2}/daten' "
                    "ZUQ_EINSTELLUNGEN='{2}/einstellungen.json' ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" '{0}' "
                    ">'{2}/stdout' 2>'{2}/stderr' & pid=$!; "
                    "i=0; while [ $i -lt 2400 ]; do "
                    "  curl -sf -o /dev/null http://127.0.0.1:8765/static/css/base.css && break; "
                    "  kill -0 $pid 2>/dev/null || break; sleep 0.05; i=$((i+1)); done; "
                    "{3}"
                    "kill -{1} $pid 2>/dev/null; wait $pid; echo $? >'{2}/exit'",
                    ZUQ_PROGRAMM, signal, ort.string(), speichern);
    const std::string befehl = eigenes_netz_moeglich()
                                   ? fmt::format("unshare -rn sh '{}/lauf.sh'", ort.string())
                                   : fmt::format("flock /tmp/zuq-tool-port-8765.lock sh '{}/lauf.sh'", ort.string());
    schreiben(ort / "lauf.sh", skript);
    (void)std::system(befehl.c_str());
    Lauf lauf;
    lauf.stderr_text = lesen(ort / "stderr");
    lauf.status = lesen(ort / "status");
    auto exit = lesen(ort / "exit");
    lauf.exit = exit.empty() ? -1 : std::stoi(exit);
    return lauf;
}

TEST(ProgrammEnde, ZuqDbAlleinHaeltJedeSpeicherung) {
    for (const char *signal : {"TERM", "INT"}) {
        test::TempOrdner ort;
        const fs::path datei = veranstaltung_anlegen(ort.pfad / "daten");
        auto lauf = programm_laufen(ort.pfad, signal);
        ASSERT_EQ(lauf.exit, 0) << signal << "\n" << lauf.stderr_text;
        std::string alle_200;
        for (int n = 1; n <= SPEICHERUNGEN; ++n)
            alle_200 += "200\n";
        ASSERT_EQ(lauf.status, alle_200) << signal << "\n" << lauf.stderr_text;

        // No WAL with content stays beside the file.
        const fs::path wal = datei.string() + "-wal";
        std::error_code ec;
        if (fs::exists(wal)) {
            EXPECT_EQ(fs::file_size(wal, ec), 0u) << signal;
        }

        // The file alone, in another folder.
        test::TempOrdner anderswo;
        fs::copy_file(datei, anderswo.pfad / "zuq.db");
        auto v = daten::oeffne_datenbank(zuq::test::prozess(), anderswo.pfad / "zuq.db", SCHLUESSEL);
        ASSERT_TRUE(v) << v.error().anzeige();
        auto st = v->vorbereiten("SELECT id, leistung FROM teilnahme WHERE leistung IS NOT NULL ORDER BY id");
        ASSERT_TRUE(st) << st.error().anzeige();
        std::map<std::int64_t, double> gespeichert;
        while (*st->schritt())
            gespeichert[*st->ganzzahl(0)] = *st->kommazahl(1);
        ASSERT_EQ(gespeichert.size(), static_cast<std::size_t>(SPEICHERUNGEN)) << signal;
        for (int n = 1; n <= SPEICHERUNGEN; ++n)
            EXPECT_DOUBLE_EQ(gespeichert[n], wert(n)) << signal << " Teilnahme " << n;
    }
}

// ---------------------------------------------------------------------------------------------------------
// The end amid the saves of 50 tablets

constexpr int TABLETS = 50;
// Saves answered "200, ok" before the signal goes out, so that it comes amid the load.
constexpr int VOR_DEM_SIGNAL = 250;
// Each tablet gives each of its saves a value of its own: 8,0 s ... 17,9 s.
constexpr int HOECHSTENS_JE_TABLET = 100;
// Only a fault reaches it: a program that no longer answers at all.
constexpr int ANTWORT_FRIST_S = 120;
// A save whose request went out without an answer (refused at the connect: not sent, not recorded).
constexpr int OHNE_ANTWORT = 0;

std::string tablet_wert_text(int k) {
    return fmt::format("{},{}", 8 + k / 10, k % 10);
}
double tablet_wert(int k) {
    return 8 + k / 10 + (k % 10) / 10.0;
}

// One tablet of the school network: its own source address, one kept-alive connection at a time.
class Tablet {
public:
    explicit Tablet(std::string quelle) : quelle_(std::move(quelle)) {}
    ~Tablet() { trennen(); }
    Tablet(const Tablet &) = delete;
    Tablet &operator=(const Tablet &) = delete;

    // The status of the answer; OHNE_ANTWORT when the request went out and no answer came; nothing when no
    // connection could be made (the program no longer listens).
    std::optional<int> austausch(const std::string &anfrage) {
        if (fd_ < 0 && !verbinden())
            return std::nullopt;
        if (::send(fd_, anfrage.data(), anfrage.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(anfrage.size())) {
            trennen();
            return OHNE_ANTWORT;
        }
        std::string puffer;
        std::size_t kopf_ende = 0;
        while ((kopf_ende = puffer.find("\r\n\r\n")) == std::string::npos)
            if (!nachladen(puffer))
                return OHNE_ANTWORT;
        const std::string kopf = puffer.substr(0, kopf_ende);
        std::string klein = kopf;
        for (auto &c : klein)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::size_t laenge = 0;
        if (auto p = klein.find("\r\ncontent-length:"); p != std::string::npos)
            laenge = std::stoul(klein.substr(p + 17));
        while (puffer.size() < kopf_ende + 4 + laenge)
            if (!nachladen(puffer))
                return OHNE_ANTWORT;
        if (klein.find("\r\nconnection: close") != std::string::npos)
            trennen();
        return kopf.starts_with("HTTP/1.1 ") && kopf.size() >= 12 ? std::atoi(kopf.c_str() + 9) : OHNE_ANTWORT;
    }

private:
    bool verbinden() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval frist{ANTWORT_FRIST_S, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &frist, sizeof frist);
        sockaddr_in von{};
        von.sin_family = AF_INET;
        ::inet_pton(AF_INET, quelle_.c_str(), &von.sin_addr);
        sockaddr_in zu{};
        zu.sin_family = AF_INET;
        zu.sin_port = htons(8765);
        ::inet_pton(AF_INET, "127.0.0.1", &zu.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&von), sizeof von) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr *>(&zu), sizeof zu) != 0) {
            trennen();
            return false;
        }
        return true;
    }
    bool nachladen(std::string &puffer) {
        char block[4096];
        const auto n = ::recv(fd_, block, sizeof block, 0);
        if (n <= 0) {
            trennen();
            return false;
        }
        puffer.append(block, static_cast<std::size_t>(n));
        return true;
    }
    void trennen() {
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
    }

    std::string quelle_;
    int fd_ = -1;
};

std::string autosave_anfrage(int teilnahme, const std::string &wert) {
    const auto koerper = fmt::format(R"({{"teilnahme_id": "{}", "wert": "{}"}})", teilnahme, wert);
    return fmt::format("POST /erfassung/7/autosave HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nContent-Type: "
                       "application/json\r\nContent-Length: {}\r\n\r\n{}",
                       koerper.size(), koerper);
}

// Port 8765 for this run alone: a network namespace of its own with its loopback up, else the lock that the
// other program runs take.
void eigenen_port_sichern() {
    if (::unshare(CLONE_NEWNET) == 0) {
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq schnittstelle{};
        std::strncpy(schnittstelle.ifr_name, "lo", IFNAMSIZ - 1);
        if (s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &schnittstelle) == 0) {
            schnittstelle.ifr_flags = static_cast<short>(schnittstelle.ifr_flags | IFF_UP | IFF_RUNNING);
            if (::ioctl(s, SIOCSIFFLAGS, &schnittstelle) == 0) {
                ::close(s);
                return;
            }
        }
        if (s >= 0)
            ::close(s);
    }
    const int sperre = ::open("/tmp/zuq-tool-port-8765.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (sperre >= 0)
        ::flock(sperre, LOCK_EX); // held until this process ends
}

// In a child process of the test: starts the program, lets the tablets save until VOR_DEM_SIGNAL saves were
// answered "200, ok", sends `signal`, and lets the tablets go on until the program no longer takes
// connections. Writes to `ergebnis` the exit code (the negative signal number when a signal ended it), then
// one line per tablet with the status of each of its saves in order.
int unter_last_beenden(const fs::path &ort, int signal, const fs::path &ergebnis) {
    eigenen_port_sichern();
    const pid_t programm = ::fork();
    if (programm == 0) {
        const int aus = ::open((ort / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int fehler = ::open((ort / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(aus, 1);
        ::dup2(fehler, 2);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("HOME", ort.c_str(), 1);
        ::setenv("ZUQ_DATENORDNER", (ort / "daten").c_str(), 1);
        ::setenv("ZUQ_EINSTELLUNGEN", (ort / "einstellungen.json").c_str(), 1);
        const char *asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
        ::execl(ZUQ_PROGRAMM, ZUQ_PROGRAMM, static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // Until it serves (or ends).
    {
        Tablet hauptrechner("127.0.0.1");
        const std::string probe = "GET /static/css/base.css HTTP/1.1\r\nHost: 127.0.0.1:8765\r\n\r\n";
        while (hauptrechner.austausch(probe).value_or(OHNE_ANTWORT) != 200 &&
               ::waitpid(programm, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    std::atomic<int> beantwortet{0};
    std::vector<std::vector<int>> status(TABLETS);
    std::vector<std::thread> tablets;
    for (int t = 0; t < TABLETS; ++t)
        tablets.emplace_back([&, t] {
            Tablet tablet(fmt::format("127.0.0.{}", 10 + t));
            for (int k = 0; k < HOECHSTENS_JE_TABLET; ++k) {
                auto s = tablet.austausch(autosave_anfrage(t + 1, tablet_wert_text(k)));
                if (!s)
                    return;
                status[static_cast<std::size_t>(t)].push_back(*s);
                if (*s == 200)
                    ++beantwortet;
            }
        });
    int ende = 0;
    bool beendet = false;
    while (beantwortet < VOR_DEM_SIGNAL && !beendet)
        if (::waitpid(programm, &ende, WNOHANG) == programm)
            beendet = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!beendet) {
        ::kill(programm, signal);
        ::waitpid(programm, &ende, 0);
    }
    for (auto &t : tablets)
        t.join();
    std::ofstream aus(ergebnis);
    aus << (WIFEXITED(ende) ? WEXITSTATUS(ende) : -WTERMSIG(ende)) << "\n";
    for (const auto &reihe : status) {
        for (int s : reihe)
            aus << s << " ";
        aus << "\n";
    }
    return aus ? 0 : 1;
}

TEST(ProgrammEnde, UnterLastHaeltZuqDbJedeBestaetigteSpeicherung) {
    for (int signal : {SIGTERM, SIGINT}) {
        const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
        test::TempOrdner ort;
        const fs::path datei = veranstaltung_anlegen(ort.pfad / "daten", TABLETS);
        ASSERT_TRUE(daten::netzwerkzugriff_schreiben(ort.pfad / "daten", true));
        const fs::path ergebnis = ort.pfad / "ergebnis";
        const pid_t kind = ::fork();
        if (kind == 0)
            ::_exit(unter_last_beenden(ort.pfad, signal, ergebnis));
        int kind_ende = 0;
        ASSERT_EQ(::waitpid(kind, &kind_ende, 0), kind);
        ASSERT_TRUE(WIFEXITED(kind_ende) && WEXITSTATUS(kind_ende) == 0) << name;
        std::istringstream zeilen(lesen(ergebnis));
        int exit = -1;
        zeilen >> exit;
        ASSERT_EQ(exit, 0) << name << "\n" << lesen(ort.pfad / "stderr");
        std::string zeile;
        std::getline(zeilen, zeile);
        std::vector<std::vector<int>> status;
        int beantwortet = 0;
        while (std::getline(zeilen, zeile)) {
            std::istringstream werte(zeile);
            auto &reihe = status.emplace_back();
            for (int s; werte >> s;) {
                reihe.push_back(s);
                beantwortet += s == 200;
                // Besides "200, ok" only the refusal of the end or a connection closed without an answer.
                EXPECT_TRUE(s == 200 || s == 503 || s == OHNE_ANTWORT) << name << ": Status " << s;
            }
        }
        ASSERT_EQ(status.size(), static_cast<std::size_t>(TABLETS)) << name;
        ASSERT_GE(beantwortet, VOR_DEM_SIGNAL) << name;

        const fs::path wal = datei.string() + "-wal";
        std::error_code ec;
        if (fs::exists(wal)) {
            EXPECT_EQ(fs::file_size(wal, ec), 0u) << name;
        }

        test::TempOrdner anderswo;
        fs::copy_file(datei, anderswo.pfad / "zuq.db");
        auto v = daten::oeffne_datenbank(zuq::test::prozess(), anderswo.pfad / "zuq.db", SCHLUESSEL);
        ASSERT_TRUE(v) << v.error().anzeige();
        auto st = v->vorbereiten("SELECT id, leistung FROM teilnahme WHERE leistung IS NOT NULL");
        ASSERT_TRUE(st) << st.error().anzeige();
        std::map<std::int64_t, double> gespeichert;
        while (*st->schritt())
            gespeichert[*st->ganzzahl(0)] = *st->kommazahl(1);
        for (int t = 0; t < TABLETS; ++t) {
            const auto &reihe = status[static_cast<std::size_t>(t)];
            int letzte = -1;
            for (int k = 0; k < static_cast<int>(reihe.size()); ++k)
                if (reihe[static_cast<std::size_t>(k)] == 200)
                    letzte = k;
            if (letzte < 0)
                continue;
            // The last confirmed value, or that of a later save whose answer never came.
            std::vector<double> erlaubt = {tablet_wert(letzte)};
            for (int k = letzte + 1; k < static_cast<int>(reihe.size()); ++k)
                if (reihe[static_cast<std::size_t>(k)] == OHNE_ANTWORT)
                    erlaubt.push_back(tablet_wert(k));
            const auto it = gespeichert.find(t + 1);
            ASSERT_NE(it, gespeichert.end()) << name << ": Tablet " << t << " bestaetigt " << letzte + 1
                                             << " Speicherungen, zuq.db allein hat keinen Wert";
            EXPECT_TRUE(
                std::any_of(erlaubt.begin(), erlaubt.end(), [&](double w) { return std::abs(w - it->second) < 1e-9; }))
                << name << ": Tablet " << t << " zuletzt bestaetigt " << tablet_wert(letzte) << ", in zuq.db "
                << it->second;
        }
    }
}

} // namespace
} // namespace zuq::app
