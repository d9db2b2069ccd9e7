// The library proof: our SQLCipher build encrypts with the version-4 defaults and the build settings
// the data layer relies on (foreign keys on, page size 4096).
#include "hilfen/temp_ordner.hpp"
#include "hilfen/warten.hpp"
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

using zuq::test::TempOrdner;

std::string einzelwert(sqlite3 *db, const char *sql) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        return "<prepare: " + std::string(sqlite3_errmsg(db)) + ">";
    std::string wert = "<keine Zeile>";
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        auto *text = sqlite3_column_text(st, 0);
        wert = text ? reinterpret_cast<const char *>(text) : "<NULL>";
    } else if (rc != SQLITE_DONE) {
        wert = "<step: " + std::string(sqlite3_errmsg(db)) + ">";
    }
    sqlite3_finalize(st);
    return wert;
}

sqlite3 *oeffne_mit_schluessel(const fs::path &datei, const std::string &hex) {
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open(datei.c_str(), &db), SQLITE_OK);
    std::string key = "PRAGMA key = \"x'" + hex + "'\";";
    EXPECT_EQ(sqlite3_exec(db, key.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    return db;
}

const std::string SCHLUESSEL_A(64, 'a');
const std::string SCHLUESSEL_B = std::string(32, '0') + std::string(32, 'f');

TEST(SqlCipher, NeueDateiIstVerschluesseltMitVersion4Voreinstellungen) {
    TempOrdner ordner;
    auto datei = ordner.pfad / "probe.db";
    sqlite3 *db = oeffne_mit_schluessel(datei, SCHLUESSEL_A);
    EXPECT_EQ(einzelwert(db, "PRAGMA cipher_version;").rfind("4.5.5", 0), 0u);
    EXPECT_EQ(einzelwert(db, "PRAGMA cipher_hmac_algorithm;"), "HMAC_SHA512");
    EXPECT_EQ(einzelwert(db, "PRAGMA page_size;"), "4096");
    EXPECT_EQ(einzelwert(db, "PRAGMA foreign_keys;"), "1");
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (42);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    std::ifstream ein(datei, std::ios::binary);
    std::string kopf(16, '\0');
    ein.read(kopf.data(), 16);
    EXPECT_EQ(ein.gcount(), 16);
    EXPECT_NE(kopf, std::string("SQLite format 3\0", 16));

    db = oeffne_mit_schluessel(datei, SCHLUESSEL_A);
    EXPECT_EQ(einzelwert(db, "SELECT x FROM t;"), "42");
    sqlite3_close(db);

    db = oeffne_mit_schluessel(datei, SCHLUESSEL_B);
    EXPECT_NE(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_errcode(db), SQLITE_NOTADB);
    sqlite3_close(db);
}

// Passes everything on to the default VFS and notes each sleep SQLite asks it for: the busy handler sleeps
// through the VFS of its connection.
struct Schlafzeuge {
    static inline sqlite3_vfs *echt = nullptr;
    static inline sqlite3_vfs zeuge{};
    static inline std::mutex mutex;
    static inline std::condition_variable gerufen;
    static inline std::vector<int> schlaefe; // in microseconds, as asked for

    static int schlafen(sqlite3_vfs *, int mikrosekunden) {
        {
            std::lock_guard l(mutex);
            schlaefe.push_back(mikrosekunden);
        }
        gerufen.notify_all();
        return echt->xSleep(echt, mikrosekunden);
    }
    static const char *name() {
        if (!echt) {
            echt = sqlite3_vfs_find(nullptr);
            zeuge = *echt;
            zeuge.zName = "zuq-schlafzeuge";
            zeuge.xSleep = schlafen;
            EXPECT_EQ(sqlite3_vfs_register(&zeuge, 0), SQLITE_OK);
        }
        return zeuge.zName;
    }
};

// A writer that meets a held lock sleeps in steps of milliseconds until its release. Built without sub-second
// sleeps, SQLite's busy handler sleeps whole seconds: each wait would be a second. The lock is released once
// the writer is seen sleeping, so the test does not depend on how soon either thread runs.
TEST(SqlCipher, WarteAufSperreInMillisekunden) {
    TempOrdner ordner;
    auto datei = ordner.pfad / "probe.db";
    sqlite3 *halter = oeffne_mit_schluessel(datei, SCHLUESSEL_A);
    ASSERT_EQ(sqlite3_exec(halter, "PRAGMA journal_mode=WAL; CREATE TABLE t(x);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3 *wartender = nullptr;
    ASSERT_EQ(sqlite3_open_v2(datei.c_str(), &wartender, SQLITE_OPEN_READWRITE, Schlafzeuge::name()), SQLITE_OK);
    const std::string key = "PRAGMA key = \"x'" + SCHLUESSEL_A + "'\";";
    ASSERT_EQ(sqlite3_exec(wartender, key.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    const auto frist = std::chrono::duration_cast<std::chrono::milliseconds>(zuq::test::WARTE_FRIST);
    ASSERT_EQ(sqlite3_busy_timeout(wartender, static_cast<int>(frist.count())), SQLITE_OK);
    ASSERT_EQ(einzelwert(wartender, "SELECT count(*) FROM t;"), "0");

    ASSERT_EQ(sqlite3_exec(halter, "BEGIN IMMEDIATE; INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread freigabe([halter] {
        {
            std::unique_lock l(Schlafzeuge::mutex);
            Schlafzeuge::gerufen.wait_for(l, zuq::test::WARTE_FRIST, [] { return !Schlafzeuge::schlaefe.empty(); });
        }
        sqlite3_exec(halter, "COMMIT;", nullptr, nullptr, nullptr);
    });
    int rc = sqlite3_exec(wartender, "BEGIN IMMEDIATE; INSERT INTO t VALUES (2); COMMIT;", nullptr, nullptr, nullptr);
    freigabe.join();
    EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(wartender);
    EXPECT_EQ(einzelwert(wartender, "SELECT count(*) FROM t;"), "2");
    std::lock_guard l(Schlafzeuge::mutex);
    ASSERT_FALSE(Schlafzeuge::schlaefe.empty()) << "never waited for the lock";
    for (int mikrosekunden : Schlafzeuge::schlaefe)
        EXPECT_LE(mikrosekunden, 100'000) << "a sleep of " << mikrosekunden << " us while waiting for the lock";
    sqlite3_close(wartender);
    sqlite3_close(halter);
}

} // namespace
