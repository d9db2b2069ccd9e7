#include "daten/speicher/schreibsperre.hpp"
#include "hilfen/prozess.hpp"

#include "daten/hilfen.hpp"
#include "daten/speicher/datenbank.hpp"
#include "hilfen/warten.hpp"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zuq::daten::test::schreibsperre_test {

using namespace std::chrono_literals;

namespace {

bool bis(const std::function<bool()> &bedingung) {
    return zuq::test::warte_bis(bedingung, zuq::test::WARTE_FRIST, 1ms);
}

Verbindung mit_tabelle(const fs::path &datei) {
    auto v = oeffne(datei);
    if (!v.stapel("CREATE TABLE IF NOT EXISTS t(x INTEGER UNIQUE)"))
        throw std::runtime_error("CREATE TABLE");
    return v;
}

std::string reihenfolge(Verbindung &v) {
    return text_abfrage(v, "SELECT group_concat(x, ' ') FROM (SELECT x FROM t ORDER BY rowid)");
}

// Schreiber, die sich anstellen, waehrend ein anderer schreibt, kommen in ihrer Ankunftsreihenfolge dran, auch
// wenn sie laenger warten, als ihre eigene SQLite-Wartezeit erlaubt haette.
TEST(Schreibsperre, SchreiberKommenInAnkunftsreihenfolgeDran) {
    TempOrdner ordner;
    const auto datei = ordner.pfad / "zuq.db";
    auto halter = mit_tabelle(datei);
    const auto sperre = schreibsperre_fuer(zuq::test::prozess(), datei);
    // Die drei Formen des Schreibens durcheinander: Transaktion, Einzelanweisung, Stapel.
    const std::function<Ergebnis<void>(Verbindung &, int)> arten[] = {
        [](Verbindung &v, int i) -> Ergebnis<void> {
            auto t = Transaktion::beginne(v);
            if (!t)
                return std::unexpected(t.error());
            if (auto r = v.ausfuehren("INSERT INTO t VALUES (?1)", {i}); !r)
                return std::unexpected(r.error());
            return t->bestaetige();
        },
        [](Verbindung &v, int i) -> Ergebnis<void> {
            auto r = v.ausfuehren("INSERT INTO t VALUES (?1)", {i});
            if (!r)
                return std::unexpected(r.error());
            return {};
        },
        [](Verbindung &v, int i) { return v.stapel("INSERT INTO t VALUES (" + std::to_string(i) + ")"); },
    };
    constexpr int ANZAHL = 9;
    std::vector<std::string> fehler(ANZAHL);
    {
        auto t = Transaktion::beginne(halter);
        ASSERT_TRUE(t);
        std::vector<std::jthread> schreiber;
        for (int i = 0; i < ANZAHL; ++i) {
            std::atomic<bool> offen = false;
            schreiber.emplace_back([&, i] {
                auto v = oeffne(datei);
                sqlite3_busy_timeout(v.roh(), 20);
                offen = true;
                if (auto r = arten[i % 3](v, i); !r)
                    fehler[i] = r.error().anzeige();
            });
            ASSERT_TRUE(bis([&] { return offen.load(); }));
            ASSERT_TRUE(bis([&] { return sperre->wartende() == static_cast<std::size_t>(i + 1); }));
        }
        std::this_thread::sleep_for(100ms); // weit ueber den 20 ms Wartezeit der Schreiber
        ASSERT_TRUE(t->bestaetige());
    }
    for (const auto &f : fehler)
        EXPECT_EQ(f, "");
    EXPECT_EQ(reihenfolge(halter), "0 1 2 3 4 5 6 7 8");
    EXPECT_EQ(sperre->wartende(), 0u);
}

// Viele Schreiber zugleich, jeder mit kurzer SQLite-Wartezeit und Transaktionen, die zusammen ein Vielfaches
// davon dauern: keiner verhungert, keiner bekommt "database is locked".
TEST(Schreibsperre, VieleSchreiberZugleichOhneAbweisung) {
    TempOrdner ordner;
    const auto datei = ordner.pfad / "zuq.db";
    auto v = mit_tabelle(datei);
    constexpr int FAEDEN = 12;
    constexpr int RUNDEN = 5;
    std::vector<std::string> fehler(FAEDEN);
    {
        std::vector<std::jthread> faeden;
        for (int f = 0; f < FAEDEN; ++f)
            faeden.emplace_back([&, f] {
                auto eigene = oeffne(datei);
                sqlite3_busy_timeout(eigene.roh(), 10);
                for (int r = 0; r < RUNDEN && fehler[f].empty(); ++r) {
                    const int x = f * 100 + r;
                    if (r % 2 == 0) {
                        auto t = Transaktion::beginne(eigene);
                        if (!t) {
                            fehler[f] = t.error().anzeige();
                            break;
                        }
                        std::this_thread::sleep_for(3ms); // eine laengere Schreibarbeit unter der Sperre
                        auto e = eigene.ausfuehren("INSERT INTO t VALUES (?1)", {x});
                        auto c = e ? t->bestaetige() : Ergebnis<void>(std::unexpected(e.error()));
                        if (!c)
                            fehler[f] = c.error().anzeige();
                    } else if (auto e = eigene.ausfuehren("INSERT INTO t VALUES (?1)", {x}); !e) {
                        fehler[f] = e.error().anzeige();
                    }
                }
            });
    }
    for (const auto &f : fehler)
        EXPECT_EQ(f, "");
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT count(*) FROM t"), FAEDEN * RUNDEN);
}

// Schreiben innerhalb des eigenen Schreibens wartet nicht auf sich selbst, und jede Art, wie ein Schreiben
// endet, gibt die Sperre frei: danach kommt ein anderer Thread sofort dran.
TEST(Schreibsperre, GeschachteltesSchreibenUndJedesEndeGibtFrei) {
    TempOrdner ordner;
    const auto datei = ordner.pfad / "zuq.db";
    auto v = mit_tabelle(datei);
    const auto sperre = schreibsperre_fuer(zuq::test::prozess(), datei);
    struct Fall {
        const char *name;
        std::function<void(Verbindung &)> schreiben;
        const char *danach; // Inhalt von t, nachdem auch der andere Thread (x = 99) schrieb
    };
    const Fall faelle[] = {
        {"Transaktion mit geschachteltem Schreiben, bestaetigt",
         [](Verbindung &v) {
             auto t = Transaktion::beginne(v);
             ASSERT_TRUE(t);
             ASSERT_TRUE(v.ausfuehren("INSERT INTO t VALUES (1)"));
             ASSERT_TRUE(v.stapel("SAVEPOINT innen; INSERT INTO t VALUES (2); RELEASE innen"));
             {
                 auto st = v.vorbereiten("INSERT INTO t VALUES (3) RETURNING x");
                 ASSERT_TRUE(st);
                 ASSERT_TRUE(*st->schritt());
             }
             EXPECT_TRUE(v.in_transaktion());
             ASSERT_TRUE(t->bestaetige());
         },
         "1 2 3 99"},
        {"Transaktion ohne Bestaetigung (Destruktor rollt zurueck)",
         [](Verbindung &v) {
             auto t = Transaktion::beginne(v);
             ASSERT_TRUE(t);
             ASSERT_TRUE(v.ausfuehren("INSERT INTO t VALUES (1)"));
         },
         "99"},
        {"Einzelanweisung, die an einer Bedingung scheitert",
         [](Verbindung &v) {
             ASSERT_TRUE(v.ausfuehren("INSERT INTO t VALUES (1)"));
             EXPECT_FALSE(v.ausfuehren("INSERT INTO t VALUES (1)"));
         },
         "1 99"},
        {"Einzelanweisung nach ihrer ersten Zeile fallen gelassen",
         [](Verbindung &v) {
             auto st = v.vorbereiten("INSERT INTO t VALUES (1), (2) RETURNING x");
             ASSERT_TRUE(st);
             ASSERT_TRUE(*st->schritt());
         },
         "1 2 99"},
        {"Einzelanweisung zurueckgesetzt",
         [](Verbindung &v) {
             auto st = v.vorbereiten("INSERT INTO t VALUES (1) RETURNING x");
             ASSERT_TRUE(st);
             ASSERT_TRUE(*st->schritt());
             st->zuruecksetzen();
             // Die Anweisung lebt noch; geschrieben ist, die Sperre frei.
             auto waehrenddessen = std::async(std::launch::async, [&] {
                 auto w = oeffne(v.pfad());
                 return w.ausfuehren("INSERT INTO t VALUES (98)");
             });
             ASSERT_EQ(waehrenddessen.wait_for(zuq::test::WARTE_FRIST), std::future_status::ready);
             EXPECT_TRUE(waehrenddessen.get());
         },
         "1 98 99"},
        {"Stapel mit BEGIN und ROLLBACK",
         [](Verbindung &v) { ASSERT_TRUE(v.stapel("BEGIN; INSERT INTO t VALUES (1); ROLLBACK")); }, "99"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(v.stapel("DELETE FROM t"));
        auto fertig = std::async(std::launch::async, [&] { f.schreiben(v); });
        ASSERT_EQ(fertig.wait_for(zuq::test::WARTE_FRIST), std::future_status::ready) << "verklemmt";
        fertig.get();
        EXPECT_EQ(sperre->wartende(), 0u);
        auto anderer = std::async(std::launch::async, [&] {
            auto w = oeffne(datei);
            sqlite3_busy_timeout(w.roh(), 0);
            return w.ausfuehren("INSERT INTO t VALUES (99)");
        });
        ASSERT_EQ(anderer.wait_for(zuq::test::WARTE_FRIST), std::future_status::ready) << "Sperre nicht freigegeben";
        auto r = anderer.get();
        EXPECT_TRUE(r) << r.error().anzeige();
        EXPECT_EQ(reihenfolge(v), f.danach);
    }
}

// Eine zweite Verbindung desselben Threads zur selben Datei wartet nicht auf die erste (das waere ewig):
// SQLite entscheidet nach ihrer Wartezeit, wie ohne Schlange.
TEST(Schreibsperre, ZweiteVerbindungDesselbenThreadsVerklemmtNicht) {
    TempOrdner ordner;
    const auto datei = ordner.pfad / "zuq.db";
    auto erste = mit_tabelle(datei);
    auto ergebnis = std::async(std::launch::async, [&]() -> std::string {
        auto zweite = oeffne(ordner.pfad / "." / "zuq.db");
        sqlite3_busy_timeout(zweite.roh(), 10);
        auto t = Transaktion::beginne(erste);
        if (!t)
            return "BEGIN: " + t.error().anzeige();
        auto gesperrt = zweite.ausfuehren("INSERT INTO t VALUES (2)");
        if (gesperrt)
            return "zweite schrieb waehrend der Transaktion der ersten";
        std::string text = gesperrt.error().anzeige();
        if (auto r = erste.ausfuehren("INSERT INTO t VALUES (1)"); !r)
            return "erste: " + r.error().anzeige();
        if (auto r = t->bestaetige(); !r)
            return "COMMIT: " + r.error().anzeige();
        if (auto r = zweite.ausfuehren("INSERT INTO t VALUES (2)"); !r)
            return "zweite danach: " + r.error().anzeige();
        return text;
    });
    ASSERT_EQ(ergebnis.wait_for(zuq::test::WARTE_FRIST), std::future_status::ready) << "verklemmt";
    EXPECT_EQ(ergebnis.get(), "Datenbankfehler: database is locked");
    EXPECT_EQ(reihenfolge(erste), "1 2");
}

TEST(Schreibsperre, JeDateiEineSperreGleichWieGeschrieben) {
    TempOrdner ordner;
    fs::create_directory(ordner.pfad / "a");
    EXPECT_EQ(schreibsperre_fuer(zuq::test::prozess(), ordner.pfad / "a" / "zuq.db"),
              schreibsperre_fuer(zuq::test::prozess(), ordner.pfad / "a/../a/./zuq.db"));
    EXPECT_NE(schreibsperre_fuer(zuq::test::prozess(), ordner.pfad / "a" / "zuq.db"),
              schreibsperre_fuer(zuq::test::prozess(), ordner.pfad / "b.db"));
}

// Wer die Geduld verliert, verlaesst die Schlange; die hinter ihm kommen trotzdem dran, in ihrer Reihenfolge.
// Der Ungeduldige soll aufgeben, waehrend die drei anderen schon hinter ihm stehen. Wie lange sie brauchen, um
// sich anzustellen, haengt von der Maschine ab: gab er zu frueh auf, zaehlt der Durchgang nicht, und der naechste
// gibt ihm doppelt so viel Geduld. Jeder Durchgang prueft alles andere trotzdem.
TEST(Schreibsperre, AbgelaufeneWartenummerHaeltDieSchlangeNichtAuf) {
    bool hinter_ihm_angestellt = false;
    for (auto geduld = 50ms; !hinter_ihm_angestellt; geduld *= 2) {
        ASSERT_LT(geduld, zuq::test::WARTE_FRIST) << "die anderen stellen sich nie an";
        SCOPED_TRACE(geduld.count());
        Schreibsperre sperre;
        ASSERT_TRUE(sperre.nehmen());
        auto ungeduldig = std::async(std::launch::async, [&] { return sperre.nehmen(geduld); });
        ASSERT_TRUE(bis([&] { return sperre.wartende() == 1; }));
        const auto aufgegeben = [&] { return ungeduldig.wait_for(0s) == std::future_status::ready; };
        std::vector<int> reihe;
        std::mutex reihe_mutex;
        std::vector<std::jthread> geduldige;
        for (int i = 0; i < 3; ++i) {
            geduldige.emplace_back([&, i] {
                ASSERT_TRUE(sperre.nehmen());
                {
                    std::lock_guard l(reihe_mutex);
                    reihe.push_back(i);
                }
                sperre.freigeben();
            });
            const auto geduldige_drin = static_cast<std::size_t>(i + 1);
            ASSERT_TRUE(bis([&] {
                return sperre.wartende() == geduldige_drin + 1 || (aufgegeben() && sperre.wartende() == geduldige_drin);
            }));
        }
        hinter_ihm_angestellt = sperre.wartende() == 4;
        EXPECT_FALSE(ungeduldig.get());
        EXPECT_EQ(sperre.wartende(), 3u);
        // Derselbe Thread bekommt sie noch einmal; erst die letzte Freigabe ruft die naechste Nummer auf.
        ASSERT_TRUE(sperre.nehmen(0ms));
        sperre.freigeben();
        // Er haelt sie noch: sonst stuende jetzt ein Geduldiger vorn oder haette sie, und er stellte sich hinten
        // an, statt sie gleich zu bekommen; oder die Schlange waere schon leer.
        ASSERT_TRUE(sperre.nehmen(0ms));
        EXPECT_EQ(sperre.wartende(), 3u);
        sperre.freigeben();
        sperre.freigeben();
        for (auto &t : geduldige)
            t.join();
        EXPECT_EQ(reihe, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(sperre.wartende(), 0u);
    }
}

} // namespace
} // namespace zuq::daten::test::schreibsperre_test
