// The built program killed with SIGKILL fifty times right after its start, while its first automatic backup
// copies an event with data: after one more normal start and end, nothing it wrote under a temporary name is
// left, neither in the data folder nor in its working folders, and the system's temporary folder (TMPDIR of the
// runs) got nothing. Each run serves on port 8765 in a network namespace of its own when the machine allows
// one, else under a lock.
#include "app/hilfen.hpp"
#include "hilfen/prozess.hpp"

#include "daten/speicher/dateien.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace zuq::app {
namespace {

namespace fs = std::filesystem;

const std::string SCHLUESSEL = std::string(60, 'c') + "4567";
constexpr int KILLS = 50;
constexpr int SCHUELER = 3000;

std::string lesen(const fs::path &p) {
    std::ifstream d(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(d), {});
}

// An active event "fest" with SCHUELER pupils in one squad, each taking part in one discipline: a database of
// some hundred KiB, whose backup copy takes a while.
void veranstaltung_anlegen(const fs::path &ordner) {
    fs::create_directories(ordner);
    std::ofstream(ordner / ".db_schluessel") << SCHLUESSEL << "\n";
    fs::permissions(ordner / ".db_schluessel", fs::perms::owner_read | fs::perms::owner_write);
    auto kontext = zuq::test::kontext_anlegen(ordner, SCHLUESSEL, daten::systemzeit_lokal);
    auto eintrag = daten::lege_veranstaltung_an(kontext, {{"veranstaltungsname", "Fest"}}, true);
    ASSERT_TRUE(eintrag) << eintrag.error().anzeige();
    auto v = daten::oeffne_datenbank(zuq::test::prozess(), ordner / "veranstaltungen" / "fest" / "zuq.db", SCHLUESSEL);
    ASSERT_TRUE(v) << v.error().anzeige();
    ASSERT_TRUE(daten::aktualisiere_schema(*v, {}));
    std::string sql = "BEGIN;" + zuq::test::disziplin_sql({{.id = 1}}) + ";" +
                      zuq::test::riege_sql({{.id = 1, .klasse = "3a", .nummer = 7}}) + ";";
    for (int n = 1; n <= SCHUELER; ++n)
        sql += zuq::test::schueler_sql({{.id = n,
                                         .vorname = fmt::format("Vorname{}", n),
                                         .nachname = "Mustermann-Beispielname",
                                         .klasse = "3a",
                                         .geburtsjahr = 2016,
                                         .nummer = n}}) +
               ";" + zuq::test::teilnahme_sql({{.id = n, .schueler_id = n}}) + ";";
    ASSERT_TRUE(v->stapel(sql + "COMMIT;"));
}

bool eigenes_netz_moeglich() {
    static const bool moeglich = std::system("unshare -rn true >/dev/null 2>&1") == 0;
    return moeglich;
}

// Every entry below `ordner` (links not followed) whose name the program writes only for a moment.
std::vector<std::string> zwischenreste(const fs::path &ordner) {
    std::vector<std::string> reste;
    for (auto it = fs::recursive_directory_iterator(ordner); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (daten::zwischenart(name) != daten::Zwischenart::keine || name.find(".neu-") != std::string::npos)
            reste.push_back(fs::relative(it->path(), ordner).string());
    }
    return reste;
}

TEST(ProgrammKills, NachFuenfzigKillsBleibtKeinZwischenrest) {
    test::TempOrdner ort;
    veranstaltung_anlegen(ort.pfad / "daten");
    fs::create_directories(ort.pfad / "tmp");
    const std::string lauf =
        fmt::format("bash '{}' '{}' '{}' {}", ZUQ_KILLSKRIPT, ZUQ_PROGRAMM, ort.pfad.string(), KILLS);
    const std::string befehl = eigenes_netz_moeglich() ? fmt::format("unshare -rn {}", lauf)
                                                       : fmt::format("flock /tmp/zuq-tool-port-8765.lock {}", lauf);
    ASSERT_EQ(std::system(befehl.c_str()), 0) << lesen(ort.pfad / "stderr");
    const std::string fehlerausgabe = lesen(ort.pfad / "stderr");

    // The kills hit the backup: some of them left its working folder or its temporary file behind.
    EXPECT_FALSE(lesen(ort.pfad / "reste").empty()) << "kein Kill traf einen Zwischenstand";
    // The normal start served the event and ended in order.
    const std::string status = lesen(ort.pfad / "status");
    EXPECT_TRUE(status == "200" || status == "302") << status << "\n" << fehlerausgabe;
    EXPECT_EQ(lesen(ort.pfad / "seite.html").find("konnte keine Veranstaltung"), std::string::npos);
    EXPECT_EQ(lesen(ort.pfad / "exit"), "0\n") << fehlerausgabe;
    EXPECT_EQ(fehlerausgabe.find("keine Sicherung"), std::string::npos) << fehlerausgabe;

    EXPECT_EQ(zwischenreste(ort.pfad / "daten"), std::vector<std::string>{});
    const fs::path arbeit = ort.pfad / "daten" / std::string(daten::ARBEITSORDNER_NAME);
    EXPECT_TRUE(!fs::exists(arbeit) || fs::is_empty(arbeit));
    EXPECT_TRUE(fs::is_empty(ort.pfad / "tmp"));
}

} // namespace
} // namespace zuq::app
