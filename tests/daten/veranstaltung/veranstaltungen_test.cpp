/*
 * Drives the creating, listing, activating, deleting and cleaning up of events through a Kontext
 * that owns a data folder and a settable clock, then checks the results both through the functions
 * and in the files on disk. An event is a folder below "veranstaltungen"; index.json holds the
 * list and aktiv.json the id of the active event. Creation turns the name into a free id, fills
 * the folder under a marker file, enters the event in the list and then drops the marker. Many
 * tests break one of these files or put a folder or link in its place, since reading has to cope
 * with whatever is found there. Steps within a test build on each other: ids taken, clock settings
 * and list order carry over from earlier calls on the same Kontext.
 */
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/prozess.hpp"

#include "daten/speicher/dateiwaechter.hpp"
#include "daten/veranstaltungs_hilfen.hpp"
#include "hilfen/warten.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace zuq::daten::veranstaltungen_test {

using namespace zuq::daten::test;

namespace {

// index.json and aktiv.json lie in this folder beside the event folders, so their names share one
// directory with the ids.
fs::path vordner(const Kontext &k) {
    return k.ordner.pfad / "veranstaltungen";
}

// A failure is recorded without ending the test, and a null Json comes back instead of an access
// to the missing value. The calling test then goes on, and its own comparison of the id fails as
// well.
Json anlegen(Kontext &k, const std::string &name, bool aktivieren = false) {
    auto e = lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", name}}, aktivieren);
    EXPECT_TRUE(e) << fehlertext(e);
    return e ? *e : Json();
}

// Keeps the order of the list, so comparing the result checks the order as well as the members. An
// entry without a text id makes get throw.
std::vector<std::string> ids(const Veranstaltungsliste &liste) {
    std::vector<std::string> ergebnis;
    for (const auto &e : liste)
        ergebnis.push_back(e["id"].get<std::string>());
    return ergebnis;
}

// Asking for the path of an event is no creation: the event folder must still be missing
// afterwards, while its parent exists.
TEST(Veranstaltungsordner, PrueftDieIdUndLegtNurVeranstaltungenAn) {
    Kontext k;
    for (const char *gut : {"quarzfest-2026", "2026"}) {
        auto o = veranstaltungsordner(k.kontext, gut);
        ASSERT_TRUE(o) << gut;
        EXPECT_EQ(*o, vordner(k) / gut);
        EXPECT_FALSE(fs::exists(*o));
    }
    EXPECT_TRUE(fs::is_directory(vordner(k)));
    // Refused are the empty id, capitals, doubled or outer hyphens, underscores, letters outside
    // ASCII and path separators. With "../x" and "a/b" ruled out, an id names a direct child of
    // the event folder and cannot lead elsewhere.
    for (const char *schlecht : {"", "Quarzfest", "a--b", "-a", "a-", "a_b", "ä", "../x", "a/b"})
        EXPECT_EQ(fehlertext(veranstaltungsordner(k.kontext, schlecht)), VERANSTALTUNG_NICHT_GEFUNDEN) << schlecht;

    auto p = veranstaltungspfade(k.kontext, "x1");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->datenbank, vordner(k) / "x1" / "zuq.db");
    EXPECT_EQ(p->unterschrift_png, vordner(k) / "x1" / "unterschrift.png");
    // Backups lie outside the event folder, so deleting the event keeps them.
    EXPECT_EQ(*sicherungsordner(k.kontext, "x1"), k.ordner.pfad / "automatische-sicherungen" / "x1");
    // The backup folder goes through the same check of the id: the capital X is refused here too.
    EXPECT_FALSE(sicherungsordner(k.kontext, "X1"));
}

// The name is trimmed and lower-cased, and what is not an ASCII letter or digit becomes a hyphen,
// so "Straße 1" gives "stra-e-1". A name with nothing usable left falls back to "veranstaltung".
// The rows run in order on one data folder: "ÄÖÜ" takes the plain fallback, "!!!" gets -2, and the
// second "ÄÖÜ" gets -3.
TEST(Anlegen, IdAusDemNamen) {
    struct Fall {
        const char *name;
        const char *id;
    };
    const std::vector<Fall> faelle = {
        {"  Sportfest Grundschule Müller  ", "sportfest-grundschule-m-ller"},
        {"Straße 1", "stra-e-1"},
        {"ÄÖÜ", "veranstaltung"},
        {"!!!", "veranstaltung-2"},
        {"ÄÖÜ", "veranstaltung-3"},
        {"\u212A\u0130", "ki"}, // Kelvin sign and dotted I lower-case to ASCII letters (and a combining dot)
    };
    Kontext k;
    for (const auto &f : faelle)
        EXPECT_EQ(anlegen(k, f.name)["id"], f.id) << f.name;
    // The settings hold the name trimmed but otherwise as typed, umlaut included; the other five
    // members come from the defaults. The comparison is on text, so the order of the members
    // counts too.
    auto einstellungen = json_datei_lesen(vordner(k) / "sportfest-grundschule-m-ller" / "veranstaltung.json");
    ASSERT_TRUE(einstellungen);
    EXPECT_EQ(json_schreibform(*einstellungen), R"({
  "veranstaltungsname": "Sportfest Grundschule Müller",
  "veranstalter": "Quarzrat für Sport",
  "datum": "14.03.2026",
  "veranstaltungstyp": "Quarzfest",
  "wertungssystem": "wettkampf",
  "vergleichsgruppe": "klasse"
})");
    auto liste = veranstaltungsliste_lesen(k.kontext);
    ASSERT_TRUE(liste);
    // The list is in order of creation, not sorted by id: "ki" came last and stays last.
    EXPECT_EQ(ids(*liste), (std::vector<std::string>{"sportfest-grundschule-m-ller", "stra-e-1", "veranstaltung",
                                                     "veranstaltung-2", "veranstaltung-3", "ki"}));
    // An entry repeats name and date from the settings and adds the creation time, which comes
    // from the clock of the Kontext and is therefore fixed.
    EXPECT_EQ((*liste)[0].dump(), R"({"id":"sportfest-grundschule-m-ller","name":"Sportfest Grundschule Müller",)"
                                  R"("datum":"14.03.2026","erstellt_am":"2026-03-14T09:05:00"})");
}

// A name longer than a folder name may be: the id is its first characters (without a hyphen at the end), the
// name is stored whole, and a second such name gets the number behind the shortened id.
TEST(Anlegen, LangerNameKurzeId) {
    Kontext k;
    // The blank turns into a hyphen at the 100th place. Shortening must not leave that hyphen at
    // the end, so 99 letters remain and nothing of the b or the long tail.
    const std::string lang = std::string(99, 'a') + " b" + std::string(10'000, 'c');
    const std::string kurz(99, 'a');
    EXPECT_EQ(anlegen(k, lang)["id"], kurz);
    // The number is put behind the shortened id without cutting it again: 99 letters plus "-2"
    // make 101 characters.
    EXPECT_EQ(anlegen(k, lang)["id"], kurz + "-2");
    EXPECT_EQ(anlegen(k, std::string(300, 'x'))["id"], std::string(VERANSTALTUNGS_ID_HOECHSTLAENGE, 'x'));
    auto einstellungen = json_datei_lesen(vordner(k) / kurz / "veranstaltung.json");
    ASSERT_TRUE(einstellungen);
    EXPECT_EQ((*einstellungen)["veranstaltungsname"], lang);
}

// A name of blanks counts as missing, and so does the ideographic space U+3000, so trimming goes
// beyond ASCII blanks.
TEST(Anlegen, FehlenderNameUndBelegteId) {
    Kontext k;
    for (const char *name : {"", "   ", "\u3000"})
        EXPECT_EQ(fehlertext(lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", name}}, true)),
                  "Bitte einen Veranstaltungsnamen eingeben.");
    EXPECT_EQ(fehlertext(lege_veranstaltung_an(k.kontext, {{"veranstalter", "x"}}, true)),
              "Bitte einen Veranstaltungsnamen eingeben.");
    // These calls asked for activation. A refused name must leave no trace of that, or aktiv.json
    // would point to an event that does not exist.
    EXPECT_FALSE(fs::exists(vordner(k) / "aktiv.json"));

    // A plain file blocks an id just as a folder does, so the next "Fest" has to move on to
    // "fest-2".
    schreibe(vordner(k) / "fest", "eine Datei, kein Ordner");
    // The fields are a list of pairs in which a key may occur twice; the first one wins, so the
    // name is "Fest" and not "Anders".
    auto e = lege_veranstaltung_an(k.kontext,
                                   {{"veranstaltungsname", "Fest"},
                                    {"veranstaltungsname", "Anders"},
                                    {"veranstalter", ""},
                                    {"datum", "  "},
                                    {"wertungssystem", " wettbewerb "}},
                                   true);
    ASSERT_TRUE(e) << fehlertext(e);
    EXPECT_EQ((*e)["id"], "fest-2");
    auto daten = veranstaltungsdaten(k.kontext, "fest-2");
    ASSERT_TRUE(daten);
    EXPECT_EQ(daten->veranstaltungsname, "Fest");
    EXPECT_EQ(daten->veranstalter, "Quarzrat für Sport");
    // Organiser and date treat blank input differently: an empty organiser gets the default, while
    // a blank date stays empty, so an event can be created without a date.
    EXPECT_EQ(daten->datum, "");
    // The value is trimmed before it is stored, which is why it is read from the file here and not
    // from the loaded data.
    EXPECT_EQ((*json_datei_lesen(vordner(k) / "fest-2" / "veranstaltung.json"))["wertungssystem"], "wettbewerb");
    EXPECT_EQ(*aktive_veranstaltung_id(k.kontext), "fest-2");
}

// Asking for the active event is not a pure read. With no event at hand it creates the default
// event, enters it in the list and writes aktiv.json, and the test checks these files one by one.
TEST(AktiveVeranstaltung, LeererDatenordnerBekommtDieStandardveranstaltung) {
    Kontext k;
    auto id = aktive_veranstaltung_id(k.kontext);
    ASSERT_TRUE(id) << fehlertext(id);
    EXPECT_EQ(*id, "quarzfest-2026");
    EXPECT_EQ(lies(vordner(k) / "aktiv.json"), "{\n  \"id\": \"quarzfest-2026\"\n}");
    auto index = json_datei_lesen(vordner(k) / "index.json");
    ASSERT_TRUE(index);
    ASSERT_EQ(index->size(), 1u);
    EXPECT_EQ((*index)[0]["name"], "Quarzfest 2026");
    auto einstellungen = json_datei_lesen(vordner(k) / "quarzfest-2026" / "veranstaltung.json");
    ASSERT_TRUE(einstellungen);
    EXPECT_EQ(einstellungen->size(), 6u);
    EXPECT_EQ((*einstellungen)["datum"], "14.03.2026");
}

TEST(AktiveVeranstaltung, Rueckfaelle) {
    Kontext k;
    anlegen(k, "Alt");
    // The clock is moved so that the newest event is neither the first nor the last in the list:
    // Alt is from March, Neu from May, Mitte from April. A fallback that went by position would
    // pick the wrong one.
    k.zeit = lokale_zeit(2026, 5, 1, 8, 0, 0);
    anlegen(k, "Neu");
    k.zeit = lokale_zeit(2026, 4, 1, 8, 0, 0);
    anlegen(k, "Mitte");

    // A folder that is not in the list may still be active; nothing is written.
    fs::create_directories(vordner(k) / "ohne-eintrag");
    schreibe(vordner(k) / "aktiv.json", R"({"id":"ohne-eintrag"})");
    EXPECT_EQ(*aktive_veranstaltung_id(k.kontext), "ohne-eintrag");
    EXPECT_EQ(lies(vordner(k) / "aktiv.json"), R"({"id":"ohne-eintrag"})");

    // Unusable entries fall back to the newest event and rewrite aktiv.json.
    for (const char *inhalt : {R"({"id":"weg"})", R"({"id":""})", R"({"id":5})", "[]", "kaputt", R"({"id":"A"})"}) {
        // In turn: an id without a folder, an empty id, a number as id, an array instead of an
        // object, text that is not JSON, and an id that breaks the rule against capitals. The file
        // is rewritten in each round, so a repair from the round before cannot hide a failure.
        schreibe(vordner(k) / "aktiv.json", inhalt);
        EXPECT_EQ(*aktive_veranstaltung_id(k.kontext), "neu") << inhalt;
        EXPECT_EQ(lies(vordner(k) / "aktiv.json"), "{\n  \"id\": \"neu\"\n}");
    }
    // A link to a folder is no event folder.
    fs::create_directory_symlink(vordner(k) / "alt", vordner(k) / "verweis");
    // The link leads to a real event folder, so a check that followed links would accept it.
    schreibe(vordner(k) / "aktiv.json", R"({"id":"verweis"})");
    EXPECT_EQ(*aktive_veranstaltung_id(k.kontext), "neu");
}

// An empty array is a valid list and is taken at its word: the folders are not searched again. The
// default event is therefore created anew, and because its id is still held by the old folder it
// becomes "quarzfest-2026-2". The old folder stays on disk but unlisted.
TEST(AktiveVeranstaltung, LeereListeTrotzOrdnernLegtStandardveranstaltungAn) {
    Kontext k;
    anlegen(k, "Quarzfest 2026");
    schreibe(vordner(k) / "index.json", "[]");
    fs::remove(vordner(k) / "aktiv.json");
    EXPECT_EQ(*aktive_veranstaltung_id(k.kontext), "quarzfest-2026-2");
    EXPECT_EQ(ids(*veranstaltungsliste_lesen(k.kontext)), std::vector<std::string>{"quarzfest-2026-2"});
}

TEST(Liste, DefekteListeWirdAufbewahrtUndNeuAufgebaut) {
    // One bad entry spoils the whole list: besides text that is not JSON, an object at the top, an
    // id that is a number, an entry without an id and an entry that is no object all lead to the
    // rebuild.
    for (const char *defekt : {R"({"id":"a"})", R"([{"id":5}])", R"([{"name":"x"}])", "[1]", "nicht json"}) {
        Kontext k;
        // Folder order decides the rebuilt order, not creation order.
        schreibe(vordner(k) / "b-fest" / "veranstaltung.json", R"({"veranstaltungsname":"B","datum":"01.01.2026"})");
        // An empty name is replaced by the id and a null date by empty text, whereas the true in
        // the next folder becomes the text "True".
        schreibe(vordner(k) / "a-fest" / "veranstaltung.json", R"({"veranstaltungsname":"","datum":null})");
        schreibe(vordner(k) / "c-fest" / "veranstaltung.json", R"({"veranstaltungsname":true})");
        // None of the next four joins the rebuilt list: settings that are an array, a folder
        // without settings, a folder whose name has a capital letter, and a link to a folder that
        // is listed under its real name.
        schreibe(vordner(k) / "kein-objekt" / "veranstaltung.json", "[]");
        fs::create_directories(vordner(k) / "ohne-datei");
        fs::create_directories(vordner(k) / "Gross");
        fs::create_directory_symlink(vordner(k) / "b-fest", vordner(k) / "verweis");
        schreibe(vordner(k) / "index.json", defekt);

        auto liste = veranstaltungsliste_lesen(k.kontext);
        ASSERT_TRUE(liste) << fehlertext(liste);
        EXPECT_EQ(ids(*liste), (std::vector<std::string>{"a-fest", "b-fest", "c-fest"})) << defekt;
        EXPECT_EQ((*liste)[0]["name"], "a-fest");
        EXPECT_EQ((*liste)[0]["datum"], "");
        EXPECT_EQ((*liste)[1]["name"], "B");
        EXPECT_EQ((*liste)[2]["name"], "True");
        // The broken text is kept unchanged under a name with the time of the rebuild, so what it
        // held can still be recovered by hand.
        EXPECT_EQ(lies(vordner(k) / "index.json.defekt-2026-03-14_09-05-00"), defekt);
        auto neu = json_datei_lesen(vordner(k) / "index.json");
        ASSERT_TRUE(neu);
        EXPECT_EQ(neu->size(), 3u);
    }
}

// With no list and no events the result is empty, and no index.json is written for it.
TEST(Liste, FehlendeListe) {
    Kontext k;
    EXPECT_TRUE(veranstaltungsliste_lesen(k.kontext)->empty());
    EXPECT_FALSE(fs::exists(vordner(k) / "index.json"));

    // A valid list keeps unknown members and is not rewritten for a vanished folder.
    anlegen(k, "Eins");
    anlegen(k, "Zwei");
    // Entries are filtered on reading, not in the file: "weg" has no folder and "Ungueltig" is no
    // valid id, so both are missing from the result yet remain in the text.
    auto text = R"([{"id":"eins","extra":1},{"id":"zwei"},{"id":"weg"},{"id":"Ungueltig"}])";
    schreibe(vordner(k) / "index.json", text);
    auto liste = veranstaltungsliste_lesen(k.kontext);
    EXPECT_EQ(ids(*liste), (std::vector<std::string>{"eins", "zwei"}));
    EXPECT_EQ((*liste)[0]["extra"], 1);
    EXPECT_EQ(lies(vordner(k) / "index.json"), text);
}

// With index.json missing and aktiv.json and the event's veranstaltung.json broken, the event with its
// database stays in the list under its id and becomes active; no empty default event takes its place.
TEST(Liste, OrdnerMitDatenbankBleibtOhneLesbareEinstellungen) {
    struct Fall {
        const char *name;
        std::function<void(const fs::path &)> beschaedigen; // gets the path of veranstaltung.json
        // Tells whether a copy with the defekt suffix must be found; a file that was missing from
        // the start leaves nothing to keep.
        bool aufbewahrt;
    };
    const std::vector<Fall> faelle = {
        {"kein json", [](const fs::path &p) { schreibe(p, "{\"veranstaltungsname\": \"Abgebr"); }, true},
        {"kein objekt", [](const fs::path &p) { schreibe(p, "[1]"); }, true},
        {"ein ordner", [](const fs::path &p) { fs::create_directories(p / "x"); }, true},
        {"fehlt", [](const fs::path &) {}, false},
    };
    for (const auto &f : faelle) {
        Kontext k;
        const fs::path fest = vordner(k) / "sportfest-2026";
        // The database is what makes this folder an event although its settings cannot be read.
        schreibe(fest / "zuq.db", "datenbank");
        f.beschaedigen(fest / "veranstaltung.json");
        schreibe(vordner(k) / "anderes" / "veranstaltung.json", R"({"veranstaltungsname":"Anderes"})");
        fs::create_directories(vordner(k) / "ohne-alles"); // no database, no settings: still not an event
        fs::create_directories(vordner(k) / "aktiv.json");

        auto id = aktive_veranstaltung_id(k.kontext);
        // aktiv.json is a folder, so it cannot be rewritten; reading it counted as missing all the same.
        ASSERT_FALSE(id) << f.name;
        EXPECT_EQ(id.error().text, "Is a directory (os error 21)") << f.name;
        // The call above failed on writing aktiv.json, but by then the list had been rebuilt, so
        // reading it now succeeds.
        auto liste = veranstaltungsliste_lesen(k.kontext);
        ASSERT_TRUE(liste) << f.name << ": " << fehlertext(liste);
        EXPECT_EQ(ids(*liste), (std::vector<std::string>{"anderes", "sportfest-2026"})) << f.name;
        EXPECT_EQ((*liste)[1]["name"], "sportfest-2026") << f.name;
        EXPECT_EQ((*liste)[1]["datum"], "") << f.name;
        const fs::path kopie = fest / "veranstaltung.json.defekt-2026-03-14_09-05-00";
        EXPECT_EQ(fs::exists(kopie), f.aufbewahrt) << f.name;
        // In the first three cases whatever stood here has been moved aside, even the folder, so
        // the name is free for new settings.
        EXPECT_FALSE(fs::exists(fest / "veranstaltung.json")) << f.name;

        // With the obstacle, the list and the other event gone, the id has to be found from the
        // folder alone. Its settings are missing in all four cases by now, so the database has to
        // suffice.
        fs::remove_all(vordner(k) / "aktiv.json");
        fs::remove(vordner(k) / "index.json");
        fs::remove_all(vordner(k) / "anderes");
        EXPECT_EQ(aktive_veranstaltung_id(k.kontext).value_or("<fehler>"), "sportfest-2026") << f.name;
        EXPECT_FALSE(fs::exists(vordner(k) / "quarzfest-2026")) << f.name;
        EXPECT_EQ(ids(*veranstaltungsliste_lesen(k.kontext)), std::vector<std::string>{"sportfest-2026"});
    }
}

// Times are compared as text, greatest first. "c" leads; "a" and "d" are equal and keep their
// order; "f" follows because its text is a mere beginning of theirs. "b" without a time and "e"
// with a number count as lowest and again keep their order.
TEST(Liste, SortierungStabilNeuesteZuerst) {
    Veranstaltungsliste liste = {Json{{"id", "a"}, {"erstellt_am", "2026-01-01T00:00:00"}},
                                 Json{{"id", "b"}},
                                 Json{{"id", "c"}, {"erstellt_am", "2026-01-02T00:00:00"}},
                                 Json{{"id", "d"}, {"erstellt_am", "2026-01-01T00:00:00"}},
                                 Json{{"id", "e"}, {"erstellt_am", 7}},
                                 Json{{"id", "f"}, {"erstellt_am", "2026-01-01"}}};
    sortiere_veranstaltungen(liste);
    EXPECT_EQ(ids(liste), (std::vector<std::string>{"c", "a", "d", "f", "b", "e"}));
}

TEST(Loeschen, AktiveVeranstaltungGehtAnDenLetztenEintrag) {
    Kontext k;
    // Created first but with the latest time, so that "last in the list" and "newest" name
    // different events. After the deletion the last entry, "frueh", must become active.
    k.zeit = lokale_zeit(2026, 6, 1, 0, 0, 0);
    anlegen(k, "Spaet"); // greatest erstellt_am, but first in the list
    k.zeit = lokale_zeit(2026, 1, 1, 0, 0, 0);
    anlegen(k, "Frueh");
    anlegen(k, "Aktiv", true);
    fs::create_directories(k.ordner.pfad / "automatische-sicherungen" / "aktiv");

    ASSERT_TRUE(loesche_veranstaltung(k.kontext, "aktiv"));
    EXPECT_FALSE(fs::exists(vordner(k) / "aktiv"));
    EXPECT_TRUE(fs::is_directory(k.ordner.pfad / "automatische-sicherungen" / "aktiv"));
    EXPECT_EQ(*aktive_veranstaltung_id(k.kontext), "frueh");
    EXPECT_EQ(ids(*veranstaltungsliste_lesen(k.kontext)), (std::vector<std::string>{"spaet", "frueh"}));

    // Deleting an event that is not active leaves aktiv.json alone.
    auto vorher = lies(vordner(k) / "aktiv.json");
    ASSERT_TRUE(loesche_veranstaltung(k.kontext, "spaet"));
    EXPECT_EQ(lies(vordner(k) / "aktiv.json"), vorher);

    // Deleting the only event creates and activates the default event.
    ASSERT_TRUE(loesche_veranstaltung(k.kontext, "frueh"));
    EXPECT_EQ(*aktive_veranstaltung_id(k.kontext), "quarzfest-2026");

    // An unknown id is reported with the same message by deleting and by activating.
    EXPECT_EQ(fehlertext(loesche_veranstaltung(k.kontext, "gibt-es-nicht")), VERANSTALTUNG_NICHT_GEFUNDEN);
    EXPECT_EQ(fehlertext(setze_aktive_veranstaltung(k.kontext, "gibt-es-nicht")), VERANSTALTUNG_NICHT_GEFUNDEN);
}

TEST(Loeschen, FolgtKeinemVerweis) {
    Kontext k;
    // A second folder outside the data folder stands for files that a link inside an event may
    // lead to.
    TempOrdner aussen;
    schreibe(aussen.pfad / "wichtig.txt", "bleibt");
    anlegen(k, "Fest", true);
    fs::create_directory_symlink(aussen.pfad, vordner(k) / "fest" / "verweis");
    // Removing the folder has to delete the link itself and not descend into its target.
    ASSERT_TRUE(entferne_veranstaltungsordner(k.kontext, "fest"));
    EXPECT_EQ(lies(aussen.pfad / "wichtig.txt"), "bleibt");

    // A link in place of an event folder is not an event and is not deleted through.
    fs::create_directory_symlink(aussen.pfad, vordner(k) / "link");
    EXPECT_EQ(fehlertext(loesche_veranstaltung(k.kontext, "link")), VERANSTALTUNG_NICHT_GEFUNDEN);
    EXPECT_TRUE(fs::exists(aussen.pfad / "wichtig.txt"));
}

// Deleting must wait while another thread has the event's database open. The promise makes sure
// that it is open before the deletion starts; the other thread then holds it until the deletion is
// seen waiting.
TEST(Loeschen, WartetBisDieDatenbankGeschlossenIst) {
    Kontext k;
    anlegen(k, "Fest", true);
    anlegen(k, "Zweites");
    fs::path db = vordner(k) / "fest" / "zuq.db";
    std::promise<void> offen;
    std::atomic<bool> geschlossen = false;
    std::thread anderer([&] {
        auto v = oeffne(db);
        offen.set_value();
        // Waits until one waiter is counted for this database, which shows that the deletion is
        // blocked and not merely late. If that does not happen the lambda ends, the database
        // closes, and the flag stays false, so the test fails instead of hanging.
        ASSERT_TRUE(zuq::test::warte_bis([&] { return dateiwaechter_wartende(zuq::test::prozess(), db) == 1; }));
        // Must come before the end of the lambda, where v is destroyed and the database closes.
        // Set any later, the deletion could return before the flag is true.
        geschlossen = true;
    });
    offen.get_future().wait();
    auto ergebnis = loesche_veranstaltung(k.kontext, "fest");
    EXPECT_TRUE(geschlossen);
    // Has to precede the ASSERT below: a failed ASSERT leaves the function, and destroying a
    // thread that is not joined ends the whole process.
    anderer.join();
    ASSERT_TRUE(ergebnis) << fehlertext(ergebnis);
    EXPECT_FALSE(fs::exists(vordner(k) / "fest"));
}

// A missing folder is no error here but yields the defaults.
TEST(Veranstaltungsdaten, StandardwerteUndTextformen) {
    Kontext k;
    auto leer = veranstaltungsdaten(k.kontext, "ohne-ordner");
    ASSERT_TRUE(leer);
    EXPECT_EQ(leer->veranstaltungsname, "Quarzfest 2026");
    EXPECT_EQ(leer->veranstalter, "Quarzrat für Sport");
    EXPECT_EQ(leer->datum, "14.03.2026");
    EXPECT_EQ(leer->veranstaltungstyp, "Quarzfest");

    // Defaults replace missing members, not empty or odd ones: the type is absent and becomes
    // "Quarzfest", the empty date stays empty, and null is turned into the text "None".
    schreibe(vordner(k) / "x" / "veranstaltung.json", R"({"veranstaltungsname":" X ","veranstalter":null,"datum":""})");
    auto x = veranstaltungsdaten(k.kontext, "x");
    EXPECT_EQ(x->veranstaltungsname, "X");
    EXPECT_EQ(x->veranstalter, "None");
    EXPECT_EQ(x->datum, "");
    EXPECT_EQ(x->veranstaltungstyp, "Quarzfest");
}

// A creation that fails once its folder exists (here the list cannot be written: a folder holds its place)
// leaves no folder, so once the list can be written again the name gets its plain id.
TEST(Anlegen, FehlschlagHinterlaesstKeinenOrdner) {
    Kontext k;
    anlegen(k, "Alt", true);
    fs::remove(vordner(k) / "index.json");
    fs::create_directories(vordner(k) / "index.json" / "x");
    // Both ways are tried, since activating adds a further step that must not take effect when the
    // creation fails.
    for (bool aktivieren : {false, true}) {
        auto e = lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", "Fest"}}, aktivieren);
        EXPECT_FALSE(e) << aktivieren;
        EXPECT_FALSE(fs::exists(vordner(k) / "fest")) << aktivieren;
    }
    fs::remove_all(vordner(k) / "index.json");
    auto e = anlegen(k, "Fest");
    EXPECT_EQ(e["id"], "fest");
    EXPECT_FALSE(fs::exists(vordner(k) / "fest" / ANLAGE_MARKE));
    // The failed attempt with activation has not moved the active event away from "alt".
    EXPECT_EQ(*aktive_veranstaltung_id(k.kontext), "alt");
}

// What the start removes and what it leaves: a kill leaves a marked folder (its creator's lock gone with the
// process), an empty folder, a temporary file; a creation still running, a listed folder and an unlisted one
// with files of its own stay. A marked folder is never listed, not even by a rebuild of the list.
TEST(Aufraeumen, EntferntNurWasEinAbbruchHinterliess) {
    Kontext k;
    anlegen(k, "Eingetragen");
    // This creation is begun but not entered: its folder and marker exist, the list does not know
    // it, and the object stays alive through the whole test, which is what tells it apart from an
    // aborted one.
    auto laufend = beginne_veranstaltung(k.kontext, {{"veranstaltungsname", "Laufend"}});
    ASSERT_TRUE(laufend) << fehlertext(laufend);
    EXPECT_EQ(laufend->id(), "laufend");
    EXPECT_TRUE(fs::exists(vordner(k) / "laufend" / ANLAGE_MARKE));

    // The last field is the state expected after the cleanup, true for a folder that has to
    // survive.
    struct Rest {
        const char *ordner;
        std::vector<const char *> dateien;
        bool bleibt;
    };
    const std::vector<Rest> reste = {
        {"abgebrochen", {ANLAGE_MARKE, "veranstaltung.json", "zuq.db", ".zuq.db.0123abcd.tmp"}, false},
        {"ohne-einstellungen", {ANLAGE_MARKE}, false},
        {"leer", {}, false},
        {"fremd", {"notiz.txt"}, true},
    };
    for (const auto &r : reste) {
        fs::create_directories(vordner(k) / r.ordner);
        // The settings written here are readable JSON, so "abgebrochen" would pass for an event if
        // its marker did not count against it.
        for (const char *d : r.dateien)
            schreibe(vordner(k) / r.ordner / d, "{}");
    }
    // Killed between the list entry and the removal of the marker: the event is whole.
    schreibe(vordner(k) / "eingetragen" / ANLAGE_MARKE, "");
    schreibe(vordner(k) / "eingetragen" / ".veranstaltung.json.89abcdef.tmp", "{");
    schreibe(vordner(k) / ".index.json.0badf00d.tmp", "[");

    // The marker alone does not decide: a listed folder loses its marker and stays, a running
    // creation keeps both, and an unlisted folder goes if it is marked or empty.
    raeume_abgebrochene_anlagen_auf(k.kontext);
    for (const auto &r : reste)
        EXPECT_EQ(fs::exists(vordner(k) / r.ordner), r.bleibt) << r.ordner;
    EXPECT_TRUE(fs::exists(vordner(k) / "laufend" / ANLAGE_MARKE));
    EXPECT_TRUE(fs::exists(vordner(k) / "eingetragen" / "veranstaltung.json"));
    EXPECT_FALSE(fs::exists(vordner(k) / "eingetragen" / ANLAGE_MARKE));
    EXPECT_FALSE(fs::exists(vordner(k) / "eingetragen" / ".veranstaltung.json.89abcdef.tmp"));
    EXPECT_FALSE(fs::exists(vordner(k) / ".index.json.0badf00d.tmp"));
    EXPECT_EQ(ids(*veranstaltungsliste_lesen(k.kontext)), (std::vector<std::string>{"eingetragen"}));

    // The rebuild of a lost list passes the running creation by; its own entry then joins.
    fs::remove(vordner(k) / "index.json");
    EXPECT_EQ(ids(*veranstaltungsliste_lesen(k.kontext)), (std::vector<std::string>{"eingetragen"}));
    // Entering completes the creation: the event joins the rebuilt list at the end and its marker
    // disappears.
    auto e = laufend->eintragen(false);
    ASSERT_TRUE(e) << fehlertext(e);
    EXPECT_FALSE(fs::exists(vordner(k) / "laufend" / ANLAGE_MARKE));
    EXPECT_EQ(ids(*veranstaltungsliste_lesen(k.kontext)), (std::vector<std::string>{"eingetragen", "laufend"}));
}

// Eight threads create the same name at once, so they compete for the id as well as for
// index.json. If two read the list before either wrote it back, one entry would be lost and the
// count would be below eight.
TEST(Nebenlaeufig, GleichzeitigeAnlagenVerlierenKeinenEintrag) {
    Kontext k;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            EXPECT_TRUE(lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", "Fest"}}, false));
        });
    for (auto &t : threads)
        t.join();
    auto liste = veranstaltungsliste_lesen(k.kontext);
    ASSERT_TRUE(liste);
    EXPECT_EQ(liste->size(), 8u);
}

} // namespace
} // namespace zuq::daten::veranstaltungen_test
