// The built program ended in order after a series of autosaves: its zuq.db alone, copied without its -wal as a
// teacher copies it to a stick, holds every saved value, and no -wal with content is left. Each run serves on
// port 8765 in a network namespace of its own when the machine allows one, else one run at a time under a lock.
#include "app/hilfen.hpp"

#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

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

// An event "fest" with one sprint squad (number 7) of SPEICHERUNGEN pupils, each with an empty result.
fs::path veranstaltung_anlegen(const fs::path &ordner) {
    schreiben(ordner / ".db_schluessel", SCHLUESSEL + "\n");
    fs::permissions(ordner / ".db_schluessel", fs::perms::owner_read | fs::perms::owner_write);
    auto kontext = daten::datenkontext_anlegen(ordner, SCHLUESSEL, daten::systemzeit_lokal);
    auto eintrag = daten::lege_veranstaltung_an(kontext, {{"veranstaltungsname", "Fest"}}, true);
    EXPECT_TRUE(eintrag) << eintrag.error().anzeige();
    const fs::path datei = ordner / "veranstaltungen" / "fest" / "zuq.db";
    auto v = daten::oeffne_datenbank(datei, SCHLUESSEL);
    EXPECT_TRUE(v) << v.error().anzeige();
    EXPECT_TRUE(daten::aktualisiere_schema(*v, {}));
    std::string sql = zuq::test::disziplin_sql({{.id = 1}}) + ";" +
                      zuq::test::riege_sql({{.id = 1, .klasse = "3a", .nummer = 7}}) + ";";
    for (int n = 1; n <= SPEICHERUNGEN; ++n)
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
        if (fs::exists(wal))
            EXPECT_EQ(fs::file_size(wal, ec), 0u) << signal;

        // The file alone, in another folder.
        test::TempOrdner anderswo;
        fs::copy_file(datei, anderswo.pfad / "zuq.db");
        auto v = daten::oeffne_datenbank(anderswo.pfad / "zuq.db", SCHLUESSEL);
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

} // namespace
} // namespace zuq::app
