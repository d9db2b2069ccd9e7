// The built program against damaged files: a first start cut off half-way, folders where JSON files belong,
// a broken settings file, and a failed start without a data folder. Each run serves on port 8765 in a network
// namespace of its own when the machine allows one, else one run at a time under a lock.
#include "app/hilfen.hpp"
#include "hilfen/prozess.hpp"

#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

namespace zuq::app {
namespace {

namespace fs = std::filesystem;

const std::string SCHLUESSEL = std::string(60, 'a') + "0123";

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

struct Lauf {
    std::string stderr_text;
    std::string wurzel_status; // of GET /, "000" when nothing answered
    std::string wurzel;
    int exit = -1;
};

// Starts the program with `umgebung` (options and NAME=value words for env), waits until it serves (or ends; up to
// two minutes, which only a hanging start reaches), fetches GET /, ends it with SIGTERM and gives what it did.
Lauf programm_laufen(const fs::path &ort, const std::string &umgebung) {
    const std::string skript =
        fmt::format("ip link set lo up 2>/dev/null; "
                    "env -u DISPLAY -u WAYLAND_DISPLAY {0} ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" '{1}' "
                    ">'{2}/stdout' 2>'{2}/stderr' & pid=$!; "
                    "i=0; while [ $i -lt 2400 ]; do "
                    "  curl -sf -o /dev/null http://127.0.0.1:8765/static/css/base.css && break; "
                    "  kill -0 $pid 2>/dev/null || break; sleep 0.05; i=$((i+1)); done; "
                    "curl -s -o '{2}/wurzel' -w '%{{http_code}}' http://127.0.0.1:8765/ >'{2}/wurzel_status'; "
                    "kill -TERM $pid 2>/dev/null; wait $pid; echo $? >'{2}/exit'",
                    umgebung, ZUQ_PROGRAMM, ort.string());
    const std::string befehl = eigenes_netz_moeglich()
                                   ? fmt::format("unshare -rn sh '{}/lauf.sh'", ort.string())
                                   : fmt::format("flock /tmp/zuq-tool-port-8765.lock sh '{}/lauf.sh'", ort.string());
    schreiben(ort / "lauf.sh", skript);
    (void)std::system(befehl.c_str());
    Lauf lauf;
    lauf.stderr_text = lesen(ort / "stderr");
    lauf.wurzel_status = lesen(ort / "wurzel_status");
    lauf.wurzel = lesen(ort / "wurzel");
    auto exit = lesen(ort / "exit");
    lauf.exit = exit.empty() ? -1 : std::stoi(exit);
    return lauf;
}

bool serviert_veranstaltung(const Lauf &lauf) {
    return lauf.exit == 0 && lauf.wurzel_status != "000" && lauf.wurzel_status != "500" &&
           lauf.wurzel.find("konnte keine Veranstaltung öffnen") == std::string::npos;
}

// A data folder with its key file and one active event "fest" without a database yet.
daten::Datenkontext datenordner_anlegen(const fs::path &ordner) {
    schreiben(ordner / ".db_schluessel", SCHLUESSEL + "\n");
    fs::permissions(ordner / ".db_schluessel", fs::perms::owner_read | fs::perms::owner_write);
    auto kontext = zuq::test::kontext_anlegen(ordner, SCHLUESSEL, daten::systemzeit_lokal);
    auto eintrag = daten::lege_veranstaltung_an(kontext, {{"veranstaltungsname", "Fest"}}, true);
    EXPECT_TRUE(eintrag) << eintrag.error().anzeige();
    return kontext;
}

// A first start killed while it made the tables left a zuq.db with only some of them (and no rows). The next
// start completes it and serves the event instead of the database-problem page.
TEST(ProgrammDateifehler, AbgebrochenerErststartWirdVervollstaendigt) {
    // As an interrupted creation leaves it: nothing, or the first tables of the schema, each made whole.
    for (std::size_t n : {0, 1, 3}) {
        test::TempOrdner ort;
        const fs::path ordner = ort.pfad / "daten";
        datenordner_anlegen(ordner);
        const fs::path datei = ordner / "veranstaltungen" / "fest" / "zuq.db";
        {
            auto v = daten::oeffne_datenbank(zuq::test::prozess(), datei, SCHLUESSEL);
            ASSERT_TRUE(v);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_TRUE(v->stapel(daten::schema_tabellen()[i].create_table));
            }
        }
        auto lauf = programm_laufen(ort.pfad, fmt::format("HOME='{0}' ZUQ_DATENORDNER='{0}/daten' "
                                                          "ZUQ_EINSTELLUNGEN='{0}/einstellungen.json'",
                                                          ort.pfad.string()));
        EXPECT_TRUE(serviert_veranstaltung(lauf))
            << n << " tables\nstatus " << lauf.wurzel_status << " exit " << lauf.exit << "\n"
            << lauf.stderr_text << lauf.wurzel;
        EXPECT_TRUE(daten::datenbank_gueltig(zuq::test::prozess(), datei, SCHLUESSEL)) << n;
    }
}

// Folders where netzwerk_zugriff.json and veranstaltung.json belong, with index.json missing: the program
// neither aborts nor loses the event; it lists it under its id, keeps the broken file aside and makes no
// default event.
TEST(ProgrammDateifehler, OrdnerStattJsonDateien) {
    test::TempOrdner ort;
    const fs::path ordner = ort.pfad / "daten";
    datenordner_anlegen(ordner);
    const fs::path fest = ordner / "veranstaltungen" / "fest";
    {
        auto v = daten::oeffne_datenbank(zuq::test::prozess(), fest / "zuq.db", SCHLUESSEL);
        ASSERT_TRUE(v);
        ASSERT_TRUE(daten::aktualisiere_schema(*v, nullptr));
        ASSERT_TRUE(v->stapel(zuq::test::schueler_sql(
            {{.vorname = "Ada", .nachname = "L", .klasse = "3a", .geburtsjahr = 2015, .nummer = 1}})));
    }
    fs::remove(ordner / "veranstaltungen" / "index.json");
    schreiben(ordner / "veranstaltungen" / "aktiv.json", "{\"id\": \"fe");
    fs::remove(fest / "veranstaltung.json");
    fs::create_directories(fest / "veranstaltung.json" / "x");
    fs::create_directories(ordner / "netzwerk_zugriff.json" / "x");

    auto lauf = programm_laufen(ort.pfad, fmt::format("HOME='{0}' ZUQ_DATENORDNER='{0}/daten' "
                                                      "ZUQ_EINSTELLUNGEN='{0}/einstellungen.json'",
                                                      ort.pfad.string()));
    EXPECT_TRUE(serviert_veranstaltung(lauf)) << "status " << lauf.wurzel_status << " exit " << lauf.exit << "\n"
                                              << lauf.stderr_text << lauf.wurzel;
    EXPECT_EQ(lesen(ordner / "veranstaltungen" / "aktiv.json"), "{\n  \"id\": \"fest\"\n}");
    EXPECT_NE(lesen(ordner / "veranstaltungen" / "index.json").find("\"name\": \"fest\""), std::string::npos);
    std::vector<std::string> namen;
    for (const auto &e : fs::directory_iterator(ordner / "veranstaltungen"))
        namen.push_back(e.path().filename().string());
    std::sort(namen.begin(), namen.end());
    EXPECT_EQ(namen, (std::vector<std::string>{"aktiv.json", "fest", "index.json"}));
    bool aufbewahrt = false;
    for (const auto &e : fs::directory_iterator(fest))
        aufbewahrt |= e.path().filename().string().starts_with("veranstaltung.json.defekt-");
    EXPECT_TRUE(aufbewahrt);
    auto v = daten::oeffne_datenbank(zuq::test::prozess(), fest / "zuq.db", SCHLUESSEL);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v->ganzzahl_abfrage("SELECT count(*) FROM schueler"), 1);
}

// A folder in place of einstellungen.json: the program says on standard error and in the start-up message
// (reported to error.log) which file was broken and which data folder it uses now, and keeps the file aside.
TEST(ProgrammDateifehler, DefekteEinstellungsdateiWirdGemeldet) {
    test::TempOrdner ort;
    const fs::path einstellungen = ort.pfad / "einstellungen.json";
    fs::create_directories(einstellungen / "x");
    auto lauf = programm_laufen(
        ort.pfad, fmt::format("-u ZUQ_DATENORDNER HOME='{0}' APPDATA='{0}/roaming' ZUQ_EINSTELLUNGEN='{1}'",
                              ort.pfad.string(), einstellungen.string()));
    EXPECT_TRUE(serviert_veranstaltung(lauf)) << lauf.stderr_text;
    const fs::path ordner = ort.pfad / "roaming" / "ZUQ-Tool";
    const std::string anfang = fmt::format("Die Einstellungsdatei {} war beschädigt oder nicht lesbar und liegt jetzt "
                                           "als {}.defekt-",
                                           einstellungen.string(), einstellungen.string());
    const std::string ende = fmt::format(". ZUQ-Tool verwendet jetzt den Datenordner {}.", ordner.string());
    EXPECT_NE(lauf.stderr_text.find(anfang), std::string::npos) << lauf.stderr_text;
    EXPECT_NE(lauf.stderr_text.find(ende), std::string::npos) << lauf.stderr_text;
    const auto bericht = lesen(ordner / "protokoll" / "error.log");
    EXPECT_NE(bericht.find(anfang), std::string::npos) << bericht;
    EXPECT_FALSE(fs::exists(einstellungen));
}

// Without a usable data folder the report of the failed start goes to a folder of this user alone in the
// cache folder, never through a link planted there, and its path is written to standard error.
TEST(ProgrammDateifehler, StartberichtOhneDatenordnerImPrivatenOrdner) {
    test::StubPfad stub;
    stub.programm("xdg-open", "true");
    struct Fall {
        const char *name;
        bool verweis; // a link planted where the folder belongs
    };
    for (const Fall f : {Fall{"frisch", false}, Fall{"verweis", true}}) {
        test::TempOrdner ort;
        schreiben(ort.pfad / "datei", "x");
        const fs::path cache = ort.pfad / "cache";
        const fs::path fremd = ort.pfad / "fremd";
        fs::create_directories(fremd);
        if (f.verweis) {
            fs::create_directories(cache);
            fs::create_directory_symlink(fremd, cache / "ZUQ-Tool");
        }
        const auto befehl = fmt::format(
            "env -u DISPLAY -u WAYLAND_DISPLAY HOME='{0}' XDG_CACHE_HOME='{1}' ZUQ_DATENORDNER='{0}/datei/daten' "
            "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" '{2}' >/dev/null 2>'{0}/stderr'",
            ort.pfad.string(), cache.string(), ZUQ_PROGRAMM);
        int status = std::system(befehl.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << f.name;
        EXPECT_EQ(WEXITSTATUS(status), 1) << f.name;
        const auto fehler = lesen(ort.pfad / "stderr");
        const fs::path log = cache / "ZUQ-Tool" / "protokoll" / "error.log";
        if (!f.verweis) {
            struct stat st {};
            ASSERT_EQ(::lstat((cache / "ZUQ-Tool").c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            const auto bericht = lesen(log);
            EXPECT_NE(bericht.find("Fehler beim Programmstart"), std::string::npos) << bericht;
            EXPECT_NE(bericht.find("Datenordner ist erreichbar: nein"), std::string::npos) << bericht;
            EXPECT_NE(fehler.find("Fehlerbericht: " + log.string() + "\n"), std::string::npos) << fehler;
        } else {
            EXPECT_TRUE(fs::is_empty(fremd)) << f.name;
            EXPECT_NE(fehler.find("Fehlerbericht konnte nicht gespeichert werden: " + (cache / "ZUQ-Tool").string()),
                      std::string::npos)
                << fehler;
        }
        EXPECT_EQ(fehler.find("ZUQ-Tool kann nicht starten: Datenordner nicht verfuegbar: "), 0u) << fehler;
    }
}

} // namespace
} // namespace zuq::app
