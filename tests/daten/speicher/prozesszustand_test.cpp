// The owner of the process's tables: one part per type and state, made once even when many threads ask first at
// the same moment, and nothing shared between two states: two data contexts in one process have their own pools,
// file guards, write queues and data versions, also for one and the same file.
#include "daten/speicher/prozesszustand.hpp"

#include "daten/hilfen.hpp"
#include "daten/speicher/dateiwaechter.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/datenstand.hpp"
#include "daten/speicher/schreibsperre.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include <atomic>
#include <thread>
#include <vector>

namespace zuq::daten {
namespace {

struct Zaehlteil {
    static inline std::atomic<int> gebaut{0};
    Zaehlteil() { ++gebaut; }
    int wert = 0;
};

struct Anderesteil {
    int wert = 7;
};

TEST(Prozesszustand, EinTeilJeTypUndZustand) {
    Zaehlteil::gebaut = 0;
    auto erster = prozesszustand_anlegen();
    auto zweiter = prozesszustand_anlegen();
    std::vector<Zaehlteil *> gesehen(8, nullptr);
    {
        std::vector<std::jthread> faeden;
        for (auto &platz : gesehen)
            faeden.emplace_back([&] { platz = &erster->teil<Zaehlteil>(); });
    }
    for (auto *p : gesehen)
        EXPECT_EQ(p, gesehen.front());
    EXPECT_EQ(Zaehlteil::gebaut, 1) << "made once, however many ask first";

    gesehen.front()->wert = 5;
    EXPECT_EQ(zweiter->teil<Zaehlteil>().wert, 0) << "the other state has its own part";
    EXPECT_EQ(Zaehlteil::gebaut, 2);
    EXPECT_EQ(erster->teil<Anderesteil>().wert, 7) << "another type, another part";
    EXPECT_EQ(erster->teil<Zaehlteil>().wert, 5);
}

struct ZweiZustaende {
    test::TempOrdner ordner_a, ordner_b;
    Datenkontext a = datenkontext_anlegen(ordner_a.pfad, test::SCHLUESSEL_A, [] { return lokale_zeit(2026, 3, 14); });
    Datenkontext b = datenkontext_anlegen(ordner_b.pfad, test::SCHLUESSEL_A, [] { return lokale_zeit(2026, 3, 14); });
    std::filesystem::path datei_a = ordner_a.pfad / "zuq.db";
    std::filesystem::path datei_b = ordner_b.pfad / "zuq.db";

    static void schreiben(Prozesszustand &prozess, const std::filesystem::path &datei) {
        auto v = hole_datenbank(prozess, datei, test::SCHLUESSEL_A);
        ASSERT_TRUE(v) << v.error().anzeige();
        ASSERT_TRUE(v->stapel("CREATE TABLE IF NOT EXISTS t (x); INSERT INTO t VALUES (1)"));
    }
};

TEST(Prozesszustand, ZweiDatenkontexteTeilenNichts) {
    ZweiZustaende z;
    ASSERT_NE(z.a.prozess, z.b.prozess) << "each context made on its own has a state of its own";
    EXPECT_EQ(z.a.prozess, Datenkontext(z.a).prozess) << "a copy shares it";
    auto &a = *z.a.prozess;
    auto &b = *z.b.prozess;
    ASSERT_NO_FATAL_FAILURE(ZweiZustaende::schreiben(a, z.datei_a));
    ASSERT_NO_FATAL_FAILURE(ZweiZustaende::schreiben(b, z.datei_b));
    EXPECT_EQ(vorrat_ruhend(a, z.datei_a), 1u);
    EXPECT_EQ(vorrat_ruhend(b, z.datei_a), 0u) << "the pool of one state holds nothing of the other's file";
    EXPECT_EQ(vorrat_ruhend(b, z.datei_b), 1u);

    // A write in one state is a version change there only, also for the very same file.
    for (const auto &datei : {z.datei_a, z.datei_b}) {
        const auto schluessel_a = dateiwaechter_schluessel(a, datei);
        const auto schluessel_b = dateiwaechter_schluessel(b, datei);
        ASSERT_EQ(schluessel_a, schluessel_b);
        const auto stand_a = datenstand(a, schluessel_a);
        const auto stand_b = datenstand(b, schluessel_b);
        ASSERT_NO_FATAL_FAILURE(ZweiZustaende::schreiben(a, datei));
        EXPECT_NE(datenstand(a, schluessel_a), stand_a) << datei;
        EXPECT_EQ(datenstand(b, schluessel_b), stand_b) << datei << ": written in the other state";
    }

    // One state replacing a file holds it exclusively in its own guard and closes its own pool only.
    {
        auto exklusiv = sperre_datei_exklusiv(a, z.datei_b, std::chrono::milliseconds(0));
        ASSERT_TRUE(exklusiv) << exklusiv.error().anzeige();
        EXPECT_EQ(vorrat_ruhend(b, z.datei_b), 1u) << "the other state's pool stays";
        std::optional<bool> geteilt_anderswo;
        std::thread([&] {
            geteilt_anderswo = sperre_datei_geteilt(b, z.datei_b, std::chrono::milliseconds(0)).has_value();
        }).join();
        EXPECT_EQ(geteilt_anderswo, true) << "the other state's guard knows nothing of the lock";
        std::optional<bool> geteilt_hier;
        std::thread([&] {
            geteilt_hier = sperre_datei_geteilt(a, z.datei_b, std::chrono::milliseconds(0)).has_value();
        }).join();
        EXPECT_EQ(geteilt_hier, false) << "another thread of the same state waits for the replacement";
    }

    // Each state has its own write queue per file; within a state every spelling of the path gives the same one.
    EXPECT_EQ(schreibsperre_fuer(a, z.datei_a), schreibsperre_fuer(a, z.ordner_a.pfad / "." / "zuq.db"));
    EXPECT_NE(schreibsperre_fuer(a, z.datei_a), schreibsperre_fuer(b, z.datei_a));
}

} // namespace
} // namespace zuq::daten
