// The program's backup thread and the backup page together: a server started with an event shows the
// thread's first backup on the page within seconds, long before the first interval is over.
#include "app/sicherungsthread.hpp"
#include "hilfen/warten.hpp"

#include "daten/speicher/dateien.hpp"
#include "hilfen/seiten_testumgebung.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace zuq::app::test::erste_sicherung_test {

using namespace std::chrono_literals;

namespace {

using server::test::Seitenumgebung;
using server::test::Sitzungsclient;

TEST(ErsteSicherung, StehtGleichNachDemStartAufDerBackupSeite) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    const auto id =
        daten::Json::parse(server::test::datei_lesen(u.veranstaltungen() / "aktiv.json"))["id"].get<std::string>();
    const std::string seite = "/veranstaltungen/" + id + "/backup-wiederherstellen";
    ASSERT_THAT(hier.get(seite).koerper, testing::HasSubstr("noch keine automatischen Sicherungen"));

    auto stopp = std::make_shared<std::atomic<bool>>(false);
    std::thread faden([kontext = u.kontext(), stopp] {
        sicherungsthread_hauptteil(
            kontext, 1800s, [](const daten::DatenFehler &) {}, stopp);
    });
    std::string koerper;
    const auto frist = std::chrono::steady_clock::now() + zuq::test::WARTE_FRIST;
    while (std::chrono::steady_clock::now() < frist) {
        koerper = hier.get(seite).koerper;
        if (koerper.find("<td>regelmäßig</td>") != std::string::npos)
            break;
        std::this_thread::sleep_for(50ms);
    }
    stopp->store(true);
    faden.join();
    EXPECT_THAT(koerper, testing::HasSubstr("<td>regelmäßig</td>"));
    EXPECT_THAT(koerper, testing::HasSubstr("value=\"auto-backup_2026-03-14_09-05-00.zip\""));
}

} // namespace
} // namespace zuq::app::test::erste_sicherung_test
