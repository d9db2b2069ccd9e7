// Event export and import against the real server, and the way of an event with its key file from one
// computer to another (two server runs with different keys).
#include "hilfen/prozess.hpp"
#include "server/seiten/veranstaltungstransfer.hpp"

#include "daten/sicherung/veranstaltungstransfer.hpp"
#include "daten/speicher/dateien.hpp"
#include "daten/speicher/schluessel.hpp"
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "server/seiten/schluessel_hilfen.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace veranstaltungstransfer_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

namespace {

// The transfer test sends this phrase twice: here as plain text in the multipart form, and once
// spelled out by hand in URL encoding when the key file is exported. Change both together, or the
// second computer can no longer open the key file.
const std::string PASSPHRASE = "Sommer 2026!";

// A ZIP made by Python's zipfile from (entry name, source file) pairs.
const std::string PY_ZIP = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(2, len(sys.argv), 2):
        z.write(sys.argv[i + 1], sys.argv[i])
)";

// Returns the archive as bytes, because every call writes to the same test.zip in the folder and
// the next call replaces it. The Python script reads its arguments in pairs, entry name first and
// source path second, starting after the archive path.
std::string zip_aus(const fs::path &ordner, const std::vector<std::pair<std::string, std::string>> &eintraege) {
    std::vector<std::string> argumente = {(ordner / "test.zip").string()};
    int n = 0;
    for (const auto &[name, inhalt] : eintraege) {
        // The source files are numbered and not named after their entries, so an entry such as
        // "ordner/veranstaltung.json" needs no subfolder on disk.
        auto quelle = ordner / ("quelle-" + std::to_string(n++));
        datei_schreiben(quelle, inhalt);
        argumente.push_back(name);
        argumente.push_back(quelle.string());
    }
    python(PY_ZIP, argumente);
    return datei_lesen(ordner / "test.zip");
}

// Sends the import form with both of its fields. With the default empty name the event takes the
// name stored in the archive; the redirect is returned and not followed, so callers can check
// status and location.
HttpAntwort importieren(Sitzungsclient &c, const std::string &zip, const std::string &dateiname = "fest.zip",
                        const std::string &name = "") {
    return mehrteil_senden(c, "/veranstaltungen/import", {{"zip_datei", zip, dateiname}, {"veranstaltungsname", name}});
}

// The folder names directly below the events folder, which are the event ids. A set makes two
// snapshots comparable although a directory iterator gives no fixed order.
std::set<std::string> ereignis_ids(Seitenumgebung &u) {
    std::set<std::string> ids;
    for (const auto &e : fs::directory_iterator(u.veranstaltungen()))
        if (e.is_directory())
            ids.insert(e.path().filename().string());
    return ids;
}

// The name part keeps Unicode letters and digits, turns each other character into one hyphen, is
// cut to 50 characters and has no hyphen at its edges.
TEST(Dateiname, NameteilNachUnicode) {
    struct Fall {
        std::string name, erwartet;
    };
    // In the first case the blank and the opening bracket give two hyphens that are not merged,
    // while the closing bracket at the end is trimmed away. "!!!" leaves nothing, so two
    // underscores meet. In the last case the cut after 50 characters leaves 49 letters and one
    // hyphen, which must still go: trimming only before the cut would leave it there. The literal
    // with the invalid byte is split because the B would otherwise be read as part of the hex
    // escape.
    const Fall faelle[] = {
        {"Sportfest 2025 (Klasse 5)", "zuq-backup_Sportfest-2025--Klasse-5_2025-06-14_10-00-00.zip"},
        {"Bundesjugendspiele Grünwald", "zuq-backup_Bundesjugendspiele-Grünwald_2025-06-14_10-00-00.zip"},
        {"--Fest!!", "zuq-backup_Fest_2025-06-14_10-00-00.zip"},
        {"Fest²/³", "zuq-backup_Fest²-³_2025-06-14_10-00-00.zip"},
        {"!!!", "zuq-backup__2025-06-14_10-00-00.zip"},
        {"A\xFF"
         "B",
         "zuq-backup_A-B_2025-06-14_10-00-00.zip"},
        {std::string(300, 'a'), "zuq-backup_" + std::string(50, 'a') + "_2025-06-14_10-00-00.zip"},
        {std::string(49, 'a') + "  Fest", "zuq-backup_" + std::string(49, 'a') + "_2025-06-14_10-00-00.zip"},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(daten::backup_dateiname(f.name, daten::lokale_zeit(2025, 6, 14, 10, 0, 0)), f.erwartet) << f.name;
}

TEST(Export, LiefertDasArchivUnterDemNamenDerVeranstaltung) {
    // The fixed clock makes both the time in the download name and the time in the guide file
    // predictable.
    Seitenumgebung u(daten::lokale_zeit(2025, 6, 14, 10, 0, 0));
    auto id = veranstaltung_unter(u, "Sportfest 2025 (Klasse 5)", SEITEN_SCHLUESSEL, 2);
    Sitzungsclient hier(u);
    auto a = hier.get("/veranstaltungen/" + id + "/export");
    ASSERT_EQ(a.status, 200u) << a.koerper;
    EXPECT_EQ(a.kopf("content-type"), "application/zip");
    EXPECT_EQ(a.kopf("content-disposition"),
              "attachment; filename=zuq-backup_Sportfest-2025--Klasse-5_2025-06-14_10-00-00.zip");
    // These four bytes open the first entry of a ZIP file, so the body is an archive with content
    // and not an error page.
    EXPECT_TRUE(a.koerper.starts_with("PK\x03\x04"));
    // Not the active event: its guide state is untouched.
    EXPECT_FALSE(fs::exists(u.veranstaltungen() / id / "roter_faden.json"));

    // The same export again, now of the active event: only this one writes the backup time into
    // the guide file.
    ASSERT_TRUE(daten::setze_aktive_veranstaltung(u.kontext(), id));
    EXPECT_EQ(hier.get("/veranstaltungen/" + id + "/export").status, 200u);
    auto faden = daten::Json::parse(datei_lesen(u.veranstaltungen() / id / "roter_faden.json"));
    EXPECT_EQ(faden["backup_erstellt_am"], "2025-06-14T10:00:00");
}

// A refused export sends a redirect and no attachment, and the reason waits in the session for the
// next page. Settings that cannot be parsed at all are a different case and end in status 500.
TEST(Export, Abweisungen) {
    Seitenumgebung u;
    auto id = veranstaltung_unter(u, "Fest", SEITEN_SCHLUESSEL);
    ASSERT_TRUE(daten::setze_aktive_veranstaltung(u.kontext(), id));
    auto zahl = veranstaltung_unter(u, "Zahl", SEITEN_SCHLUESSEL);
    // Valid JSON with a number as the name: the file can be read, and the export fails only when
    // it needs the name as text.
    datei_schreiben(u.veranstaltungen() / zahl / "veranstaltung.json", R"({"veranstaltungsname": 5})");
    // This second switch decides which event is active during the cases below, so the failing
    // export concerns the active event and could have recorded a backup.
    ASSERT_TRUE(daten::setze_aktive_veranstaltung(u.kontext(), zahl));
    struct Fall {
        std::string quelle, pfad, meldung;
    };
    // The first case uses an existing id, so only the sender's address can be the reason for the
    // refusal. The third puts the display name where the id belongs. The apostrophes of the last
    // message are written as entities because the text is searched for in the HTML page.
    const Fall faelle[] = {
        {"127.0.0.2", "/veranstaltungen/" + id + "/export", NUR_HIER},
        {"127.0.0.1", "/veranstaltungen/fehlt/export", "Veranstaltung nicht gefunden."},
        {"127.0.0.1", "/veranstaltungen/Fest/export", "Veranstaltung nicht gefunden."},
        {"127.0.0.1", "/veranstaltungen/" + zahl + "/export", "Fehler beim Sichern: &#39;veranstaltungsname&#39;"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pfad + " von " + f.quelle);
        // A new client for each case has its own session, so a message from one case cannot
        // satisfy the check of the next.
        Sitzungsclient c(u, f.quelle);
        auto a = c.get(f.pfad);
        EXPECT_EQ(a.status, 302u);
        EXPECT_EQ(a.kopf("location"), "/veranstaltungen");
        EXPECT_EQ(a.kopf("content-disposition"), std::nullopt);
        EXPECT_THAT(c.get("/veranstaltung").koerper, HasSubstr(flash_html("error", f.meldung)));
    }
    // The refused export of the active event recorded no backup.
    EXPECT_FALSE(fs::exists(u.veranstaltungen() / zahl / "roter_faden.json") &&
                 daten::Json::parse(datei_lesen(u.veranstaltungen() / zahl / "roter_faden.json"))
                     .contains("backup_erstellt_am"));

    datei_schreiben(u.veranstaltungen() / id / "veranstaltung.json", "{kaputt");
    // Unlike the wrong type above, text that is no JSON is not turned into a message and a
    // redirect.
    EXPECT_EQ(Sitzungsclient(u).get("/veranstaltungen/" + id + "/export").status, 500u);
}

// A name far longer than any file name: the event keeps it whole, its id is a folder name a file system holds, and
// it goes through the list, the switch, the export and the import like any other.
TEST(LangerName, AnlegenWechselnExportierenUndZurueckImportieren) {
    Seitenumgebung u(daten::lokale_zeit(2025, 6, 14, 10, 0, 0));
    Sitzungsclient hier(u);
    std::string name;
    // Each round adds ten characters but eleven bytes, since the ü takes two in UTF-8. The name
    // therefore has 11,000 bytes, and a cut that counts bytes would differ from one that counts
    // characters.
    for (int i = 0; i < 1'000; ++i) // 10,000 characters
        name += "abcdefghiü";
    auto angelegt = hier.post("/veranstaltungen/neu", "veranstaltungsname=" + url_kodiert(name));
    // Failure output is limited to 2,000 bytes, as a page may contain the whole long name.
    ASSERT_EQ(angelegt.status, 302u) << angelegt.koerper.substr(0, 2000);
    const std::string id = aktive_id(u);
    EXPECT_LE(id.size(), daten::VERANSTALTUNGS_ID_HOECHSTLAENGE);
    // In the id the ü becomes a hyphen, while the download name below keeps it.
    EXPECT_TRUE(id.starts_with("abcdefghi-abcdefghi-")) << id;
    auto gelesen = daten::Json::parse(datei_lesen(u.veranstaltungen() / id / "veranstaltung.json"));
    EXPECT_EQ(gelesen["veranstaltungsname"], name);
    EXPECT_THAT(hier.get("/veranstaltungen").koerper, HasSubstr(name));

    // A second event takes over as the active one, so that the switch back to the long name really
    // changes something.
    ASSERT_EQ(hier.post("/veranstaltungen/neu", "veranstaltungsname=Zweites").status, 302u);
    ASSERT_EQ(aktive_id(u), "zweites");
    auto gewechselt = hier.post("/veranstaltungen/" + id + "/wechseln");
    EXPECT_EQ(gewechselt.status, 302u) << gewechselt.koerper.substr(0, 2000);
    EXPECT_EQ(aktive_id(u), id);
    EXPECT_EQ(hier.get("/veranstaltung").status, 200u);

    auto archiv = hier.get("/veranstaltungen/" + id + "/export");
    ASSERT_EQ(archiv.status, 200u) << archiv.koerper.substr(0, 2000);
    // The download's name: 50 characters of the name, in both forms of the header far below 255 bytes each.
    const auto kopf = archiv.kopf("content-disposition").value_or("");
    // The 50 characters are five rounds of the pattern: 45 plain letters and five ü.
    // Percent-encoded, each ü takes six bytes, so the name part has 45 + 30 = 75 bytes.
    EXPECT_LT(kopf.size(), 400u) << kopf;
    // A name with characters outside ASCII also needs the encoded form of the header, in which ü
    // is written as its two UTF-8 bytes.
    EXPECT_THAT(kopf, HasSubstr("filename*=UTF-8''zuq-backup_abcdefghi%C3%BCabcdefghi%C3%BC")) << kopf;

    auto zurueck = importieren(hier, archiv.koerper);
    EXPECT_EQ(zurueck.status, 302u) << zurueck.koerper.substr(0, 2000);
    // The original still exists, so the imported copy gets the same id with a number behind it and
    // becomes active. The stored name stays the full one.
    EXPECT_EQ(aktive_id(u), id + "-2");
    auto importiert = daten::Json::parse(datei_lesen(u.veranstaltungen() / (id + "-2") / "veranstaltung.json"));
    EXPECT_EQ(importiert["veranstaltungsname"], name);
    EXPECT_FALSE(fs::exists(u.datenordner() / "protokoll" / "error.log"));
}

TEST(Import, SeiteUndAbweisungen) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto seite = hier.get("/veranstaltungen/import");
    ASSERT_EQ(seite.status, 200u);
    EXPECT_THAT(seite.koerper, HasSubstr("<h1>Veranstaltung importieren</h1>"));
    EXPECT_THAT(seite.koerper, HasSubstr("<h2>ZIP-Datei auswählen</h2>"));
    EXPECT_THAT(seite.koerper, HasSubstr("name=\"zip_datei\" class=\"datei-feld\" accept=\".zip\" required"));
    EXPECT_THAT(seite.koerper, HasSubstr("placeholder=\"Leer lassen, um Originalnamen zu verwenden\""));

    // Taken before the first attempt; after all refusals the set must be the same, which shows
    // that no half-made event folder stays behind.
    const auto ids = ereignis_ids(u);
    // This archive is importable. Where it is refused below, the cause is the file name or the
    // sending device, not the content.
    const auto nur_json = zip_aus(u.datenordner(), {{"veranstaltung.json", R"({"veranstaltungsname": "X"})"}});
    struct Fall {
        std::vector<Teil> teile;
        std::string meldung;
    };
    // The cases go deeper step by step: no file part, an empty one, a wrong extension, bytes that
    // are no ZIP, settings that are not at the top level, settings that are no object, and a name
    // that is no text.
    const std::vector<Fall> faelle = {
        {{{"veranstaltungsname", "X"}}, "Bitte eine ZIP-Datei auswählen."},
        {{{"zip_datei", "", ""}}, "Bitte eine ZIP-Datei auswählen."},
        {{{"zip_datei", nur_json, "fest.tar"}}, "Bitte eine gültige ZIP-Datei auswählen."},
        {{{"zip_datei", "kein zip", "fest.zip"}},
         "Fehler beim Import: Die hochgeladene Datei ist kein gültiges ZIP-Backup."},
        {{{"zip_datei", zip_aus(u.datenordner(), {{"ordner/veranstaltung.json", "{}"}}), "fest.zip"}},
         "Fehler beim Import: Ungueltige ZIP-Datei: veranstaltung.json fehlt."},
        {{{"zip_datei", zip_aus(u.datenordner(), {{"veranstaltung.json", "[1]"}}), "fest.zip"}},
         "Fehler beim Import: Die Veranstaltungs-Konfiguration ist ungültig."},
        {{{"zip_datei", zip_aus(u.datenordner(), {{"veranstaltung.json", R"({"veranstaltungsname": 5})"}}),
           "fest.zip"}},
         "Fehler beim Import: Bitte einen Veranstaltungsnamen eingeben."},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.meldung);
        auto a = mehrteil_senden(hier, "/veranstaltungen/import", f.teile);
        // A refused import shows the form again at once with status 200, whereas a refused device
        // is redirected.
        EXPECT_EQ(a.status, 200u);
        EXPECT_THAT(a.koerper, HasSubstr(flash_html("error", f.meldung)));
        EXPECT_THAT(a.koerper, HasSubstr("<h1>Veranstaltung importieren</h1>"));
    }
    EXPECT_EQ(ereignis_ids(u), ids);

    // The second address stands for another device: it gets neither the page nor the import, even
    // with an archive that would work.
    Sitzungsclient geraet(u, "127.0.0.2");
    EXPECT_EQ(geraet.get("/veranstaltungen/import").kopf("location"), "/veranstaltungen");
    EXPECT_EQ(importieren(geraet, nur_json).kopf("location"), "/veranstaltungen");
    EXPECT_EQ(ereignis_ids(u), ids);
}

TEST(Import, NurEinstellungenGebenEineNeueAktiveVeranstaltung) {
    Seitenumgebung u;
    const auto tmp = u.datenordner() / "tmp";
    fs::create_directories(tmp);
    Sitzungsclient hier(u);
    // The settings mix text fields that are taken over, a number where text is expected and an
    // unknown field. The second entry shows that files with unexpected names are not copied into
    // the event.
    const auto zip = zip_aus(u.datenordner(), {{"veranstaltung.json", R"({"veranstaltungsname": "Herbstfest",
        "wertungssystem": "wettbewerb", "wettkampfjahr": "2024", "sprint_messgenauigkeit": 1, "fremd": "x"})"},
                                               {"anderes.txt", "wird ignoriert"}});
    ::setenv("TMPDIR", tmp.c_str(), 1); // the server runs in this process
    // The extension in capitals must be accepted as well.
    auto a = importieren(hier, zip, "Fest.ZIP");
    EXPECT_EQ(a.status, 302u) << a.koerper;
    EXPECT_EQ(a.kopf("location"), "/veranstaltung#disziplinen-section");
    EXPECT_THAT(hier.get("/veranstaltung").koerper,
                HasSubstr(flash_html("success", "Veranstaltung importiert: Herbstfest")));
    EXPECT_EQ(aktive_id(u), "herbstfest");
    const auto ordner = u.veranstaltungen() / "herbstfest";
    // The archive has no database, so the import creates an empty one under this server's own key.
    EXPECT_TRUE(daten::datenbank_gueltig(zuq::test::prozess(), ordner / "zuq.db", SEITEN_SCHLUESSEL));
    EXPECT_EQ(schueler_zahl(ordner / "zuq.db", SEITEN_SCHLUESSEL), 0);
    auto json = daten::Json::parse(datei_lesen(ordner / "veranstaltung.json"));
    EXPECT_EQ(json["wertungssystem"], "wettbewerb");
    EXPECT_EQ(json["wettkampfjahr"], "2024");
    EXPECT_FALSE(json.contains("sprint_messgenauigkeit")); // a number is not carried over
    EXPECT_FALSE(json.contains("fremd"));
    EXPECT_FALSE(fs::exists(ordner / "anderes.txt"));

    // Twice: a second event; a new name with blanks around it is used without them.
    EXPECT_EQ(importieren(hier, zip).status, 302u);
    EXPECT_EQ(aktive_id(u), "herbstfest-2");
    EXPECT_EQ(importieren(hier, zip, "f.zip", "  Neuer Name \t").status, 302u);
    EXPECT_EQ(aktive_id(u), "neuer-name");
    // A name of blanks only counts as no name, so the archive's name is used again and the next
    // free number is 3.
    EXPECT_EQ(importieren(hier, zip, "f.zip", "   ").status, 302u);
    EXPECT_EQ(aktive_id(u), "herbstfest-3");
    // No temporary import folder is left behind.
    EXPECT_TRUE(fs::is_empty(tmp));
    // The server's own work folder in the data folder must be empty too, not only the system's
    // temporary folder.
    EXPECT_TRUE(fs::is_empty(u.datenordner() / std::string(daten::ARBEITSORDNER_NAME)));
    ::unsetenv("TMPDIR");
}

TEST(Import, FremderSchluesselFuehrtZurUebernahme) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    const auto aktiv = aktive_id(u);
    // An archive made elsewhere: the database under key B.
    auto quelle = u.datenordner() / "quelle.db";
    {
        // The inner block ends the connection before the file is read into the archive.
        auto v = daten::oeffne_datenbank(zuq::test::prozess(), quelle, SCHLUESSEL_B);
        ASSERT_TRUE(v && daten::aktualisiere_schema(*v, {}));
    }
    const auto zip = zip_aus(u.datenordner(), {{"veranstaltung.json", R"({"veranstaltungsname": "Fremdes Fest"})"},
                                               {"zuq.db", datei_lesen(quelle)}});
    auto a = importieren(hier, zip);
    EXPECT_EQ(a.status, 302u);
    EXPECT_EQ(a.kopf("location"), "/veranstaltungen/fremdes-fest/schluessel-uebernehmen");
    // An event whose database cannot be opened is stored but not made active; the previous one
    // stays in use.
    EXPECT_EQ(aktive_id(u), aktiv);
    auto seite = hier.get("/veranstaltungen/fremdes-fest/schluessel-uebernehmen");
    // The message contains the complete database error in brackets, with that error's own full
    // stop, which is why a full stop stands on both sides of the closing bracket.
    EXPECT_THAT(seite.koerper, HasSubstr(flash_html(
                                   "error", "Import fehlgeschlagen: Die Datenbank im ZIP konnte nicht geöffnet werden "
                                            "(Die Datenbank laesst sich mit diesem Schluessel nicht oeffnen (falscher "
                                            "Schluessel oder keine ZUQ-Tool-Datenbank).). Vermutlich stammt das "
                                            "Backup von einem Rechner mit einem anderen Datenbank-Schlüssel. Falls "
                                            "der ursprüngliche Schlüssel noch verfügbar ist, kann die Veranstaltung "
                                            "übernommen werden.")));
    EXPECT_THAT(seite.koerper, HasSubstr("„Fremdes Fest“"));
    // The stored database still opens under key B, so the data is kept unchanged until the right
    // key is supplied.
    EXPECT_TRUE(
        daten::datenbank_gueltig(zuq::test::prozess(), u.veranstaltungen() / "fremdes-fest" / "zuq.db", SCHLUESSEL_B));
}

// Two computers: the event and the key file go from the first to the second, whose key differs.
TEST(Uebertragung, VeranstaltungUndSchluesseldateiAufEinenAnderenRechner) {
    // Only these two strings pass from one server to the other. They are declared outside the
    // block, so the first server is gone before the second starts.
    std::string zip, schluesseldatei;
    {
        Seitenumgebung erster(daten::lokale_zeit(2025, 6, 14, 10, 0, 0), SCHLUESSEL_B);
        datei_schreiben(erster.datenordner() / ".db_schluessel", SCHLUESSEL_B + "\n");
        auto id = veranstaltung_unter(erster, "Sportfest 2025", SCHLUESSEL_B, 4);
        // Not a real picture: the test only compares the bytes at the end, to show that extra
        // event files travel along.
        datei_schreiben(erster.veranstaltungen() / id / "schulstempel.png", "\x89PNG stempel");
        Sitzungsclient c(erster);
        auto a = c.get("/veranstaltungen/" + id + "/export");
        ASSERT_EQ(a.status, 200u);
        zip = a.koerper;
        // In this form encoding the plus sign is a blank and %21 is the exclamation mark, which
        // gives the phrase of PASSPHRASE.
        auto b = c.post("/veranstaltung/schluessel/exportieren", "export_passphrase=Sommer+2026%21");
        ASSERT_EQ(b.status, 200u);
        schluesseldatei = b.koerper;
    }
    Seitenumgebung zweiter(daten::lokale_zeit(2025, 6, 15, 8, 0, 0), SCHLUESSEL_C);
    datei_schreiben(zweiter.datenordner() / ".db_schluessel", SCHLUESSEL_C + "\n");
    Sitzungsclient c(zweiter);
    auto a = importieren(c, zip, "zuq-backup_Sportfest-2025_2025-06-14_10-00-00.zip");
    // Stops the test on failure, because the next request needs the event that the import has
    // stored under this id.
    ASSERT_EQ(a.kopf("location"), "/veranstaltungen/sportfest-2025/schluessel-uebernehmen");
    auto b =
        mehrteil_senden(c, "/veranstaltungen/sportfest-2025/schluessel-uebernehmen",
                        {{"schluessel_datei", schluesseldatei, "zuq-schluessel.zuqkey"}, {"passphrase", PASSPHRASE}});
    EXPECT_EQ(b.kopf("location"), "/schueler");
    EXPECT_EQ(aktive_id(zweiter), "sportfest-2025");
    const auto ordner = zweiter.veranstaltungen() / "sportfest-2025";
    // Opening with key C proves that the database was converted to this computer's key, and the
    // count of four that the pupils came through.
    EXPECT_EQ(schueler_zahl(ordner / "zuq.db", SCHLUESSEL_C), 4);
    EXPECT_EQ(datei_lesen(ordner / "schulstempel.png"), "\x89PNG stempel");
    // The imported key serves only to open the foreign database; it must not replace this
    // computer's key, on which its other events depend.
    EXPECT_EQ(datei_lesen(zweiter.datenordner() / ".db_schluessel"), SCHLUESSEL_C + "\n");
}

} // namespace

} // namespace veranstaltungstransfer_test
