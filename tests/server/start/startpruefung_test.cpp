/*
 * Tests the checks around program start that turn paths, files and times into German text. A path
 * is matched against known sync services, a folder is searched for names typical of sync
 * conflicts, and both findings flow into one warning or none. The key notice picks one of three
 * HTML texts from the state of the key. The last test covers elapsed times and the lines written
 * at start. The folder checks work on real temporary directories.
 */
#include "hilfen/temp_ordner.hpp"
#include "kern/version.hpp"
#include "server/start/startpruefung.hpp"
#include <fmt/format.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace zuq::server {
namespace {

namespace fs = std::filesystem;

using zuq::test::BenannterTempOrdner;

// One byte of content is enough for a file to be found; the parent folders are made first because
// ofstream does not create them.
void datei(const fs::path &pfad) {
    fs::create_directories(pfad.parent_path());
    std::ofstream(pfad) << "x";
}

TEST(Cloudpruefung, DienstAusDemPfad) {
    struct Fall {
        std::string pfad;
        std::optional<std::string_view> dienst;
    };
    // NEXTCLOUD shows that case does not matter. The last path holds the byte 0xff, which is not
    // valid UTF-8, and must give no service rather than fail.
    const Fall faelle[] = {
        {"C:\\Users\\x\\OneDrive\\Dokumente\\ZUQ-Tool", "OneDrive"},
        {"/home/x/Dropbox/pCloud/zuq", "pCloud"}, // first row of the table wins
        {"/home/x/Google Drive/zuq", "Google Drive"},
        {"/Users/x/Library/Mobile Documents/com~apple~CloudDocs/zuq", "iCloud Drive"},
        {"/home/x/NEXTCLOUD/zuq", "Nextcloud"},
        {"/home/x/Dokumente/zuq", std::nullopt},
        {"/home/x/\xff/zuq", std::nullopt},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(cloud_dienst(f.pfad), f.dienst) << f.pfad;
}

TEST(Cloudpruefung, WarnungNenntDenDienstAuchOhneKonfliktkopie) {
    // The service name stands in the folder's own path and no conflict copy is put inside: the
    // location alone triggers the warning.
    BenannterTempOrdner ordner("OneDrive");
    auto hinweis = pruefe_cloud_ordner(ordner.pfad);
    ASSERT_TRUE(hinweis);
    EXPECT_EQ(*hinweis, "Der Datenordner scheint innerhalb eines von OneDrive synchronisierten Ordners zu liegen. Das "
                        "kann bei den Datenbank-Dateien im laufenden Betrieb zu Beschädigungen führen. Es wird "
                        "empfohlen, den Datenordner von der Cloud-Synchronisierung auszuschließen.");
    BenannterTempOrdner sauber;
    EXPECT_EQ(pruefe_cloud_ordner(sauber.pfad), std::nullopt);
}

TEST(Cloudpruefung, KonfliktkopienRelativGenanntHoechstensFuenf) {
    BenannterTempOrdner ordner;
    datei(ordner.pfad / "veranstaltungen/fest/zuq (conflicted copy 2024-01-01).db");
    EXPECT_EQ(konflikt_dateien(ordner.pfad),
              std::vector<std::string>{"veranstaltungen/fest/zuq (conflicted copy 2024-01-01).db"});
    // Six more matches make seven in all, two above the limit of five; these use square brackets
    // and a capital C.
    for (int i = 2; i <= 7; ++i)
        datei(ordner.pfad / "b" / ("zuq [Conflicted " + std::to_string(i) + "].db"));
    auto dateien = konflikt_dateien(ordner.pfad);
    ASSERT_EQ(dateien.size(), 5u);
    // The folder pushed last ("veranstaltungen") is listed first.
    EXPECT_EQ(dateien[0], "veranstaltungen/fest/zuq (conflicted copy 2024-01-01).db");
    EXPECT_EQ(dateien[1], "b/zuq [Conflicted 2].db");
    // The number in the text is the length of the list handed in, so it says 5 although seven
    // files match, and only the first three are named.
    auto hinweis = cloud_hinweis(std::nullopt, dateien);
    ASSERT_TRUE(hinweis);
    EXPECT_EQ(hinweis->find("Es wurden 5 Datei(en) mit einem für Cloud-Sync-Konflikte typischen Namen gefunden (z. B. "
                            "veranstaltungen/fest/zuq (conflicted copy 2024-01-01).db, b/zuq [Conflicted 2].db, "
                            "b/zuq [Conflicted 3].db) - ein Anzeichen"),
              0u);
}

TEST(Cloudpruefung, SymbolischeLinksWerdenNichtVerfolgt) {
    BenannterTempOrdner ordner;
    BenannterTempOrdner aussen;
    datei(aussen.pfad / "x conflict-copy.db");
    fs::create_directory_symlink(aussen.pfad, ordner.pfad / "verweis");
    // This link points back at the folder that holds it, so a search that followed it would go
    // round in circles.
    fs::create_directory_symlink(ordner.pfad, ordner.pfad / "schleife");
    EXPECT_TRUE(konflikt_dateien(ordner.pfad).empty());
    // A link whose own name is a conflict name is still named.
    fs::create_symlink(aussen.pfad / "x conflict-copy.db", ordner.pfad / "y conflict-copy.db");
    EXPECT_EQ(konflikt_dateien(ordner.pfad), std::vector<std::string>{"y conflict-copy.db"});
}

TEST(Schluesselhinweis, DreiFaelleUndMaskiertePfade) {
    // A set fehlende_schluesseldatei selects the first text, and the paths shown are built from
    // it, with the ampersand escaped for HTML.
    Schluesselstand fehlt;
    fehlt.schluesseldatei = "/d/.db_schluessel";
    fehlt.fehlende_schluesseldatei = "/a&b/.db_schluessel";
    auto h = schluessel_hinweis(fehlt);
    EXPECT_EQ(
        h.find("<p><strong>Die Schlüsseldatei fehlt oder ist leer:</strong> <code>/a&amp;b/.db_schluessel</code>"), 0u);
    EXPECT_NE(h.find("<code>/a&amp;b/.db_schluessel.vorherig-…</code>"), std::string::npos);

    Schluesselstand umgebung;
    umgebung.schluesseldatei = "/d/.db_schluessel";
    umgebung.aus_umgebung = true;
    EXPECT_EQ(schluessel_hinweis(umgebung), "<p>Vermutlich passt der Datenbank-Schlüssel aus der Umgebungsvariable "
                                            "<code>ZUQ_DB_KEY</code> nicht zu den vorhandenen Veranstaltungen.</p>");

    // Neither a missing file nor the environment is recorded, so the current key file is
    // suspected.
    Schluesselstand datei_;
    datei_.schluesseldatei = "/d<x>/.db_schluessel";
    auto d = schluessel_hinweis(datei_);
    EXPECT_EQ(d.find("<p>Vermutlich passt der aktuelle Datenbank-Schlüssel (<code>/d&lt;x&gt;/.db_schluessel</code>)"),
              0u);
    EXPECT_NE(d.find("unter <code>/d&lt;x&gt;/.db_schluessel.vorherig-…</code> und kann"), std::string::npos);
}

TEST(Startzeilen, MillisekundenUndTexte) {
    using namespace std::chrono;
    steady_clock::time_point t0{seconds{100}};
    // Fractions are cut off, not rounded: 2,999,999 microseconds give 2999. An end before the
    // start gives 0, where an unsigned result could otherwise wrap to a huge number.
    EXPECT_EQ(millisekunden(t0, t0 + microseconds{2'999'999}), 2999u);
    EXPECT_EQ(millisekunden(t0, t0 - seconds{1}), 0u);
    EXPECT_EQ(startdauer_zeile(1, 2, 3), "Startdauer: Datenbank 1 ms, Selbsttest bis 2 ms, Cloud-Pruefung bis 3 ms");
    EXPECT_EQ(startzeile().rfind(fmt::format("Start: ZUQ-Tool v{} (", kern::PROGRAMMVERSION), 0), 0u);
}

} // namespace
} // namespace zuq::server
