// The backup pages against the real server: the list with its sizes and labels, the download, both restores
// with their refusals, the safety backup that comes first, and what another device may not do.
#include "hilfen/prozess.hpp"
#include "server/seiten/backup.hpp"

#include "daten/sicherung/sicherung.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/fehlerausgabe.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/temp_ordner.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace backup_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

namespace {

// The Content-Type header and the part separators in the body both take the boundary from here, so
// they cannot drift apart. It must not occur in any uploaded content, zip bytes included, or the
// body would be split there.
const std::string SICHERUNGSGRENZE = "zuq-test-grenze-7f3a";

// The result is dereferenced unchecked, so the id has to belong to an existing event.
fs::path ordner_von(Seitenumgebung &u, const std::string &id) {
    return *daten::sicherungsordner(u.kontext(), id);
}

// Takes in whatever lies in the backup folder, subfolders and links too. The set makes two
// snapshots comparable with ==, whatever order the directory is read in.
std::set<std::string> sicherungen(Seitenumgebung &u, const std::string &id) {
    std::set<std::string> namen;
    std::error_code ec;
    // With the error code the iterator does not throw: a folder that cannot be read gives the end
    // iterator at once and so an empty set.
    for (const auto &e : fs::directory_iterator(ordner_von(u, id), ec))
        namen.insert(e.path().filename().string());
    return namen;
}

// Pupils with the given ids in the event's database (the schema brought up to date first).
void schueler_eintragen(const fs::path &datenbank, const std::string &schluessel, std::initializer_list<int> ids) {
    // The ASSERT lines in this helper leave only the helper when they fail; the calling test goes
    // on with its next line.
    auto v = daten::oeffne_datenbank(zuq::test::prozess(), datenbank, schluessel);
    ASSERT_TRUE(v) << v.error().anzeige();
    ASSERT_TRUE(daten::aktualisiere_schema(*v, {}));
    // Surname and number follow from the id: id 3 becomes "Nach3" with number 3. Later calls for
    // the same event therefore use new ids, as with {1, 2} and then {3}.
    for (int i : ids)
        ASSERT_TRUE(zuq::test::schueler_einfuegen(
            *v, {.id = i, .vorname = "Vor", .nachname = "Nach" + std::to_string(i), .nummer = i}));
}

// One number from the event's database, e.g. a count of pupils.
std::int64_t zahl(Seitenumgebung &u, const std::string &id, std::string_view sql) {
    // Opens a fresh connection for each query, so after a restore the answer comes from the
    // database file that now stands in the event's folder.
    auto v = daten::oeffne_datenbank(zuq::test::prozess(), u.veranstaltungen() / id / "zuq.db", SEITEN_SCHLUESSEL);
    EXPECT_TRUE(v);
    // If the database did not open, an error takes the place of the query result, so v is not
    // dereferenced and the test goes on with a recorded failure.
    auto n = v ? v->ganzzahl_abfrage(sql) : std::unexpected(daten::DatenFehler::sqlite("zu"));
    EXPECT_TRUE(n);
    // -1 cannot be a row count, so a failed query also breaks the caller's comparison.
    return n.value_or(-1);
}

// Writes the archive into a memory buffer and reads the finished bytes back from the same buffer.
// The tests use it for archives whose entries are deliberately wrong, such as one with "zuq.db"
// alone.
std::string baue_zip(const std::vector<std::pair<std::string, std::string>> &eintraege) {
    zip_error_t fehler;
    zip_error_init(&fehler);
    zip_source_t *puffer = zip_source_buffer_create(nullptr, 0, 0, &fehler);
    zip_t *archiv = zip_open_from_source(puffer, ZIP_TRUNCATE, &fehler);
    // The archive owns the source and gives up its reference on closing. This second reference
    // keeps the buffer alive so that it can be read afterwards.
    zip_source_keep(puffer);
    // The last 0 of zip_source_buffer means that libzip neither copies nor frees the data. It
    // reads the strings when the archive is closed, so the caller's entries must live until then.
    for (const auto &[name, inhalt] : eintraege)
        zip_file_add(archiv, name.c_str(), zip_source_buffer(archiv, inhalt.data(), inhalt.size(), 0), 0);
    // The entries are written only on closing; before this the buffer holds no finished archive
    // and its size would be wrong.
    EXPECT_EQ(zip_close(archiv), 0);
    zip_stat_t st;
    zip_source_stat(puffer, &st);
    std::string bytes(st.size, '\0');
    zip_source_open(puffer);
    zip_source_read(puffer, bytes.data(), st.size);
    zip_source_close(puffer);
    // Gives back the extra reference taken with zip_source_keep, which frees the buffer.
    zip_source_free(puffer);
    zip_error_fini(&fehler);
    return bytes;
}

// An upload as the browser would send it: the file name stated in the part's header and the raw
// bytes, which may contain zeros. Name and content are independent, so a valid backup can travel
// under an unsuitable name.
struct Datei {
    std::string name;
    std::string inhalt;
};

// Builds a multipart form body by hand, first the text fields, then the file. Without a file the
// part is left out entirely, which is a different request from a file part with an empty name; the
// refusal test sends both.
HttpAntwort mehrteil_senden(Sitzungsclient &client, const std::string &pfad, const Paare &felder,
                            const std::optional<Datei> &datei) {
    std::string koerper;
    // A part opens with two dashes and the boundary, and an empty line separates its headers from
    // the value. Names go in unescaped, so they must not contain quotes or line breaks.
    for (const auto &[name, wert] : felder)
        koerper += "--" + SICHERUNGSGRENZE + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
                   wert + "\r\n";
    // The field name "backup_datei" is fixed here, so callers choose just the file name and the
    // content.
    if (datei)
        koerper += "--" + SICHERUNGSGRENZE + "\r\nContent-Disposition: form-data; name=\"backup_datei\"; filename=\"" +
                   datei->name + "\"\r\nContent-Type: application/zip\r\n\r\n" + datei->inhalt + "\r\n";
    // The two dashes after the boundary mark the end of the whole body; without them the form
    // would be incomplete.
    koerper += "--" + SICHERUNGSGRENZE + "--\r\n";
    return client.anfrage("POST", pfad, {{"Content-Type", "multipart/form-data; boundary=" + SICHERUNGSGRENZE}},
                          koerper);
}

// Includes the closing tag, so a match needs the complete message and not just its beginning. The
// text is inserted as it stands and must already look as it does in the page's HTML.
std::string flash_fehler(const std::string &text) {
    return "<div class=\"flash flash-error\">" + text + "</div>";
}

// The size column of the row whose radio button carries `name`.
std::string groesse_der_zeile(const std::string &seite, const std::string &name) {
    // A missing row yields "fehlt" instead of a position, so the comparison with the expected size
    // fails with a readable value.
    auto zeile = seite.find("value=\"" + name + "\"");
    if (zeile == std::string::npos)
        return "fehlt";
    const std::string vor = "<td class=\"zahl\">";
    // Takes the first number cell after the radio button. This relies on the button standing
    // before the size within its row; otherwise the size of the next row would be returned.
    auto anfang = seite.find(vor, zeile) + vor.size();
    return seite.substr(anfang, seite.find("</td>", anfang) - anfang);
}

// Sets access and modification time to the same whole second. The tests need this because freshly
// written files would all carry nearly the same time, and both the order of the list and the
// thinning depend on age.
void setze_mtime(const fs::path &pfad, std::time_t sekunden) {
    struct timespec zeiten[2] = {{sekunden, 0}, {sekunden, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, pfad.c_str(), zeiten, 0), 0);
}

// The files contain nothing but "x", so the list has to be built from name, size and file time
// without opening the archives.
TEST(BackupSeite, GroessenAnlaesseUndReihenfolge) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto id = aktive_id(u);
    auto ordner = ordner_von(u, id);
    // A case with an empty size is one whose name must not appear on the page; its label is then
    // not looked at.
    struct Fall {
        std::string name;
        std::size_t bytes;
        std::string groesse; // "": not listed
        std::string art;
    };
    // The sizes pin down the rounding: 0 bytes still shows 1 KB, 1536 bytes are 1.5 and give 2,
    // 2560 are 2.5 and give 2, 3584 are 3.5 and give 4, so halves go to the even number. 1048576
    // bytes stay 1024 KB. The last three names fail through a capital letter in the action, a
    // missing time of day and an upper-case ending.
    const Fall faelle[] = {
        {"auto-backup_2024-05-01_10-00-00.zip", 0, "1 KB", "regelmäßig"},
        {"auto-backup_2024-05-01_10-00-00_2.zip", 1536, "2 KB", "regelmäßig"},
        {"vor-aktion_wiederherstellung-roh_2024-05-01_10-00-00.zip", 2560, "2 KB",
         "vor dem Einspielen eines Backups (Rohkopie)"},
        {"vor-aktion_import-alt_2024-05-01_10-00-00.zip", 3584, "4 KB", "vor „import-alt“"},
        {"vor-aktion_riegen-loeschen_2024-05-01_10-00-00.zip", 1048576, "1024 KB", "vor „Alle Riegen löschen“"},
        {"vor-aktion_Migration_2024-05-01_10-00-00.zip", 10, "", ""},
        {"auto-backup_2024-05-01.zip", 10, "", ""},
        {"auto-backup_2024-05-01_10-00-00.ZIP", 10, "", ""},
    };
    std::time_t t = 1714550400; // each file a minute newer than the one before
    // The time is set after writing, since writing would set it to now. The listed names all carry
    // the same date and time, so the order on the page can only come from the file time.
    for (const auto &f : faelle) {
        datei_schreiben(ordner / f.name, std::string(f.bytes, 'x'));
        setze_mtime(ordner / f.name, t += 60);
    }
    // A folder under a perfectly valid backup name: the name alone must not be enough to be
    // listed.
    fs::create_directories(ordner / "auto-backup_2024-05-02_10-00-00.zip");

    auto a = hier.get("/veranstaltungen/" + id + "/backup-wiederherstellen");
    ASSERT_EQ(a.status, 200u);
    // npos is the largest possible position, so the first row found passes the comparison below
    // without a special case.
    std::size_t vorige = std::string::npos;
    for (const auto &f : faelle) {
        if (f.groesse.empty()) {
            EXPECT_THAT(a.koerper, Not(HasSubstr(f.name))) << f.name;
            continue;
        }
        EXPECT_EQ(groesse_der_zeile(a.koerper, f.name), f.groesse) << f.name;
        // The label is searched within 700 bytes after the button, so that it is found near this
        // row and not somewhere further down the page.
        auto stelle = a.koerper.find("value=\"" + f.name + "\"");
        EXPECT_THAT(a.koerper.substr(stelle, 700), HasSubstr("<td>" + f.art + "</td>")) << f.name;
        // The cases run from oldest to newest, so each one has to stand further up in the page
        // than the one before it.
        EXPECT_LT(stelle, vorige) << "newest first: " << f.name;
        vorige = stelle;
        EXPECT_THAT(a.koerper, HasSubstr("href=\"/veranstaltungen/" + id + "/sicherung/" + f.name + "\">ZIP</a>"));
    }
    EXPECT_THAT(a.koerper, Not(HasSubstr("auto-backup_2024-05-02_10-00-00.zip")));
    EXPECT_THAT(a.koerper, HasSubstr(" Uhr</label>"));
    EXPECT_THAT(a.koerper, Not(HasSubstr("noch keine automatischen Sicherungen")));
}

// Covers both ends of the page: an event without data shows no warning and an empty list, and one
// with data names exactly what a restore would replace.
TEST(BackupSeite, WarnungZaehltUndLeereListe) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto id = aktive_id(u);
    // The event list's "Backup einspielen" leads here.
    EXPECT_THAT(hier.get("/veranstaltungen").koerper,
                HasSubstr("href=\"/veranstaltungen/" + id + "/backup-wiederherstellen\""));
    // This request comes before any pupil is entered; the absence of the warning is meaningful
    // only in that order.
    auto leer = hier.get("/veranstaltungen/" + id + "/backup-wiederherstellen");
    ASSERT_EQ(leer.status, 200u);
    EXPECT_THAT(leer.koerper, Not(HasSubstr("enthält AKTUELL")));
    EXPECT_THAT(leer.koerper, HasSubstr("Für diese Veranstaltung gibt es noch keine automatischen Sicherungen."));
    EXPECT_THAT(leer.koerper, HasSubstr("<h1>Backup wiederherstellen</h1>"));

    schueler_eintragen(u.veranstaltungen() / id / "zuq.db", SEITEN_SCHLUESSEL, {1, 2, 3});
    {
        // The block closes this connection before the page is requested again.
        auto v = daten::oeffne_datenbank(zuq::test::prozess(), u.veranstaltungen() / id / "zuq.db", SEITEN_SCHLUESSEL);
        // One discipline, one squad and one participation with a performance of 9.5. Together with
        // the three pupils they give three different kinds of count for the warning.
        ASSERT_TRUE(v->stapel(zuq::test::disziplin_sql({{.id = 1,
                                                         .config_key = "sprint_50m",
                                                         .name = "50m",
                                                         .kategorie = "SPRINT",
                                                         .wertungsrichtung = "NIEDRIGER_BESSER",
                                                         .kennwert = nullptr,
                                                         .altersklasse_von = 6,
                                                         .altersklasse_bis = 99}}) +
                              ";" + zuq::test::riege_sql({{.id = 1, .nummer = 1}}) + ";" +
                              zuq::test::teilnahme_sql({{.id = 1, .leistung = 9.5}})));
    }
    // 3 pupils, 1 squad and 1 result: the expected sentence has the plural for the first and the
    // singular "1 Riege" and "1 bereits erfassten Ergebnis" for the others.
    auto voll = hier.get("/veranstaltungen/" + id + "/backup-wiederherstellen");
    EXPECT_THAT(voll.koerper, HasSubstr("⚠ Diese Veranstaltung enthält AKTUELL 3 Teilnehmer und 1 Riege mit 1 bereits "
                                        "erfassten Ergebnis – falls die Sicherung älter ist, werden diese Daten "
                                        "ersetzt."));
}

// The second client differs from the first in its address, 127.0.0.2. That is enough to make it
// another device, although both run on the same machine.
TEST(BackupSeite, AnderesGeraetUndUnbekannteVeranstaltung) {
    Seitenumgebung u;
    Sitzungsclient geraet(u, "127.0.0.2");
    Sitzungsclient hier(u);
    auto id = aktive_id(u);
    auto vorhanden = daten::sicherung_anlegen(u.kontext(), id, std::nullopt, false);
    ASSERT_TRUE(vorhanden);
    const auto name = vorhanden->filename().string();
    // The snapshot is taken after the backup made for the test, so any further file would stem
    // from one of the refused requests.
    const auto vorher = sicherungen(u, id);
    const auto zip = datei_lesen(*vorhanden);

    const std::string basis = "/veranstaltungen/" + id;
    // Page, download, restore from the list and upload. Each request carries a real backup and the
    // right word where one is needed, so the device is the sole reason for the refusal. They are
    // kept as functions so that each message can be read before the next request is sent.
    const std::vector<std::function<HttpAntwort()>> anfragen = {
        [&] { return geraet.get(basis + "/backup-wiederherstellen"); },
        [&] { return geraet.get(basis + "/sicherung/" + name); },
        [&] { return geraet.post(basis + "/sicherung-einspielen", "bestaetigung=wiederherstellen&sicherung=" + name); },
        [&] {
            return mehrteil_senden(geraet, basis + "/backup-wiederherstellen", {{"bestaetigung", "wiederherstellen"}},
                                   Datei{"b.zip", zip});
        },
    };
    for (const auto &senden : anfragen) {
        auto a = senden();
        EXPECT_EQ(a.status, 302u);
        EXPECT_EQ(a.kopf("location"), "/veranstaltungen");
        EXPECT_THAT(geraet.get("/veranstaltungen").koerper, HasSubstr(flash_fehler(NUR_HIER)));
    }
    EXPECT_EQ(sicherungen(u, id), vorher) << "no safety backup for a refused device";

    // An id that does not exist, one with a capital letter and an encoded path. The page answers
    // with a redirect and a message, the download under the same id with a plain 404, even though
    // the backup name itself is real.
    for (std::string unbekannt : {"gibt-es-nicht", "Gross", "..%2F..%2Fx"}) {
        auto a = hier.get("/veranstaltungen/" + unbekannt + "/backup-wiederherstellen");
        EXPECT_EQ(a.status, 302u) << unbekannt;
        EXPECT_EQ(a.kopf("location"), "/veranstaltungen") << unbekannt;
        EXPECT_THAT(hier.get("/veranstaltungen").koerper, HasSubstr(flash_fehler("Veranstaltung nicht gefunden.")));
        EXPECT_EQ(hier.get("/veranstaltungen/" + unbekannt + "/sicherung/" + name).status, 404u) << unbekannt;
    }
}

TEST(BackupDownload, GibtDieDateiUndNurGelisteteNamen) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto id = aktive_id(u);
    // The real backup is made through the same function the program uses, so its name follows the
    // naming rule that the download checks.
    auto pfad = daten::sicherung_anlegen(u.kontext(), id, "testdaten", false);
    ASSERT_TRUE(pfad);
    const auto name = pfad->filename().string();
    auto a = hier.get("/veranstaltungen/" + id + "/sicherung/" + name);
    ASSERT_EQ(a.status, 200u);
    // Compared with the file on disk byte for byte, so a changed or shortened transfer would show.
    EXPECT_EQ(a.koerper, datei_lesen(*pfad));
    EXPECT_EQ(a.kopf("content-type"), "application/zip");
    EXPECT_EQ(a.kopf("content-disposition"), "attachment; filename=" + name);
    EXPECT_EQ(a.kopf("cache-control"), "no-cache");

    // The copy, the folder and the file in the event's folder really exist. Their 404 therefore
    // has to come from the checks on name, type and place, not from a missing file.
    fs::copy_file(*pfad, pfad->parent_path() / "auto-backup_2024-05-01_10-00-00.ZIP");
    fs::create_directories(pfad->parent_path() / "auto-backup_2024-05-02_10-00-00.zip");
    datei_schreiben(u.veranstaltungen() / id / "auto-backup_2024-05-01_10-00-00.zip", "fremd");
    // The upper-case ending, the folder, a well-formed name without a file, and two encoded paths.
    // The fourth leads two levels up from the backup folder and down to the file just written; the
    // fifth tries a backslash as separator.
    for (const std::string &falsch :
         std::vector<std::string>{"auto-backup_2024-05-01_10-00-00.ZIP", "auto-backup_2024-05-02_10-00-00.zip",
                                  "auto-backup_2024-05-03_10-00-00.zip",
                                  "..%2F..%2Fveranstaltungen%2F" + id + "%2Fauto-backup_2024-05-01_10-00-00.zip",
                                  "..%5Cauto-backup_2024-05-01_10-00-00.zip"}) {
        auto b = hier.get("/veranstaltungen/" + id + "/sicherung/" + falsch);
        EXPECT_EQ(b.status, 404u) << falsch;
        EXPECT_THAT(b.koerper, HasSubstr("Seite nicht gefunden")) << falsch;
    }
}

// The names of the links follow the backup rule exactly, so a check of the name alone would let
// them through. What has to count is that the entry itself is a regular file.
TEST(BackupDownload, VerknuepfungenWerdenWederGelistetNochAusgeliefert) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto id = aktive_id(u);
    auto echt = daten::sicherung_anlegen(u.kontext(), id, "testdaten", false);
    ASSERT_TRUE(echt);
    const fs::path ordner = echt->parent_path();
    const fs::path geheim = u.datenordner() / "geheim.txt";
    // The text is a marker: if it turns up in an answer, the link was followed.
    datei_schreiben(geheim, "GEHEIMER-SCHLUESSEL");
    // Links under backup names: to a file outside, to the key file, to a real backup beside them, dangling.
    const std::pair<std::string, fs::path> links[] = {
        {"auto-backup_2024-05-01_10-00-00.zip", "/etc/passwd"},
        {"vor-aktion_testdaten_2024-05-01_10-00-00.zip", geheim},
        {"auto-backup_2024-05-02_10-00-00.zip", u.datenordner() / ".db_schluessel"},
        {"auto-backup_2024-05-03_10-00-00.zip", *echt},
        {"auto-backup_2024-05-04_10-00-00.zip", ordner / "weg.zip"},
    };
    // A link may be created before or without its target, which makes the dangling case possible.
    for (const auto &[name, ziel] : links)
        fs::create_symlink(ziel, ordner / name);

    auto seite = hier.get("/veranstaltungen/" + id + "/backup-wiederherstellen");
    ASSERT_EQ(seite.status, 200u);
    // The real backup has to be listed; otherwise the missing link names below could simply come
    // from an empty list.
    EXPECT_THAT(seite.koerper, HasSubstr("value=\"" + echt->filename().string() + "\""));
    // Status and content are both checked: besides the 404, neither the marker text nor the
    // beginning of a password file may appear in the answer.
    for (const auto &[name, ziel] : links) {
        EXPECT_THAT(seite.koerper, Not(HasSubstr(name))) << name;
        auto a = hier.get("/veranstaltungen/" + id + "/sicherung/" + name);
        EXPECT_EQ(a.status, 404u) << name;
        EXPECT_THAT(a.koerper, HasSubstr("Seite nicht gefunden")) << name;
        EXPECT_THAT(a.koerper, Not(HasSubstr("GEHEIM"))) << name;
        EXPECT_THAT(a.koerper, Not(HasSubstr("root:"))) << name;
    }
    // Nor can a link be chosen for a restore.
    auto b = hier.post("/veranstaltungen/" + id + "/sicherung-einspielen",
                       "bestaetigung=wiederherstellen&sicherung=auto-backup_2024-05-03_10-00-00.zip");
    // The chosen link points to a real backup that could be restored. The refusal therefore comes
    // from its being a link and not from the content.
    EXPECT_EQ(b.status, 302u);
    // The redirect ends in an anchor, which a browser keeps to itself. It is cut off before the
    // request; without a '#' find gives npos and substr keeps the whole address.
    const std::string zurueck = b.kopf("location").value_or("");
    EXPECT_THAT(hier.get(zurueck.substr(0, zurueck.find('#'))).koerper,
                HasSubstr(flash_fehler("Diese Sicherung wurde nicht gefunden.")));
    // The real backup is still served.
    EXPECT_EQ(hier.get("/veranstaltungen/" + id + "/sicherung/" + echt->filename().string()).status, 200u);
}

// Sends every request of the table from the local machine, one after the other to the same event.
// Since each is refused before anything is backed up, the folder must be unchanged at the end.
TEST(Wiederherstellen, AblehnungenOhneSicherung) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto id = aktive_id(u);
    auto vorhanden = daten::sicherung_anlegen(u.kontext(), id, std::nullopt, false);
    ASSERT_TRUE(vorhanden);
    const auto name = vorhanden->filename().string();
    const auto zip = datei_lesen(*vorhanden);
    const auto vorher = sicherungen(u, id);
    const std::string seite = "/veranstaltungen/" + id + "/backup-wiederherstellen";
    const std::string liste = "/veranstaltungen/" + id + "/sicherung-einspielen";

    const std::string BESTAETIGEN = "Bitte die Wiederherstellung bestätigen.";
    const std::string KEINE_DATEI = "Bitte eine Backup-Datei auswählen.";
    const std::string NICHT_GEFUNDEN = "Diese Sicherung wurde nicht gefunden.";
    // A refusal from the list leads back to the list's anchor, one from the upload form to the top
    // of the same page.
    const std::string anker = seite + "#automatische-sicherungen";
    const Paare bestaetigt = {{"bestaetigung", "wiederherstellen"}};
    // A request with the address it must redirect to and the message that must then be shown; the
    // description serves only to identify a failing case.
    struct Fall {
        std::string beschreibung;
        std::function<HttpAntwort()> senden;
        std::string ort;
        std::string meldung;
    };
    // In the second case "ja" comes before the right word. The first value of a repeated field
    // counts, so the request is unconfirmed.
    std::vector<Fall> faelle = {
        {"Liste ohne Bestätigung", [&] { return hier.post(liste, "sicherung=" + name); }, anker, BESTAETIGEN},
        {"Liste, erstes Feld zählt",
         [&] { return hier.post(liste, "bestaetigung=ja&bestaetigung=wiederherstellen&sicherung=" + name); }, anker,
         BESTAETIGEN},
        {"Liste, unbekannte Sicherung",
         [&] {
             // The name is well-formed but no such file exists, and the answer is the same as for
             // a path or a missing name.
             return hier.post(liste, "bestaetigung=wiederherstellen&sicherung=auto-backup_2020-01-01_00-00-00.zip");
         },
         anker, NICHT_GEFUNDEN},
        {"Liste, Pfad statt Name",
         [&] { return hier.post(liste, "bestaetigung=wiederherstellen&sicherung=..%2F" + name); }, anker,
         NICHT_GEFUNDEN},
        {"Liste ohne Namen", [&] { return hier.post(liste, "bestaetigung=wiederherstellen"); }, anker, NICHT_GEFUNDEN},
        {"Hochladen ohne Bestätigung",
         [&] {
             // The file is a valid backup, so the missing confirmation is what refuses it.
             return mehrteil_senden(hier, seite, {}, Datei{"b.zip", zip});
         },
         seite, BESTAETIGEN},
        {"Hochladen, falsches Wort",
         [&] {
             // The capital W shows that the word is compared exactly.
             return mehrteil_senden(hier, seite, {{"bestaetigung", "Wiederherstellen"}}, Datei{"b.zip", zip});
         },
         seite, BESTAETIGEN},
        {"Hochladen ohne Datei", [&] { return mehrteil_senden(hier, seite, bestaetigt, std::nullopt); }, seite,
         KEINE_DATEI},
        {"Hochladen, leerer Dateiname",
         [&] {
             // The content is there, but an empty file name counts as no file chosen, as when a
             // form is sent with the file field untouched.
             return mehrteil_senden(hier, seite, bestaetigt, Datei{"", zip});
         },
         seite, KEINE_DATEI},
    };
    // The first two names do not end in ".zip". The other two do and are refused all the same, so
    // the ending alone is not enough.
    for (std::string falscher_name : {"backup.zip.txt", "backup", "..zip", "ß.zip"})
        faelle.push_back({"Hochladen als " + falscher_name,
                          [&, falscher_name] {
                              // The name is copied into the function because the loop variable no
                              // longer exists when the cases run. The other captures are
                              // references to variables that outlive the table.
                              return mehrteil_senden(hier, seite, bestaetigt, Datei{falscher_name, zip});
                          },
                          seite, "Bitte ein ZIP-Backup hochladen."});

    for (const auto &f : faelle) {
        auto a = f.senden();
        EXPECT_EQ(a.status, 302u) << f.beschreibung;
        EXPECT_EQ(a.kopf("location"), f.ort) << f.beschreibung;
        EXPECT_THAT(hier.get(seite).koerper, HasSubstr(flash_fehler(f.meldung))) << f.beschreibung;
    }
    EXPECT_EQ(sicherungen(u, id), vorher) << "a refusal takes no safety backup";
}

// The event with pupils 1 and 2 in a backup, and pupil 3 written after it.
struct MitSicherung {
    // The order of the members matters: the client and the id are built from the environment, and
    // the page address from the id.
    Seitenumgebung u;
    Sitzungsclient hier{u};
    std::string id = aktive_id(u);
    fs::path sicherung;
    std::string seite = "/veranstaltungen/" + id + "/backup-wiederherstellen";

    // Leaves three pupils in the event and two in the backup. A count of 2 thus means restored and
    // 3 means untouched, which is how the tests tell the two apart.
    MitSicherung() {
        schueler_eintragen(u.veranstaltungen() / id / "zuq.db", SEITEN_SCHLUESSEL, {1, 2});
        // The given action makes this a before-action backup, so it takes part in the thinning of
        // that kind.
        sicherung = *daten::sicherung_anlegen(u.kontext(), id, "testdaten", false);
        schueler_eintragen(u.veranstaltungen() / id / "zuq.db", SEITEN_SCHLUESSEL, {3});
    }
    // The underscore at the end of the prefix leaves out the raw copies, whose names go on with
    // "-roh". Each comparison adds 0 or 1.
    std::size_t wiederherstellungen() {
        std::size_t n = 0;
        for (const auto &name : sicherungen(u, id))
            n += name.starts_with("vor-aktion_wiederherstellung_");
        return n;
    }
};

TEST(Wiederherstellen, AusDerListeBringtDenStandZurueckUndBehaeltDieQuelle) {
    MitSicherung m;
    const auto name = m.sicherung.filename().string();
    // Five newer before-action backups: without protection the chosen, oldest one would be thinned out by the
    // safety backup.
    setze_mtime(m.sicherung, 1700000000);
    // The copies get the present as their file time and are thus far newer than the chosen backup.
    // With the source that makes six before-action backups already, before the safety backup is
    // added.
    for (int i = 1; i <= 5; ++i)
        fs::copy_file(m.sicherung, m.sicherung.parent_path() /
                                       ("vor-aktion_testdaten_2026-03-13_09-00-0" + std::to_string(i) + ".zip"));
    // Makes sure that the third pupil is really there; otherwise the 2 after the restore would
    // prove nothing.
    ASSERT_EQ(zahl(m.u, m.id, "SELECT count(*) FROM schueler"), 3);

    auto a = m.hier.post("/veranstaltungen/" + m.id + "/sicherung-einspielen",
                         "bestaetigung=wiederherstellen&sicherung=" + name);
    EXPECT_EQ(a.status, 302u);
    EXPECT_EQ(a.kopf("location"), "/veranstaltungen");
    EXPECT_THAT(m.hier.get("/veranstaltungen").koerper,
                HasSubstr("<div class=\"flash flash-success\">„Quarzfest 2026“ wurde vollständig wiederhergestellt. "
                          "Der vorherige Stand liegt als automatische Sicherung bereit.</div>"));
    // The count alone could also fit two other pupils, so the next query asks for ids 1 and 2 as
    // well.
    EXPECT_EQ(zahl(m.u, m.id, "SELECT count(*) FROM schueler"), 2);
    EXPECT_EQ(zahl(m.u, m.id, "SELECT count(*) FROM schueler WHERE id IN (1, 2)"), 2);
    EXPECT_EQ(m.wiederherstellungen(), 1u);
    EXPECT_TRUE(fs::exists(m.sicherung)) << "the source of the restore is kept";
}

// Five before-action backups made while the clock ran a year ahead (by name and by file time): each restore's
// safety backup, which its page promises, is still there after the next restore.
TEST(Wiederherstellen, SicherungenAusDerZukunftVerdraengenKeineSicherheitssicherung) {
    MitSicherung m;
    const auto name = m.sicherung.filename().string();
    // Days 11 to 15 of the month, with the file time rising by a second each. Name and time thus
    // agree on which of the five is the oldest.
    for (int i = 1; i <= 5; ++i) {
        const fs::path voraus =
            m.sicherung.parent_path() / ("vor-aktion_testdaten_2027-03-1" + std::to_string(i) + "_09-00-00.zip");
        fs::copy_file(m.sicherung, voraus);
        setze_mtime(voraus, 1805000000 + i); // March 2027
    }
    std::vector<std::string> sicherheitssicherungen;
    // The clock is moved between the two restores so that their safety backups have different
    // times in their names and both can be predicted.
    for (const auto &uhr : {daten::lokale_zeit(2026, 3, 14, 9, 10, 0), daten::lokale_zeit(2026, 3, 14, 9, 20, 0)}) {
        m.u.uhr_stellen(uhr);
        auto a = m.hier.post("/veranstaltungen/" + m.id + "/sicherung-einspielen",
                             "bestaetigung=wiederherstellen&sicherung=" + name);
        ASSERT_EQ(a.kopf("location"), "/veranstaltungen");
        ASSERT_THAT(m.hier.get("/veranstaltungen").koerper,
                    HasSubstr("Der vorherige Stand liegt als automatische Sicherung bereit."));
        // For the first round this is "vor-aktion_wiederherstellung_2026-03-14_09-10-00.zip". The
        // list grows with each round, so the second round checks the first safety backup again.
        sicherheitssicherungen.push_back("vor-aktion_wiederherstellung_" + daten::zeit_dateiname(uhr) + ".zip");
        for (const auto &versprochen : sicherheitssicherungen)
            EXPECT_TRUE(sicherungen(m.u, m.id).contains(versprochen)) << versprochen;
    }
    EXPECT_TRUE(fs::exists(m.sicherung));
    // The backups from the future still count towards the five: the oldest of them went.
    const auto namen = sicherungen(m.u, m.id);
    // The five are the source, the two safety backups and two of those from the future, so three
    // of the original five from the future have been removed.
    EXPECT_EQ(std::count_if(namen.begin(), namen.end(), [](const auto &n) { return n.starts_with("vor-aktion_"); }), 5);
    EXPECT_EQ(std::count_if(namen.begin(), namen.end(), [](const auto &n) { return n.find("_2027-") != n.npos; }), 2);
}

// Sends a backup through download and upload. The umlaut, the blanks and the upper-case ending in
// the file name are accepted here, unlike the upper-case ending of a file in the backup folder.
TEST(Wiederherstellen, HochgeladenesBackupMitUmlautnamen) {
    MitSicherung m;
    // The downloaded file goes up again under the name a user might give it.
    auto zip = m.hier.get("/veranstaltungen/" + m.id + "/sicherung/" + m.sicherung.filename().string());
    ASSERT_EQ(zip.status, 200u);
    auto a = mehrteil_senden(m.hier, m.seite, {{"bestaetigung", "wiederherstellen"}},
                             Datei{"Sicherung März 2024.ZIP", zip.koerper});
    EXPECT_EQ(a.status, 302u);
    EXPECT_EQ(a.kopf("location"), "/veranstaltungen");
    // Back from three pupils to two, so the content of the upload was used.
    EXPECT_EQ(zahl(m.u, m.id, "SELECT count(*) FROM schueler"), 2);
    EXPECT_EQ(m.wiederherstellungen(), 1u);
}

// The fitness of an archive shows only once the restore has begun, after the safety backup. That
// is why these refusals leave a backup behind, unlike those for a missing word or a wrong file
// name.
TEST(Wiederherstellen, UngeeigneteArchiveAendernNichtsAberSichern) {
    MitSicherung m;
    // A backup of another installation, under another key.
    zuq::test::TempOrdner anderswo;
    // A second data folder with its own context, so creating the foreign event does not touch the
    // one under test.
    auto fremd_kontext =
        zuq::test::kontext_anlegen(anderswo.pfad, std::string(64, 'b'), [] { return daten::systemzeit_lokal(); });
    auto fremd = daten::lege_veranstaltung_an(fremd_kontext, {{"veranstaltungsname", "Fremd"}}, true);
    ASSERT_TRUE(fremd);
    const auto fremd_id = (*fremd)["id"].get<std::string>();
    schueler_eintragen(anderswo.pfad / "veranstaltungen" / fremd_id / "zuq.db", std::string(64, 'b'), {7});
    // Builds the archive as bytes; it is complete in its structure, so the key is all that can be
    // wrong with it.
    auto fremdes_zip = daten::sicherung_zip_bauen(fremd_kontext, fremd_id);
    ASSERT_TRUE(fremdes_zip);
    // The event's own database, which opens with the right key. The first two archives therefore
    // fail on their structure: one lacks the settings file, the other has both files in a
    // subfolder.
    const auto datenbank = datei_lesen(m.u.veranstaltungen() / m.id / "zuq.db");

    struct Fall {
        std::string beschreibung;
        std::string zip;
        std::string meldung;
    };
    // The text "PK nicht wirklich" begins with the letters of a zip file but is none, and the
    // empty upload has a valid name. Both get the same message.
    const Fall faelle[] = {
        {"nur zuq.db", baue_zip({{"zuq.db", datenbank}}),
         "Das ZIP enthält keine vollständige Veranstaltungs-Sicherung."},
        {"in einem Unterordner",
         baue_zip({{"x/zuq.db", datenbank}, {"x/veranstaltung.json", "{\"veranstaltungsname\": \"X\"}"}}),
         "Das ZIP enthält keine vollständige Veranstaltungs-Sicherung."},
        {"anderer Schlüssel", *fremdes_zip,
         "Die Datenbank laesst sich mit diesem Schluessel nicht oeffnen (falscher Schluessel oder keine "
         "ZUQ-Tool-Datenbank)."},
        {"kein ZIP", "PK nicht wirklich", "Die hochgeladene Datei ist kein gültiges ZIP-Backup."},
        {"leer", "", "Die hochgeladene Datei ist kein gültiges ZIP-Backup."},
    };
    // Rises by one with each case and ends at five. That is also the number of before-action
    // backups that are kept, so a further case would have to reckon with the thinning.
    std::size_t erwartet = 0;
    for (const auto &f : faelle) {
        auto a = mehrteil_senden(m.hier, m.seite, {{"bestaetigung", "wiederherstellen"}}, Datei{"b.zip", f.zip});
        EXPECT_EQ(a.status, 302u) << f.beschreibung;
        EXPECT_EQ(a.kopf("location"), m.seite) << f.beschreibung;
        EXPECT_THAT(m.hier.get(m.seite).koerper, HasSubstr(flash_fehler(f.meldung))) << f.beschreibung;
        EXPECT_EQ(zahl(m.u, m.id, "SELECT count(*) FROM schueler"), 3) << f.beschreibung;
        EXPECT_EQ(m.wiederherstellungen(), ++erwartet) << "the safety backup comes first: " << f.beschreibung;
    }
    auto seite = m.hier.get(m.seite);
    EXPECT_THAT(seite.koerper, HasSubstr("<td>vor dem Einspielen eines Backups</td>"));
}

// A restore must not begin when the current state cannot be saved first. The uploaded archive is
// valid, so nothing else can stop it.
TEST(Wiederherstellen, OhneSicherungsordnerWirdNichtsErsetzt) {
    MitSicherung m;
    // Read before the folder is removed, because the backup lies in that very folder.
    const auto zip = datei_lesen(m.sicherung);
    // The backup folder cannot be made: a plain file stands in its place.
    const auto ordner = ordner_von(m.u, m.id);
    fs::remove_all(ordner);
    datei_schreiben(ordner, "kein Ordner");
    const auto einstellungen = datei_lesen(m.u.veranstaltungen() / m.id / "veranstaltung.json");

    // The server runs in this process and reports the failure on its error output, so the capture
    // has to begin before the request.
    testing::internal::CaptureStderr();
    auto a = mehrteil_senden(m.hier, m.seite, {{"bestaetigung", "wiederherstellen"}}, Datei{"b.zip", zip});
    auto fehlerausgabe = zuq::test::gefangene_fehlerausgabe();
    EXPECT_EQ(a.status, 302u);
    EXPECT_EQ(a.kopf("location"), m.seite);
    EXPECT_THAT(fehlerausgabe, HasSubstr("Sicherung vor Wiederherstellung fehlgeschlagen: Dateifehler: "));
    // The message is read on the event list although the redirect leads elsewhere, so it is not
    // tied to the page it was sent to.
    EXPECT_THAT(m.hier.get("/veranstaltungen").koerper,
                HasSubstr(flash_fehler("Vor der Wiederherstellung konnte keine Sicherung des aktuellen Stands angelegt "
                                       "werden - sie wurde deshalb nicht ausgeführt.")));
    // Database, settings and the file in the folder's place are checked separately, since a
    // restore stopped halfway could have changed just one of them.
    EXPECT_EQ(zahl(m.u, m.id, "SELECT count(*) FROM schueler"), 3);
    EXPECT_EQ(datei_lesen(m.u.veranstaltungen() / m.id / "veranstaltung.json"), einstellungen);
    EXPECT_EQ(datei_lesen(ordner), "kein Ordner");
}

TEST(Wiederherstellen, NichtAktiveVeranstaltung) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    // The last argument leaves the active event as it is; the comparison of the two ids below
    // makes sure of that.
    auto e = daten::lege_veranstaltung_an(u.kontext(), {{"veranstaltungsname", "Herbst"}}, false);
    ASSERT_TRUE(e);
    const auto id = (*e)["id"].get<std::string>();
    ASSERT_NE(id, aktive_id(u));
    schueler_eintragen(u.veranstaltungen() / id / "zuq.db", SEITEN_SCHLUESSEL, {1});
    auto pfad = daten::sicherung_anlegen(u.kontext(), id, std::nullopt, false);
    ASSERT_TRUE(pfad);
    // Written after the backup, so a restored event has one pupil and an untouched one has two.
    schueler_eintragen(u.veranstaltungen() / id / "zuq.db", SEITEN_SCHLUESSEL, {2});
    auto a = hier.post("/veranstaltungen/" + id + "/sicherung-einspielen",
                       "bestaetigung=wiederherstellen&sicherung=" + pfad->filename().string());
    EXPECT_EQ(a.kopf("location"), "/veranstaltungen");
    EXPECT_EQ(zahl(u, id, "SELECT count(*) FROM schueler"), 1);
    EXPECT_THAT(hier.get("/veranstaltungen").koerper, HasSubstr("„Herbst“ wurde vollständig wiederhergestellt."));
}

} // namespace

} // namespace backup_test
