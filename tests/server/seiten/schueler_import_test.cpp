// The pupil import pages against the real server: upload and analysis, the import action, the result page
// and its row correction.
#include "hilfen/flashes.hpp"
#include "hilfen/prozess.hpp"
#include "server/seiten/schueler_import.hpp"

#include "daten/betrieb/protokoll.hpp"
#include "daten/importlisten.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/xlsx_hilfen.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/veranstaltungsdaten.hpp"
#include "kern/modell.hpp"
#include "server/seiten/schluessel_hilfen.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace schueler_import_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

// The same sentence answers a form posted a second time and an id that is missing, malformed or
// shortened, so the tests compare it in full rather than by a fragment.
const std::string NICHT_GEFUNDEN =
    "Die hochgeladene Datei wurde nicht (mehr) gefunden - bitte die Teilnehmerdatei erneut auswählen.";
const std::string ANALYSE = "/veranstaltung/schueler-import/analyse";
const std::string IMPORT = "/veranstaltung/schueler-import/importieren";
const std::string KORREKTUR = "/veranstaltung/schueler-import/zeilen-korrigieren";
// Byte FC is ü in Windows-1252 but not valid UTF-8, so the names come out right only if the
// encoding is recognised. The hex escapes end where they should because r and l are no hex digits.
// Row 1 is the header, row 2 is valid, and row 3 has the gender x, which is not recognised, so
// Anna is stored only when the form supplies a correction.
const std::string WINDOWS_1252 =
    "Vorname;Nachname;Klasse;Geschlecht;Geburtsjahr\r\nJ\xFCrgen;M\xFCller;5a;m;2014\r\nAnna;Berg;5b;x;2014\r\n";

using Flashes = std::vector<std::pair<std::string, std::string>>;

// GoogleTest builds a new fixture for each test, so none sees the uploads or pupils of another.
// Requests go through the client, while results are checked past the pages: in the upload folder,
// in the flash store and in the event's database.
struct Importseiten : testing::Test {
    Seitenumgebung u;
    // Must stay declared after `u`: members are initialised in the order of declaration, and this
    // client is built from the environment.
    Sitzungsclient hier{u};
    fs::path datenbank;

    // Creates the event and derives the path of its database from the id in the returned JSON,
    // which names the event's folder. The schema is brought up to date here because the helpers
    // and some tests open this file directly, without going through a page.
    void SetUp() override {
        auto e = daten::lege_veranstaltung_an(u.kontext(), {{"veranstaltungsname", "Sportfest"}}, true);
        ASSERT_TRUE(e) << e.error().anzeige();
        datenbank = u.veranstaltungen() / (*e)["id"].get<std::string>() / "zuq.db";
        auto v = daten::oeffne_datenbank(zuq::test::prozess(), datenbank, SEITEN_SCHLUESSEL);
        // The `&&` keeps a failed open from being dereferenced for the schema update.
        ASSERT_TRUE(v && daten::aktualisiere_schema(*v, {}));
    }

    fs::path ablage() const { return u.datenordner() / "import-zwischenablage"; }
    // Names of the entries in the upload folder, in whatever order the file system gives them.
    // Tests that look at a name therefore check first that there is exactly one, or compare the
    // whole list.
    std::vector<std::string> abgelegt() const {
        std::vector<std::string> namen;
        // With the error code, a folder that does not exist yet gives an end iterator, so the
        // result is an empty list instead of an exception. Tests rely on this when they expect
        // that nothing was stored.
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(ablage(), ec))
            namen.push_back(e.path().filename().string());
        return namen;
    }

    // Sends an ordinary form field without a file name ahead of the file, so the server has to
    // find the upload by its field name and not by its position in the body.
    HttpAntwort hochladen(Sitzungsclient &c, const std::string &dateiname, const std::string &inhalt) {
        return mehrteil_senden(c, ANALYSE, {{"vorher", "x", std::nullopt}, {"schueler_datei", inhalt, dateiname}});
    }
    HttpAntwort hochladen(const std::string &dateiname, const std::string &inhalt) {
        return hochladen(hier, dateiname, inhalt);
    }

    // Every flash message still waiting in the store, taken out.
    Flashes flashes() { return flashes_nehmen(u); }

    // Reads the pupils through a connection of its own, so the result shows what the server really
    // wrote. Each becomes one line of first name, last name, class, birth year and M or W,
    // followed by the disability class if there is one, for example "Eva Klein 5b 2013 W B1".
    std::vector<std::string> schueler() {
        auto v = daten::oeffne_datenbank(zuq::test::prozess(), datenbank, SEITEN_SCHLUESSEL);
        EXPECT_TRUE(v);
        auto alle = daten::schueler_lesen(*v);
        EXPECT_TRUE(alle);
        std::vector<std::string> namen;
        for (const auto &s : *alle)
            namen.push_back(s.vorname + " " + s.nachname + " " + s.klasse + " " + std::to_string(s.geburtsjahr) +
                            (s.geschlecht == kern::Geschlecht::M ? " M" : " W") +
                            (s.behinderungsklasse ? " " + std::string(kern::als_text(*s.behinderungsklasse)) : ""));
        return namen;
    }
};

// Takes the upload's id out of the hidden form data of the analysis page. An empty result means
// that the page has no import form, as for a workbook that could not be read.
std::string kennung_der_seite(const std::string &html) {
    const std::string vorsatz = "name=\"import_kennung\" value=\"";
    auto a = html.find(vorsatz);
    if (a == std::string::npos)
        return {};
    // Moves from the start of the match to the first character of the value. The length below is
    // then the distance from here to the closing quote.
    a += vorsatz.size();
    return html.substr(a, html.find('"', a) - a);
}

// Gives an empty string when there is no Location header, so a comparison with the expected target
// fails with a readable message instead of a bad access to the optional.
std::string umleitung(const HttpAntwort &a) {
    return a.kopf("location").value_or("");
}

// Where refused uploads and imports lead back to. Successful ones go to the same section but carry
// a status text in the query, so comparing with this exact value also tells the two apart.
const std::string ZUR_SEKTION = "/veranstaltung#schueler-import-section";

const std::string KOPF = "Vorname;Nachname;Klasse;Geschlecht;Geburtsjahr\n";

// How many fields `name="zeile_<n>_vorname"` the page holds.
std::size_t vornamenfelder(const std::string &seite) {
    // Only digits may stand between these two pieces. `name="zeile_12_vorname"` counts, while
    // `name="zeile_12_nachname"` does not, so each listed row adds one to the result however many
    // fields it has.
    static constexpr std::string_view ANFANG = "name=\"zeile_", ENDE = "_vorname\"";
    std::size_t anzahl = 0;
    // Continuing at `i + 1` is enough, since a match cannot overlap with the next one and the
    // search simply runs on to it.
    for (auto i = seite.find(ANFANG); i != std::string::npos; i = seite.find(ANFANG, i + 1)) {
        auto j = i + ANFANG.size();
        const auto ziffern = j;
        while (j < seite.size() && seite[j] >= '0' && seite[j] <= '9')
            ++j;
        // At least one digit is required. `j` may have reached the end of the page, which `substr`
        // accepts: it returns an empty view there, and that does not equal the ending.
        if (j > ziffern && std::string_view(seite).substr(j, ENDE.size()) == ENDE)
            ++anzahl;
    }
    return anzahl;
}

// The analysis page without what differs between two uploads of the same content.
std::string ohne_kennung(std::string seite) {
    static constexpr std::string_view FELD = "name=\"import_kennung\" value=\"";
    // The next search starts at `i` again and not behind it, because erasing moves the following
    // text up to that position.
    for (auto i = seite.find(FELD); i != std::string::npos; i = seite.find(FELD, i)) {
        const auto ende = seite.find('"', i + FELD.size());
        // The closing quote is removed along with the value, hence the `+ 1`. Without a closing
        // quote everything from the field on is dropped, which also ends the loop.
        seite.erase(i, ende == std::string::npos ? std::string::npos : ende + 1 - i);
    }
    return seite;
}

// Runs through which uploads are accepted by name. The last extension decides, in any case of
// letters, and an upload without a usable file part is answered like a form sent with no file
// chosen.
TEST_F(Importseiten, DateinamenUndFehlendeDatei) {
    struct Fall {
        std::vector<Teil> teile;
        unsigned status;
        std::string meldung; // the import-fehler flash, empty for the analysis page
        std::string endung;  // of the stored file
    };
    // Refused uploads come back as a redirect with a flash, accepted names as the analysis page
    // with status 200. That holds even for "liste.XLSM", whose content is no workbook: the name is
    // checked first, and the unreadable content is reported on the page itself.
    const Fall faelle[] = {
        {{{"schueler_datei", WINDOWS_1252, "liste.xls"}}, 302, "Erlaubt sind .csv, .xlsx und .xlsm.", ""},
        {{{"schueler_datei", WINDOWS_1252, "liste.csv.txt"}}, 302, "Erlaubt sind .csv, .xlsx und .xlsm.", ""},
        {{{"schueler_datei", WINDOWS_1252, "liste"}}, 302, "Erlaubt sind .csv, .xlsx und .xlsm.", ""},
        {{{"schueler_datei", "", ""}}, 302, "Bitte eine Teilnehmerdatei auswählen.", ""},
        {{{"schueler_datei", "nur Text", std::nullopt}}, 302, "Bitte eine Teilnehmerdatei auswählen.", ""},
        {{{"andere_datei", WINDOWS_1252, "liste.csv"}}, 302, "Bitte eine Teilnehmerdatei auswählen.", ""},
        {{{"schueler_datei", WINDOWS_1252, "LISTE.CSV"}}, 200, "", ".csv"},
        {{{"schueler_datei", "kein Zip", "liste.XLSM"}}, 200, "", ".xlsm"},
        // Two files: the first one counts.
        {{{"schueler_datei", WINDOWS_1252, "erste.csv"}, {"schueler_datei", "x", "zweite.xls"}}, 200, "", ".csv"},
    };
    for (const auto &f : faelle) {
        const std::string name = f.teile[0].dateiname.value_or("(kein Dateiname)");
        auto a = mehrteil_senden(hier, ANALYSE, f.teile);
        EXPECT_EQ(a.status, f.status) << name;
        if (f.meldung.empty()) {
            // One stored file after each accepted case also shows that the session's previous
            // upload was replaced, because all cases run through the same client.
            ASSERT_EQ(abgelegt().size(), 1u) << name;
            EXPECT_TRUE(abgelegt()[0].ends_with(f.endung)) << abgelegt()[0];
            // The stored name is a 32-character id followed by the extension in lower case, and
            // nothing of the name the user gave. For "LISTE.CSV" that makes 32 + 4 = 36
            // characters, for "liste.XLSM" 32 + 5 = 37.
            EXPECT_EQ(abgelegt()[0].size(), 32 + f.endung.size());
            if (f.endung == ".csv") { // the workbook that is no ZIP gets the error list and no form
                EXPECT_EQ(abgelegt()[0].substr(0, 32), kennung_der_seite(a.koerper));
            }
            // Taking the messages out also empties the store, so the next case in the loop sees
            // only its own.
            EXPECT_THAT(flashes(), ElementsAre()) << name;
        } else {
            EXPECT_EQ(umleitung(a), ZUR_SEKTION) << name;
            EXPECT_THAT(flashes(), ElementsAre(std::pair<std::string, std::string>{"import-fehler", f.meldung}))
                << name;
        }
    }
    // The workbook that is no ZIP reads as unreadable: the error list and "Zurück", no import form.
    auto mappe = hochladen("liste.xlsx", "kein Zip");
    EXPECT_EQ(mappe.status, 200u);
    EXPECT_THAT(mappe.koerper, HasSubstr("Fehler bei der Analyse:"));
    EXPECT_THAT(mappe.koerper, HasSubstr("Datei nicht lesbar: "));
    EXPECT_THAT(mappe.koerper, Not(HasSubstr("import_kennung")));
    EXPECT_EQ(abgelegt().size(), 1u); // each upload of the session replaced the one before
}

TEST_F(Importseiten, AnderesGeraetWirdAbgewiesen) {
    Sitzungsclient geraet(u, "127.0.0.2");
    auto a = hochladen(geraet, "liste.csv", WINDOWS_1252);
    EXPECT_EQ(a.status, 302u);
    EXPECT_EQ(umleitung(a), "/veranstaltungen");
    EXPECT_THAT(flashes(), ElementsAre(std::pair<std::string, std::string>{"error", NUR_HIER}));
    EXPECT_TRUE(abgelegt().empty());
    // The id x belongs to no upload, so an import that got as far as looking for it would report a
    // missing file. Getting `NUR_HIER` instead shows that the device is checked first. The posted
    // row likewise never reaches the database.
    for (const auto &pfad : {IMPORT, KORREKTUR}) {
        auto b = geraet.post(pfad, "import_kennung=x&zeile_2_vorname=A");
        EXPECT_EQ(b.status, 302u) << pfad;
        EXPECT_THAT(flashes(), ElementsAre(std::pair<std::string, std::string>{"error", NUR_HIER})) << pfad;
    }
    EXPECT_TRUE(schueler().empty());
}

// Follows one list through its whole life: analysis, import with a corrected row, the same form
// posted twice, a second upload of pupils already stored, and the card on the event page.
TEST_F(Importseiten, AnalyseImportUndWiederholung) {
    auto seite = hochladen("liste.csv", WINDOWS_1252);
    ASSERT_EQ(seite.status, 200u);
    // The header is counted as a row: one header and two pupils make three, of which Jürgen alone
    // is valid.
    EXPECT_THAT(seite.koerper, HasSubstr("Datei-Analyse erfolgreich!</strong> Gefunden: 3 Zeilen, davon 1 gültig."));
    // Field names carry the row number of the file, with the header as row 1, so Anna is row 3.
    // What could be read from her row is filled in beforehand.
    EXPECT_THAT(seite.koerper, HasSubstr("name=\"zeile_3_vorname\" value=\"Anna\""));
    // Seen from 2026, the accepted birth years reach from 20 years back to 5 years back.
    EXPECT_THAT(seite.koerper, HasSubstr("min=\"2006\" max=\"2021\"")); // the clock stands in 2026
    EXPECT_THAT(seite.koerper, HasSubstr("Geschlecht nicht erkannt (Wert: „x“)"));
    ASSERT_EQ(abgelegt().size(), 1u);
    const std::string kennung = kennung_der_seite(seite.koerper);
    // The remaining steps need a usable id, so the test stops here if the form has none.
    ASSERT_EQ(kennung.size(), 32u);

    // The form sends the problem row alone and complete, with the gender corrected. Jürgen is not
    // in it; his row is read again from the stored file, which is why the id has to be sent along.
    // The field for the birth date takes a bare year.
    const std::string formular = "import_kennung=" + kennung +
                                 "&zeile_3_vorname=Anna&zeile_3_nachname=Berg&zeile_3_klasse=5b"
                                 "&zeile_3_geschlecht=w&zeile_3_geburtsdatum=2014";
    auto a = hier.post(IMPORT, formular);
    EXPECT_EQ(a.status, 302u);
    EXPECT_EQ(umleitung(a), "/veranstaltung?status=Import+abgeschlossen.#schueler-import-section");
    // The byte FC of the upload must arrive in the database as the letter ü, and Anna with the
    // gender from the form instead of the x in the file.
    EXPECT_THAT(schueler(), ElementsAre("J\u00FCrgen M\u00FCller 5a 2014 M", "Anna Berg 5b 2014 W"));
    EXPECT_THAT(
        flashes(),
        ElementsAre(std::pair<std::string, std::string>{"import-ergebnis", "2 Teilnehmer importiert, 0 übersprungen."},
                    std::pair<std::string, std::string>{"import-hinweis",
                                                        "Insgesamt sind jetzt 2 Teilnehmer in 2 Klassen angelegt."},
                    std::pair<std::string, std::string>{"import-weiter", "disziplinen"}));
    // An import uses up its upload. Posting the same page again therefore cannot store the pupils
    // a second time, which the next step shows.
    EXPECT_TRUE(abgelegt().empty());

    // The same page posted again finds nothing.
    auto nochmal = hier.post(IMPORT, formular);
    EXPECT_EQ(umleitung(nochmal), ZUR_SEKTION);
    EXPECT_THAT(flashes(), ElementsAre(std::pair<std::string, std::string>{"import-fehler", NICHT_GEFUNDEN}));
    EXPECT_EQ(schueler().size(), 2u);

    // A new upload of the same list skips both.
    auto zweite = hochladen("liste.csv", WINDOWS_1252);
    const std::string neue = kennung_der_seite(zweite.koerper);
    // Anna is skipped as well, although her row in the file is still invalid. The correction is
    // applied first and the corrected row is then compared with the stored pupils.
    auto b = hier.post(IMPORT, "import_kennung=" + neue +
                                   "&zeile_3_vorname=Anna&zeile_3_nachname=Berg&zeile_3_klasse=5b"
                                   "&zeile_3_geschlecht=w&zeile_3_geburtsdatum=2014");
    EXPECT_EQ(b.status, 302u);
    auto f = flashes();
    // The two messages below are read by index, so a shorter list has to end the test here.
    ASSERT_GE(f.size(), 2u);
    EXPECT_EQ(f[0],
              (std::pair<std::string, std::string>{"import-ergebnis", "0 Teilnehmer importiert, 2 übersprungen."}));
    EXPECT_EQ(f[1], (std::pair<std::string, std::string>{"import-hinweis",
                                                         "Es gab nichts Neues: Alle Zeilen waren bereits vorhanden."}));
    EXPECT_EQ(schueler().size(), 2u);

    // The event page shows the import's card in its section.
    auto c = hier.post(IMPORT, "import_kennung=" + kennung_der_seite(hochladen("liste.csv", WINDOWS_1252).koerper) +
                                   "&zeile_3_vorname=Anna&zeile_3_nachname=Berg&zeile_3_klasse=5b"
                                   "&zeile_3_geschlecht=w&zeile_3_geburtsdatum=2014");
    EXPECT_EQ(c.status, 302u);
    auto hub = hier.get("/veranstaltung");
    EXPECT_THAT(hub.koerper, HasSubstr("0 Teilnehmer importiert, 2 übersprungen."));
    EXPECT_THAT(hub.koerper, HasSubstr("Disziplinen festlegen"));
}

// Each unreadable workbook must be answered with a German sentence that names its cause, while the
// wording of the library goes to the log. Some causes look alike to the library, so the expected
// log text is the same for them and only the sentence on the page differs.
TEST_F(Importseiten, AbgelehnteDateienNennenIhreUrsache) {
    const std::string weiter = " Bitte die Liste im Tabellenprogramm als „.xlsx“ oder „.csv“ speichern und diese "
                               "Datei hochladen.";
    // A complete small workbook, needed only to be cut in half below. A ZIP archive keeps its
    // directory at the end, so the first half begins like an archive but can no longer be opened
    // as one.
    const std::string mappe = daten::test::rohe_mappe({{"Liste", daten::test::blatt_xml("")}});
    // `meldung` is the sentence expected on the page after "Datei nicht lesbar: ". An empty
    // `protokoll` means that the log is not checked for that case.
    struct Fall {
        std::string dateiname, inhalt, meldung, protokoll;
    };
    // "umbenannt.xlsx" and "halb.xlsx" both log "Not a zip archive", yet the first must be called
    // no workbook and the second a damaged one. In the same way "offen.xlsm" and "fotos.xlsx" both
    // lack xl/workbook.xml, and the mimetype entry is what marks the first as an OpenDocument
    // table.
    const Fall faelle[] = {
        {"leer.xlsx", "",
         "Die Datei ist leer. Bitte die Liste im Tabellenprogramm erneut speichern und noch einmal hochladen.", ""},
        {"umbenannt.xlsx", WINDOWS_1252, "Die Datei ist keine Excel-Arbeitsmappe." + weiter, "Not a zip archive"},
        {"geschuetzt.xlsx", daten::test::verbunddatei({"EncryptionInfo", "EncryptedPackage"}),
         "Die Arbeitsmappe ist mit einem Kennwort geschützt (verschlüsselt) und kann nicht gelesen werden. Bitte den "
         "Kennwortschutz im Tabellenprogramm entfernen, die Mappe erneut speichern und hochladen.",
         "EncryptedPackage"},
        {"alt.xlsx", daten::test::verbunddatei({"Workbook"}),
         "Die Datei ist trotz ihres Namens eine Arbeitsmappe im alten Excel-Format „.xls“. Bitte sie im "
         "Tabellenprogramm als „.xlsx“ oder „.csv“ speichern und diese Datei hochladen.",
         "Workbook stream"},
        {"offen.xlsm",
         daten::test::zip_aus(
             {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", "<x/>"}}),
         "Die Datei ist trotz ihres Namens eine OpenDocument-Tabelle „.ods“. Bitte sie im Tabellenprogramm als "
         "„.xlsx“ oder „.csv“ speichern und diese Datei hochladen.",
         "There is no item named 'xl/workbook.xml' in the archive"},
        {"halb.xlsx", mappe.substr(0, mappe.size() / 2),
         "Die Arbeitsmappe ist beschädigt und kann nicht gelesen werden. Bitte sie im Tabellenprogramm erneut "
         "speichern (oder noch einmal herunterladen) und hochladen.",
         "Not a zip archive"},
        {"fotos.xlsx", daten::test::zip_aus({{"bild.jpg", "\xFF\xD8\xFF"}}),
         "Der Datei fehlt der Teil mit der Mappe selbst, den jede Excel-Arbeitsmappe hat; sie ist keine "
         "Arbeitsmappe oder beschädigt." +
             weiter,
         "There is no item named 'xl/workbook.xml' in the archive"},
    };
    for (const auto &f : faelle) {
        auto a = hochladen(f.dateiname, f.inhalt);
        EXPECT_EQ(a.status, 200u) << f.dateiname;
        EXPECT_THAT(a.koerper, HasSubstr("Fehler bei der Analyse:")) << f.dateiname;
        EXPECT_THAT(a.koerper, HasSubstr("Datei nicht lesbar: " + f.meldung)) << f.dateiname;
        // Fragments of the library's English messages. One of them on the page would mean that its
        // text was passed through to the user.
        for (const char *englisch : {"Not a zip", "There is no item", "archive", "compound", "stream"})
            EXPECT_THAT(a.koerper, Not(HasSubstr(englisch))) << f.dateiname;
        EXPECT_THAT(a.koerper, Not(HasSubstr("import_kennung"))) << f.dateiname;
        // What the library said is kept for whoever reads the log.
        if (!f.protokoll.empty())
            EXPECT_THAT(daten::protokoll_lesen(u.datenordner()), HasSubstr(f.protokoll)) << f.dateiname;
    }
    // Errors in workbooks stand on the analysis page itself, so none of the cases may leave a
    // flash that would turn up later on some other page.
    EXPECT_THAT(flashes(), ElementsAre());

    // A text file with the line ends of old Mac programs is refused with the reason and what to do.
    auto mac = hochladen("mac.csv", "Vorname;Nachname;Klasse;Geschlecht;Geburtsjahr\rAnna;Berg;5b;w;2014\r");
    // Unlike the workbooks above, this text file is answered with a redirect and a flash, and no
    // analysis page is shown.
    EXPECT_EQ(umleitung(mac), ZUR_SEKTION);
    EXPECT_THAT(flashes(),
                ElementsAre(std::pair<std::string, std::string>{
                    "import-fehler",
                    "Fehler bei der Analyse: Die Datei enthält Zeilenenden aus einem einzelnen Wagenrücklauf (CR), "
                    "wie sie alte Mac-Programme schreiben; so kann sie nicht gelesen werden. Bitte die Liste im "
                    "Tabellenprogramm erneut als „CSV UTF-8“ oder „.xlsx“ speichern und diese Datei hochladen."}));
    // The refused file is not kept, and the last workbook from the loop is gone too, so the
    // session has nothing left to import.
    EXPECT_TRUE(abgelegt().empty());
}

TEST_F(Importseiten, MappeMitMaskiertenZeichenUndAndererSchreibung) {
    // Shared strings stored as "xl/SharedStrings.xml" while the relationships name "sharedStrings.xml", and a
    // first name written with an escaped letter as spreadsheet programs write one.
    const std::string texte = "<sst><si><t>Vorname</t></si><si><t>Nachname</t></si><si><t>Klasse</t></si>"
                              "<si><t>Geschlecht</t></si><si><t>Geburtsjahr</t></si><si><t>An_x006E_a</t></si>"
                              "<si><t>Berg</t></si><si><t>5b</t></si><si><t>w</t></si></sst>";
    // Two rows of five cells. The first refers to the shared strings 0 to 4, the headings, and the
    // second to 5 to 8, with the birth year stored as a number in the fifth cell.
    std::string zeilen;
    for (int z = 0; z < 2; ++z) {
        zeilen += "<row r=\"" + std::to_string(z + 1) + "\">";
        for (int sp = 0; sp < 5; ++sp) {
            const std::string ort = std::string(1, static_cast<char>('A' + sp)) + std::to_string(z + 1);
            // The index of a shared string is `z * 5 + sp`: cell A2 has z = 1 and sp = 0 and gets
            // string 5, "An_x006E_a". 006E is the code of n, so the name reads Anna. Cell E2 would
            // need string 9, which does not exist, and holds 2014 directly.
            zeilen += z == 1 && sp == 4 ? "<c r=\"" + ort + "\"><v>2014</v></c>"
                                        : "<c r=\"" + ort + "\" t=\"s\"><v>" + std::to_string(z * 5 + sp) + "</v></c>";
        }
        zeilen += "</row>";
    }
    auto teile = daten::test::rohe_mappe_teile({{"Liste", daten::test::blatt_xml(zeilen)}}, {}, texte);
    // Bound by reference so that the part is renamed in the list itself. The relationships keep
    // the old spelling, and the part is found only if names are compared without regard to case.
    for (auto &[name, inhalt] : teile)
        if (name == "xl/sharedStrings.xml")
            name = "xl/SharedStrings.xml";
    auto seite = hochladen("liste.xlsx", daten::test::zip_aus(teile));
    ASSERT_EQ(seite.status, 200u);
    EXPECT_THAT(seite.koerper, HasSubstr("Gefunden: 2 Zeilen, davon 1 gültig."));
    // The id alone is enough here, since the one pupil is valid and there is nothing to correct.
    auto a = hier.post(IMPORT, "import_kennung=" + kennung_der_seite(seite.koerper));
    EXPECT_EQ(a.status, 302u);
    EXPECT_THAT(schueler(), ElementsAre("Anna Berg 5b 2014 W"));
}

// An upload that breaks off must count as no upload at all. In particular it may not replace or
// delete the file that the session stored before, which has to remain importable.
TEST_F(Importseiten, AbgebrochenerUploadAendertNichts) {
    auto erste = hochladen("liste.csv", WINDOWS_1252);
    ASSERT_EQ(abgelegt().size(), 1u);
    const std::string vorher = abgelegt()[0];
    // The body ends inside the file's content, without the closing delimiter.
    std::string koerper = mehrteil({{"schueler_datei", WINDOWS_1252 + std::string(100000, 'x'), "neu.csv"}});
    // Cuts off the closing delimiter together with the end of the content. The long run of x
    // leaves the rest of the body large, so a good part of the file has arrived when the body
    // ends.
    koerper.resize(koerper.size() - 60);
    // The request is put together by hand because the body is damaged on purpose. The header has
    // to name the same boundary that `mehrteil` wrote into the body.
    auto a = hier.anfrage("POST", ANALYSE, {{"Content-Type", "multipart/form-data; boundary=" + GRENZE}}, koerper);
    EXPECT_EQ(umleitung(a), ZUR_SEKTION);
    EXPECT_THAT(flashes(), ElementsAre(std::pair<std::string, std::string>{"import-fehler",
                                                                           "Bitte eine Teilnehmerdatei auswählen."}));
    // The comparison is by name: the earlier file is still there under its old id, and no remains
    // of the broken upload lie beside it.
    EXPECT_THAT(abgelegt(), ElementsAre(vorher));
    // Proves that the earlier upload is still usable and not merely present: the page from before
    // the broken upload imports both pupils.
    auto b = hier.post(IMPORT, "import_kennung=" + kennung_der_seite(erste.koerper) +
                                   "&zeile_3_vorname=Anna&zeile_3_nachname=Berg&zeile_3_klasse=5b"
                                   "&zeile_3_geschlecht=w&zeile_3_geburtsdatum=2014");
    EXPECT_EQ(b.status, 302u);
    EXPECT_EQ(schueler().size(), 2u);
}

// An id counts only if it is complete and belongs to the session that made the upload. Whatever
// else is posted must report a missing file and leave the stored upload alone, so that the right
// form still works afterwards.
TEST_F(Importseiten, FremdeOderFalscheKennung) {
    auto seite = hochladen("liste.csv", WINDOWS_1252);
    const std::string kennung = kennung_der_seite(seite.koerper);
    // In turn: no id at all, 32 capital letters that match no upload, the real id cut to 19
    // characters, and one that begins with "../" once decoded, which must not be followed as a
    // path.
    for (const std::string &formular :
         {std::string("zeile_2_vorname=A"), "import_kennung=" + std::string(32, 'A'),
          "import_kennung=" + kennung.substr(0, 19), "import_kennung=..%2F" + kennung.substr(4)}) {
        auto a = hier.post(IMPORT, formular);
        EXPECT_EQ(umleitung(a), ZUR_SEKTION) << formular;
        EXPECT_THAT(flashes(), ElementsAre(std::pair<std::string, std::string>{"import-fehler", NICHT_GEFUNDEN}));
        EXPECT_EQ(abgelegt().size(), 1u) << formular; // the session's upload stays
    }
    // Another browser cannot import this session's upload, even with its id.
    Sitzungsclient anderer(u);
    // The second client opens a page before it posts, so that the import is not its very first
    // request.
    anderer.get("/veranstaltung");
    auto b = anderer.post(IMPORT, "import_kennung=" + kennung);
    EXPECT_EQ(umleitung(b), ZUR_SEKTION);
    // The message is taken out and ignored, so that it does not mix with those of the requests
    // that follow.
    flashes();
    EXPECT_EQ(abgelegt().size(), 1u);
    // The first of two ids counts.
    auto c = hier.post(IMPORT, "import_kennung=" + kennung +
                                   "&import_kennung=falsch&zeile_3_vorname=Anna&zeile_3_nachname=Berg"
                                   "&zeile_3_klasse=5b&zeile_3_geschlecht=w&zeile_3_geburtsdatum=2014");
    EXPECT_EQ(c.status, 302u);
    EXPECT_EQ(schueler().size(), 2u);
    // After three kinds of refusal the upload was still there; the import that succeeds is the one
    // that removes it.
    EXPECT_TRUE(abgelegt().empty());
}

// What follows "geschlecht_" in a field name must be a row number. Anything else ends the whole
// import with an error, so the valid row of the list is not stored either.
TEST_F(Importseiten, GeschlechtsfeldOhneZahl) {
    struct Fall {
        std::string feld;
        std::string meldung;
    };
    // The messages have the form that Python gives its own. The text is put in single quotes, but
    // in double quotes if it contains an apostrophe, as in the last case, where %27 decodes to
    // one.
    const Fall faelle[] = {
        {"geschlecht_a=w", "Fehler beim Import: invalid literal for int() with base 10: 'a'"},
        {"geschlecht_=w", "Fehler beim Import: invalid literal for int() with base 10: ''"},
        {"geschlecht_x%27y=m", "Fehler beim Import: invalid literal for int() with base 10: \"x'y\""},
    };
    for (const auto &f : faelle) {
        // Every case needs a fresh upload: this error removes the stored file, unlike an unknown
        // id, which leaves it in place.
        const std::string kennung = kennung_der_seite(hochladen("liste.csv", WINDOWS_1252).koerper);
        // The field for row 3 is well formed and comes first, which shows that one bad name is
        // enough to reject the import even after a good one.
        auto a = hier.post(IMPORT, "import_kennung=" + kennung + "&geschlecht_3=w&" + f.feld);
        EXPECT_EQ(umleitung(a), ZUR_SEKTION);
        EXPECT_THAT(flashes(), ElementsAre(std::pair<std::string, std::string>{"import-fehler", f.meldung}));
        EXPECT_TRUE(schueler().empty()) << f.feld;
        EXPECT_TRUE(abgelegt().empty()) << f.feld;
    }
}

TEST_F(Importseiten, ZweiVornamenspalten) {
    // "Vorname" and "VN": the page offers "VN" as ambiguous with its field preselected; posting it as the
    // browser does imports the valid rows.
    const std::string liste = "Vorname;VN;Nachname;Klasse;Geschlecht;Jahrgang\n"
                              "Max;Maxi;Muster;5a;m;2014\n"
                              "Eva;;Klein;5b;w;2013\n";
    // `wahl` is what the form sends for the column "VN"; the empty string stands for no
    // assignment.
    struct Fall {
        std::string wahl;
        unsigned status;
    };
    // Both rounds write to the same database. With "VN" chosen, Maxi is stored and Eva's row fails
    // for want of a first name, hence the result page with 200. Without it the names come from
    // "Vorname"; Max is not a duplicate of Maxi, so he and Eva are both added, and the answer is a
    // redirect.
    for (const Fall &f : {Fall{"vorname", 200}, Fall{"", 302}}) {
        auto seite = hochladen("liste.csv", liste);
        EXPECT_THAT(seite.koerper, HasSubstr("name=\"spalte_VN\""));
        EXPECT_THAT(seite.koerper, HasSubstr("<option value=\"vorname\" selected>"));
        auto a = hier.post(IMPORT, "import_kennung=" + kennung_der_seite(seite.koerper) + "&spalte_VN=" + f.wahl);
        EXPECT_EQ(a.status, f.status) << f.wahl;
        flashes();
    }
    // With "VN" as the first name the second row has none (the result page offers it for correction);
    // without a choice for "VN" both rows import from "Vorname".
    EXPECT_THAT(schueler(), ElementsAre("Maxi Muster 5a 2014 M", "Max Muster 5a 2014 M", "Eva Klein 5b 2013 W"));
}

TEST_F(Importseiten, ErgebnisseiteUndKorrektur) {
    // Max is valid. Eva has the unknown gender q, and her disability class must survive the
    // correction. Ida was born in 1990, outside the accepted years 2006 to 2021.
    const std::string liste = "Vorname;Nachname;Klasse;Geschlecht;Geburtsjahr;Behinderungsklasse\n"
                              "Max;Muster;5a;m;2014;\n"
                              "Eva;Klein;5b;q;2013;B1\n"
                              "Ida;Ohne;5b;w;1.1.1990;\n";
    auto seite = hochladen("liste.csv", liste);
    // No corrections are sent, so both faulty rows fail. That gives the result page with status
    // 200 instead of the redirect of an import without failures.
    auto a = hier.post(IMPORT, "import_kennung=" + kennung_der_seite(seite.koerper));
    ASSERT_EQ(a.status, 200u);
    EXPECT_THAT(a.koerper, HasSubstr("Teilnehmer-Import: Ergebnis"));
    EXPECT_THAT(a.koerper, HasSubstr("1 Teilnehmer importiert, 0 übersprungen (bereits vorhanden)."));
    EXPECT_THAT(a.koerper, HasSubstr("2 Zeile(n) konnten NICHT gespeichert werden,"));
    // The class read from the file is written into the form of the result page. It has to travel
    // along there, because the correction is posted without a reference to the file.
    EXPECT_THAT(a.koerper, HasSubstr("name=\"zeile_3_behinderungsklasse\" value=\"B1\""));
    // The year 1990 is not offered again: the field is empty, so the user has to enter one within
    // the limits.
    EXPECT_THAT(a.koerper, HasSubstr("name=\"zeile_4_geburtsdatum\" min=\"2006\" max=\"2021\" placeholder=\"z.B. "
                                     "2016\" value=\"\""));
    // The upload is already gone while rows are still to be corrected. The correction page
    // therefore works from the posted fields alone, and its form has no import id.
    EXPECT_TRUE(abgelegt().empty());
    // Rows that fail do not hold back the valid ones.
    EXPECT_THAT(schueler(), ElementsAre("Max Muster 5a 2014 M"));

    // One row corrected, one still without a year: the page comes again with that row alone.
    auto b = hier.post(KORREKTUR, "zeile_3_vorname=Eva&zeile_3_nachname=Klein&zeile_3_klasse=5b&zeile_3_geschlecht=w"
                                  "&zeile_3_geburtsdatum=2013&zeile_3_behinderungsklasse=B1"
                                  "&zeile_4_vorname=Ida&zeile_4_nachname=Ohne&zeile_4_klasse=5b&zeile_4_geschlecht=w"
                                  "&zeile_4_geburtsdatum=");
    ASSERT_EQ(b.status, 200u);
    EXPECT_THAT(b.koerper, HasSubstr("1 Zeile(n) jetzt gespeichert."));
    EXPECT_THAT(b.koerper, HasSubstr("name=\"zeile_4_vorname\""));
    EXPECT_THAT(b.koerper, Not(HasSubstr("name=\"zeile_3_vorname\"")));
    // The message is part of the returned page and not left for a later one. It is of the kind
    // "info" because at least one row was saved; when none is, the kind is "error", as further
    // down.
    EXPECT_THAT(b.koerper, HasSubstr(flash_html("info", "1 Zeile(n) gespeichert, 1 weiterhin fehlerhaft.")));
    // The corrected row keeps the class the file gave it.
    EXPECT_THAT(schueler(), ElementsAre("Max Muster 5a 2014 M", "Eva Klein 5b 2013 W B1"));

    // The last row with its year, and a row that is stored already.
    auto c = hier.post(KORREKTUR, "zeile_4_vorname=Ida&zeile_4_nachname=Ohne&zeile_4_klasse=5b&zeile_4_geschlecht=w"
                                  "&zeile_4_geburtsdatum=2015&zeile_2_vorname=Max&zeile_2_nachname=Muster"
                                  "&zeile_2_klasse=5a&zeile_2_geschlecht=m&zeile_2_geburtsdatum=2014");
    // With no faulty row left the correction ends in a redirect. A pupil who is already stored
    // counts as done, not as a failure, so posting Max again does not keep the page open.
    EXPECT_EQ(c.status, 302u);
    EXPECT_EQ(umleitung(c), "/veranstaltung?status=Korrektur+abgeschlossen.#schueler-import-section");
    EXPECT_THAT(
        flashes(),
        ElementsAre(std::pair<std::string, std::string>{"import-ergebnis",
                                                        "1 Zeile(n) erfolgreich gespeichert, 1 bereits vorhanden."},
                    std::pair<std::string, std::string>{"import-hinweis",
                                                        "Insgesamt sind jetzt 3 Teilnehmer in 2 Klassen angelegt."},
                    std::pair<std::string, std::string>{"import-weiter", "disziplinen"}));

    // Nothing left that still fails, no gender chosen, or no row at all.
    auto d =
        hier.post(KORREKTUR, "zeile_9_vorname=Neu&zeile_9_nachname=Kind&zeile_9_klasse=6a&zeile_9_geburtsdatum=2014");
    // Without a gender the row stays faulty and is shown again, although its other fields are
    // complete.
    EXPECT_EQ(d.status, 200u);
    EXPECT_THAT(d.koerper, HasSubstr("0 Zeile(n) jetzt gespeichert."));
    EXPECT_THAT(d.koerper, HasSubstr(flash_html("error", "0 Zeile(n) gespeichert, 1 weiterhin fehlerhaft.")));
    // A row is recognised by its field for the first name. With the last name alone nothing was
    // submitted as far as the server is concerned, so this is a refusal and not one faulty row.
    auto e = hier.post(KORREKTUR, "zeile_7_nachname=Kind");
    EXPECT_EQ(umleitung(e), ZUR_SEKTION);
    EXPECT_THAT(flashes(), ElementsAre(std::pair<std::string, std::string>{"import-fehler",
                                                                           "Keine Zeilen zum Speichern übermittelt."}));
    // Neither of the last two posts stored anything: the three are still Max, Eva and Ida.
    EXPECT_EQ(schueler().size(), 3u);
}

// New pupils are stored first and numbered afterwards. If the numbering fails, they must remain
// stored, and the failure is reported as a warning beside the normal result.
TEST_F(Importseiten, NummerierungsfehlerWirdGetrenntGemeldet) {
    {
        // The block closes this connection before the server works on the same database.
        auto v = daten::oeffne_datenbank(zuq::test::prozess(), datenbank, SEITEN_SCHLUESSEL);
        ASSERT_TRUE(v);
        // The trigger fires on updates of `nummer` and not on inserts, so the new pupil can be
        // stored and the step that numbers him is the one that aborts. As part of the database it
        // also applies to the server's own connection.
        ASSERT_TRUE(v->stapel(zuq::test::schueler_sql({{.vorname = "Alt", .nachname = "Bekannt", .nummer = 1}}) +
                              ";"
                              "CREATE TRIGGER keine_nummer BEFORE UPDATE OF nummer ON schueler "
                              "BEGIN SELECT RAISE(ABORT, 'gesperrt'); END;"));
    }
    auto seite = hochladen("liste.csv", "Vorname;Nachname;Klasse;Geschlecht;Geburtsjahr\nNeu;Zwei;5a;m;2014\n");
    auto a = hier.post(IMPORT, "import_kennung=" + kennung_der_seite(seite.koerper));
    EXPECT_EQ(a.status, 302u);
    // The import still counts as completed, so it ends in the usual redirect with a status text.
    EXPECT_THAT(umleitung(a), HasSubstr("status=Import"));
    auto f = flashes();
    ASSERT_GE(f.size(), 2u);
    // The warning comes before the result, and both are sent.
    EXPECT_EQ(f[0].first, "import-hinweis-warnung");
    EXPECT_THAT(f[0].second,
                HasSubstr("Die neuen Teilnehmer sind gespeichert, konnten aber nicht nummeriert werden: "));
    EXPECT_THAT(f[0].second, HasSubstr("gesperrt"));
    EXPECT_EQ(f[1],
              (std::pair<std::string, std::string>{"import-ergebnis", "1 Teilnehmer importiert, 0 übersprungen."}));
    // "Alt Bekannt" from the preparation and the new pupil, who was not taken back when the
    // numbering failed.
    EXPECT_EQ(schueler().size(), 2u);
}

TEST_F(Importseiten, LeereDatensaetzeWerdenUebergangen) {
    // ";;;;" records, as spreadsheet exports carry them, read as a file with the header alone.
    const auto nur_kopf = hochladen("liste.csv", KOPF);
    // Covers the forms an empty record can take: ended by LF or CRLF, with more separators than
    // the header has, an entirely empty line, and a last record without a line end.
    const auto leer = hochladen("liste.csv", KOPF + ";;;;\n;;;;\r\n;;;;;;;\n\n;;;;");
    ASSERT_EQ(nur_kopf.status, 200u);
    ASSERT_EQ(leer.status, 200u);
    // The id is new for each upload and has to be removed first. After that the pages must be
    // equal to the letter, including the number of rows found.
    EXPECT_EQ(ohne_kennung(leer.koerper), ohne_kennung(nur_kopf.koerper));
    EXPECT_THAT(leer.koerper, Not(HasSubstr("_vorname")));
    auto a = hier.post(IMPORT, "import_kennung=" + kennung_der_seite(leer.koerper));
    // A list without pupils is no error. It ends like any completed import, with a result of zero
    // and zero.
    EXPECT_EQ(umleitung(a), "/veranstaltung?status=Import+abgeschlossen.#schueler-import-section");
    auto f = flashes();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[0],
              (std::pair<std::string, std::string>{"import-ergebnis", "0 Teilnehmer importiert, 0 übersprungen."}));
    EXPECT_TRUE(schueler().empty());

    // Between pupils an empty record keeps its row number, so the rows after it are named as in a spreadsheet.
    auto dazwischen = hochladen("liste.csv", KOPF + "Max;Muster;5a;m;2014\n;;;;\nEva;Klein;5b;q;2013\n");
    // Header, Max and the empty record are rows 1 to 3, so Eva is row 4. If empty records were
    // dropped before counting, she would appear as row 3 and the user would look in the wrong
    // place.
    EXPECT_THAT(dazwischen.koerper, HasSubstr("name=\"zeile_4_vorname\" value=\"Eva\""));
    EXPECT_THAT(dazwischen.koerper, Not(HasSubstr("name=\"zeile_3_vorname\"")));
}

// Spreadsheet exports may carry a long tail of separators. It must neither swell the page nor be
// reported as faulty rows, and the one pupil in front of it must still be imported.
TEST_F(Importseiten, TextdateiMitLangemLeerenEnde) {
    // One pupil and 199,998 empty records: 976 kB.
    std::string liste = KOPF + "Max;Muster;5a;m;2014\n";
    // With the header and Max this makes 200,000 rows. At five bytes a record the tail alone takes
    // 999,990 bytes.
    for (int i = 0; i < 199'998; ++i)
        liste += ";;;;\n";
    // Makes sure that the list is as large as the test assumes before anything is concluded from
    // the size of the page.
    ASSERT_GT(liste.size(), 975'000u);
    auto seite = hochladen("liste.csv", liste);
    ASSERT_EQ(seite.status, 200u);
    EXPECT_LE(seite.koerper.size(), 1'000'000u);
    EXPECT_THAT(seite.koerper, Not(HasSubstr("_vorname")));
    EXPECT_THAT(seite.koerper, Not(HasSubstr("weitere Zeile")));
    auto a = hier.post(IMPORT, "import_kennung=" + kennung_der_seite(seite.koerper));
    EXPECT_EQ(a.status, 302u);
    EXPECT_THAT(schueler(), ElementsAre("Max Muster 5a 2014 M"));
}

TEST_F(Importseiten, DuenneMappeMitVielenProblemzeilen) {
    // One pupil, then 199,998 rows that hold nothing but a cell in column ALL: every one is a problem row.
    const std::string mappe = daten::test::duenne_schuelermappe();
    // The workbook itself is small. What would grow without a limit is the page, if it offered a
    // form row for each of the many problem rows.
    ASSERT_LT(mappe.size(), 2'000'000u);
    // 199,998 problem rows less the 200 that are listed leave 199,798.
    const std::string rest = "… und 199798 weitere Zeilen mit Problemen – bitte in der Datei korrigieren.";

    // Reading 200,000 rows twice (analysis, import) takes its time under the sanitizers, and far longer on a
    // busy machine: the read waits nearly as long as the test itself may run.
    hier.frist = std::chrono::seconds(540);
    auto seite = hochladen("liste.xlsx", mappe);
    ASSERT_EQ(seite.status, 200u);
    EXPECT_LE(seite.koerper.size(), 1'000'000u);
    EXPECT_EQ(vornamenfelder(seite.koerper), 200u);
    // The listed rows are the first 200 of the problem rows. Header and pupil take rows 1 and 2,
    // so they run from 3 to 202, and 203 must be missing.
    EXPECT_THAT(seite.koerper, HasSubstr("name=\"zeile_3_vorname\""));
    EXPECT_THAT(seite.koerper, HasSubstr("name=\"zeile_202_vorname\""));
    EXPECT_THAT(seite.koerper, Not(HasSubstr("name=\"zeile_203_vorname\"")));
    EXPECT_THAT(seite.koerper, HasSubstr(rest));
    // The total still counts all problem rows, not just those listed.
    EXPECT_THAT(seite.koerper, HasSubstr("199998 Zeile(n) mit Problemen"));

    // The import stores the pupil; its result page lists the first 200 rows that failed and counts the rest.
    auto ergebnis = hier.post(IMPORT, "import_kennung=" + kennung_der_seite(seite.koerper));
    // Status 200 and not a redirect, because rows failed. The limits of the analysis page apply to
    // this page too.
    ASSERT_EQ(ergebnis.status, 200u);
    EXPECT_LE(ergebnis.koerper.size(), 1'000'000u);
    EXPECT_EQ(vornamenfelder(ergebnis.koerper), 200u);
    EXPECT_THAT(ergebnis.koerper, HasSubstr("199998 Zeile(n) konnten NICHT gespeichert werden,"));
    EXPECT_THAT(ergebnis.koerper, HasSubstr(rest));
    EXPECT_THAT(schueler(), ElementsAre("Max Muster 5a 2014 M"));
}

TEST_F(Importseiten, ObergrenzeDerProblemzeilen) {
    // 200 problem rows are listed without a remainder line, 201 with one in the singular.
    struct Fall {
        int zeilen;
        std::string rest; // "": no remainder line
    };
    for (const Fall &f : {Fall{200, ""}, Fall{201, "… und 1 weitere Zeile mit Problemen – bitte in der Datei "
                                                   "korrigieren."}}) {
        // Every row lacks its birth year, so all of them are problem rows and their number is
        // exactly `zeilen`.
        std::string liste = KOPF;
        for (int i = 0; i < f.zeilen; ++i)
            liste += "Kind" + std::to_string(i) + ";Ohne;5a;m;\n";
        auto seite = hochladen("liste.csv", liste);
        // Both cases show 200 rows: the first because there are no more, the second because the
        // limit cuts off the last one, which the remainder line then counts.
        EXPECT_EQ(vornamenfelder(seite.koerper), 200u) << f.zeilen;
        if (f.rest.empty())
            EXPECT_THAT(seite.koerper, Not(HasSubstr("weitere Zeile"))) << f.zeilen;
        else
            EXPECT_THAT(seite.koerper, HasSubstr(f.rest));
        EXPECT_THAT(seite.koerper, HasSubstr(std::to_string(f.zeilen) + " Zeile(n) mit Problemen"));
        // With no valid row at all the import still answers with the result page, which has to
        // apply the same limit and the same wording for the remainder.
        auto a = hier.post(IMPORT, "import_kennung=" + kennung_der_seite(seite.koerper));
        ASSERT_EQ(a.status, 200u);
        EXPECT_THAT(a.koerper, HasSubstr(std::to_string(f.zeilen) + " Zeile(n) konnten NICHT gespeichert werden,"));
        if (f.rest.empty())
            EXPECT_THAT(a.koerper, Not(HasSubstr("weitere Zeile"))) << f.zeilen;
        else
            EXPECT_THAT(a.koerper, HasSubstr(f.rest));
        flashes();
    }
}

// An upload clears out what earlier ones left behind: files older than six hours go, younger files
// and folders stay.
TEST_F(Importseiten, AlteZwischendateienWerdenAufgeraeumt) {
    // No upload has taken place yet, so the folder has to be created before old files can be
    // placed in it.
    fs::create_directories(ablage());
    // Taken from the clock of the file system, because the times set below are compared with those
    // of real files.
    const auto jetzt = fs::file_time_type::clock::now();
    struct Fall {
        std::string name;
        std::chrono::seconds alter;
        bool bleibt;
    };
    // The ages lie close to either side of the limit of six hours. The first is one second past it
    // and can only grow older while the test runs; the second has a minute to spare, so a slow run
    // does not push it over.
    const Fall faelle[] = {
        {"alt.csv", std::chrono::seconds(6 * 3600 + 1), false},
        {"frisch.csv", std::chrono::seconds(5 * 3600 + 59 * 60), true},
    };
    for (const auto &f : faelle) {
        datei_schreiben(ablage() / f.name, "x");
        fs::last_write_time(ablage() / f.name, jetzt - f.alter);
    }
    // Has the name of an upload and, at seven hours, is old enough to be removed. It stays because
    // it is a folder, so the age alone does not decide.
    fs::create_directories(ablage() / "ordner.csv");
    fs::last_write_time(ablage() / "ordner.csv", jetzt - std::chrono::hours(7));
    // Nothing is checked about this upload itself; it is sent because storing it sets off the
    // removal.
    hochladen("liste.csv", WINDOWS_1252);
    for (const auto &f : faelle)
        EXPECT_EQ(fs::exists(ablage() / f.name), f.bleibt) << f.name;
    EXPECT_TRUE(fs::exists(ablage() / "ordner.csv"));
}

// A pupil list with its header from rows (first name, last name, class, gender, birth year), and the pupils as
// `schueler()` gives them once stored.
using Listenzeilen = std::vector<std::array<std::string, 5>>;

// The fields are joined without quoting, so the values must contain no semicolon, quote or line
// break. Lines end in LF; cases that need CRLF or another encoding convert the finished text.
std::string als_liste(const Listenzeilen &zeilen) {
    std::string liste = KOPF;
    for (const auto &z : zeilen)
        liste += z[0] + ";" + z[1] + ";" + z[2] + ";" + z[3] + ";" + z[4] + "\n";
    return liste;
}

// The birth year is the last column of the list but comes before the gender in this form, so z[4]
// precedes z[3]. The row Ida, Næss, 5b, w, 2013 becomes "Ida Næss 5b 2013 W".
std::vector<std::string> als_gespeichert(const Listenzeilen &zeilen) {
    std::vector<std::string> namen;
    for (const auto &z : zeilen)
        namen.push_back(z[0] + " " + z[1] + " " + z[2] + " " + z[4] + (z[3] == "m" ? " M" : " W"));
    return namen;
}

// Lists as current office programs save them, through the analysis page and the import: each is stored pupil for
// pupil as the same list in UTF-8 would be, or refused with a sentence that says what the file is and how to save
// it instead, on the analysis page and again by the import.
TEST_F(Importseiten, ListenWieBueroprogrammeSieSpeichern) {
    namespace lt = daten::test;
    // Only Danish and Norwegian letters beyond ASCII, the bytes of two of them letters in Mac Roman too.
    const Listenzeilen nordisch{{"Søren", "Jørgensen", "5a", "m", "2014"},
                                {"Ida", "Næss", "5b", "w", "2013"},
                                {"Øystein", "Dæhlie", "6a", "m", "2012"}};
    // Letters beyond every code page, which only a Unicode form holds.
    const Listenzeilen unicode{{"Jürgen", "Weiß", "5a", "m", "2014"},
                               {"Łucja", "Nowak-Ørsted", "5b", "w", "2013"},
                               {"Zoë", "Çelik", "6a", "w", "2012"}};
    // The letters of this list exist in both Mac Roman and Windows-1252 but under different bytes:
    // ö is 9A in the one and F6 in the other. Names with the wrong letters would show that the
    // encoding was mistaken.
    const Listenzeilen umlaute{{"Jörg", "Weiß", "5a", "m", "2014"},
                               {"Käthe", "Schäfer", "5b", "w", "2013"},
                               {"Ülkü", "Öztürk", "6a", "w", "2012"}};
    const std::vector<std::string> mappe_1904{"Lena Brandt 5a 2014 W", "Tom Fischer 6b 2013 M", "Mia Koch 7c 2012 W"};
    // Has no byte order mark. One case uploads it just so, and another puts the mark in front and
    // drops the last byte, which leaves half a UTF-16 unit at the end.
    const std::string utf16le = lt::umkodiert(als_liste(unicode), "UTF-16LE");
    const std::string speichern =
        " Bitte die Liste im Tabellenprogramm als „CSV UTF-8“ oder „.xlsx“ speichern und diese Datei hochladen.";
    // A case fills either `gespeichert` or `satz`. An empty `satz` is what marks the list as
    // readable in the checks below.
    struct Fall {
        std::string was, dateiname, bytes;
        std::vector<std::string> gespeichert; // the pupils the import stores
        std::string satz;                     // else the sentence of the analysis and of the import
    };
    const Fall faelle[] = {
        {"1904 mit Erweiterungen", "liste.xlsx", lt::mappe_1904(true), mappe_1904},
        {"1904 ohne Erweiterungen", "liste.xlsx", lt::mappe_1904(false), mappe_1904},
        {"Praefix, zweites Blatt aktiv",
         "liste.xlsx",
         lt::mappe_mit_praefix(),
         {"Lena Brandt 5a 2014 W", "Tom Fischer 6b 2013 M"}},
        {"UTF-16 LE mit BOM und CRLF", "liste.csv",
         std::string(lt::BOM_UTF16LE) + lt::umkodiert(lt::mit_crlf(als_liste(unicode)), "UTF-16LE"),
         als_gespeichert(unicode)},
        {"UTF-16 BE mit BOM", "liste.csv", std::string(lt::BOM_UTF16BE) + lt::umkodiert(als_liste(unicode), "UTF-16BE"),
         als_gespeichert(unicode)},
        {"UTF-16 LE ohne BOM mit LF", "liste.csv", utf16le, als_gespeichert(unicode)},
        {"UTF-32 LE mit BOM", "liste.csv", std::string(lt::BOM_UTF32LE) + lt::umkodiert(als_liste(unicode), "UTF-32LE"),
         als_gespeichert(unicode)},
        {"UTF-16 LE abgeschnitten",
         "liste.csv",
         std::string(lt::BOM_UTF16LE) + utf16le.substr(0, utf16le.size() - 1),
         {},
         "Die Datei ist als Unicode-Text (UTF-16) gespeichert, aber unvollständig oder beschädigt; so kann sie nicht "
         "gelesen werden. Bitte die Liste im Tabellenprogramm als „CSV UTF-8“ speichern und diese Datei hochladen."},
        {"umbenannte Mappe",
         "liste.csv",
         lt::mappe_1904(true),
         {},
         "Die Datei ist trotz ihres Namens keine Textdatei, sondern eine Excel-Arbeitsmappe. Bitte sie unter einem "
         "Namen mit der Endung „.xlsx“ hochladen oder im Tabellenprogramm als „CSV UTF-8“ speichern."},
        {"umbenanntes ZIP",
         "liste.csv",
         lt::zip_aus({{"liste.txt", als_liste(nordisch)}}),
         {},
         "Die Datei ist trotz ihres Namens keine Textdatei, sondern ein ZIP-Archiv." + speichern},
        {"Windows-1252, nordische Namen", "liste.csv", lt::umkodiert(als_liste(nordisch), "windows-1252"),
         als_gespeichert(nordisch)},
        {"Mac Roman mit Umlauten", "liste.csv", lt::umkodiert(als_liste(umlaute), "macintosh"),
         als_gespeichert(umlaute)},
        // The lists in UTF-8, which the others are read like.
        {"UTF-8, nordische Namen", "liste.csv", als_liste(nordisch), als_gespeichert(nordisch)},
        {"UTF-8", "liste.csv", als_liste(unicode), als_gespeichert(unicode)},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.was);
        ASSERT_LT(f.bytes.size(), 8192u);
        auto seite = hochladen(f.dateiname, f.bytes);
        ASSERT_EQ(seite.status, 200u);
        // Part of the sentence about line ends made of a single carriage return. No list here has
        // those, so it would point to a text whose encoding was misread.
        EXPECT_THAT(seite.koerper, Not(HasSubstr("Mac-Programme")));
        ASSERT_EQ(abgelegt().size(), 1u); // a refused file stays stored too, without a form on its page
        // Taken from the name of the stored file and not from the page, because a refused file has
        // no form and its import is to be tried nevertheless.
        const std::string kennung = abgelegt()[0].substr(0, 32);
        if (f.satz.empty()) {
            // The header counts as a row but not as a valid one: three pupils must read as 4 rows,
            // of which 3 are valid.
            EXPECT_THAT(seite.koerper, HasSubstr("Datei-Analyse erfolgreich!</strong> Gefunden: " +
                                                 std::to_string(f.gespeichert.size() + 1) + " Zeilen, davon " +
                                                 std::to_string(f.gespeichert.size()) + " gültig."));
            EXPECT_THAT(seite.koerper, Not(HasSubstr("Nicht gefunden")));
            EXPECT_EQ(kennung_der_seite(seite.koerper), kennung);
        } else {
            EXPECT_THAT(seite.koerper, HasSubstr("Fehler bei der Analyse:"));
            EXPECT_THAT(seite.koerper, HasSubstr(f.satz));
            EXPECT_THAT(seite.koerper, Not(HasSubstr("import_kennung")));
            EXPECT_THAT(seite.koerper, Not(HasSubstr("Datei-Analyse erfolgreich")));
        }

        // The import reads the stored file again: the same pupils, or the same sentence and none stored.
        auto a = hier.post(IMPORT, "import_kennung=" + kennung);
        // Success and refusal both end in a redirect, so the status does not tell them apart; the
        // flashes and the stored pupils do.
        EXPECT_EQ(a.status, 302u);
        std::vector<std::string> fehler;
        // A successful import leaves messages too, about its result for instance. They are passed
        // over, so that an empty list means that there was no error.
        for (const auto &[art, text] : flashes())
            if (art == "import-fehler")
                fehler.push_back(text);
        if (f.satz.empty()) {
            EXPECT_THAT(fehler, ElementsAre());
        } else {
            ASSERT_EQ(fehler.size(), 1u);
            EXPECT_THAT(fehler[0], HasSubstr(f.satz));
        }
        EXPECT_EQ(schueler(), f.gespeichert);
        // Several cases store the same pupils. Without emptying the table, the next such case
        // would skip them as already present and pass even if it had read nothing usable.
        auto v = daten::oeffne_datenbank(zuq::test::prozess(), datenbank, SEITEN_SCHLUESSEL);
        ASSERT_TRUE(v && v->stapel("DELETE FROM schueler"));
    }
}

// Calls the function that turns form fields into import settings directly, without a server or a
// database. The fields are given as an ordered list of pairs, since names may occur twice and the
// order then matters.
TEST(Importformular, VorgabenAusDemFormular) {
    using seiten::importvorgaben_bilden;
    // For "Name" the first of two values counts, and an empty choice for "Vorname" yields no
    // assignment. The prefix is taken off as often as it stands there, so "spalte_spalte_x"
    // becomes "x". None of the entries left out of the result is an error.
    auto v = importvorgaben_bilden({{"spalte_Name", "nachname"},
                                    {"spalte_Name", "vorname"},
                                    {"spalte_Vorname", ""},
                                    {"spalte_Rufname", "vorname"},
                                    {"spalte_spalte_x", "klasse"},
                                    {"geschlecht_12", "w"},
                                    {"geschlecht_13", "W"},
                                    {"geschlecht_14", "weiblich"},
                                    {"zeile_7_vorname", ""},
                                    {"zeile_8_nachname", "Ohne"},
                                    {"zeile_07_vorname", "x"}});
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->spalten_zuordnung,
              (kern::Kopfzuordnung{{"Name", "nachname"}, {"Rufname", "vorname"}, {"x", "klasse"}}));
    // The gender must be the exact short form: "W" and "weiblich" are passed over without an
    // error, so rows 13 and 14 get no choice.
    EXPECT_EQ(v->geschlechter, (kern::Geschlechterwahl{{12, "w"}}));
    // Row 7 counts because its field for the first name was sent, even though it is empty. Row 8
    // sent a last name alone and is passed over, as is the "07" with its leading zero, which does
    // not overwrite row 7 either.
    ASSERT_EQ(v->korrekturen.size(), 1u);
    // Fields that were not sent are empty strings in the correction, the same as fields that were
    // sent empty.
    EXPECT_EQ(v->korrekturen.at(7), (daten::ZeilenKorrektur{"", "", "", "", ""}));
}

} // namespace

} // namespace schueler_import_test
