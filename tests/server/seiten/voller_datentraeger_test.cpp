// The data folder on a full disk: the pages, the downloads and the autosave refusal name the full disk, never the
// key and never with the crash page, and once there is room again the next save goes through.
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "hilfen/flashes.hpp"
#include "hilfen/kleiner_datentraeger.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/veranstaltungsdaten.hpp"
#include "server/seiten/schluessel_hilfen.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace voller_datentraeger_test {

using namespace zuq;
using namespace zuq::server::test;

using testing::HasSubstr;
using testing::Not;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

using zuq::test::KleinerDatentraeger;
using zuq::test::TmpdirAuf;

const std::string SICHERUNG_OHNE_PLATZ = "Vor dieser Aktion konnte keine Sicherung angelegt werden - sie wurde "
                                         "deshalb nicht ausgeführt. Bitte prüfe, ob auf dem Datenträger genug Platz "
                                         "ist";

void ohne_schluesselsatz(const std::string &text) {
    EXPECT_THAT(text, Not(HasSubstr("Schlüssel")));
    EXPECT_THAT(text, Not(HasSubstr("Schluessel")));
}

// The page harness with its data folder on the small disk of this test, the main computer's session, the active
// event made. Skipped where no small disk can be mounted.
struct VollerDatentraeger : ::testing::Test {
    KleinerDatentraeger platte;
    TmpdirAuf tmpdir{platte.ort()};
    Seitenumgebung u;
    Sitzungsclient hier{u};
    void SetUp() override {
        if (!platte.eingehaengt())
            GTEST_SKIP() << "Kein kleines tmpfs einzuhaengen (" << platte.grund()
                         << "); der volle Datentraeger braucht Root-Rechte oder einen eigenen Mount-Namensraum.";
        ASSERT_EQ(hier.get("/veranstaltungen").status, 200);
    }
};

// The event's database with one discipline, squad 7 of class 3a and Anna Adler in it, with `leistung`.
void anna_in_riege_7(const fs::path &datei, daten::SqlWert leistung) {
    auto v = daten::oeffne_datenbank(zuq::test::prozess(), datei, SEITEN_SCHLUESSEL);
    ASSERT_TRUE(v) << v.error().anzeige();
    ASSERT_TRUE(daten::aktualisiere_schema(*v, {}));
    ASSERT_TRUE(v->stapel(
        zuq::test::disziplin_sql({{.id = 1}}) + ";" + zuq::test::riege_sql({{.id = 1, .klasse = "3a", .nummer = 7}}) +
        ";" +
        zuq::test::schueler_sql(
            {{.id = 1, .vorname = "Anna", .nachname = "Adler", .klasse = "3a", .geburtsjahr = 2016, .nummer = 11}}) +
        ";" + zuq::test::teilnahme_sql({{.id = 1, .leistung = std::move(leistung)}})));
}

TEST_F(VollerDatentraeger, SeiteUndAutosaveNennenDenVollenDatentraeger) {
    const auto id = Json::parse(datei_lesen(u.veranstaltungen() / "aktiv.json"))["id"].get<std::string>();
    const auto datei = u.veranstaltungen() / id / "zuq.db";
    anna_in_riege_7(datei, nullptr);
    auto speichern = [&](const std::string &wert) {
        Json koerper = {{"teilnahme_id", "1"}, {"wert", wert}, {"veranstaltungs_id", id}};
        return hier.anfrage("POST", "/erfassung/7/autosave", {{"Content-Type", "application/json"}}, koerper.dump());
    };
    auto abgelehnt = [&](const HttpAntwort &a) {
        EXPECT_EQ(a.status, 500) << a.koerper;
        EXPECT_EQ(a.kopf("content-type").value_or(""), "application/json");
        auto j = Json::parse(a.koerper, nullptr, false);
        ASSERT_TRUE(j.is_object()) << a.koerper;
        EXPECT_EQ(j["ok"], false);
        const auto fehler = j["fehler"].get<std::string>();
        EXPECT_THAT(fehler, HasSubstr("Speichern fehlgeschlagen: Auf dem Datenträger ist kein Platz mehr frei."));
        ohne_schluesselsatz(fehler);
    };

    // 1. Nothing open when the disk fills: opening the database already fails (its shared-memory file
    // finds no room).
    daten::vorrat_leeren(zuq::test::prozess());
    platte.fuellen();
    auto seite = hier.get("/erfassung/7");
    EXPECT_EQ(seite.status, 500);
    EXPECT_THAT(seite.koerper, HasSubstr("Auf dem Datenträger ist kein Platz mehr frei."));
    ohne_schluesselsatz(seite.koerper);
    abgelehnt(speichern("8,4"));

    // 2. The database open and warm, then the disk fills: the write itself fails.
    platte.leeren();
    ASSERT_EQ(hier.get("/erfassung/7").status, 200);
    platte.fuellen();
    abgelehnt(speichern("8,5"));

    // 3. Room again: the next save goes through, and the refused ones left nothing behind.
    platte.leeren();
    auto gespeichert = speichern("8,6");
    EXPECT_EQ(gespeichert.status, 200) << gespeichert.koerper;
    daten::vorrat_leeren(zuq::test::prozess());
    auto v = daten::oeffne_datenbank(zuq::test::prozess(), datei, SEITEN_SCHLUESSEL);
    ASSERT_TRUE(v) << v.error().anzeige();
    auto st = v->vorbereiten("SELECT CAST(leistung AS TEXT) FROM teilnahme WHERE id = 1");
    ASSERT_TRUE(st && *st->schritt());
    EXPECT_EQ(st->text(0).value_or("?"), "8.6");
}

// A new event on a full disk: the form comes back naming the full disk, no folder is left behind, and once
// there is room again the same name gets its plain id.
TEST_F(VollerDatentraeger, NeueVeranstaltungHinterlaesstKeinenOrdner) {
    const auto vorher = Json::parse(datei_lesen(u.veranstaltungen() / "aktiv.json"))["id"].get<std::string>();
    const std::string formular = "veranstaltungsname=Voll&veranstalter=Schule&datum=2026-06-14"
                                 "&veranstaltungstyp=Quarzfest&wertungssystem=wettkampf&vergleichsgruppe=klasse";

    daten::vorrat_leeren(zuq::test::prozess());
    platte.fuellen();
    auto abgelehnt = hier.post("/veranstaltungen/neu", formular);
    EXPECT_EQ(abgelehnt.status, 200) << abgelehnt.koerper;
    EXPECT_THAT(abgelehnt.koerper, HasSubstr("Auf dem Datenträger ist kein Platz mehr frei."));
    EXPECT_THAT(abgelehnt.koerper, HasSubstr("value=\"Voll\""));
    ohne_schluesselsatz(abgelehnt.koerper);
    EXPECT_FALSE(fs::exists(u.veranstaltungen() / "voll"));
    EXPECT_EQ(Json::parse(datei_lesen(u.veranstaltungen() / "aktiv.json"))["id"], vorher);

    platte.leeren();
    auto angelegt = hier.post("/veranstaltungen/neu", formular);
    EXPECT_EQ(angelegt.status, 302) << angelegt.koerper;
    EXPECT_EQ(Json::parse(datei_lesen(u.veranstaltungen() / "aktiv.json"))["id"], "voll");
    EXPECT_TRUE(fs::exists(u.veranstaltungen() / "voll" / "zuq.db"));
    EXPECT_FALSE(fs::exists(u.veranstaltungen() / "voll-2"));
}

// Every page that writes, on a data folder whose disk is full: each answers with the sentence of the full disk
// (on its page, in its messages or its JSON), none with the crash page, and once there is room again everything
// confirmed before is still there and the pages work.
TEST_F(VollerDatentraeger, JedeSchreibendeSeiteNenntDenVollenDatentraeger) {
    const auto id = aktive_id(u);
    const auto datei = u.veranstaltungen() / id / "zuq.db";
    anna_in_riege_7(datei, 9.5);
    // Everything the cases read is warm before the disk fills: a connection in the pool, the evaluation kept, an
    // archive of the event to import back.
    for (const char *seite : {"/erfassung/7", "/veranstaltung", "/bestenliste", "/urkunden", "/verlauf"})
        ASSERT_EQ(hier.get(seite).status, 200) << seite;
    const auto archiv = hier.get("/veranstaltungen/" + id + "/export");
    ASSERT_EQ(archiv.status, 200);
    const auto aktiv_vorher = datei_lesen(u.veranstaltungen() / "aktiv.json");
    const auto einstellungen_vorher = datei_lesen(u.veranstaltungen() / id / "veranstaltung.json");

    auto autosave = [&](const std::string &wert) {
        Json koerper = {{"teilnahme_id", "1"}, {"wert", wert}, {"veranstaltungs_id", id}};
        return hier.anfrage("POST", "/erfassung/7/autosave", {{"Content-Type", "application/json"}}, koerper.dump());
    };
    struct Fall {
        std::string was;
        std::function<HttpAntwort()> senden;
        bool darf_gelingen = false; // writes nothing that it needs: it may answer as always
    };
    const std::string einstellungen = "veranstaltungsname=Anders&veranstalter=Schule&datum=2026-06-14"
                                      "&veranstaltungstyp=Quarzfest&wertungssystem=wettkampf&vergleichsgruppe=klasse";
    const std::vector<Fall> faelle = {
        {"Einstellungen speichern", [&] { return hier.post("/veranstaltung/speichern", einstellungen); }},
        {"Neue Veranstaltung", [&] { return hier.post("/veranstaltungen/neu", einstellungen); }},
        {"Veranstaltung mit langem Namen",
         [&] { return hier.post("/veranstaltungen/neu", "veranstaltungsname=" + std::string(300, 'x')); }},
        {"CSV-Export", [&] { return hier.get("/ergebnisbericht/export.csv"); }, true},
        {"Excel-Export", [&] { return hier.get("/ergebnisbericht/export.xlsx"); }},
        {"Urkunden-PDF", [&] { return hier.get("/urkunden/pdf/typ/teilnahme"); }, true},
        {"Urkunden-PDF eines Schülers", [&] { return hier.get("/urkunden/pdf/schueler/1"); }, true},
        {"Veranstaltungsexport", [&] { return hier.get("/veranstaltungen/" + id + "/export"); }, true},
        {"Veranstaltungsimport",
         [&] {
             return mehrteil_senden(hier, "/veranstaltungen/import",
                                    {{"zip_datei", archiv.koerper, "fest.zip"}, {"veranstaltungsname", "Zurück"}});
         }},
        {"Schülerliste analysieren",
         [&] {
             return mehrteil_senden(hier, "/veranstaltung/schueler-import/analyse",
                                    {{"schueler_datei",
                                      "Vorname;Nachname;Klasse;Geschlecht;Geburtsdatum\n"
                                      "Ben;Berg;3a;m;01.02.2016\n",
                                      "liste.csv"}});
         }},
        {"Autosave", [&] { return autosave("8,4"); }},
        {"Formular der Riege",
         [&] {
             return hier.post("/erfassung/7",
                              "veranstaltungs_id=" + id + "&leistung_1=8%2C7&leistung_orig_1=9%2C5&aktion=speichern");
         }},
        {"Ergebnisse des Schülers",
         [&] {
             return hier.post("/schueler/1/ergebnisse",
                              "veranstaltungs_id=" + id + "&leistung_1=8%2C8&leistung_orig_1=9%2C5");
         }},
        {"Schüler anlegen",
         [&] {
             return hier.post("/schueler/neu", "vorname=Ben&nachname=Berg&klasse=3a&geschlecht=m&geburtsjahr=2016");
         }},
        {"Schüler bearbeiten",
         [&] {
             return hier.post("/schueler/1/bearbeiten",
                              "vorname=Anna&nachname=Adler&klasse=3b&geschlecht=w&geburtsjahr=2016");
         }},
        {"Disziplinen-Matrix",
         [&] {
             return hier.post("/veranstaltung/disziplinen/matrix/speichern", "sprint_messgenauigkeit=hundertstel");
         }},
        {"Riegen bilden", [&] { return hier.post("/veranstaltung/riegen-bilden", "kriterien=klasse"); }, true},
        {"PIN setzen", [&] { return hier.post("/veranstaltung/netzwerk-pin/setzen", "pin=471108"); }},
        {"Roter Faden", [&] { return hier.post("/roter-faden/umschalten"); }},
        {"Urkundenlayout",
         [&] {
             return mehrteil_senden(hier, "/urkunden/layout", {{"leer", "", std::nullopt}});
         }},
        {"Bericht gedruckt", [&] { return hier.post("/ergebnisbericht/gedruckt-markieren"); }, true},
        {"Netzwerkzugriff",
         [&] { return hier.post("/veranstaltung/netzwerkzugriff/umschalten", "netzwerkzugriff_erlaubt=an"); }},
        {"Veranstaltung wechseln", [&] { return hier.post("/veranstaltungen/" + id + "/wechseln"); }},
        {"Verlauf leeren", [&] { return hier.post("/verlauf/leeren", "bestaetigung=verlauf-leeren"); }},
        {"Testdaten", [&] { return hier.post("/veranstaltung/testdaten", "bestaetigung=testdaten-erzeugen"); }},
        {"Riegen löschen", [&] { return hier.post("/veranstaltung/riegen-loeschen", "bestaetigung=riegen-loeschen"); }},
        {"Leistungsdaten löschen",
         [&] { return hier.post("/veranstaltung/leistungsdaten-loeschen", "bestaetigung=leistungsdaten-loeschen"); }},
        {"Schüler löschen", [&] { return hier.post("/schueler/1/loeschen", "bestaetigung=schueler-loeschen"); }},
    };
    const auto fehlerlog = u.datenordner() / "protokoll" / "error.log";
    const std::string satz = "Auf dem Datenträger ist kein Platz mehr frei.";
    platte.fuellen();
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.was);
        const auto a = f.senden();
        std::string gezeigt = a.koerper;
        if (auto j = Json::parse(a.koerper, nullptr, false); j.is_object() && j.contains("fehler"))
            gezeigt += "\n" + j["fehler"].get<std::string>();
        for (const auto &[kategorie, text] : flashes_nehmen(u))
            gezeigt += "\n" + text;
        if (!(f.darf_gelingen && a.status < 400)) {
            // The sentence of the full disk, or the backup's own that sends the teacher to the disk as well.
            EXPECT_THAT(gezeigt, testing::AnyOf(HasSubstr(satz), HasSubstr(SICHERUNG_OHNE_PLATZ))) << a.status;
        }
        ohne_schluesselsatz(gezeigt);
        EXPECT_FALSE(fs::exists(fehlerlog)) << datei_lesen(fehlerlog);
        fs::remove(fehlerlog);
    }

    // Room again: what was confirmed before is all there, and the event works as before.
    platte.leeren();
    EXPECT_EQ(datei_lesen(u.veranstaltungen() / "aktiv.json"), aktiv_vorher);
    EXPECT_EQ(datei_lesen(u.veranstaltungen() / id / "veranstaltung.json"), einstellungen_vorher);
    daten::vorrat_leeren(zuq::test::prozess());
    {
        auto v = daten::oeffne_datenbank(zuq::test::prozess(), datei, SEITEN_SCHLUESSEL);
        ASSERT_TRUE(v) << v.error().anzeige();
        auto st = v->vorbereiten("SELECT s.klasse || ' ' || CAST(t.leistung AS TEXT) FROM teilnahme t "
                                 "JOIN schueler s ON s.id = t.schueler_id JOIN riege r ON r.id = t.riege_id");
        ASSERT_TRUE(st && *st->schritt());
        EXPECT_EQ(st->text(0).value_or("?"), "3a 9.5");
    }
    EXPECT_EQ(hier.get("/erfassung/7").status, 200);
    auto gespeichert = autosave("8,6");
    EXPECT_EQ(gespeichert.status, 200) << gespeichert.koerper;
}

} // namespace

} // namespace voller_datentraeger_test
