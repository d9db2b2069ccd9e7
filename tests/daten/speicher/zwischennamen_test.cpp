// Temporary names and the start-up clean-up: which names it knows, and that it takes only what no living
// process holds, whatever it is, and everything once that process is killed.
#include "daten/speicher/dateien.hpp"

#include "daten/veranstaltungs_hilfen.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zuq::daten::zwischennamen_test {

using namespace zuq::daten::test;

namespace {

TEST(Zwischennamen, ErkanntWirdNurWasDasProgrammSelbstSchreibt) {
    // Exactly 32 characters are needed before ".csv.teil"; the same name with 31 is refused below.
    const std::string kennung(32, 'A');
    // Most refused names differ from an accepted one in a single detail. After "zuq_backup_" six
    // letters or digits are accepted, while five, seven, or five and a dot are not.
    // ".index.json.0a1b2c3d.tmp" is accepted, but not with upper-case hex digits, with seven
    // digits or without the leading dot.
    struct Fall {
        std::string name;
        Zwischenart art;
    } faelle[] = {
        {".index.json.0a1b2c3d.tmp", Zwischenart::datei},
        {".zuq.db.ffffffff.tmp", Zwischenart::datei},
        {".auto-backup_2026-03-14_09-05-00.zip.aZ09xY.tmp", Zwischenart::datei},
        {kennung + ".csv.teil", Zwischenart::datei},
        {"aB-_" + std::string(28, 'x') + ".xlsx.teil", Zwischenart::datei},
        {".selbsttest.tmp", Zwischenart::datei},
        {"zuq.db.uebernahme-tmp", Zwischenart::datei},
        {"zuq.db.uebernahme-tmp-wal", Zwischenart::begleiter},
        {"zuq.db.uebernahme-tmp-shm", Zwischenart::begleiter},
        {"zuq_backup_a1B2c3", Zwischenart::ordner},
        {"zuq_restore_XXXXXX", Zwischenart::ordner},
        {"zuq_import_000000", Zwischenart::ordner},
        {"zuq-export-q1w2e3", Zwischenart::ordner},
        {".schreibtest-4711", Zwischenart::schreibtest},
        // The files themselves, kept files and what only looks alike.
        {"index.json", Zwischenart::keine},
        {"zuq.db", Zwischenart::keine},
        {"auto-backup_2026-03-14_09-05-00.zip", Zwischenart::keine},
        {".db_schluessel.neu-0a1b2c3d", Zwischenart::keine},
        {".db_schluessel.vorherig-2026-03-14_09-05-00", Zwischenart::keine},
        {"zuq.db.vor-uebernahme-2026-03-14_09-05-00", Zwischenart::keine},
        {"zuq.db.uebernahme-tmp-alt", Zwischenart::keine},
        {"..0a1b2c3d.tmp", Zwischenart::keine},
        {".index.json.0A1B2C3D.tmp", Zwischenart::keine},
        {".index.json.0a1b2c3.tmp", Zwischenart::keine},
        {"index.json.0a1b2c3d.tmp", Zwischenart::keine},
        {".index.json.0a1b2c3d.tmp~", Zwischenart::keine},
        {".a.b-c_d!.tmp", Zwischenart::keine},
        {kennung + ".teil", Zwischenart::keine},
        {std::string(31, 'A') + ".csv.teil", Zwischenart::keine},
        {kennung + ".c/v.teil", Zwischenart::keine},
        {"zuq_backup_a1B2c", Zwischenart::keine},
        {"zuq_backup_a1B2c3d", Zwischenart::keine},
        {"zuq_backup_a1B2c.", Zwischenart::keine},
        {"zuq-seiten-123", Zwischenart::keine},
        {".schreibtest-", Zwischenart::keine},
        {".schreibtest-12a", Zwischenart::keine},
        {".selbsttest.tmp.alt", Zwischenart::keine},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(zwischenart(f.name), f.art) << f.name;
}

std::vector<std::string> namen_in(const fs::path &ordner) {
    std::vector<std::string> namen;
    for (const auto &e : fs::directory_iterator(ordner))
        namen.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted to be comparable with a
    // list. Subfolders appear by name only, without their content.
    std::sort(namen.begin(), namen.end());
    return namen;
}

void anlegen(const fs::path &pfad) {
    std::ofstream(pfad) << "x";
}

// A process that locks `pfade` as their writer does and lives until it is killed.
class Halter {
public:
    // Returns once the child has either locked every path or given up, so callers can ask
    // gesperrt() at once without waiting themselves.
    explicit Halter(const std::vector<fs::path> &pfade) {
        int bereit[2];
        if (::pipe(bereit) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(bereit[0]);
            // The locks are taken after the fork and so belong to the child. The vector keeps them
            // alive, because the loop below never leaves this scope.
            std::vector<Zwischensperre> sperren;
            sperren.reserve(pfade.size());
            for (const auto &p : pfade) {
                auto s = Zwischensperre::nehmen(p);
                // _exit ends the child without running destructors or exit handlers, which would
                // otherwise act on the test's own objects copied by the fork. The pipe closes with
                // no byte written.
                if (!s)
                    ::_exit(1);
                sperren.push_back(std::move(*s));
            }
            // The byte goes out only after the last lock is taken, so receiving it means that all
            // of them are held.
            char c = 'x';
            (void)::write(bereit[1], &c, 1);
            // pause returns after a handled signal, hence the loop.
            for (;;)
                ::pause();
        }
        ::close(bereit[1]);
        char c = 0;
        // The parent has closed its own write end, so a child that gave up yields end of file:
        // read returns 0 and gesperrt_ stays false. With that end still open, read would wait
        // forever.
        gesperrt_ = ::read(bereit[0], &c, 1) == 1;
        ::close(bereit[0]);
    }
    // Also ends the child when a failed ASSERT leaves the test early.
    ~Halter() { toeten(); }
    bool gesperrt() const { return gesperrt_; }
    void toeten() {
        // Covers a second call and a failed fork. kill with pid -1 would signal every process the
        // user may signal.
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // waitpid has returned, so the child is gone and its locks with it; callers may clean up
        // right away. The reset makes the destructor's later call do nothing.
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool gesperrt_ = false;
};

// Yields the number of a process that has ended and been reaped. Without the waitpid it would
// remain as a zombie, whose number still counts as existing.
pid_t beendeter_prozess() {
    pid_t kind = ::fork();
    if (kind == 0)
        ::_exit(0);
    ::waitpid(kind, nullptr, 0);
    return kind;
}

TEST(Zwischennamen, GehaltenesBleibtBisSeinProzessGetoetetIst) {
    TempOrdner ort;
    const fs::path daten = ort.pfad / "daten";
    fs::create_directories(daten);
    // These four are locked by the Halter below and must survive the first clean-up; the two in
    // frei have no holder and must go.
    const std::vector<std::string> gehalten = {".index.json.0a1b2c3d.tmp", ".a.zip.aZ09xY.tmp", "zuq.db.uebernahme-tmp",
                                               ".selbsttest.tmp"};
    const std::vector<std::string> frei = {".b.json.00000000.tmp", std::string(32, 'k') + ".csv.teil"};
    std::vector<fs::path> zu_halten;
    for (const auto &name : gehalten) {
        anlegen(daten / name);
        zu_halten.push_back(daten / name);
    }
    for (const auto &name : frei)
        anlegen(daten / name);
    // Nobody locks this companion itself. It stays as long as zuq.db.uebernahme-tmp is held and
    // goes together with it in the second pass.
    anlegen(daten / "zuq.db.uebernahme-tmp-wal");
    // The number in the name decides here: this process is alive, so its file outlasts both
    // passes, while the one of the ended process goes in the first.
    anlegen(daten / (".schreibtest-" + std::to_string(::getpid())));
    anlegen(daten / (".schreibtest-" + std::to_string(beendeter_prozess())));
    anlegen(daten / "index.json");
    // Two working folders with content: the one held by its writer, the other one cut off.
    auto angelegt = Arbeitsordner::anlegen(daten, "zuq_backup_");
    ASSERT_TRUE(angelegt) << angelegt.error().message();
    // The optional lets the test end the folder object's life by reset() and then look at the
    // disk.
    std::optional<Arbeitsordner> ordner(std::move(*angelegt));
    anlegen(ordner->pfad() / "kopie.sqlite3");
    const fs::path arbeit = daten / std::string(ARBEITSORDNER_NAME);
    // Made by hand, so no Arbeitsordner holds it. The nested content shows that a leftover folder
    // is removed as a whole.
    fs::create_directories(arbeit / "zuq_import_abcdef" / "innen");
    anlegen(arbeit / "zuq_import_abcdef" / "innen" / "zuq.db");

    {
        Halter halter(zu_halten);
        ASSERT_TRUE(halter.gesperrt());
        zwischenreste_entfernen(daten);
        arbeitsordner_aufraeumen(daten);
        std::vector<std::string> erwartet = gehalten;
        // Absent from this list are both names in frei and the write test of the ended process.
        // The list is sorted because namen_in returns sorted names.
        erwartet.insert(erwartet.end(), {".schreibtest-" + std::to_string(::getpid()), std::string(ARBEITSORDNER_NAME),
                                         "index.json", "zuq.db.uebernahme-tmp-wal"});
        std::sort(erwartet.begin(), erwartet.end());
        EXPECT_EQ(namen_in(daten), erwartet);
        EXPECT_EQ(namen_in(arbeit), std::vector<std::string>{ordner->pfad().filename().string()});
        EXPECT_TRUE(fs::exists(ordner->pfad() / "kopie.sqlite3"));
        halter.toeten();
    }
    // Its writer gone, what it held is a leftover like any other; the living working folder still stays.
    zwischenreste_entfernen(daten);
    arbeitsordner_aufraeumen(daten);
    // Must be written in sorted order, as namen_in returns it. The four held files and the -wal
    // companion are gone now.
    EXPECT_EQ(namen_in(daten), (std::vector<std::string>{std::string(ARBEITSORDNER_NAME),
                                                         ".schreibtest-" + std::to_string(::getpid()), "index.json"}));
    EXPECT_EQ(namen_in(arbeit), std::vector<std::string>{ordner->pfad().filename().string()});
    // Copied first, since the path cannot be asked for after the reset.
    const fs::path weg = ordner->pfad();
    ordner.reset();
    EXPECT_FALSE(fs::exists(weg));
}

// A writer that locks its new file only after a clean-up took it (the clean-up holds the lock while it removes)
// learns so, whichever of the two comes first, and then starts anew under another name.
TEST(Zwischennamen, SperreAufEineWeggeraeumteDateiScheitert) {
    TempOrdner ort;
    const fs::path datei = ort.pfad / ".x.json.0a1b2c3d.tmp";
    anlegen(datei);
    // Plays the clean-up, which holds the lock while it removes the file.
    Halter aufraeumung({datei});
    ASSERT_TRUE(aufraeumung.gesperrt());
    // The starting value is an empty error code, so the comparison below fails unless nehmen
    // really reported the missing file.
    std::expected<Zwischensperre, std::error_code> ergebnis = std::unexpected(std::error_code());
    // The thread may reach the file before or after the unlink; both orders must end in the same
    // error.
    std::thread schreiber([&] { ergebnis = Zwischensperre::nehmen(datei); });
    ::unlink(datei.c_str());
    // The holder must go before the join: a writer waiting for its lock could otherwise never
    // finish. The join in turn comes before ergebnis is read, as the thread writes to it.
    aufraeumung.toeten();
    schreiber.join();
    ASSERT_FALSE(ergebnis);
    EXPECT_EQ(ergebnis.error(), std::errc::no_such_file_or_directory);

    // A file that is there and free is locked, and then no clean-up takes it.
    anlegen(datei);
    auto eigene = Zwischensperre::nehmen(datei);
    ASSERT_TRUE(eigene) << eigene.error().message();
    // The lock also counts against a removal from the same process, not just from another one.
    EXPECT_FALSE(zwischendatei_entfernen(datei));
    *eigene = Zwischensperre();
    // Assigning an empty Zwischensperre gave up the lock, so the same call now removes the file.
    EXPECT_TRUE(zwischendatei_entfernen(datei));
}

} // namespace
} // namespace zuq::daten::zwischennamen_test
