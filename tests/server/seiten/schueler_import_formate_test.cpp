// Pupil lists as current office programs save them, through the analysis page and the import against the real
// server: each is either stored pupil for pupil as the same list in UTF-8 would be, or refused with a sentence
// that says what the file is and how to save it instead.
#include "daten/importlisten.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "server/seiten/schluessel_hilfen.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zuq::server::test {
namespace {

namespace lt = daten::test;

// hier is built from u and has to be declared after it, since members are constructed in the order
// of declaration and destroyed in reverse.
struct ImportFormate : testing::Test {
    Seitenumgebung u;
    Sitzungsclient hier{u};
    std::filesystem::path datenbank;

    // Creates the event and brings its database up to the current schema, so that gespeichert()
    // can read the pupil table before anything has been imported. If an ASSERT fails here,
    // googletest skips the test body.
    void SetUp() override {
        auto e = daten::lege_veranstaltung_an(u.kontext(), {{"veranstaltungsname", "Sportfest"}}, true);
        ASSERT_TRUE(e) << e.error().anzeige();
        datenbank = u.veranstaltungen() / (*e)["id"].get<std::string>() / "zuq.db";
        auto v = daten::oeffne_datenbank(datenbank, SEITEN_SCHLUESSEL);
        ASSERT_TRUE(v && daten::aktualisiere_schema(*v, {}));
    }

    // Opens the database anew and turns each pupil into one line, such as "Ida Næss 5b 2013". The
    // gender is left out, so a wrong one would not show here. Callers compare whole vectors, which
    // makes the order of lade_schueler count too.
    std::vector<std::string> gespeichert() {
        auto v = daten::oeffne_datenbank(datenbank, SEITEN_SCHLUESSEL);
        EXPECT_TRUE(v);
        auto alle = daten::lade_schueler(*v);
        EXPECT_TRUE(alle);
        std::vector<std::string> namen;
        for (const auto &s : *alle)
            namen.push_back(s.vorname + " " + s.nachname + " " + s.klasse + " " + std::to_string(s.geburtsjahr));
        return namen;
    }

    // The cases share one database. Without this, the pupils of one case would still be there when
    // the next is compared.
    void alle_loeschen() {
        auto v = daten::oeffne_datenbank(datenbank, SEITEN_SCHLUESSEL);
        ASSERT_TRUE(v && v->stapel("DELETE FROM schueler"));
    }

    // The import-fehler flashes still waiting, taken out.
    std::vector<std::string> importfehler() {
        std::vector<std::string> texte;
        auto &speicher = *u.zustand().sitzungen;
        // The server works on the same session store, so its lock is held while the entries are
        // read and changed.
        std::lock_guard sperre(speicher.sperre);
        for (auto &[id, eintrag] : speicher.eintraege) {
            for (auto &[art, text] : eintrag.flash_nachrichten)
                if (art == "import-fehler")
                    texte.push_back(text);
            // Empties the whole list and not just the import errors, so a success message can't
            // linger into the next case either.
            eintrag.flash_nachrichten.clear();
        }
        return texte;
    }

    // The id of the one stored upload (a refused file stays stored, without a form on its page).
    std::string abgelegte_kennung() {
        // The file name without its extension is the id. Exactly one file is expected, so the
        // upload of the previous case must be gone by the time the next one is analysed.
        std::vector<std::string> namen;
        for (const auto &e : std::filesystem::directory_iterator(u.datenordner() / "import-zwischenablage"))
            namen.push_back(e.path().stem().string());
        // An ASSERT can't be used in a function that returns a value, hence the EXPECT and the
        // empty id as a fallback.
        EXPECT_EQ(namen.size(), 1u);
        return namen.empty() ? std::string() : namen[0];
    }
};

// Windows-1252 and Mac Roman both assign these bytes, but to different letters: ø is F8 in the
// first, which the second reads as a macron, and æ is E6, which would become Ê. A wrong guess at
// the encoding therefore changes the names.
const std::string NORDISCH = "Vorname;Nachname;Klasse;Geschlecht;Geburtsjahr\n"
                             "Søren;Jørgensen;5a;m;2014\n"
                             "Ida;Næss;5b;w;2013\n"
                             "Øystein;Dæhlie;6a;m;2012\n";
const std::vector<std::string> NORDISCH_GESPEICHERT{"Søren Jørgensen 5a 2014", "Ida Næss 5b 2013",
                                                    "Øystein Dæhlie 6a 2012"};

// The "Unicode-Text" lists carry German and other letters beyond the code pages, which only a Unicode form holds.
const std::string UNICODE_LISTE = "Vorname;Nachname;Klasse;Geschlecht;Geburtsjahr\n"
                                  "Jürgen;Weiß;5a;m;2014\n"
                                  "Łucja;Nowak-Ørsted;5b;w;2013\n"
                                  "Zoë;Çelik;6a;w;2012\n";
// Ł is U+0141. A reader that kept only the low byte would store an A instead, so these names show
// whether whole code units were decoded.
const std::vector<std::string> UNICODE_GESPEICHERT{"Jürgen Weiß 5a 2014", "Łucja Nowak-Ørsted 5b 2013",
                                                   "Zoë Çelik 6a 2012"};

// The opposite case to the Nordic list: ö is 9A in Mac Roman, which Windows-1252 reads as š, so
// Jörg would turn into Jšrg.
const std::string MAC_ROMAN_LISTE = "Vorname;Nachname;Klasse;Geschlecht;Geburtsjahr\n"
                                    "Jörg;Weiß;5a;m;2014\n"
                                    "Käthe;Schäfer;5b;w;2013\n"
                                    "Ülkü;Öztürk;6a;w;2012\n";

// Starts with a blank because it is appended to the sentence that says what the file is.
const std::string ALS_TEXT_SPEICHERN =
    " Bitte die Liste im Tabellenprogramm als „CSV UTF-8“ oder „.xlsx“ speichern und diese Datei hochladen.";

TEST_F(ImportFormate, GelesenWieDieselbeListeInUtf8OderMitGrundAbgelehnt) {
    // Has no byte order mark. One case uses it like that, so the encoding must be recognised from
    // the content; another puts the mark in front and cuts off the last byte, which leaves half a
    // code unit.
    const std::string utf16le = lt::umkodiert(UNICODE_LISTE, "UTF-16LE");
    struct Fall {
        std::string was, dateiname, bytes;
        std::vector<std::string> gespeichert; // the pupils the import stores
        std::string satz;                     // else the sentence on the analysis page and of the import
    };
    // An empty satz marks a list that must be read, a filled one a refusal with no pupils stored.
    // The 1904 workbooks count days from a later start than the usual 1900 system, 1462 days
    // apart, so a date read in the wrong system is off by about four years.
    const Fall faelle[] = {
        {"1904 mit Erweiterungen",
         "liste.xlsx",
         lt::mappe_1904(true),
         {"Lena Brandt 5a 2014", "Tom Fischer 6b 2013", "Mia Koch 7c 2012"}},
        {"1904 ohne Erweiterungen",
         "liste.xlsx",
         lt::mappe_1904(false),
         {"Lena Brandt 5a 2014", "Tom Fischer 6b 2013", "Mia Koch 7c 2012"}},
        {"Praefix, zweites Blatt aktiv",
         "liste.xlsx",
         lt::mappe_mit_praefix(),
         {"Lena Brandt 5a 2014", "Tom Fischer 6b 2013"}},
        {"UTF-16 LE mit BOM und CRLF", "liste.csv",
         std::string(lt::BOM_UTF16LE) + lt::umkodiert(lt::mit_crlf(UNICODE_LISTE), "UTF-16LE"), UNICODE_GESPEICHERT},
        {"UTF-16 BE mit BOM", "liste.csv", std::string(lt::BOM_UTF16BE) + lt::umkodiert(UNICODE_LISTE, "UTF-16BE"),
         UNICODE_GESPEICHERT},
        {"UTF-16 LE ohne BOM mit LF", "liste.csv", utf16le, UNICODE_GESPEICHERT},
        {"UTF-32 LE mit BOM", "liste.csv", std::string(lt::BOM_UTF32LE) + lt::umkodiert(UNICODE_LISTE, "UTF-32LE"),
         UNICODE_GESPEICHERT},
        {"UTF-16 LE abgeschnitten",
         "liste.csv",
         std::string(lt::BOM_UTF16LE) + utf16le.substr(0, utf16le.size() - 1),
         {},
         "Die Datei ist als Unicode-Text (UTF-16) gespeichert, aber unvollständig oder beschädigt, und kann so nicht "
         "gelesen werden. Bitte die Liste im Tabellenprogramm als „CSV UTF-8“ speichern und diese Datei hochladen."},
        {"umbenannte Mappe",
         "liste.csv",
         lt::mappe_1904(true),
         {},
         "Die Datei ist trotz ihres Namens keine Textdatei, sondern eine Excel-Arbeitsmappe. Bitte sie unter einem "
         "Namen mit der Endung „.xlsx“ hochladen oder im Tabellenprogramm als „CSV UTF-8“ speichern."},
        {"umbenanntes ZIP",
         "liste.csv",
         lt::zip_aus({{"liste.txt", NORDISCH}}),
         {},
         "Die Datei ist trotz ihres Namens keine Textdatei, sondern ein ZIP-Archiv." + ALS_TEXT_SPEICHERN},
        {"Windows-1252, nordische Namen", "liste.csv", lt::umkodiert(NORDISCH, "windows-1252"), NORDISCH_GESPEICHERT},
        {"Mac Roman mit Umlauten",
         "liste.csv",
         lt::umkodiert(MAC_ROMAN_LISTE, "macintosh"),
         {"Jörg Weiß 5a 2014", "Käthe Schäfer 5b 2013", "Ülkü Öztürk 6a 2012"}},
        // The same lists in UTF-8, which the others are read like.
        {"UTF-8, nordische Namen", "liste.csv", NORDISCH, NORDISCH_GESPEICHERT},
        {"UTF-8", "liste.csv", UNICODE_LISTE, UNICODE_GESPEICHERT},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.was);
        ASSERT_LT(f.bytes.size(), 8192u);
        auto seite =
            mehrteil_senden(hier, "/veranstaltung/schueler-import/analyse", {{"schueler_datei", f.bytes, f.dateiname}});
        ASSERT_EQ(seite.status, 200u);
        EXPECT_THAT(seite.koerper, testing::Not(testing::HasSubstr("Mac-Programme")));
        std::string kennung;
        if (f.satz.empty()) {
            // The page counts the header as a line: three pupils give 4 lines, 3 of them valid,
            // and the workbook with two pupils gives 3 and 2.
            const std::string zeilen = std::to_string(f.gespeichert.size() + 1);
            const std::string gueltig = std::to_string(f.gespeichert.size());
            EXPECT_THAT(seite.koerper, testing::HasSubstr("Datei-Analyse erfolgreich!</strong> Gefunden: " + zeilen +
                                                          " Zeilen, davon " + gueltig + " gültig."));
            EXPECT_THAT(seite.koerper, testing::Not(testing::HasSubstr("Nicht gefunden")));
            kennung = abgelegte_kennung();
            // The form must carry the id of the very file that was stored, because the import gets
            // nothing else to find it by.
            EXPECT_THAT(seite.koerper, testing::HasSubstr("name=\"import_kennung\" value=\"" + kennung + "\""));
        } else {
            EXPECT_THAT(seite.koerper, testing::HasSubstr("Fehler bei der Analyse:"));
            EXPECT_THAT(seite.koerper, testing::HasSubstr(f.satz));
            EXPECT_THAT(seite.koerper, testing::Not(testing::HasSubstr("import_kennung")));
            EXPECT_THAT(seite.koerper, testing::Not(testing::HasSubstr("Datei-Analyse erfolgreich")));
            // The page of a refused file offers no id, so it is taken from the folder. That way
            // the import can still be called and has to refuse the file by itself.
            kennung = abgelegte_kennung();
        }

        // The import reads the stored file again: the same pupils, or the same sentence and none stored.
        auto a = hier.post("/veranstaltung/schueler-import/importieren", "import_kennung=" + kennung);
        // Success and refusal both answer with a redirect, so only the messages and the stored
        // pupils tell them apart.
        EXPECT_EQ(a.status, 302u);
        const auto fehler = importfehler();
        if (f.satz.empty()) {
            EXPECT_THAT(fehler, testing::ElementsAre());
        } else {
            ASSERT_EQ(fehler.size(), 1u);
            EXPECT_THAT(fehler[0], testing::HasSubstr(f.satz));
        }
        // For a refused file the expected list is empty, so this also proves that no part of it
        // was imported.
        EXPECT_EQ(gespeichert(), f.gespeichert);
        alle_loeschen();
    }
}

} // namespace
} // namespace zuq::server::test
