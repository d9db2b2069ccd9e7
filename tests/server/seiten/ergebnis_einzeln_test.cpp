// One pupil's results against the real server: the rows in page order, the back links, the form save with
// its flashes, conflict hints and refusals, and the per-pupil autosave endpoint.
#include "server/seiten/ergebnis_einzeln.hpp"

#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "hilfen/ergebnisveranstaltung.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace ergebnis_einzeln_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

using testing::HasSubstr;
using testing::Not;

namespace {

using Json = nlohmann::ordered_json;

// Pupil 1 (Nr. 11, Anna Adler, 3a) in four squads whose ids do not follow the page order: participation
// 1 long jump (squad 21), 2 throw (squad 22), 3 sprint (squad 23), 4 endurance (squad 24). Pupil 2 has
// participation 5 in the sprint squad; pupil 3 none.
struct ErgebnisEinzeln : Ergebnisveranstaltung {
    void SetUp() override {
        // A fatal ASSERT inside the base SetUp only leaves that function; this wrapper makes this
        // SetUp stop as well, so no rows are inserted into a half-built event.
        ASSERT_NO_FATAL_FAILURE(Ergebnisveranstaltung::SetUp());
        // Squad ids count up from 21 in the order of the discipline list, so the jump has 21 and
        // the endurance run 24. Reordering the list would shift the squads that the participations
        // below refer to. The participations that name no schueler_id belong to pupil 1, and Clara
        // has no number on purpose: her page title is checked without one.
        sql(disziplinen_mit_riegen_sql({weitsprung(1), schlagballwurf_80g(2), sprint_50m(3), ausdauer_800m(4)}, "3a",
                                       21, 31) +
            ";" +
            zuq::test::schueler_sql(
                {{.id = 1, .vorname = "Anna", .nachname = "Adler", .klasse = "3a", .geburtsjahr = 2016, .nummer = 11},
                 {.id = 2, .vorname = "Berta", .nachname = "Brandt", .klasse = "3a", .geburtsjahr = 2016, .nummer = 12},
                 {.id = 3, .vorname = "Clara", .nachname = "Christ", .klasse = "3a", .geburtsjahr = 2016}}) +
            ";" +
            zuq::test::teilnahme_sql({{.id = 1, .riege_id = 21},
                                      {.id = 2, .riege_id = 22},
                                      {.id = 3, .riege_id = 23},
                                      {.id = 4, .riege_id = 24},
                                      {.id = 5, .schueler_id = 2, .riege_id = 23}}));
    }
    // Reads one value straight from the database, so a test can check what was stored and not only
    // what the server answered. The query is wrapped as a scalar subquery: it must yield a single
    // column, and the CAST turns numbers into text, 245 seconds in a REAL column becoming "245.0".
    std::string text(const std::string &sql) {
        auto v = db();
        auto st = v.vorbereiten("SELECT CAST((" + sql + ") AS TEXT)");
        // An inner query without rows still gives one outer row holding NULL. This marker
        // therefore means that the statement could not be prepared or stepped, for instance
        // because of a misspelt column.
        if (!st || !st->schritt().value_or(false))
            return "<keine Zeile>";
        // Two layers are unwrapped here: the outer one tells whether reading worked, the inner one
        // whether the column held a value. Both failures come back as "<null>", which is why many
        // queries use IFNULL with a word of their own.
        auto t = st->optionaler_text(0);
        return t && *t ? **t : "<null>";
    }
    // Posts one autosave as JSON. The pupil is a string because it goes into the path unchecked,
    // which lets a test send "-1"; without a client the request runs in the fixture's own session,
    // otherwise in that of the given device.
    HttpAntwort autosave(Json koerper, const std::string &schueler = "1", Sitzungsclient *client = nullptr) {
        return (client ? *client : hier)
            .anfrage("POST", "/schueler/" + schueler + "/ergebnisse/autosave", {{"Content-Type", "application/json"}},
                     koerper.dump());
    }
    // The flash texts of the next page, in order.
    std::vector<std::string> meldungen() {
        // Fetching the page uses up the waiting flashes, so each call returns just those raised
        // since the last one. It goes through the session of "hier"; flashes raised by another
        // client do not show up here.
        auto seite = hier.get("/schueler/1/ergebnisse").koerper;
        std::vector<std::string> aus;
        for (auto pos = seite.find("<div class=\"flash flash-"); pos != std::string::npos;
             pos = seite.find("<div class=\"flash flash-", pos + 1)) {
            auto anfang = seite.find('>', pos) + 1;
            // 24 is the length of the searched prefix, so the category runs from there to the
            // closing quote. A div with the class "flash flash-info" and the text "Keine
            // Änderungen." becomes "info: Keine Änderungen.". The prefix and this number have to
            // change together.
            auto kategorie = seite.substr(pos + 24, seite.find('"', pos + 24) - pos - 24);
            aus.push_back(kategorie + ": " + seite.substr(anfang, seite.find("</div>", anfang) - anfang));
        }
        return aus;
    }
};

// Stores two values first, so that the page has both filled and empty rows, then checks order,
// formatting and links, and at the end a pupil without participations and paths that lead to no
// pupil.
TEST_F(ErgebnisEinzeln, SeiteZeigtZeilenInSeitenfolge) {
    ASSERT_EQ(autosave({{"teilnahme_id", 3}, {"wert", "8,4"}}).status, 200);
    ASSERT_EQ(autosave({{"teilnahme_id", 4}, {"wert", "4:12"}}).status, 200);
    auto a = hier.get("/schueler/1/ergebnisse");
    ASSERT_EQ(a.status, 200) << a.koerper;
    const auto &s = a.koerper;
    EXPECT_THAT(s, HasSubstr("<title>Nr. 11 – Adler, Anna – Ergebnisse - ZUQ-Tool</title>"));
    // Endurance, sprint, jump, throw, whatever the ids.
    auto ausdauer = s.find("name=\"leistung_4\""), sprint = s.find("name=\"leistung_3\"");
    auto sprung = s.find("name=\"leistung_1\""), wurf = s.find("name=\"leistung_2\"");
    // Checking the last position is enough: npos is the largest value of its type, so the
    // ascending chain below can hold only if the three earlier fields were found too.
    ASSERT_NE(wurf, std::string::npos);
    EXPECT_LT(ausdauer, sprint);
    EXPECT_LT(sprint, sprung);
    EXPECT_LT(sprung, wurf);
    // Participation 5 sits in the same sprint squad but belongs to pupil 2, so it shows that rows
    // are picked by pupil and not by squad.
    EXPECT_THAT(s, Not(HasSubstr("leistung_5")));
    EXPECT_THAT(s, HasSubstr("<td>Ausdauerlauf (800m)</td>"));
    EXPECT_THAT(s, HasSubstr("<td>Weitsprung</td>"));
    EXPECT_THAT(s, HasSubstr("id=\"leistung_4\" value=\"4:12\""));
    EXPECT_THAT(s, HasSubstr("id=\"leistung_3\" value=\"8,4\""));
    // The hidden field repeats the value as shown. On saving, the server compares the typed value
    // with it to tell an edited row from one left alone.
    EXPECT_THAT(s, HasSubstr("name=\"leistung_orig_3\" value=\"8,4\""));
    EXPECT_THAT(s, HasSubstr("data-maske-typ=\"mmss\""));
    // The limits are written with a decimal point for the script, while the values in the input
    // fields use the decimal comma.
    EXPECT_THAT(s, HasSubstr("data-plausibel-min=\"7.8\""));
    EXPECT_THAT(s, HasSubstr("data-plausibel-max=\"18.2\""));
    EXPECT_THAT(s, HasSubstr("href=\"/erfassung/33\">33</a>"));
    // Radios only in the sprint row.
    EXPECT_THAT(s, HasSubstr("name=\"messmethode_3\" value=\"manuell\""));
    EXPECT_THAT(s, Not(HasSubstr("messmethode_1")));
    EXPECT_THAT(s, HasSubstr("<th>Messmethode</th>"));
    EXPECT_THAT(s, HasSubstr("value=\"" + id + "\""));
    EXPECT_THAT(s, HasSubstr("autosaveUrl: \"/schueler/1/ergebnisse/autosave\""));
    EXPECT_THAT(s, HasSubstr("veranstaltungsId: \"" + id + "\""));
    EXPECT_THAT(s, HasSubstr("href=\"/schueler#schueler-1\">Zurück zur Übersicht</a>"));
    EXPECT_THAT(s, HasSubstr("id=\"teilnehmer-wechsel-eingabe\""));

    // Without number no "Nr."; without participations no form.
    auto c = hier.get("/schueler/3/ergebnisse");
    ASSERT_EQ(c.status, 200) << c.koerper;
    EXPECT_THAT(c.koerper, HasSubstr("<title>Christ, Clara – Ergebnisse - ZUQ-Tool</title>"));
    EXPECT_THAT(c.koerper, HasSubstr("Dieser Teilnehmer hat noch keine Ergebnisse."));
    EXPECT_THAT(c.koerper, Not(HasSubstr("ergebnis-formular\"")));
    EXPECT_THAT(c.koerper, Not(HasSubstr("teilnehmer-wechsel-eingabe")));

    // Signs, letters, an unknown id and a number of twenty digits, too large for 64 bits, all have
    // to end in the ordinary 404 page and not in a server error.
    for (const auto *pfad : {"/schueler/-7/ergebnisse", "/schueler/+7/ergebnisse", "/schueler/abc/ergebnisse",
                             "/schueler/7/ergebnisse", "/schueler/99999999999999999999/ergebnisse"}) {
        auto n = hier.get(pfad);
        EXPECT_EQ(n.status, 404) << pfad;
        EXPECT_THAT(n.koerper, HasSubstr("Seite nicht gefunden")) << pfad;
    }
}

// Runs each origin through both the page and a form save, since the query string has to survive
// the round trip from page to form action to redirect.
TEST_F(ErgebnisEinzeln, HerkunftBestimmtZurueckUndZiel) {
    struct Fall {
        std::string abfrage;
        std::string zurueck;
        // The action as it stands in the HTML, with each ampersand escaped as &amp;.
        std::string aktion;
        // The Location header after a save, unescaped. It also drops empty parameters: "klasse="
        // is still in the form action but gone from the redirect.
        std::string nach_speichern;
    };
    // An unknown origin falls back to "schueler", and the spelling counts: "Riegen" and "urkunde"
    // are unknown. A squad that is no number is dropped, while a leading blank is tolerated, so
    // "%2012" becomes 12. Parameters of another origin are ignored, and of a repeated "von" the
    // first one wins.
    const std::vector<Fall> faelle = {
        {"", "/schueler#schueler-1", "/schueler/1/ergebnisse?von=schueler", "/schueler/1/ergebnisse?von=schueler"},
        {"?von=Riegen", "/schueler#schueler-1", "/schueler/1/ergebnisse?von=schueler",
         "/schueler/1/ergebnisse?von=schueler"},
        {"?von=urkunde", "/schueler#schueler-1", "/schueler/1/ergebnisse?von=schueler",
         "/schueler/1/ergebnisse?von=schueler"},
        {"?von=riegen&riege=12", "/riegen#riege-12", "/schueler/1/ergebnisse?von=riegen&amp;riege=12",
         "/schueler/1/ergebnisse?von=riegen&riege=12"},
        {"?von=riegen&riege=zw%C3%B6lf", "/riegen", "/schueler/1/ergebnisse?von=riegen",
         "/schueler/1/ergebnisse?von=riegen"},
        {"?von=riegen&riege=%2012", "/riegen#riege-12", "/schueler/1/ergebnisse?von=riegen&amp;riege=12",
         "/schueler/1/ergebnisse?von=riegen&riege=12"},
        {"?von=schueler&riege=12", "/schueler#schueler-1", "/schueler/1/ergebnisse?von=schueler",
         "/schueler/1/ergebnisse?von=schueler"},
        {"?von=urkunden&klasse=&urkundentyp=ehren", "/urkunden?urkundentyp=ehren",
         "/schueler/1/ergebnisse?von=urkunden&amp;klasse=&amp;urkundentyp=ehren",
         "/schueler/1/ergebnisse?von=urkunden&urkundentyp=ehren"},
        {"?von=urkunden&klasse=3a&von=riegen", "/urkunden?klasse=3a",
         "/schueler/1/ergebnisse?von=urkunden&amp;klasse=3a", "/schueler/1/ergebnisse?von=urkunden&klasse=3a"},
    };
    for (const auto &f : faelle) {
        auto a = hier.get("/schueler/1/ergebnisse" + f.abfrage);
        ASSERT_EQ(a.status, 200) << f.abfrage;
        EXPECT_THAT(a.koerper, HasSubstr("href=\"" + f.zurueck + "\">Zurück zur Übersicht")) << f.abfrage;
        // One expected string serves both the attribute and the script because none of these back
        // links contains an ampersand. A case with two parameters in its back link would need
        // separate strings.
        EXPECT_THAT(a.koerper, HasSubstr("var zurueck = \"" + f.zurueck + "\";")) << f.abfrage;
        EXPECT_THAT(a.koerper, HasSubstr("method=\"post\" action=\"" + f.aktion + "\"")) << f.abfrage;
        Sitzungsclient formular(u); // its "Keine Änderungen." stays out of this session
        // Typed and original value are both empty, so nothing is written, yet the answer is still
        // the redirect. The form carries no event id here, which is accepted.
        auto p = formular.post("/schueler/1/ergebnisse" + f.abfrage, "leistung_3=&leistung_orig_3=");
        ASSERT_EQ(p.status, 302) << f.abfrage;
        EXPECT_EQ(p.kopf("location").value_or(""), f.nach_speichern) << f.abfrage;
    }
    // A refused form goes back to where the page came from.
    auto p = hier.post("/schueler/1/ergebnisse?von=riegen&riege=12",
                       "veranstaltungs_id=" + id + "%20&leistung_3=9%2C9&leistung_orig_3=");
    // The event id was sent with a trailing blank and no longer matches, so the whole form is
    // refused. The answer is a redirect all the same; only its target and the flash tell it from a
    // successful save.
    ASSERT_EQ(p.status, 302);
    EXPECT_EQ(p.kopf("location").value_or(""), "/riegen#riege-12");
    EXPECT_EQ(text("SELECT IFNULL(leistung, 'leer') FROM teilnahme WHERE id = 3"), "leer");
    // The client does not follow the redirect, so the flash stays in the session until this call
    // fetches a page.
    EXPECT_THAT(meldungen(), testing::ElementsAre("error: Nicht gespeichert: Diese Seite gehört zu einer anderen "
                                                  "Veranstaltung als der inzwischen aktiven."));
}

// Follows one pupil through successive saves, each step building on the values and history entries
// that the one before left behind.
TEST_F(ErgebnisEinzeln, FormularSpeichertUndZaehlt) {
    // Three rows are sent but only two are filled in; the jump is empty both before and after, so
    // the count is 2. The throw is missing from the form altogether and stays untouched.
    auto a = hier.post("/schueler/1/ergebnisse?von=riegen&riege=33",
                       "veranstaltungs_id=" + id +
                           "&leistung_4=4%3A05&leistung_orig_4=&leistung_3=8%2C46&leistung_orig_3="
                           "&leistung_1=&leistung_orig_1=&aktion=speichern");
    ASSERT_EQ(a.status, 302) << a.koerper;
    EXPECT_EQ(a.kopf("location").value_or(""), "/schueler/1/ergebnisse?von=riegen&riege=33");
    EXPECT_THAT(meldungen(), testing::ElementsAre("success: 2 Ergebnis(se) gespeichert."));
    // 4:05 is stored in seconds: 4 * 60 + 5 = 245.
    EXPECT_EQ(text("SELECT CAST(leistung AS TEXT) FROM teilnahme WHERE id = 4"), "245.0");
    // The sprint value is rounded to the mask's tenths.
    EXPECT_EQ(text("SELECT CAST(leistung AS TEXT) FROM teilnahme WHERE id = 3"), "8.5");
    // Both rows of one form carry the same time.
    EXPECT_EQ(text("SELECT COUNT(DISTINCT erfasst_am) FROM teilnahme WHERE leistung IS NOT NULL"), "1");
    // The history gets one entry for each changed row, not one for each save.
    EXPECT_EQ(text("SELECT COUNT(*) FROM aenderungsverlauf WHERE art = 'ergebnis'"), "2");
    // Saving also works out the points, with no further request.
    EXPECT_NE(text("SELECT IFNULL(punkte, 'leer') FROM teilnahme WHERE id = 3"), "leer");

    // The page as now shown, sent back untouched: nothing changes.
    auto b = hier.post("/schueler/1/ergebnisse", "veranstaltungs_id=&leistung_4=4%3A05&leistung_orig_4=4%3A05"
                                                 "&leistung_3=8%2C5&leistung_orig_3=8%2C5");
    ASSERT_EQ(b.status, 302);
    EXPECT_THAT(meldungen(), testing::ElementsAre("info: Keine Änderungen."));
    EXPECT_EQ(text("SELECT COUNT(*) FROM aenderungsverlauf WHERE art = 'ergebnis'"), "2");

    // Emptied (blanks only) removes the value with its time and points; only the first field of a name counts;
    // a field of another pupil's participation is ignored.
    b = hier.post("/schueler/1/ergebnisse", "leistung_3=%20%20&leistung_3=9%2C0&leistung_orig_3=8%2C5"
                                            "&leistung_5=7%2C9&leistung_orig_5=");
    ASSERT_EQ(b.status, 302);
    EXPECT_THAT(meldungen(), testing::ElementsAre("success: 1 Ergebnis(se) gespeichert."));
    // Each column that is NULL contributes its own letter, so "lepq" appears only when all four
    // are empty, and a wrong result shows which one was left behind.
    EXPECT_EQ(text("SELECT IFNULL(leistung, 'l') || IFNULL(erfasst_am, 'e') || IFNULL(punkte, 'p') || "
                   "IFNULL(platzpunkte, 'q') FROM teilnahme WHERE id = 3"),
              "lepq");
    EXPECT_EQ(text("SELECT IFNULL(leistung, 'leer') FROM teilnahme WHERE id = 5"), "leer");

    // Only the method changed: written and re-rounded, but counted as no change.
    ASSERT_EQ(autosave({{"teilnahme_id", 3}, {"messmethode", "elektronisch"}, {"wert", "8,46"}}).status, 200);
    // Typed and original value are the same, so the row does not count as changed although the new
    // method turns 8.46 into 8.5.
    b = hier.post("/schueler/1/ergebnisse", "leistung_3=8%2C46&leistung_orig_3=8%2C46&messmethode_3=manuell");
    ASSERT_EQ(b.status, 302);
    EXPECT_THAT(meldungen(), testing::ElementsAre("info: Keine Änderungen."));
    EXPECT_EQ(text("SELECT CAST(leistung AS TEXT) || lower(messmethode) FROM teilnahme WHERE id = 3"), "8.5manuell");
    // Methods other than exactly "manuell"/"elektronisch" keep the stored one.
    for (const auto *m : {"ELEKTRONISCH", "%20elektronisch", ""}) {
        // These forms send nothing but the method, so a row without its value fields has to be
        // handled as well.
        b = hier.post("/schueler/1/ergebnisse", fmt::format("messmethode_3={}", m));
        ASSERT_EQ(b.status, 302);
        EXPECT_EQ(text("SELECT lower(messmethode) FROM teilnahme WHERE id = 3"), "manuell") << m;
    }
}

// Plays a form that was opened before another device saved, with one row edited, one holding an
// unreadable value and one left alone.
TEST_F(ErgebnisEinzeln, KonflikteUndAbgelehnteWerte) {
    ASSERT_EQ(autosave({{"teilnahme_id", 3}, {"wert", "12,3"}}).status, 200);
    ASSERT_EQ(autosave({{"teilnahme_id", 1}, {"wert", "2,50"}}).status, 200);
    ASSERT_EQ(autosave({{"teilnahme_id", 2}, {"wert", "20,0"}}).status, 200);
    // The page showed 12,3 / 2,50 / 20,0; then another device stores 12,8, clears the jump and sets 21,0.
    Sitzungsclient tablet(u, "127.0.0.2");
    ASSERT_EQ(autosave({{"teilnahme_id", 3}, {"wert", "12,8"}}, "1", &tablet).status, 200);
    ASSERT_EQ(autosave({{"teilnahme_id", 1}, {"wert", " "}}, "1", &tablet).status, 200);
    ASSERT_EQ(autosave({{"teilnahme_id", 2}, {"wert", "21,0"}}, "1", &tablet).status, 200);
    // In the sprint the original 12,3 no longer matches the stored 12,8, and the typed 13,0
    // differs from the original: it is saved and the hint names the 12,8. In the throw typed and
    // original are both 20,0, so the stored 21,0 causes neither a write nor a hint.
    auto a = hier.post("/schueler/1/ergebnisse", "leistung_3=13%2C0&leistung_orig_3=12%2C3"
                                                 "&leistung_1=abc&leistung_orig_1=2%2C50"
                                                 "&leistung_2=20%2C0&leistung_orig_2=20%2C0");
    ASSERT_EQ(a.status, 302) << a.koerper;
    // The order is fixed: refused values first, then the count, then the hint. One refused row
    // does not stop the others from being saved.
    EXPECT_THAT(meldungen(),
                testing::ElementsAre("error: Ungültiger Wert für Weitsprung: abc. Bitte eine gültige Zahl eingeben.",
                                     "success: 1 Ergebnis(se) gespeichert.",
                                     "info: Hinweis: Diese Werte waren inzwischen von einem anderen Gerät gespeichert "
                                     "worden und wurden durch deine Eingabe ersetzt: Sprint (vorher 12,8); "
                                     "Weitsprung (vorher leer)"));
    EXPECT_EQ(text("SELECT CAST(leistung AS TEXT) FROM teilnahme WHERE id = 3"), "13.0");
    EXPECT_EQ(text("SELECT IFNULL(leistung, 'leer') FROM teilnahme WHERE id = 1"), "leer");
    // The row left as shown keeps the other device's value.
    EXPECT_EQ(text("SELECT CAST(leistung AS TEXT) FROM teilnahme WHERE id = 2"), "21.0");
}

// Form saves while another device keeps saving a row the form leaves alone: the save reads the rows under
// its write lock and writes only rows it changes, so it never puts back a value it read earlier.
TEST_F(ErgebnisEinzeln, FormularUeberschreibtParallelGespeicherteWerteNicht) {
    ASSERT_EQ(autosave({{"teilnahme_id", 2}, {"wert", "20,0"}}).status, 200);
    // Read by the form thread and set by the test thread, hence atomic.
    std::atomic<bool> fertig = false;
    std::thread formular([&] {
        // The thread has its own client, so the two threads never share a session.
        Sitzungsclient browser(u);
        while (!fertig)
            browser.post("/schueler/1/ergebnisse",
                         "leistung_3=9%2C5&leistung_orig_3=&leistung_2=20%2C0&leistung_orig_2=20%2C0");
    });
    Sitzungsclient tablet(u, "127.0.0.2");
    for (int i = 0; i < 12; ++i) {
        // The values run from 20,5 to 29,5 and then start again at 20,5, so each one differs from
        // the one before. Had a form save put back an older value, the read below would find that
        // one, for instance 22.5 where 23.5 was just stored.
        auto a = autosave({{"teilnahme_id", 2}, {"wert", fmt::format("2{},5", i % 10)}}, "1", &tablet);
        ASSERT_EQ(a.status, 200) << a.koerper;
        EXPECT_EQ(text("SELECT CAST(leistung AS TEXT) FROM teilnahme WHERE id = 2"), fmt::format("2{}.5", i % 10)) << i;
    }
    // The flag has to be set before the join, or the thread would keep posting and the join would
    // never return.
    fertig = true;
    formular.join();
}

// Covers the answers of the endpoint: a stored value, a cleared one, and then each refusal with
// its status and exact JSON body.
TEST_F(ErgebnisEinzeln, AutosaveLeertUndVerweigert) {
    // The participation id may come as text as well as a number, and a matching event id is
    // accepted.
    auto a = autosave({{"teilnahme_id", "3"}, {"wert", "8,4"}, {"veranstaltungs_id", id}});
    ASSERT_EQ(a.status, 200) << a.koerper;
    auto j = Json::parse(a.koerper);
    EXPECT_EQ(j["formatiert"], "8,4");
    EXPECT_TRUE(j["punkte"].is_number_integer()) << a.koerper;
    {
        // The place points are set by hand so that the clearing below has a second score to
        // remove. The block ends the handle's lifetime before the next request.
        auto v = db();
        ASSERT_TRUE(v.stapel("UPDATE teilnahme SET platzpunkte = 3 WHERE id = 3"));
    }
    // Blanks clear the value, its time and both scores.
    a = autosave({{"teilnahme_id", 3}, {"wert", "   "}});
    ASSERT_EQ(a.status, 200) << a.koerper;
    j = Json::parse(a.koerper);
    EXPECT_EQ(j["formatiert"], "");
    EXPECT_TRUE(j["punkte"].is_null()) << a.koerper;
    EXPECT_EQ(text("SELECT IFNULL(leistung, 'l') || IFNULL(erfasst_am, 'e') || IFNULL(punkte, 'p') || "
                   "IFNULL(platzpunkte, 'q') FROM teilnahme WHERE id = 3"),
              "lepq");

    struct Fall {
        std::string schueler;
        Json koerper;
        unsigned status;
        std::string fehler; // empty: HTML 404 page
    };
    // A participation of another pupil gets the same answer as one that does not exist, and so
    // does a missing id. The event id is compared exactly, so a trailing blank gives 409. A value
    // has to be text: the number 8.4 is a malformed request, while "abc" is well formed but no
    // number. The last path is not a valid id and never gets as far as a JSON answer.
    const std::vector<Fall> faelle = {
        {"1", {{"teilnahme_id", 5}, {"wert", "8,4"}}, 404, "Teilnahme nicht gefunden."},
        {"1", {{"teilnahme_id", 77}, {"wert", "8,4"}}, 404, "Teilnahme nicht gefunden."},
        {"1", {{"wert", "8,4"}}, 404, "Teilnahme nicht gefunden."},
        {"7", {{"teilnahme_id", 3}, {"wert", "8,4"}}, 404, "Teilnehmer nicht gefunden."},
        {"1",
         {{"teilnahme_id", 3}, {"wert", "8,4"}, {"veranstaltungs_id", id + " "}},
         409,
         "Diese Seite gehört zu einer anderen Veranstaltung - bitte neu öffnen."},
        {"1", {{"teilnahme_id", 3}, {"wert", 8.4}}, 400, "Ungültige Anfrage."},
        {"1", {{"teilnahme_id", 3}, {"messmethode", "MANUELL"}}, 400, "Ungültige Messmethode."},
        {"1", {{"teilnahme_id", 3}, {"wert", "abc"}}, 400, "Bitte eine gültige Zahl eingeben."},
        {"-1", {{"teilnahme_id", 3}, {"wert", "8,4"}}, 404, ""},
    };
    for (const auto &f : faelle) {
        auto r = autosave(f.koerper, f.schueler);
        EXPECT_EQ(r.status, f.status) << f.schueler << " " << f.koerper.dump();
        if (f.fehler.empty()) {
            EXPECT_THAT(r.koerper, HasSubstr("Seite nicht gefunden"));
            continue;
        }
        // Only the event conflict carries a "grund", which lets a caller tell it from other errors
        // without reading the message. ordered_json keeps the order of keys and compares it too,
        // so the keys stand here in the order the server sends them.
        Json erwartet = f.status == 409 ? Json{{"fehler", f.fehler}, {"grund", "veranstaltung"}, {"ok", false}}
                                        : Json{{"fehler", f.fehler}, {"ok", false}};
        // With exceptions switched off, a body that is no JSON parses to a discarded value. The
        // comparison then fails for this case and the loop goes on.
        EXPECT_EQ(Json::parse(r.koerper, nullptr, false), erwartet) << f.koerper.dump();
    }
    // The body is the same valid JSON as elsewhere; the content type alone gets it refused.
    auto r = hier.anfrage("POST", "/schueler/1/ergebnisse/autosave", {{"Content-Type", "text/plain"}},
                          R"({"teilnahme_id": 3, "wert": "8,4"})");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(text("SELECT IFNULL(leistung, 'leer') FROM teilnahme WHERE id IN (3, 5) ORDER BY id"), "leer");
}

// A "wettbewerb" event: no method column, place points shown, a posted method ignored.
TEST_F(ErgebnisEinzeln, WettbewerbOhneMessmethode) {
    ASSERT_TRUE(daten::speichere_veranstaltungskonfiguration(u.kontext(), {{"wertungssystem", "wettbewerb"}}));
    {
        auto v = db();
        // Only the sprint squad keeps its participations. Value and place points are written
        // directly, past the server's own scoring, so the page has to show exactly the stored 2.
        ASSERT_TRUE(v.stapel("UPDATE disziplin SET config_key = 'sprint_30m_klasse_1_2', name = 'Sprint 30m' "
                             "WHERE id = 3; DELETE FROM teilnahme WHERE riege_id <> 23;"
                             "UPDATE teilnahme SET leistung = 6.1, platzpunkte = 2 WHERE id = 3;"));
    }
    auto a = hier.get("/schueler/1/ergebnisse");
    ASSERT_EQ(a.status, 200) << a.koerper;
    EXPECT_THAT(a.koerper, Not(HasSubstr("<th>Messmethode</th>")));
    EXPECT_THAT(a.koerper, Not(HasSubstr("messmethode_3")));
    EXPECT_THAT(a.koerper, HasSubstr("<td class=\"punkte\">2</td>"));
    auto b = hier.post("/schueler/1/ergebnisse", "leistung_3=6%2C1&leistung_orig_3=6%2C1&messmethode_3=elektronisch");
    ASSERT_EQ(b.status, 302) << b.koerper;
    // The value was sent back as shown and the posted method is dropped, so the row keeps its old
    // method and the save counts as no change.
    EXPECT_EQ(text("SELECT lower(messmethode) FROM teilnahme WHERE id = 3"), "manuell");
    EXPECT_THAT(meldungen(), testing::ElementsAre("info: Keine Änderungen."));
}

} // namespace

} // namespace ergebnis_einzeln_test
