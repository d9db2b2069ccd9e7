#include "daten/speicher/datenbank.hpp"
#include "hilfen/prozess.hpp"

#include "daten/hilfen.hpp"
#include "hilfen/warten.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace zuq::daten::test::falten_test {

namespace {

// Where the folding writer stands: it has begun to fold and waits until the test lets it go on.
struct Faltstand {
    std::mutex sperre;
    std::condition_variable geaendert;
    bool faltet = false;
    bool weiter = false;
};

Faltstand &faltstand() {
    static Faltstand stand;
    return stand;
}

// Holds the first writer that folds; a later one (the save behind it finds the WAL still past the limit and folds
// as well, beside it) passes.
void beim_falten() {
    auto &s = faltstand();
    std::unique_lock sperre(s.sperre);
    if (s.faltet)
        return;
    s.faltet = true;
    s.geaendert.notify_all();
    s.geaendert.wait(sperre, [&] { return s.weiter; });
}

void weiterfalten_lassen() {
    auto &s = faltstand();
    std::lock_guard sperre(s.sperre);
    s.weiter = true;
    s.geaendert.notify_all();
}

// The writer whose COMMIT takes the WAL past the fold limit folds only once it has left its file's write queue: a
// save queued behind it goes through while it is still folding, instead of waiting the fold out.
TEST(Falten, SpeichernHinterEinemFaltenWartetNichtAufEs) {
    TempOrdner ordner;
    const auto datei = ordner.pfad / "zuq.db";
    auto faltender = oeffne(datei);
    auto dahinter = oeffne(datei);
    ASSERT_TRUE(faltender.stapel("CREATE TABLE gross(b BLOB); CREATE TABLE klein(x INTEGER)"));
    faltbeobachter_setzen_fuer_tests(zuq::test::prozess(), beim_falten);

    // About 1,200 pages in one transaction: far past the limit of 1,000.
    std::thread schreiber([&] {
        auto r = faltender.ausfuehren("INSERT INTO gross VALUES (randomblob(5000000))");
        EXPECT_TRUE(r) << (r ? "" : r.error().anzeige());
    });
    bool faltet = false;
    {
        auto &s = faltstand();
        std::unique_lock sperre(s.sperre);
        faltet = s.geaendert.wait_for(sperre, zuq::test::WARTE_FRIST, [&] { return s.faltet; });
    }
    std::future<Ergebnis<std::int64_t>> speichern;
    std::future_status stand = std::future_status::deferred;
    if (faltet) {
        speichern = std::async(std::launch::async, [&] { return dahinter.ausfuehren("INSERT INTO klein VALUES (1)"); });
        stand = speichern.wait_for(zuq::test::WARTE_FRIST);
    }
    // Let the fold finish whatever happened, so that the writer and the save end before the test does.
    weiterfalten_lassen();
    schreiber.join();
    faltbeobachter_setzen_fuer_tests(zuq::test::prozess(), nullptr);
    ASSERT_TRUE(faltet) << "the writer past the limit never began to fold";
    EXPECT_EQ(stand, std::future_status::ready) << "the save behind the fold waited for it";
    auto r = speichern.get();
    EXPECT_TRUE(r) << (r ? "" : r.error().anzeige());
    EXPECT_EQ(text_abfrage(dahinter, "SELECT count(*) FROM klein"), "1");
}

} // namespace

} // namespace zuq::daten::test::falten_test
