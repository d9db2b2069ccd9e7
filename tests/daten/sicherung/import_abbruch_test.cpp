// The event import killed at every moment that matters: a child process imports under ptrace and is killed
// right before its n-th system call, for n spread over the whole import; every file change the import makes
// is a system call, so these are all the states a kill can leave. After each kill the start's clean-up runs
// as the next start runs it, and then every listed event must open with its tables and rows, and nothing
// half-made may remain. No time window decides anything: the kill points are counted calls.
#include "daten/sicherung/sicherung.hpp"
#include "daten/sicherung/veranstaltungstransfer.hpp"
#include "hilfen/prozess.hpp"

#include "daten/speicher/dateien.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltungs_hilfen.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

namespace zuq::daten::test {
namespace {

constexpr int SCHUELER = 1500;

// TMPDIR for this process while the object lives: the import's temporary folder and the clean-up's look
// at the system's temporary folder both go there.
struct Tmpdir {
    explicit Tmpdir(const fs::path &ort) {
        if (const char *alt = std::getenv("TMPDIR"))
            alt_ = alt;
        ::setenv("TMPDIR", ort.c_str(), 1);
    }
    ~Tmpdir() {
        if (alt_)
            ::setenv("TMPDIR", alt_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    std::optional<std::string> alt_;
};

LokaleZeit uhr() {
    return lokale_zeit(2026, 3, 14, 9, 5, 0);
}

// How a traced import ended.
struct Lauf {
    bool verfolgbar = true; // false: the system does not let the child be traced
    bool getoetet = false;  // killed before the asked-for call
    int status = -1;        // exit status when it ran to its end
    long aufrufe = 0;       // system calls it entered
};

// Imports `zip` into the data folder `daten` in a child process with TMPDIR `tmp`, killed with SIGKILL in
// the stop before its `bis`-th system call (0: never).
Lauf importieren_bis(const fs::path &daten, const fs::path &tmp, const std::string &zip, long bis) {
    pid_t kind = ::fork();
    if (kind < 0)
        return {};
    if (kind == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(77);
        ::raise(SIGSTOP);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        auto kontext = zuq::test::kontext_anlegen(daten, SCHLUESSEL, uhr);
        auto eintrag = backup_importieren(kontext, zip, std::nullopt);
        // _exit: no exit handlers, no leak check that would try to trace this traced process.
        ::_exit(eintrag ? 0 : 1);
    }
    Lauf lauf;
    int status = 0;
    ::waitpid(kind, &status, 0);
    if (WIFEXITED(status)) {
        lauf.verfolgbar = WEXITSTATUS(status) != 77;
        lauf.status = WEXITSTATUS(status);
        return lauf;
    }
    ::ptrace(PTRACE_SETOPTIONS, kind, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    bool im_aufruf = false;
    int weiterzugeben = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, kind, nullptr, reinterpret_cast<void *>(static_cast<long>(weiterzugeben)));
        weiterzugeben = 0;
        if (::waitpid(kind, &status, 0) != kind)
            break;
        if (WIFEXITED(status)) {
            lauf.status = WEXITSTATUS(status);
            break;
        }
        if (WIFSIGNALED(status))
            break;
        if (!WIFSTOPPED(status))
            continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            weiterzugeben = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status); // a signal for the child itself
            continue;
        }
        if (!im_aufruf) {
            ++lauf.aufrufe;
            if (lauf.aufrufe == bis) {
                ::kill(kind, SIGKILL);
                ::waitpid(kind, &status, 0);
                lauf.getoetet = true;
                return lauf;
            }
        }
        im_aufruf = !im_aufruf;
    }
    return lauf;
}

TEST(ImportAbbruch, JederAbbruchHinterlaesstNurVollstaendigeVeranstaltungen) {
    TempOrdner ort;
    // The archive: an event of 1,500 pupils, a database of several hundred KiB (many chunks to copy).
    std::string zip;
    {
        const fs::path quelle = ort.pfad / "quelle";
        auto kontext = zuq::test::kontext_anlegen(quelle, SCHLUESSEL, uhr);
        auto fest = lege_veranstaltung_an(kontext, {{"veranstaltungsname", "Fest"}}, true);
        ASSERT_TRUE(fest) << fehlertext(fest);
        const auto pfade = *veranstaltungspfade(kontext, "fest");
        {
            auto v = oeffne(pfade.datenbank);
            ASSERT_TRUE(aktualisiere_schema(v, nullptr));
            auto t = Transaktion::beginne(v);
            ASSERT_TRUE(t);
            for (int i = 0; i < SCHUELER; ++i)
                ASSERT_TRUE(zuq::test::schueler_einfuegen(v, {.vorname = fmt::format("Vorname-{:04}", i),
                                                              .nachname = "Mustermann-Beispielname",
                                                              .nummer = i + 1}));
            ASSERT_TRUE(t->bestaetige());
        }
        schreibe(pfade.urkunden_layout_json, "{}");
        vorrat_leeren(zuq::test::prozess());
        auto gebaut = sicherung_zip_bauen(kontext, "fest");
        ASSERT_TRUE(gebaut) << fehlertext(gebaut);
        zip = std::move(*gebaut);
    }
    // The data folder every run starts from: one event "alt" in index.json, no database yet.
    const fs::path vorlage = ort.pfad / "vorlage";
    {
        auto kontext = zuq::test::kontext_anlegen(vorlage, SCHLUESSEL, uhr);
        ASSERT_TRUE(lege_veranstaltung_an(kontext, {{"veranstaltungsname", "Alt"}}, true));
    }
    auto frischer_lauf = [&](const std::string &name) {
        const fs::path lauf = ort.pfad / name;
        fs::create_directories(lauf);
        fs::copy(vorlage, lauf / "daten", fs::copy_options::recursive);
        fs::create_directories(lauf / "tmp");
        return lauf;
    };

    // Once to its end: how many calls the import makes.
    const fs::path ganz = frischer_lauf("ganz");
    const Lauf voll = importieren_bis(ganz / "daten", ganz / "tmp", zip, 0);
    if (!voll.verfolgbar)
        GTEST_SKIP() << "ptrace ist hier nicht erlaubt; ohne Verfolgung gibt es keine gezaehlten Abbruchpunkte.";
    ASSERT_EQ(voll.status, 0);
    ASSERT_GT(voll.aufrufe, 20);

    // Every call in the last part (the copies and the registration), a spread before it.
    std::vector<long> punkte;
    for (long n = 1; n <= voll.aufrufe; n += (n < voll.aufrufe - 200 ? std::max(1L, voll.aufrufe / 100) : 1))
        punkte.push_back(n);
    int ohne = 0, mit = 0;
    for (long n : punkte) {
        const fs::path lauf = frischer_lauf(fmt::format("lauf-{}", n));
        const Lauf l = importieren_bis(lauf / "daten", lauf / "tmp", zip, n);
        ASSERT_TRUE(l.getoetet || l.status == 0) << "Aufruf " << n;

        // The next start: its clean-up, then the list.
        Tmpdir tmpdir(lauf / "tmp");
        auto kontext = zuq::test::kontext_anlegen(lauf / "daten", SCHLUESSEL, uhr);
        abgebrochene_anlagen_aufraeumen(kontext);
        auto liste = veranstaltungsliste_lesen(kontext);
        ASSERT_TRUE(liste) << fehlertext(liste);
        std::vector<std::string> ids;
        for (const auto &e : *liste)
            ids.push_back(e["id"].get<std::string>());
        const fs::path veranstaltungen = lauf / "daten" / "veranstaltungen";
        if (ids == std::vector<std::string>{"alt"}) {
            ++ohne;
        } else {
            ASSERT_EQ(ids, (std::vector<std::string>{"alt", "fest"})) << "Aufruf " << n;
            ++mit;
            const auto pfade = *veranstaltungspfade(kontext, "fest");
            {
                auto v = oeffne_datenbank(zuq::test::prozess(), pfade.datenbank, SCHLUESSEL);
                ASSERT_TRUE(v) << "Aufruf " << n << ": " << fehlertext(v);
                EXPECT_EQ(text_abfrage(*v, "SELECT count(*) FROM schueler"), std::to_string(SCHUELER))
                    << "Aufruf " << n;
                EXPECT_EQ(text_abfrage(*v, "PRAGMA integrity_check"), "ok") << "Aufruf " << n;
            }
            EXPECT_EQ(lies(pfade.urkunden_layout_json), "{}") << "Aufruf " << n;
            EXPECT_EQ((*json_datei_lesen(pfade.veranstaltung_json))["veranstaltungsname"], "Fest") << "Aufruf " << n;
            vorrat_leeren(zuq::test::prozess());
        }
        // Nothing half-made is left: no unlisted folder, no marker, no temporary file, no import folder.
        std::vector<std::string> erwartet = {"aktiv.json", "alt", "index.json"};
        if (ids.size() == 2)
            erwartet.insert(erwartet.begin() + 2, "fest");
        EXPECT_EQ(namen_im_ordner(veranstaltungen), erwartet) << "Aufruf " << n;
        if (ids.size() == 2)
            for (const auto &name : namen_im_ordner(veranstaltungen / "fest"))
                EXPECT_TRUE(name == "veranstaltung.json" || name == "urkunden_layout.json" || name == "zuq.db")
                    << "Aufruf " << n << ": " << name;
        EXPECT_TRUE(namen_im_ordner(lauf / "tmp").empty()) << "Aufruf " << n;
        EXPECT_TRUE(namen_im_ordner(lauf / "daten" / std::string(ARBEITSORDNER_NAME)).empty()) << "Aufruf " << n;
        fs::remove_all(lauf);
    }
    // Both outcomes occurred: kills before the registration and after it.
    EXPECT_GT(ohne, 0);
    EXPECT_GT(mit, 0);
}

} // namespace
} // namespace zuq::daten::test
