#pragma once
// The disk's share of a commit, as a floor beside what a benchmark times: one row updated in a transaction of its
// own, in a file of its own in the same folder, WAL and synchronous FULL as every event file.
#include "daten/speicher/datenbank.hpp"

#include "messhilfen.hpp"
#include "prozess.hpp"
#include "veranstaltungsdaten.hpp"

#include <chrono>
#include <filesystem>
#include <string>

namespace veranstaltungsdaten {

class BlankerCommit {
public:
    explicit BlankerCommit(const std::filesystem::path &datei)
        : v_(pruefe(daten::oeffne_datenbank(benchzustand::prozess(), datei, std::string(64, 'b')), "blanker commit")) {
        pruefe(v_.stapel("PRAGMA synchronous = FULL; CREATE TABLE t (id INTEGER PRIMARY KEY, x REAL);"
                         "INSERT INTO t VALUES (1, 0)"),
               "blanker commit: anlegen");
    }

    // One commit, in ms; `i` is the value written, so that every commit changes the row.
    double messen(int i) {
        const auto beginn = std::chrono::steady_clock::now();
        pruefe(v_.stapel("BEGIN IMMEDIATE"), "blanker commit: begin");
        pruefe(v_.ausfuehren("UPDATE t SET x = ?1 WHERE id = 1", {static_cast<double>(i)}), "blanker commit: update");
        pruefe(v_.stapel("COMMIT"), "blanker commit: commit");
        return messung::ms_seit(beginn);
    }

private:
    daten::Verbindung v_;
};

} // namespace veranstaltungsdaten
