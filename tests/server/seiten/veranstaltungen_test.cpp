// The event pages against the real server: list, new event, switching, deletion, the guide switch, the
// self-test page, and what another device may and may not do.
#include "hilfen/prozess.hpp"
#include "server/seiten/veranstaltungen.hpp"

#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace veranstaltungen_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

namespace {

// Only direct subfolders count, so aktiv.json beside them is ignored. A set makes two snapshots
// comparable regardless of the order in which the directory is read.
std::set<std::string> ordner_in(const fs::path &pfad) {
    std::set<std::string> namen;
    for (const auto &e : fs::directory_iterator(pfad))
        if (e.is_directory())
            namen.insert(e.path().filename().string());
    return namen;
}

// An event created through the data layer, with its database in the current schema.
std::string anlegen(Seitenumgebung &u, const std::string &name, const std::string &datum = "", bool aktiv = false) {
    auto e = daten::lege_veranstaltung_an(u.kontext(), {{"veranstaltungsname", name}, {"datum", datum}}, aktiv);
    // Failures are thrown because the function returns a value, and GoogleTest's ASSERT macros
    // work only in functions returning void. The exception ends the calling test.
    if (!e)
        throw std::runtime_error(e.error().anzeige());
    auto id = (*e)["id"].get<std::string>();
    // Opening the database with the key of the test environment and bringing its schema up to date
    // means that fuellen can insert rows straight away and that a switch to the event succeeds.
    auto v = daten::oeffne_datenbank(zuq::test::prozess(), u.veranstaltungen() / id / "zuq.db", SEITEN_SCHLUESSEL);
    if (!v || !daten::aktualisiere_schema(*v, {}))
        throw std::runtime_error("Schema");
    return id;
}

// Pupils, squads and recorded participations in an event's database.
void fuellen(Seitenumgebung &u, const std::string &id, int schueler, int riegen, int erfasst,
             const std::string &schluessel = SEITEN_SCHLUESSEL) {
    // Meant for an event that is still empty, since all ids start at 1. An ASSERT failing in here
    // leaves only this function and marks the test as failed, while the caller goes on.
    auto v = daten::oeffne_datenbank(zuq::test::prozess(), u.veranstaltungen() / id / "zuq.db", schluessel);
    ASSERT_TRUE(v) << v.error().anzeige();
    ASSERT_TRUE(zuq::test::disziplin_einfuegen(*v, {.id = 1,
                                                    .config_key = "sprint_50m",
                                                    .name = "50m",
                                                    .kategorie = "SPRINT",
                                                    .wertungsrichtung = "NIEDRIGER_BESSER",
                                                    .kennwert = nullptr,
                                                    .altersklasse_von = 6,
                                                    .altersklasse_bis = 99}));
    // Participation i below belongs to pupil i, so erfasst must not be greater than schueler.
    for (int i = 1; i <= schueler; ++i)
        ASSERT_TRUE(zuq::test::schueler_einfuegen(
            *v, {.id = i, .vorname = "Vor", .nachname = "Nach" + std::to_string(i), .nummer = i}));
    for (int i = 1; i <= riegen; ++i)
        ASSERT_TRUE(zuq::test::riege_einfuegen(*v, {.id = i, .klasse = "5a-" + std::to_string(i), .nummer = i}));
    for (int i = 1; i <= erfasst; ++i)
        ASSERT_TRUE(zuq::test::teilnahme_einfuegen(*v, {.id = i, .schueler_id = i, .leistung = 9.5}));
}

TEST(NeueVeranstaltung, LeererNameKommtMitDerMeldungZurueck) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto vorher = ordner_in(u.veranstaltungen());
    // The name decodes to blank, tab, blank and counts as empty. The form comes back directly with
    // status 200 instead of a redirect, keeps the other entries, and no event folder is created.
    auto a = hier.post("/veranstaltungen/neu", "veranstaltungsname=+%09+&veranstalter=Schule+am+See&datum=2025-06-01");
    EXPECT_EQ(a.status, 200u);
    EXPECT_THAT(a.koerper, HasSubstr("<p class=\"fehler-meldung\" role=\"alert\">Bitte einen Veranstaltungsnamen "
                                     "eingeben.</p>"));
    EXPECT_THAT(a.koerper, HasSubstr("value=\"Schule am See\""));
    EXPECT_THAT(a.koerper, HasSubstr("value=\"2025-06-01\""));
    EXPECT_EQ(ordner_in(u.veranstaltungen()), vorher);
}

TEST(NeueVeranstaltung, GleicherNameBekommtDieNaechsteNummer) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto leer = hier.get("/veranstaltungen/neu");
    EXPECT_EQ(leer.status, 200u);
    // The form holds the date in the ISO notation of a date field. The event file created below,
    // for which no date is sent, stores the same day as 14.03.2026.
    EXPECT_THAT(leer.koerper, HasSubstr("name=\"datum\" value=\"2026-03-14\""));
    EXPECT_THAT(leer.koerper, HasSubstr("value=\"Quarzfest 2026\""));

    for (std::string id : {"sportfest-2025", "sportfest-2025-2"}) {
        // The name is sent twice and the first value wins, so "Zweiter" appears nowhere. The
        // second round posts the same form again: the stored name stays equal, and only the id
        // gets the suffix "-2".
        auto a = hier.post("/veranstaltungen/neu", "veranstaltungsname=Sportfest+2025&veranstaltungsname=Zweiter");
        EXPECT_EQ(a.status, 302u);
        EXPECT_EQ(a.kopf("location"), "/veranstaltung#disziplinen-auswahl-section");
        EXPECT_EQ(aktive_id(u), id);
        EXPECT_TRUE(fs::exists(u.veranstaltungen() / id / "zuq.db"));
        // The whole text is compared, which fixes the order of the keys, the indentation by two
        // and the missing line break at the end. Fields the form left out are filled with their
        // defaults.
        EXPECT_EQ(datei_lesen(u.veranstaltungen() / id / "veranstaltung.json"),
                  "{\n  \"veranstaltungsname\": \"Sportfest 2025\",\n  \"veranstalter\": \"Quarzrat für Sport\",\n"
                  "  \"datum\": \"14.03.2026\",\n  \"veranstaltungstyp\": \"Quarzfest\",\n"
                  "  \"wertungssystem\": \"wettkampf\",\n  \"vergleichsgruppe\": \"klasse\"\n}");
    }
    // No page was fetched since the POSTs, so the message is still waiting and appears here. The
    // list marks the event created last as the active one.
    auto liste = hier.get("/veranstaltungen");
    EXPECT_THAT(liste.koerper, HasSubstr("<div class=\"flash flash-success\">Neue Veranstaltung angelegt. Bitte die "
                                         "gewünschten Disziplinen unter &#34;Disziplinen festlegen&#34; hinzufügen."
                                         "</div>"));
    EXPECT_THAT(liste.koerper, HasSubstr("id=\"veranstaltung-sportfest-2025-2\" class=\"veranstaltungs-karte aktiv\""));

    // Values sent with the form take the place of the defaults checked above, and the id is the
    // name in lower case.
    auto b = hier.post("/veranstaltungen/neu", "veranstaltungsname=Sommer&wertungssystem=wettbewerb&"
                                               "vergleichsgruppe=jahrgang&veranstaltungstyp=Wettbewerb+Leichtathletik");
    EXPECT_EQ(b.status, 302u);
    auto json = daten::Json::parse(datei_lesen(u.veranstaltungen() / "sommer" / "veranstaltung.json"));
    EXPECT_EQ(json["wertungssystem"], "wettbewerb");
    EXPECT_EQ(json["vergleichsgruppe"], "jahrgang");
    EXPECT_EQ(json["veranstaltungstyp"], "Wettbewerb Leichtathletik");
}

// The teacher looks for the section the message names on the page the redirect opens, at its anchor.
TEST(NeueVeranstaltung, MeldungNenntDenAbschnittMitSeinerUeberschrift) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto neu = hier.post("/veranstaltungen/neu", "veranstaltungsname=Sportfest");
    ASSERT_EQ(neu.status, 302u);
    // A missing header becomes an empty string, which has no "#" and so fails the assertion below
    // instead of throwing.
    const std::string ziel = neu.kopf("location").value_or("");
    const auto raute = ziel.find('#');
    ASSERT_NE(raute, std::string::npos);
    // The fragment is for the browser only and is not part of a request, so the page is fetched
    // without it. It is used further down to find the section's id in the markup.
    auto seite = hier.get(ziel.substr(0, raute));
    ASSERT_EQ(seite.status, 200u);

    const std::string anfang = "Disziplinen unter &#34;";
    const auto a = seite.koerper.find(anfang);
    ASSERT_NE(a, std::string::npos) << seite.koerper;
    // The search starts behind the opening quote, which is part of anfang. Otherwise it would find
    // that one again and the name would come out empty.
    const auto e = seite.koerper.find("&#34;", a + anfang.size());
    ASSERT_NE(e, std::string::npos);
    const std::string abschnitt = seite.koerper.substr(a + anfang.size(), e - a - anfang.size());
    EXPECT_EQ(abschnitt, "Disziplinen festlegen");
    // The anchored section's first heading.
    const auto anker = seite.koerper.find("id=\"" + ziel.substr(raute + 1) + "\"");
    ASSERT_NE(anker, std::string::npos);
    const auto h2 = seite.koerper.find("<h2", anker);
    ASSERT_NE(h2, std::string::npos);
    // The heading's tag may carry attributes, so the text begins after the next ">" and not at a
    // fixed distance from "<h2".
    const auto inhalt = seite.koerper.find('>', h2) + 1;
    EXPECT_EQ(seite.koerper.substr(inhalt, seite.koerper.find("</h2>", inhalt) - inhalt), abschnitt);
}

TEST(Wechseln, NurMitPassendemSchluessel) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto start = aktive_id(u);
    auto ziel = anlegen(u, "Ziel");
    auto fremd = anlegen(u, "Fremd");
    // anlegen has encrypted this database with the key of the test environment. It is removed and
    // created anew under another key, in a block of its own so that the handle is closed before
    // the server tries to open the file.
    fs::remove(u.veranstaltungen() / fremd / "zuq.db");
    {
        auto v =
            daten::oeffne_datenbank(zuq::test::prozess(), u.veranstaltungen() / fremd / "zuq.db", std::string(64, 'b'));
        ASSERT_TRUE(v && daten::aktualisiere_schema(*v, {}));
    }
    // A refused switch must leave this file exactly as it is, so its whole text is kept for
    // comparison.
    auto aktiv_vorher = datei_lesen(u.veranstaltungen() / "aktiv.json");

    struct Fall {
        std::string id;
        std::string ort;
        std::string meldung;
    };
    // An id that does not exist leads back to the list. An event that exists but does not open
    // with the current key leads to the page for taking it over with its original key.
    const Fall faelle[] = {
        {"Foo", "/veranstaltungen", "Die ausgewählte Veranstaltung wurde nicht gefunden."},
        {"gibt-es-nicht", "/veranstaltungen", "Die ausgewählte Veranstaltung wurde nicht gefunden."},
        {fremd, "/veranstaltungen/" + fremd + "/schluessel-uebernehmen",
         "Diese Veranstaltung konnte nicht geöffnet werden: Die Datenbank laesst sich mit diesem Schluessel nicht "
         "oeffnen (falscher Schluessel oder keine ZUQ-Tool-Datenbank). Vermutlich wurde sie mit einem anderen "
         "Datenbank-Schlüssel verschlüsselt als die aktuell aktive Installation. Falls der ursprüngliche Schlüssel "
         "noch verfügbar ist, kann sie übernommen werden."},
    };
    for (const auto &f : faelle) {
        auto a = hier.post("/veranstaltungen/" + f.id + "/wechseln");
        EXPECT_EQ(a.status, 302u) << f.id;
        EXPECT_EQ(a.kopf("location"), f.ort) << f.id;
        EXPECT_EQ(datei_lesen(u.veranstaltungen() / "aktiv.json"), aktiv_vorher) << f.id;
        // Fetching the list shows the message and uses it up. Each case thus sees its own message,
        // and the check after the successful switch finds none left over.
        EXPECT_THAT(hier.get("/veranstaltungen").koerper, HasSubstr("<div class=\"flash flash-error\">" + f.meldung))
            << f.id;
    }

    auto ok = hier.post("/veranstaltungen/" + ziel + "/wechseln");
    EXPECT_EQ(ok.status, 302u);
    EXPECT_EQ(ok.kopf("location"), "/schueler");
    EXPECT_EQ(aktive_id(u), ziel);
    // A successful switch is silent: the user lands on the pupils' page and no message waits in
    // the list.
    EXPECT_THAT(hier.get("/veranstaltungen").koerper, Not(HasSubstr("flash-")));
    // Makes sure that the target was not active from the start, since the checks above would then
    // prove nothing.
    EXPECT_NE(start, ziel);
}

TEST(Loeschen, NurMitDemBestaetigungswortImErstenFeld) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto id = anlegen(u, "Weg damit");
    // The word must match exactly and in the first field: an empty form, a wrong word, the right
    // word only in a second field, a capital letter and a trailing blank, sent as "+", are all
    // refused.
    for (std::string formular : {"", "bestaetigung=x", "bestaetigung=x&bestaetigung=veranstaltung-loeschen",
                                 "bestaetigung=Veranstaltung-loeschen", "bestaetigung=veranstaltung-loeschen+"}) {
        auto a = hier.post("/veranstaltungen/" + id + "/loeschen", formular);
        EXPECT_EQ(a.status, 302u) << formular;
        EXPECT_EQ(a.kopf("location"), "/veranstaltungen/" + id + "/loeschen") << formular;
        // After each refusal the folder must still be there, and the confirmation page repeats the
        // request to confirm.
        EXPECT_TRUE(fs::is_directory(u.veranstaltungen() / id)) << formular;
        EXPECT_THAT(hier.get("/veranstaltungen/" + id + "/loeschen").koerper,
                    HasSubstr("<div class=\"flash flash-error\">Bitte das Löschen dieser Veranstaltung bestätigen."))
            << formular;
    }
    // The only accepted form. The folder goes as a whole, and the redirect now leads to the list,
    // because the confirmation page of this event no longer has a subject.
    auto weg = hier.post("/veranstaltungen/" + id + "/loeschen", "bestaetigung=veranstaltung-loeschen");
    EXPECT_EQ(weg.kopf("location"), "/veranstaltungen");
    EXPECT_FALSE(fs::exists(u.veranstaltungen() / id));
    EXPECT_THAT(hier.get("/veranstaltungen").koerper,
                HasSubstr("<div class=\"flash flash-success\">Veranstaltung gelöscht.</div>"));
    // A second POST of the same form finds nothing.
    hier.post("/veranstaltungen/" + id + "/loeschen", "bestaetigung=veranstaltung-loeschen");
    EXPECT_THAT(hier.get("/veranstaltungen").koerper,
                HasSubstr("<div class=\"flash flash-error\">Veranstaltung nicht gefunden.</div>"));
}

TEST(Loeschen, DieLetzteVeranstaltungHinterlaesstGenauDieStandardveranstaltung) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto einzige = aktive_id(u);
    // The test depends on there being a single event at the start. With a second one, deletion
    // would hand over to that one and create no default event.
    ASSERT_EQ(ordner_in(u.veranstaltungen()).size(), 1u);
    fuellen(u, einzige, 2, 1, 0);
    auto a = hier.post("/veranstaltungen/" + einzige + "/loeschen", "bestaetigung=veranstaltung-loeschen");
    EXPECT_EQ(a.kopf("location"), "/veranstaltungen");
    auto ordner = ordner_in(u.veranstaltungen());
    // Exactly one folder means that neither the deleted event remains nor more than one
    // replacement was created.
    ASSERT_EQ(ordner.size(), 1u);
    EXPECT_EQ(*ordner.begin(), "quarzfest-2026");
    EXPECT_EQ(aktive_id(u), "quarzfest-2026");
    EXPECT_TRUE(fs::exists(u.veranstaltungen() / "quarzfest-2026" / "zuq.db")) << "opened at once";
    auto liste = hier.get("/veranstaltungen");
    EXPECT_EQ(liste.status, 200u);
    EXPECT_THAT(liste.koerper, HasSubstr("class=\"veranstaltungs-karte aktiv\""));
}

TEST(Loeschen, DieAktiveGehtAnEineVeranstaltungDieSichOeffnenLaesst) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    // The start's default event comes first in the list, under another key.
    // The last one is foreign too, so neither the first nor the last entry is the right choice.
    auto erste = aktive_id(u);
    // The only event besides the active one that keeps the key of the test environment, and so the
    // only valid successor.
    auto gut = anlegen(u, "Gut");
    auto fremd = anlegen(u, "Fremd");
    // Both databases are replaced by ones under another key, so the server cannot open them with
    // its own. Each handle is closed at the end of its round.
    for (const auto &id : {erste, fremd}) {
        fs::remove(u.veranstaltungen() / id / "zuq.db");
        auto v =
            daten::oeffne_datenbank(zuq::test::prozess(), u.veranstaltungen() / id / "zuq.db", std::string(64, 'b'));
        ASSERT_TRUE(v && daten::aktualisiere_schema(*v, {}));
    }
    // Created last and made active at once, so that deleting it forces the choice of a successor.
    auto aktiv = anlegen(u, "Aktiv", "", true);
    auto a = hier.post("/veranstaltungen/" + aktiv + "/loeschen", "bestaetigung=veranstaltung-loeschen");
    EXPECT_EQ(a.status, 302u);
    EXPECT_EQ(a.kopf("location"), "/veranstaltungen");
    // Taking simply the first or the last of the remaining events would activate one that does not
    // open.
    EXPECT_EQ(aktive_id(u), gut);
    EXPECT_EQ(hier.get("/veranstaltungen").status, 200u);
}

TEST(Loeschen, BestaetigungsseiteZaehltInEinzahlUndMehrzahl) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    struct Fall {
        int schueler, riegen, erfasst;
        std::string satz; // empty: no warning
    };
    // Parts of the sentence drop out when their count is zero: without results the "mit" part is
    // missing, without squads the "und" part. Pupils are named even at zero as long as there is a
    // squad, and with nothing stored there is no warning at all.
    const Fall faelle[] = {
        {0, 0, 0, ""},
        {1, 1, 1, "1 Teilnehmer/in und 1 Riege mit 1 bereits erfassten Ergebnis - alles"},
        {3, 2, 2, "3 Teilnehmer/innen und 2 Riegen mit 2 bereits erfassten Ergebnissen - alles"},
        {0, 1, 0, "0 Teilnehmer/innen und 1 Riege - alles"},
        {2, 0, 0, "2 Teilnehmer/innen - alles"},
    };
    int n = 0;
    for (const auto &f : faelle) {
        // The counter keeps names and ids distinct. The characters after it are those with a
        // meaning in markup, and they have to arrive escaped in the attribute checked below.
        auto id = anlegen(u, "Fest " + std::to_string(++n) + " <\"'&>");
        fuellen(u, id, f.schueler, f.riegen, f.erfasst);
        auto a = hier.get("/veranstaltungen/" + id + "/loeschen");
        EXPECT_EQ(a.status, 200u);
        // "enthält aktuell" is the part of the warning that does not depend on the counts, so its
        // absence shows that no warning is printed.
        if (f.satz.empty())
            EXPECT_THAT(a.koerper, Not(HasSubstr("enthält aktuell")));
        else
            EXPECT_THAT(a.koerper, HasSubstr("⚠ Diese Veranstaltung enthält aktuell " + f.satz));
        // The name from the file reaches the attribute only escaped, quotes included.
        EXPECT_THAT(a.koerper, HasSubstr("data-bestaetigen=\"Veranstaltung „Fest " + std::to_string(n) +
                                         " &lt;&#34;&#39;&amp;&gt;“ WIRKLICH KOMPLETT LÖSCHEN?"));
    }
}

TEST(AnderesGeraet, SiehtDieListeOhneAktionenUndAendertNichts) {
    Seitenumgebung u;
    // The tests use this second address for a device other than the one the program runs on. It
    // may see the list, back up and manage events, but is offered no action that opens, deletes or
    // restores one.
    Sitzungsclient geraet(u, "127.0.0.2");
    auto andere = anlegen(u, "Andere");
    auto liste = geraet.get("/veranstaltungen");
    EXPECT_EQ(liste.status, 200u);
    EXPECT_THAT(liste.koerper, HasSubstr("class=\"info-box\""));
    EXPECT_THAT(liste.koerper, HasSubstr(">Backup</a>"));
    EXPECT_THAT(liste.koerper, HasSubstr(">Verwalten</a>"));
    for (std::string fehlt : {">Öffnen<", ">Löschen<", ">Backup einspielen<", "veranstaltungen-fuss-aktionen"})
        EXPECT_THAT(liste.koerper, Not(HasSubstr(fehlt))) << fehlt;

    auto aktiv_vorher = datei_lesen(u.veranstaltungen() / "aktiv.json");
    auto ordner_vorher = ordner_in(u.veranstaltungen());
    struct Fall {
        std::string methode, pfad, formular;
    };
    // The requests are complete and valid, including the right confirmation word, so a refusal can
    // only come from the device. The GET pages of the forms are closed to it as well.
    const Fall faelle[] = {
        {"GET", "/veranstaltungen/neu", ""},
        {"POST", "/veranstaltungen/neu", "veranstaltungsname=Eindringling"},
        {"POST", "/veranstaltungen/" + andere + "/wechseln", ""},
        {"GET", "/veranstaltungen/" + andere + "/loeschen", ""},
        {"POST", "/veranstaltungen/" + andere + "/loeschen", "bestaetigung=veranstaltung-loeschen"},
    };
    for (const auto &f : faelle) {
        auto a = f.methode == "GET" ? geraet.get(f.pfad) : geraet.post(f.pfad, f.formular);
        EXPECT_EQ(a.status, 302u) << f.methode << " " << f.pfad;
        EXPECT_EQ(a.kopf("location"), "/veranstaltungen") << f.pfad;
        // Reading the list after each request uses up its message, so the next round cannot pass
        // on an old one.
        EXPECT_THAT(geraet.get("/veranstaltungen").koerper,
                    HasSubstr("<div class=\"flash flash-error\">" + NUR_HIER + "</div>"))
            << f.methode << " " << f.pfad;
        // Both snapshots are compared after each request: the active event stays the same and no
        // event folder appears or disappears.
        EXPECT_EQ(datei_lesen(u.veranstaltungen() / "aktiv.json"), aktiv_vorher);
        EXPECT_EQ(ordner_in(u.veranstaltungen()), ordner_vorher);
    }
}

TEST(Liste, LoeschhinweisNachZwoelfMonaten) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    struct Fall {
        std::string datum;
        daten::LokaleZeit heute;
        int schueler;
        bool hinweis;
    };
    // The notice starts on the very day twelve months later: 14.03.2025 is due on 14.03.2026,
    // 15.03.2025 not yet. For 29.02.2024 the day is 28.02.2025, as that year has no 29th. Without
    // pupils there is no notice, however old the event.
    const Fall faelle[] = {
        {"14.03.2025", daten::lokale_zeit(2026, 3, 14), 1, true},
        {"15.03.2025", daten::lokale_zeit(2026, 3, 14), 1, false},
        {"2025-03-14", daten::lokale_zeit(2026, 3, 14), 1, true},
        {"29.02.2024", daten::lokale_zeit(2025, 2, 27), 3, false},
        {"29.02.2024", daten::lokale_zeit(2025, 2, 28), 3, true},
        {"01.01.2000", daten::lokale_zeit(2026, 3, 14), 0, false},
    };
    int n = 0;
    for (const auto &f : faelle) {
        auto id = anlegen(u, "Alt " + std::to_string(++n), f.datum);
        fuellen(u, id, f.schueler, 0, 0);
        // The clock is set after the event is created and before the page is fetched, since the
        // age is worked out when the list is built.
        u.uhr_stellen(f.heute);
        auto seite = hier.get("/veranstaltungen").koerper;
        // Cuts out the card of this event, from its id to the end of the article, so that another
        // event's notice cannot count. If the id is missing, find returns npos and substr throws,
        // which fails the test.
        auto karte = seite.substr(seite.find("id=\"veranstaltung-" + id + "\""));
        karte = karte.substr(0, karte.find("</article>"));
        if (f.hinweis)
            EXPECT_THAT(karte,
                        HasSubstr("Diese Veranstaltung liegt mehr als 12 Monate zurück und enthält noch Daten von " +
                                  std::to_string(f.schueler) + (f.schueler == 1 ? " Teilnehmer." : " Teilnehmern.")))
                << f.datum;
        else
            EXPECT_THAT(karte, Not(HasSubstr("hinweis-alte-veranstaltung"))) << f.datum;
        // Removes the event again, so each case starts with just the event that existed before the
        // loop.
        fs::remove_all(u.veranstaltungen() / id);
    }
}

TEST(RoterFaden, SchaltetUmUndFolgtNurDemEigenenReferer) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto datei = u.veranstaltungen() / aktive_id(u) / "roter_faden.json";
    // The file starts with a key the switch does not know and with 0 in place of a boolean. The 0
    // counts as off, so the first switch gives true, and the unknown key has to survive each
    // rewrite.
    datei_schreiben(datei, R"({"a":1,"aktiv":0})");
    const std::string host = "127.0.0.1:" + std::to_string(u.port());
    struct Fall {
        std::optional<std::string> referer;
        std::string ort;
        const char *danach;
    };
    const Fall faelle[] = {
        {"http://" + host + "/schueler?seite=2", "http://" + host + "/schueler?seite=2", "true"},
        {"http://" + host, "http://" + host, "false"},
        {"http://evil.example/", "/dashboard", "true"},
        {"https://" + host + "/schueler", "/dashboard", "false"},
        {"HTTP://" + host + "/schueler", "/dashboard", "true"},
        {"http://localhost:" + std::to_string(u.port()) + "/", "/dashboard", "false"},
        {std::nullopt, "/dashboard", "true"},
    };
    for (const auto &f : faelle) {
        // The frame refuses a POST whose Referer names another host unless its Origin names this one;
        // with the Origin given, the switch's own rule decides.
        Paare kopf = {{"Origin", "http://" + host}};
        // In the last case the header is left out altogether, which is not the same as sending it
        // empty.
        if (f.referer)
            kopf.emplace_back("Referer", *f.referer);
        auto a = hier.post("/roter-faden/umschalten", "", kopf);
        EXPECT_EQ(a.status, 302u);
        EXPECT_EQ(a.kopf("location"), f.ort) << f.referer.value_or("-");
        // The dump is compact and keeps the order of the keys, so one string comparison covers the
        // unknown key, the position and the boolean type.
        EXPECT_EQ(daten::Json::parse(datei_lesen(datei)).dump(), std::string(R"({"a":1,"aktiv":)") + f.danach + "}");
    }
    EXPECT_EQ(seiten::rueckweg_aus_referer("http://h:1/x", "h:1"), "http://h:1/x");
    // A control character is refused even though the host matches it character for character.
    EXPECT_EQ(seiten::rueckweg_aus_referer("http://h:1\x01/x", "h:1\x01"), std::nullopt);
    // A matching beginning is not enough: after "h:1" the address has to end or go on with a
    // separator such as "/" or "#", or port 12 would pass for port 1.
    EXPECT_EQ(seiten::rueckweg_aus_referer("http://h:12/x", "h:1"), std::nullopt);
    EXPECT_EQ(seiten::rueckweg_aus_referer("http://h:1#x", "h:1"), "http://h:1#x");
}

TEST(Selbsttest, StartergebnisUndVollePruefung) {
    Seitenumgebung u;
    Sitzungsclient geraet(u, "127.0.0.2"); // every admitted device may run it
    // The test needs a stored result from the start, otherwise the first page would show the hint
    // checked at the end.
    ASSERT_FALSE(u.zustand().selbsttest_beim_start.empty());
    auto start = geraet.get("/selbsttest");
    EXPECT_EQ(start.status, 200u);
    EXPECT_THAT(start.koerper, HasSubstr("<h2>Ergebnis beim Start</h2>"));
    EXPECT_THAT(start.koerper, HasSubstr("<td>Punkteberechnung</td>"));
    auto voll = geraet.post("/selbsttest");
    EXPECT_EQ(voll.status, 200u);
    EXPECT_THAT(voll.koerper, HasSubstr("<h2>Ergebnis der vollständigen Prüfung</h2>"));
    EXPECT_THAT(voll.koerper, HasSubstr("<td>PDF-Erzeugung</td>"));
    // The full check is shown only in the answer to its own POST. It does not replace the stored
    // result, so a later GET shows the one from the start again.
    EXPECT_THAT(geraet.get("/selbsttest").koerper, HasSubstr("<h2>Ergebnis beim Start</h2>"));

    // Emptying the list puts the page in the state of a start without a test: a hint instead of a
    // result, and no empty table.
    u.zustand().selbsttest_beim_start.clear();
    auto ohne = geraet.get("/selbsttest");
    EXPECT_THAT(ohne.koerper, HasSubstr("Beim Start wurde kein Test ausgeführt. Mit „Alles prüfen“ lässt er sich "
                                        "jetzt starten."));
    EXPECT_THAT(ohne.koerper, Not(HasSubstr("<table")));
}

TEST(Startseite, FuehrtZurVeranstaltungsliste) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    // Both addresses answer with a page of their own and not with a redirect, and each must offer
    // the way to the list.
    for (std::string pfad : {"/", "/veranstaltung"}) {
        auto a = hier.get(pfad);
        EXPECT_EQ(a.status, 200u) << pfad;
        EXPECT_THAT(a.koerper, HasSubstr("href=\"/veranstaltungen\"")) << pfad;
    }
}

TEST(StatischeDateien, SymboleManifestUndSkripte) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    struct Fall {
        std::string pfad, typ;
    };
    // The text files state their character set, the images and the manifest do not. The header is
    // compared as a whole, so an added or missing parameter fails.
    const Fall faelle[] = {
        {"/static/images/favicon.ico", "image/vnd.microsoft.icon"},
        {"/static/images/favicon-32x32.png", "image/png"},
        {"/static/images/apple-touch-icon.png", "image/png"},
        {"/static/images/site.webmanifest", "application/manifest+json"},
        {"/static/js/bestaetigen.js", "text/javascript; charset=utf-8"},
        {"/static/js/aktion_rueckmeldung.js", "text/javascript; charset=utf-8"},
        {"/static/css/veranstaltungen.css", "text/css; charset=utf-8"},
        {"/static/css/veranstaltung.css", "text/css; charset=utf-8"},
        {"/static/css/verlauf.css", "text/css; charset=utf-8"},
    };
    for (const auto &f : faelle) {
        auto a = hier.get(f.pfad);
        EXPECT_EQ(a.status, 200u) << f.pfad;
        EXPECT_EQ(a.kopf("content-type"), f.typ) << f.pfad;
    }
    auto manifest = daten::Json::parse(hier.get("/static/images/site.webmanifest").koerper);
    // The addresses come from the manifest itself, so an icon entered there without its file is
    // noticed.
    for (const auto &symbol : manifest["icons"])
        EXPECT_EQ(hier.get(symbol["src"].get<std::string>()).status, 200u) << symbol["src"];
    // Every file that the page frame links is there.
    auto seite = hier.get("/veranstaltungen").koerper;
    // The position is assigned inside the condition, and the loop ends when nothing more is found.
    // Each path runs from "/static/" to the closing quote of its attribute, and the next search
    // starts at that quote, so no link is visited twice.
    for (std::size_t pos = 0; (pos = seite.find("/static/", pos)) != std::string::npos;) {
        auto ende = seite.find('"', pos);
        auto pfad = seite.substr(pos, ende - pos);
        EXPECT_EQ(hier.get(pfad).status, 200u) << pfad;
        pos = ende;
    }
}

} // namespace

} // namespace veranstaltungen_test
