// The backup loop on a real data folder: a backup at once, then one per interval, failures to the callback.
#include "app/sicherungsthread.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/warten.hpp"

#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/temp_ordner.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace zuq::app::test::sicherungsthread_test {

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

const std::string SCHLUESSEL(64, 'a');

// Data folder, context and stop flag for one loop thread. ordner stands before kontext because
// kontext is built from its path, and the thread works on this object, so each test has to set
// stopp and join before it ends.
struct Schleife : ::testing::Test {
    zuq::test::TempOrdner ordner;
    daten::Datenkontext kontext =
        zuq::test::kontext_anlegen(ordner.pfad, SCHLUESSEL, [] { return daten::systemzeit_lokal(); });
    std::string id;
    std::mutex mutex;
    std::vector<std::string> fehler;
    std::shared_ptr<std::atomic<bool>> stopp = std::make_shared<std::atomic<bool>>(false);

    void SetUp() override {
        auto e = daten::lege_veranstaltung_an(kontext, {{"veranstaltungsname", "Fest"}}, true);
        ASSERT_TRUE(e);
        id = (*e)["id"].get<std::string>();
    }
    // Creates the event's database under the given key. A key other than SCHLUESSEL gives a file
    // that the loop cannot open with the context's key.
    void datenbank(const std::string &schluessel) {
        auto v = daten::oeffne_datenbank(zuq::test::prozess(), daten::veranstaltungspfade(kontext, id)->datenbank,
                                         schluessel);
        ASSERT_TRUE(v);
        ASSERT_TRUE(daten::aktualisiere_schema(*v, nullptr));
    }
    // Counts the automatic backups. With the error code, a folder that does not exist yet gives an
    // empty range and so 0 instead of an exception, which lets the tests poll before the first
    // backup.
    size_t sicherungen() {
        std::error_code ec;
        size_t n = 0;
        for (const auto &e : fs::directory_iterator(*daten::sicherungsordner(kontext, id), ec))
            n += e.path().filename().string().starts_with("auto-backup_");
        return n;
    }
    std::thread starten(std::chrono::nanoseconds intervall) {
        return std::thread([this, intervall] {
            sicherungsthread_hauptteil(
                kontext, intervall,
                [this](const daten::DatenFehler &f) {
                    // The callback runs on the backup thread while the test polls fehler, so both
                    // take the mutex.
                    std::lock_guard lock(mutex);
                    fehler.push_back(f.anzeige());
                },
                stopp);
        });
    }
};

TEST_F(Schleife, SichertSofortUndDannJeIntervall) {
    datenbank(SCHLUESSEL);
    auto thread = starten(150ms);
    zuq::test::warte_bis([&] { return sicherungen() >= 3; });
    stopp->store(true);
    thread.join();
    EXPECT_GE(sicherungen(), 3u);
    std::lock_guard lock(mutex);
    // The message is built only when the check fails, so front() is not called on an empty vector.
    EXPECT_TRUE(fehler.empty()) << fehler.front();
}

TEST_F(Schleife, FalscherSchluesselGehtJedesMalAnDenRueckruf) {
    datenbank(std::string(64, 'b'));
    auto thread = starten(50ms);
    zuq::test::warte_bis([&] {
        std::lock_guard lock(mutex);
        // Two entries rather than one show that the loop goes on after a failed backup.
        return fehler.size() >= 2;
    });
    stopp->store(true);
    thread.join();
    std::lock_guard lock(mutex);
    ASSERT_GE(fehler.size(), 2u);
    EXPECT_EQ(fehler[0], daten::DatenFehler::falscher_schluessel().anzeige());
    EXPECT_EQ(sicherungen(), 0u) << "the periodic backup never falls back to a raw copy";
}

TEST_F(Schleife, StoppWirdBeimWartenBeachtet) {
    datenbank(SCHLUESSEL);
    auto thread = starten(3600s);
    // Waiting for the first backup lets the flag fall into the hour-long pause rather than before
    // the first run.
    zuq::test::warte_bis([&] { return sicherungen() >= 1; });
    EXPECT_EQ(sicherungen(), 1u);
    auto t0 = std::chrono::steady_clock::now();
    stopp->store(true);
    thread.join();
    // Far below the hour it would otherwise sleep, however slowly this machine schedules the thread.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 60s) << "the flag is looked at once per 200 ms slice";
}

} // namespace
} // namespace zuq::app::test::sicherungsthread_test
