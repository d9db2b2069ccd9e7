// The evaluation pages against the real server: dashboard figures, the result report and its printed mark,
// the best list with its remembered filter and groupings, the dashboard after every kind of change; and the page
// helpers without HTTP.
#include "hilfen/prozess.hpp"
#include "server/seiten/auswertung.hpp"

#include "daten/sicherung/sicherung.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "hilfen/ergebnisveranstaltung.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/veranstaltungsdaten.hpp"
#include "server/seiten/gemerkte_filter.hpp"
#include "server/seiten/schluessel_hilfen.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace auswertung_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

using testing::HasSubstr;
using testing::Not;

namespace {

using Json = nlohmann::ordered_json;

// Counts matches that do not overlap, because the search resumes behind the end of the last one:
// "aa" in "aaaa" gives 2. `teil` must not be empty: the search would then advance by zero
// characters and the loop would not end.
std::size_t zaehle(const std::string &text, std::string_view teil) {
    std::size_t n = 0;
    for (auto p = text.find(teil); p != std::string::npos; p = text.find(teil, p + teil.size()))
        ++n;
    return n;
}

// The positions of the texts in `text`, npos for a missing one.
std::vector<std::size_t> stellen(const std::string &text, std::initializer_list<std::string_view> teile) {
    // Each text is searched from the beginning of `text` and its first match is recorded, in the
    // order of the arguments. Index i therefore belongs to the i-th argument, and a test checks
    // the order on the page by comparing the positions.
    std::vector<std::size_t> s;
    for (auto t : teile)
        s.push_back(text.find(t));
    return s;
}

// The helpers write rows straight into the event's database with ids the test chooses, so the
// pages under test can be compared with known numbers. Call `disziplinen` before `gewertet`, whose
// rows refer to the squads 1 to 3 made there.
struct Auswertung : Ergebnisveranstaltung {
    // Three disciplines of the girls, one squad each; pupils get results with points through `gewertet`.
    void disziplinen() { sql(disziplinen_mit_riegen_sql({sprint_50m(1), weitsprung(2), ballwurf_200g(3)}, "a")); }
    // `sid` is used both as the row id and as the pupil's number. Without a surname the pupil gets
    // one made from the id, such as "N3" for 3, so a test can find a single pupil in a rendered
    // table.
    void schueler(std::int64_t sid, const std::string &klasse, const std::string &geschlecht = "W",
                  std::int64_t jahrgang = 2014, const std::string &nachname = {}) {
        sql(zuq::test::schueler_sql({{.id = sid,
                                      .vorname = "Vor Name",
                                      .nachname = nachname.empty() ? "N" + std::to_string(sid) : nachname,
                                      .klasse = klasse,
                                      .geschlecht = geschlecht,
                                      .geburtsjahr = jahrgang,
                                      .nummer = sid}}));
    }
    // Three results with points 300 + 300 + x: a total of 600 + x.
    void gewertet(std::int64_t sid, std::int64_t x) {
        // The squads are 1 to 3 whatever the pupil's gender, so a boy gets his results in the
        // girls' squads as well. With x = 400 the total is 300 + 300 + 400 = 1000.
        sql(zuq::test::teilnahme_sql({{.schueler_id = sid, .riege_id = 1, .leistung = 9.5, .punkte = 300},
                                      {.schueler_id = sid, .riege_id = 2, .leistung = 3.1, .punkte = 300},
                                      {.schueler_id = sid, .riege_id = 3, .leistung = 20.0, .punkte = x}}));
    }
};

// Halves are the cases where rounding to even differs from rounding up, and eighths and
// two-hundredths hit them exactly.
TEST(AuswertungHilfen, ProzentRundetHalbeZurGeradenZahl) {
    struct Fall {
        std::uint64_t teil, gesamt;
        std::int64_t prozent;
    };
    // 1/8 is 12.5 and goes down to 12, while 3/8 is 37.5 and goes up to 38. In the same way 1/200
    // = 0.5 becomes 0 and 3/200 = 1.5 becomes 2. A total of zero gives 0 instead of a division by
    // zero, even with a part of 5.
    for (const auto &f : std::vector<Fall>{{1, 8, 12},
                                           {3, 8, 38},
                                           {5, 8, 62},
                                           {7, 8, 88},
                                           {1, 3, 33},
                                           {2, 3, 67},
                                           {0, 0, 0},
                                           {5, 0, 0},
                                           {1, 200, 0},
                                           {3, 200, 2},
                                           {8, 8, 100}})
        EXPECT_EQ(seiten::prozent(f.teil, f.gesamt), f.prozent) << f.teil << "/" << f.gesamt;
}

// One function both stores and recalls: called with pairs it remembers them and returns nothing,
// called without pairs it returns the remembered query, or nothing if there is none yet.
TEST(AuswertungHilfen, GemerkterFilterKodiertBeimWiederherstellen) {
    Zustand zustand;
    EXPECT_EQ(seiten::merke_filter(zustand, "bestenliste", {}), std::nullopt);
    EXPECT_EQ(seiten::merke_filter(zustand, "bestenliste", {{"gruppierung", "klasse"}, {"klasse", "5&6 #1%+\r\nä"}}),
              std::nullopt);
    // The values were stored decoded and are encoded again here: "&" becomes %26, the space "+", a
    // real "+" %2B, and "ä" its two UTF-8 bytes. Without this the "&" in the class would start a
    // second pair when the query is read again.
    EXPECT_EQ(seiten::merke_filter(zustand, "bestenliste", {}),
              "gruppierung=klasse&klasse=5%266+%231%25%2B%0D%0A%C3%A4");
    // Each page name has a memory of its own: the filter stored for the best list does not show up
    // under "urkunden".
    EXPECT_EQ(seiten::merke_filter(zustand, "urkunden", {}), std::nullopt);
    // Empty values are pairs too.
    seiten::merke_filter(zustand, "urkunden", {{"klasse", ""}, {"urkundentyp", ""}});
    EXPECT_EQ(seiten::merke_filter(zustand, "urkunden", {}), "klasse=&urkundentyp=");
}

// With no pupil in the event the dashboard gives a hint in place of the tiles and the squad
// progress.
TEST_F(Auswertung, DashboardOhneSchueler) {
    auto a = hier.get("/dashboard");
    ASSERT_EQ(a.status, 200) << a.koerper;
    EXPECT_THAT(a.koerper, HasSubstr("Noch keine Teilnehmer angelegt."));
    EXPECT_THAT(a.koerper, Not(HasSubstr("Fortschritt der Riegen")));
    EXPECT_THAT(a.koerper, Not(HasSubstr("class=\"kachel\"")));
}

TEST_F(Auswertung, DashboardZahlen) {
    disziplinen();
    // Squad 1 has all values (gruen), squad 2 some (orange), squad 3 no participation (rot).
    schueler(1, "10a");
    // The pupils are created in an order that differs from the expected class order, so the page
    // cannot pass by listing them as they were inserted.
    schueler(2, "5b");
    schueler(3, "5a");
    schueler(4, "5A");
    schueler(5, "5a", "W", 2020); // 6 years: a total, but no threshold
    // Pupils 1 and 5 have results in two disciplines only, and this flag lets that count as
    // complete. The 400 + 400 = 800 points of pupil 1 stand for the 1200 named below, one and a
    // half times the sum.
    sql("UPDATE schueler SET nur_zwei_disziplinen_moeglich = 1 WHERE id IN (1, 5)");
    // The row of pupil 2 in squad 2 has no result, which is what keeps that squad at "some". All
    // five pupils have a result in squad 1, and squad 3 gets no row at all.
    sql(zuq::test::teilnahme_sql({{.schueler_id = 1, .riege_id = 1, .leistung = 9.5, .punkte = 400},
                                  {.schueler_id = 1, .riege_id = 2, .leistung = 3.0, .punkte = 400},
                                  {.schueler_id = 2, .riege_id = 1, .leistung = 9.6, .punkte = 300},
                                  {.schueler_id = 2, .riege_id = 2},
                                  {.schueler_id = 3, .riege_id = 1, .leistung = 9.6, .punkte = 300},
                                  {.schueler_id = 4, .riege_id = 1, .leistung = 9.9, .punkte = 300},
                                  {.schueler_id = 5, .riege_id = 1, .leistung = 9.9, .punkte = 300},
                                  {.schueler_id = 5, .riege_id = 2, .leistung = 2.0, .punkte = 300}}));
    auto a = hier.get("/dashboard");
    ASSERT_EQ(a.status, 200) << a.koerper;
    const auto &s = a.koerper;
    // Squads: one each, 33 % each, with the counts left out of the segments under 10 % only.
    EXPECT_EQ(zaehle(s, "class=\"balken-teil status-gruen\" style=\"width: 33%\""), 1u) << s;
    EXPECT_EQ(zaehle(s, "class=\"balken-teil status-orange\" style=\"width: 33%\""), 1u);
    EXPECT_EQ(zaehle(s, "class=\"balken-teil status-rot\" style=\"width: 33%\""), 1u);
    EXPECT_THAT(s, HasSubstr("abgeschlossen (1)"));
    EXPECT_THAT(s, HasSubstr("noch offen (1)"));
    // Pupil 1: 1200 at 12 years is ehren; 5 has no threshold and counts as not classified.
    EXPECT_THAT(s, HasSubstr("<div class=\"kachel-zahl\">1<span class=\"kachel-von\">/5</span></div>"));
    // The four are pupils 2, 3 and 4, whose results are incomplete, and pupil 5, who is complete
    // but has no threshold.
    EXPECT_THAT(s, HasSubstr("noch nicht eingestuft (4)"));
    // Classes in natural order, 5A and 5a apart.
    auto p = stellen(s, {"klasse-name\">5A<", "klasse-name\">5a<", "klasse-name\">5b<", "klasse-name\">10a<"});
    // A missing class must stop the test here: npos is the largest value of its type, so a missing
    // last entry would still satisfy the comparison below.
    for (auto x : p)
        ASSERT_NE(x, std::string::npos) << s;
    // The number in the class name is compared as a number, which puts 10a behind 5b; as plain
    // text "10a" would come first. The upper-case 5A stands before 5a.
    EXPECT_TRUE(p[0] < p[1] && p[1] < p[2] && p[2] < p[3]);
    // Class 5a holds pupils 3 and 5, neither of them classified: 2 pupils, three zeros, and 2 in
    // the last column. Pupil 4 in 5A would make it 3 if case were ignored.
    EXPECT_THAT(s, HasSubstr("<td>5a</td><td class=\"zahl\">2</td><td class=\"zahl\">0</td><td class=\"zahl\">0</td>"
                             "<td class=\"zahl\">0</td><td class=\"zahl\">2</td>"));
    EXPECT_THAT(s, HasSubstr("<td>10a</td><td class=\"zahl\">1</td><td class=\"zahl\">1</td>"));
    // The refresh form of the network line comes back here.
    EXPECT_THAT(s, HasSubstr("name=\"naechste_seite\" value=\"dashboard\""));
}

// Five pupils, of whom three count: one is left out for lack of a threshold and one for lack of
// results. The three that remain cover one certificate each.
TEST_F(Auswertung, ErgebnisberichtZaehltNurEingestufte) {
    disziplinen();
    schueler(1, "5a", "W");
    schueler(2, "5a", "M");
    schueler(3, "5a", "M");
    schueler(4, "5a", "W", 2020); // no threshold
    schueler(5, "5a", "W");       // incomplete
    // The flag does not move the pupil to another row: pupil 3 is stored with "M" and is counted
    // under "Männlich", which is why that row shows 2.
    sql("UPDATE schueler SET divers = 1 WHERE id = 3");
    gewertet(1, 400); // 1000 at 12, W: ehren
    gewertet(2, 100); // 700 at 12, M: teilnahme
    gewertet(3, 200); // 800, M: sieger
    // 900 points with all three results. Only the missing threshold for this birth year keeps the
    // pupil out of the report.
    gewertet(4, 300);
    sql(zuq::test::teilnahme_sql({{.schueler_id = 5, .riege_id = 1, .leistung = 9.0, .punkte = 300}}));
    auto a = hier.get("/ergebnisbericht");
    ASSERT_EQ(a.status, 200) << a.koerper;
    const auto &s = a.koerper;
    EXPECT_THAT(s, HasSubstr("<td>Weiblich</td><td class=\"zahl\">1</td>"));
    EXPECT_THAT(s, HasSubstr("<td>Männlich</td><td class=\"zahl\">2</td>"));
    // Pupils 1, 2 and 3, the same three that the certificate rows below share out as 1 + 1 + 1.
    EXPECT_THAT(s, HasSubstr("<tr class=\"summe\"><td>Gesamt</td><td class=\"zahl\">3</td>"));
    EXPECT_THAT(s, HasSubstr("<td>Teilnehmerurkunden</td><td class=\"zahl\">1</td>"));
    EXPECT_THAT(s, HasSubstr("<td>Siegerurkunden</td><td class=\"zahl\">1</td>"));
    EXPECT_THAT(s, HasSubstr("<td>Ehrenurkunden</td><td class=\"zahl\">1</td>"));
    EXPECT_THAT(s, HasSubstr("Berücksichtigt sind ausschließlich Teilnehmer mit vollständig erfassten Ergebnissen in "
                             "Sprint, Sprung und Wurf."));
    EXPECT_THAT(s, HasSubstr("data-markieren-url=\"/ergebnisbericht/gedruckt-markieren\""));
}

// An ISO date is turned into the German form. Text that is not in ISO form, whether already German
// or no date at all, is shown as it was stored.
TEST_F(Auswertung, ErgebnisberichtDatum) {
    struct Fall {
        const char *datum, *angezeigt;
    };
    for (const auto &f :
         std::vector<Fall>{{"2026-06-05", "05.06.2026"}, {"05.06.2026", "05.06.2026"}, {"Pfingsten", "Pfingsten"}}) {
        // The date is stored in the same event each time, so from the second round on the report
        // also has to follow a changed setting and not repeat the previous page.
        ASSERT_TRUE(daten::speichere_veranstaltungskonfiguration(u.kontext(), {{"datum", f.datum}}));
        auto a = hier.get("/ergebnisbericht");
        ASSERT_EQ(a.status, 200);
        EXPECT_THAT(a.koerper, HasSubstr(fmt::format("<dt>Datum</dt><dd>{}</dd>", f.angezeigt))) << f.datum;
    }
}

TEST_F(Auswertung, GedrucktMarkierenBehaeltAndereSchluessel) {
    const auto datei = u.veranstaltungen() / id / "roter_faden.json";
    // Two keys that the mark does not own. They have to be read, kept and written back along with
    // the new one.
    datei_schreiben(datei, R"({"aktiv": true, "sicherung_erstellt_am": "2026-03-01T10:00:00"})");
    // A fixed clock makes the written time comparable as text. The 123456 microseconds appear as
    // the fraction ".123456".
    u.uhr_stellen(daten::lokale_zeit(2026, 3, 14, 9, 7, 8, std::chrono::microseconds{123456}));
    auto a = hier.post("/ergebnisbericht/gedruckt-markieren");
    EXPECT_EQ(a.status, 204);
    EXPECT_EQ(a.koerper, "");
    auto j = Json::parse(datei_lesen(datei));
    EXPECT_EQ(j["aktiv"], true);
    EXPECT_EQ(j["sicherung_erstellt_am"], "2026-03-01T10:00:00");
    EXPECT_EQ(j["bericht_erstellt_am"], "2026-03-14T09:07:08.123456");
    // A second mark replaces the time; a missing file is made anew with just the key.
    std::filesystem::remove(datei);
    // This time without microseconds: the expected text then ends at the seconds, with no
    // ".000000" behind it.
    u.uhr_stellen(daten::lokale_zeit(2026, 3, 14, 9, 8, 0));
    EXPECT_EQ(hier.post("/ergebnisbericht/gedruckt-markieren").status, 204);
    // The whole object is compared, not just the one key, so neither of the earlier keys may come
    // back from anywhere once the file is gone.
    EXPECT_EQ(Json::parse(datei_lesen(datei)), (Json{{"bericht_erstellt_am", "2026-03-14T09:08:00"}}));
}

// A request with a query stores it as the filter, and a later request without one is redirected to
// the stored query. No disciplines are set up here, as the groups list pupils without results too.
TEST_F(Auswertung, BestenlisteMerktFilter) {
    schueler(1, "5&6");
    schueler(2, "7a");
    // Before any filter: the class grouping.
    auto a = hier.get("/bestenliste");
    // Nothing is remembered yet, so the bare address renders the page itself; from the first
    // filter on it answers with a redirect.
    ASSERT_EQ(a.status, 200) << a.koerper;
    EXPECT_THAT(a.koerper, HasSubstr("class=\"active\" aria-current=\"page\">Klasse</a>"));
    EXPECT_THAT(a.koerper, HasSubstr("die Gesamtliste aller vollständig eingestuften Teilnehmer"));

    a = hier.get("/bestenliste?gruppierung=geburtsjahr");
    ASSERT_EQ(a.status, 200);
    EXPECT_THAT(a.koerper, HasSubstr("Jahrgang 2014"));
    a = hier.get("/bestenliste");
    EXPECT_EQ(a.status, 302);
    // The filter travels in the address of the redirect, so the address the browser ends up with
    // describes the list it shows.
    EXPECT_EQ(a.kopf("location"), "/bestenliste?gruppierung=geburtsjahr");

    // A value with "&" comes back as itself and not as a second pair.
    a = hier.get("/bestenliste?gruppierung=klasse&x=5%266");
    ASSERT_EQ(a.status, 200);
    a = hier.get("/bestenliste");
    ASSERT_EQ(a.status, 302);
    // The pair `x`, which chooses no grouping, is remembered as well. Decoded and not encoded
    // again, "5&6" would have come back as x=5 and a separate name 6.
    EXPECT_EQ(a.kopf("location"), "/bestenliste?gruppierung=klasse&x=5%266");
    // CR/LF cannot reach the header; the restored query leads to a page, not to another redirect.
    a = hier.get("/bestenliste?gruppierung=klasse%0D%0ASet-Cookie:%20x=1");
    ASSERT_EQ(a.status, 200);
    a = hier.get("/bestenliste");
    ASSERT_EQ(a.status, 302);
    // Only the injected "x=1" is ruled out. `value_or` lets the check hold whether or not the
    // answer sets a cookie of its own.
    EXPECT_EQ(a.kopf("set-cookie").value_or("").find("x=1"), std::string::npos);
    auto ziel = a.kopf("location").value_or("");
    // The line break stays percent-encoded inside the one value. The space was sent as %20 and
    // returns as "+", the colon as %3A: the query is built anew from the decoded pairs and not
    // copied from the request.
    EXPECT_EQ(ziel, "/bestenliste?gruppierung=klasse%0D%0ASet-Cookie%3A+x%3D1");
    EXPECT_EQ(hier.get(ziel).status, 200);
    // The unknown grouping shows the classes; "5&6" is one class group.
    a = hier.get("/bestenliste?gruppierung=Klassenstufe");
    // The "&" has to appear escaped in the HTML, hence "&amp;" in the expected text.
    EXPECT_THAT(a.koerper, HasSubstr("<summary>5&amp;6 · 1 Teilnehmer</summary>"));
}

TEST_F(Auswertung, BestenlisteGruppenUndSchalter) {
    disziplinen();
    schueler(1, "10a", "W");
    schueler(2, "5b", "M");
    schueler(3, "5a", "W");
    schueler(4, "AG", "W");
    // The totals are 700, 800, 900 and 1000 for pupils 1 to 4, so every pupil is complete,
    // including the one in class "AG".
    for (int i = 1; i <= 4; ++i)
        gewertet(i, 100 * i);
    auto a = hier.get("/bestenliste?gruppierung=klassenstufe");
    ASSERT_EQ(a.status, 200) << a.koerper;
    const auto &s = a.koerper;
    // The grade is the number in the class name: 5a and 5b share grade 5 with two pupils, and 10a
    // is alone in grade 10.
    auto p = stellen(s, {"<summary>Klassenstufe 5 · 2 Teilnehmer", "<summary>Klassenstufe 10 · 1 Teilnehmer"});
    // Both positions must exist before they are compared, since npos as the second one would pass
    // the comparison.
    ASSERT_NE(p[0], std::string::npos) << s;
    ASSERT_NE(p[1], std::string::npos);
    EXPECT_LT(p[0], p[1]);
    // "AG" contains no number and so belongs to no grade. The pupil is missing from this grouping
    // despite 1000 points.
    EXPECT_THAT(s, Not(HasSubstr("<td>AG</td>")));
    // Of the groups on the page exactly one is rendered unfolded.
    EXPECT_EQ(zaehle(s, "<details class=\"bestenliste-gruppe\" open>"), 1u);
    // Class column (not grouped by class), gender column (no split), shortened first names.
    EXPECT_THAT(s, HasSubstr("<td>N3</td><td>Vor N.</td><td>5a</td><td>w</td>"));
    EXPECT_THAT(s,
                HasSubstr("<th data-sortierung=\"zahl\" data-start=\"aufsteigend\" data-vorsortiert=\"aufsteigend\""));
    EXPECT_THAT(s, HasSubstr("<td data-wert=\"1\">Teilnehmerurkunde</td>"));
    EXPECT_THAT(s, HasSubstr("Klassenstufe 5 · Weitsprung"));

    // "true" is not "1"; the first of two pairs counts.
    a = hier.get("/bestenliste?gruppierung=klasse&nach_geschlecht=true&top10=1&top10=0");
    // `nach_geschlecht=true` leaves its switch off, and `top10=1` turns the other one on although
    // `top10=0` follows. Were the last pair to win, no switch would be on.
    EXPECT_THAT(a.koerper, HasSubstr("aria-checked=\"false\" class=\"schalter\""));
    EXPECT_THAT(a.koerper, HasSubstr("aria-checked=\"true\" class=\"schalter an\""));
    a = hier.get("/bestenliste?gruppierung=klasse&nach_geschlecht=1");
    // Split by gender, each class and gender becomes a group of its own. The gender then stands in
    // the heading, and the column for it is dropped.
    EXPECT_THAT(a.koerper, HasSubstr("<summary>5a (weiblich) · 1 Teilnehmer</summary>"));
    EXPECT_THAT(a.koerper, HasSubstr("<summary>5b (männlich) · 1 Teilnehmer</summary>"));
    EXPECT_THAT(a.koerper, Not(HasSubstr("<th>Geschlecht</th>")));
}

TEST_F(Auswertung, BestenlisteOhneSchueler) {
    auto a = hier.get("/bestenliste");
    ASSERT_EQ(a.status, 200);
    EXPECT_THAT(a.koerper, HasSubstr("Noch keine Teilnehmer mit dieser Gruppierung vorhanden."));
    // With no list on the page there is nothing to print or export, so both controls are left out.
    EXPECT_THAT(a.koerper, Not(HasSubstr("Alle Listen drucken")));
    EXPECT_THAT(a.koerper, Not(HasSubstr("export.csv")));
}

// The evaluation behind the pages is kept until the data change: after every way the data can change (an autosave
// through the server, a write on a connection of the test's own, a pupil import, a reset, a restore) the next
// dashboard shows the figures the database holds now, and they differ from those before.
struct Aenderungsfall {
    // Also the suffix of the test's name, so it must be unique in the table and consist of letters
    // and digits, as GoogleTest requires.
    const char *was;
    // May be null when a case needs no preparation; the test checks it before the call.
    std::function<void(Auswertung &)> vorher; // before the first dashboard
    // Has to change something the dashboard displays, because the test demands a page that differs
    // from the one before.
    std::function<void(Auswertung &)> aendern;
};

// GoogleTest finds this overload by the argument's type and prints the case name in its messages.
// Without it the bytes of the struct would be printed.
void PrintTo(const Aenderungsfall &fall, std::ostream *aus) {
    *aus << fall.was;
}

struct DashboardNachAenderung : Auswertung, testing::WithParamInterface<Aenderungsfall> {
    // Reads a count through a connection separate from the server's work, so the expected figure
    // comes from the database itself. A failed query gives -1, which no count can equal.
    std::int64_t zahl(std::string_view abfrage) {
        auto v = db();
        auto n = v.ganzzahl_abfrage(abfrage);
        EXPECT_TRUE(n) << abfrage;
        return n.value_or(-1);
    }
    // Set by the preparation of the restore case and read again by its change. Each test runs on a
    // new fixture object, so nothing is carried over to another case.
    std::filesystem::path sicherung;
};

// The lambdas capture nothing and get the fixture as their argument, because the table is built
// before any fixture exists. A failed ASSERT inside one leaves only that lambda, and the test has
// to check for it.
const Aenderungsfall AENDERUNGEN[] = {
    {"Autosave", nullptr,
     [](Auswertung &t) {
         // Participation 100 is the row without a result that the test body inserts for pupil 3.
         // The value is sent as typed, with a decimal comma.
         const Json koerper = {{"teilnahme_id", "100"}, {"wert", "9,1"}, {"veranstaltungs_id", t.id}};
         auto a =
             t.hier.anfrage("POST", "/erfassung/1/autosave", {{"Content-Type", "application/json"}}, koerper.dump());
         ASSERT_EQ(a.status, 200) << a.koerper;
     }},
    {"EigeneVerbindung", nullptr,
     [](Auswertung &t) { t.sql("UPDATE teilnahme SET leistung = 9.3, punkte = 400 WHERE id = 100"); }},
    {"Schuelerimport", nullptr,
     [](Auswertung &t) {
         // The import takes two requests: the analysis receives the file and answers with a page
         // carrying an identifier, and the second request names that identifier to carry the
         // import out.
         auto seite = mehrteil_senden(
             t.hier, "/veranstaltung/schueler-import/analyse",
             {{"vorher", "x", std::nullopt},
              {"schueler_datei", "Vorname;Nachname;Klasse;Geschlecht;Geburtsjahr\nNeu;Kind;6a;w;2014\n", "liste.csv"}});
         ASSERT_EQ(seite.status, 200) << seite.koerper;
         const std::string feld = "name=\"import_kennung\" value=\"";
         const auto anfang = seite.koerper.find(feld);
         // Without this stop, npos plus the length of the field would wrap round to a small number
         // and an arbitrary piece of the page would be sent as the identifier.
         ASSERT_NE(anfang, std::string::npos) << seite.koerper;
         const auto kennung = seite.koerper.substr(anfang + feld.size(), 32);
         auto a = t.hier.post("/veranstaltung/schueler-import/importieren", "import_kennung=" + kennung);
         ASSERT_EQ(a.status, 302);
     }},
    {"Zuruecksetzen", nullptr,
     [](Auswertung &t) {
         // This case removes every pupil, so the test ends in its branch for the empty dashboard.
         auto a = t.hier.post("/veranstaltung/daten-loeschen", "bestaetigung=alles-loeschen");
         ASSERT_EQ(a.status, 302);
     }},
    {"Wiederherstellen",
     [](Auswertung &t) {
         // The backup is made while all four pupils exist and pupil 2 is deleted afterwards. The
         // first dashboard therefore shows 3 pupils and the one after the restore 4.
         auto s = daten::sicherung_anlegen(t.u.kontext(), t.id, "testdaten", false);
         ASSERT_TRUE(s) << s.error().anzeige();
         // The cast holds because the table is used only by tests of this derived fixture; a plain
         // `Auswertung` must not be passed in.
         static_cast<DashboardNachAenderung &>(t).sicherung = *s;
         // The participations refer to the pupil and are deleted first.
         t.sql("DELETE FROM teilnahme WHERE schueler_id = 2; DELETE FROM schueler WHERE id = 2");
     },
     [](Auswertung &t) {
         // The request carries just the file name of the backup, not its path.
         const auto name = static_cast<DashboardNachAenderung &>(t).sicherung.filename().string();
         auto a = t.hier.post("/veranstaltungen/" + t.id + "/sicherung-einspielen",
                              "bestaetigung=wiederherstellen&sicherung=" + name);
         ASSERT_EQ(a.status, 302);
     }},
};

TEST_P(DashboardNachAenderung, ZeigtDenNeuenStand) {
    disziplinen();
    for (std::int64_t sid = 1; sid <= 4; ++sid)
        schueler(sid, "5a");
    gewertet(1, 400);
    gewertet(2, 300);
    // A seventh participation, still without a result: the dashboard starts at 6 of 7. The
    // autosave and the direct update fill it, which makes 7 of 7, and the restore case goes from 3
    // of 4 back to 6 of 7.
    sql(zuq::test::teilnahme_sql({{.id = 100, .schueler_id = 3}}));
    if (GetParam().vorher) {
        ASSERT_NO_FATAL_FAILURE(GetParam().vorher(*this));
    }
    const auto vorher = hier.get("/dashboard");
    ASSERT_EQ(vorher.status, 200) << vorher.koerper;
    // The page has to be stable while nothing changes. Otherwise a difference after the change
    // would prove nothing.
    ASSERT_EQ(hier.get("/dashboard").koerper, vorher.koerper) << "unchanged data, the same page";
    ASSERT_NO_FATAL_FAILURE(GetParam().aendern(*this));
    const auto nachher = hier.get("/dashboard");
    ASSERT_EQ(nachher.status, 200) << nachher.koerper;
    EXPECT_NE(nachher.koerper, vorher.koerper) << "the case changes the dashboard";
    const auto schueler = zahl("SELECT count(*) FROM schueler");
    if (schueler == 0) {
        EXPECT_THAT(nachher.koerper, HasSubstr("Noch keine Teilnehmer angelegt."));
        return;
    }
    // The expected figures are read from the database after the change, so the same checks fit
    // each case without numbers of its own.
    EXPECT_THAT(nachher.koerper, HasSubstr(fmt::format("<div class=\"kachel-zahl\">{}</div>", schueler)));
    EXPECT_THAT(nachher.koerper,
                HasSubstr(fmt::format("<div class=\"kachel-zahl\">{}<span class=\"kachel-von\">/{}</span></div>",
                                      zahl("SELECT count(*) FROM teilnahme WHERE leistung IS NOT NULL"),
                                      zahl("SELECT count(*) FROM teilnahme"))));
}

INSTANTIATE_TEST_SUITE_P(Alle, DashboardNachAenderung, testing::ValuesIn(AENDERUNGEN),
                         [](const testing::TestParamInfo<Aenderungsfall> &i) { return std::string(i.param.was); });

// The pages that depend only on the event's data, its settings and the device are kept as their rendered bytes. After
// every kind of change, and for every reader, a page equals what a fresh render gives at that moment (the kept pages
// forgotten, the same request again); a page of one session never carries another session's flash message.
const char *const GEMERKTE_SEITEN[] = {
    "/dashboard",
    "/ergebnisbericht",
    "/bestenliste?gruppierung=klasse",
    "/bestenliste?gruppierung=geburtsjahr&nach_geschlecht=1&top10=1",
    // Another spelling of the choices above: the same page.
    "/bestenliste?top10=1&nach_geschlecht=1&gruppierung=geburtsjahr&top10=0&x=1",
    // Kept by the data version rather than by an evaluation.
    "/schueler",
    "/riegen",
    "/veranstaltung/riegen-bilden",
    "/veranstaltung/disziplinen/matrix",
    "/erfassung",
    "/erfassung/1",
    "/schueler/1/ergebnisse",
    "/schueler/1/ergebnisse?von=riegen&riege=1",
    "/veranstaltung",
    "/",
    "/verlauf",
    // By the evaluation and the data version.
    "/urkunden?klasse=5a&urkundentyp=",
};
// One less than the entries of the list, because the two spellings of the best list share a kept
// page. A new address in the list needs this number raised with it, unless it is another spelling
// too.
constexpr std::size_t VERSCHIEDENE_SEITEN = 16;

// Three clients with a session each talk to the same server: the inherited `hier`, `verwaltung`,
// and `tablet` from another local address. That allows one to change something while another
// reads.
struct GemerkteSeiten : Auswertung {
    Sitzungsclient verwaltung{u}; // the main computer in another browser
    Sitzungsclient tablet{u, "127.0.0.2"};
    std::filesystem::path sicherung;
    // Id of the second event, empty until `zweite_veranstaltung` has run. Cases that switch to it
    // need that call as their preparation.
    std::string zweite;

    std::string seite(Sitzungsclient &leser, const std::string &pfad) {
        auto a = leser.get(pfad);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The body is returned even after a failure.
        EXPECT_EQ(a.status, 200) << pfad << "\n" << a.koerper;
        return a.koerper;
    }
    void zweite_veranstaltung() {
        auto e = daten::lege_veranstaltung_an(u.kontext(), {{"veranstaltungsname", "Zweites Fest"}}, false);
        ASSERT_TRUE(e) << e.error().anzeige();
        zweite = (*e)["id"].get<std::string>();
        // The new event is not the open one, so its database file is opened directly. The schema
        // must be brought up to date before the rows below can be inserted.
        auto v =
            daten::oeffne_datenbank(zuq::test::prozess(), u.veranstaltungen() / zweite / "zuq.db", SEITEN_SCHLUESSEL);
        ASSERT_TRUE(v && daten::aktualisiere_schema(*v, {}));
        // A squad and a pupil of its own, so that every kept page has something to show there too.
        auto d = v->stapel(disziplinen_mit_riegen_sql({sprint_50m(1)}, "a"));
        ASSERT_TRUE(d) << d.error().anzeige();
        // The ids 1 for squad and pupil matter: the list contains addresses such as /erfassung/1
        // and /schueler/1/ergebnisse, which are expected to answer 200 in this event too.
        auto r = v->stapel(zuq::test::schueler_sql({{.id = 1,
                                                     .vorname = "Andere",
                                                     .nachname = "Veranstaltung",
                                                     .klasse = "5a",
                                                     .geschlecht = "W",
                                                     .geburtsjahr = 2014,
                                                     .nummer = 1}}));
        ASSERT_TRUE(r) << r.error().anzeige();
    }
};

struct Seitenfall {
    const char *was;
    std::function<void(GemerkteSeiten &)> vorher; // before the pages are first fetched
    // Called without a check for null, so a case that changes nothing gives an empty lambda; an
    // empty `std::function` would throw.
    std::function<void(GemerkteSeiten &)> aendern;
    bool aendert_seiten = true; // some page after the change differs from before; else every page is the same
    bool vom_tablet = false;    // the pages are read from another device after the change
};

void PrintTo(const Seitenfall &fall, std::ostream *aus) {
    *aus << fall.was;
}

struct GemerkteSeitenNachAenderung : GemerkteSeiten, testing::WithParamInterface<Seitenfall> {};

// Settings and switches are sent by `verwaltung` and not by `hier`. A message such a request
// leaves behind then belongs to the other session, and the pages read afterwards must not contain
// it.
const Seitenfall SEITENFAELLE[] = {
    {"ErgebnisGespeichert", nullptr,
     [](GemerkteSeiten &t) {
         const Json koerper = {{"teilnahme_id", "100"}, {"wert", "9,1"}, {"veranstaltungs_id", t.id}};
         auto a =
             t.hier.anfrage("POST", "/erfassung/1/autosave", {{"Content-Type", "application/json"}}, koerper.dump());
         ASSERT_EQ(a.status, 200) << a.koerper;
     }},
    {"FremdeVerbindungSchreibt", nullptr,
     [](GemerkteSeiten &t) { t.sql("UPDATE teilnahme SET leistung = 9.3, punkte = 400 WHERE id = 100"); }},
    {"EinstellungGespeichert", nullptr,
     [](GemerkteSeiten &t) {
         auto a = t.verwaltung.post("/veranstaltung/speichern", "veranstaltungsname=Herbstfest&veranstalter=Schule+B");
         ASSERT_EQ(a.status, 302);
     }},
    {"NetzwerkzugriffAus", nullptr,
     [](GemerkteSeiten &t) {
         // An empty value stands for a switch that is turned off.
         auto a = t.verwaltung.post("/veranstaltung/netzwerkzugriff/umschalten", "netzwerkzugriff_erlaubt=");
         ASSERT_EQ(a.status, 302);
     }},
    {"AndereVeranstaltung", [](GemerkteSeiten &t) { t.zweite_veranstaltung(); },
     [](GemerkteSeiten &t) { ASSERT_EQ(t.verwaltung.post("/veranstaltungen/" + t.zweite + "/wechseln").status, 302); }},
    {"HinUndZurueckGewechselt", [](GemerkteSeiten &t) { t.zweite_veranstaltung(); },
     [](GemerkteSeiten &t) {
         ASSERT_EQ(t.verwaltung.post("/veranstaltungen/" + t.zweite + "/wechseln").status, 302);
         // Fetching each page while the other event is open fills the store with that event's
         // pages. After switching back, none of them may be shown in place of the first event's.
         for (const char *pfad : GEMERKTE_SEITEN)
             t.seite(t.hier, pfad);
         ASSERT_EQ(t.verwaltung.post("/veranstaltungen/" + t.id + "/wechseln").status, 302);
     },
     false},
    {"Wiederhergestellt",
     [](GemerkteSeiten &t) {
         auto s = daten::sicherung_anlegen(t.u.kontext(), t.id, "testdaten", false);
         ASSERT_TRUE(s) << s.error().anzeige();
         t.sicherung = *s;
         t.sql("DELETE FROM teilnahme WHERE schueler_id = 2; DELETE FROM schueler WHERE id = 2");
     },
     [](GemerkteSeiten &t) {
         auto a = t.verwaltung.post("/veranstaltungen/" + t.id + "/sicherung-einspielen",
                                    "bestaetigung=wiederherstellen&sicherung=" + t.sicherung.filename().string());
         ASSERT_EQ(a.status, 302);
     }},
    {"AnderesGeraet", nullptr, [](GemerkteSeiten &) {}, true, true},
    {"FlashEinerAnderenSitzung", nullptr,
     [](GemerkteSeiten &t) { ASSERT_EQ(t.verwaltung.post("/veranstaltungen/gibt-es-nicht/wechseln").status, 302); },
     false},
};

TEST_P(GemerkteSeitenNachAenderung, GleichDerFrischGerendertenSeite) {
    disziplinen();
    // Odd ids are girls in 5a born in 2014, even ids boys in 6b born in 2013, so that every
    // grouping in the list has more than one group.
    for (std::int64_t sid = 1; sid <= 4; ++sid)
        schueler(sid, sid % 2 ? "5a" : "6b", sid % 2 ? "W" : "M", 2013 + sid % 2);
    gewertet(1, 400);
    gewertet(2, 300);
    gewertet(4, 100);
    sql(zuq::test::teilnahme_sql({{.id = 100, .schueler_id = 3, .riege_id = 1}}));
    if (GetParam().vorher) {
        ASSERT_NO_FATAL_FAILURE(GetParam().vorher(*this));
    }
    // The server's own store, reached from the test: emptying it forces the next request to
    // render.
    auto &vorrat = u.zustand().seitenvorrat;
    std::vector<std::string> vorher;
    for (const char *pfad : GEMERKTE_SEITEN) {
        vorher.push_back(seite(hier, pfad));
        EXPECT_EQ(seite(hier, pfad), vorher.back()) << pfad << ": unchanged, the same page";
    }
    // Counted before the change, since a change or another reader may add further entries.
    ASSERT_EQ(vorrat.anzahl(), VERSCHIEDENE_SEITEN) << "each page kept once, the two spellings as one";

    ASSERT_NO_FATAL_FAILURE(GetParam().aendern(*this));
    auto &leser = GetParam().vom_tablet ? tablet : hier;
    bool geaendert = false;
    for (std::size_t i = 0; i < std::size(GEMERKTE_SEITEN); ++i) {
        const std::string pfad = GEMERKTE_SEITEN[i];
        // Fetched before the store is emptied, so this may be a kept page. The other way round two
        // fresh renders would be compared and an outdated page would go unnoticed.
        const auto nachher = seite(leser, pfad);
        vorrat.leeren();
        EXPECT_EQ(nachher, seite(leser, pfad)) << pfad << ": the page as a render now gives it";
        EXPECT_EQ(seite(leser, pfad), nachher) << pfad << ": and then kept";
        // (the discipline matrix has an empty message box of its own: the messages' container is what counts)
        EXPECT_THAT(nachher, Not(HasSubstr("class=\"flash-nachrichten\""))) << pfad;
        // Compared by position with the pages from before the change. In the tablet case those are
        // the main computer's pages, so the difference there comes from the device alone.
        geaendert = geaendert || nachher != vorher[i];
    }
    // Checks both directions: a case marked true must alter at least one page, and a case marked
    // false must leave all of them byte for byte the same.
    EXPECT_EQ(geaendert, GetParam().aendert_seiten);
}

// The other session's message shows once, on its own next page, and never on a kept one.
TEST_F(GemerkteSeiten, FlashNurInDerEigenenSitzungUndEinmal) {
    schueler(1, "5a");
    // This fetch puts the dashboard into the store before the other session gets its message, so
    // both sessions start from a kept page.
    const auto kept = seite(hier, "/dashboard");
    ASSERT_EQ(verwaltung.post("/veranstaltungen/gibt-es-nicht/wechseln").status, 302);
    EXPECT_EQ(seite(hier, "/dashboard"), kept);
    // Shown to the session that caused the error, although a kept dashboard without the message is
    // available at this point.
    const auto mit_meldung = seite(verwaltung, "/dashboard");
    EXPECT_THAT(mit_meldung,
                HasSubstr("<div class=\"flash flash-error\">Die ausgewählte Veranstaltung wurde nicht gefunden."));
    EXPECT_EQ(seite(hier, "/dashboard"), kept) << "a page with a message is kept for no one";
    EXPECT_EQ(seite(verwaltung, "/dashboard"), kept) << "the message shows once";
}

// A session's own messages go into the kept page at their place: the page equals a fresh render with the same
// messages, shows them once, and the kept page stays as it was for the next request.
TEST_F(GemerkteSeiten, EigeneFlashMeldungInDerGemerktenSeite) {
    disziplinen();
    for (std::int64_t sid = 1; sid <= 2; ++sid)
        schueler(sid, "5a");
    gewertet(1, 400);
    auto &vorrat = u.zustand().seitenvorrat;
    const std::string meldung = "<div class=\"flash flash-error\">Die ausgewählte Veranstaltung wurde nicht gefunden.";
    // A request for an unknown event leaves an error message in the session of `hier` and shows it
    // on no page yet. Each call provides the message for exactly one following page.
    auto melden = [&] { ASSERT_EQ(hier.post("/veranstaltungen/gibt-es-nicht/wechseln").status, 302); };
    for (const char *pfad : GEMERKTE_SEITEN) {
        SCOPED_TRACE(pfad);
        const auto ohne = seite(hier, pfad);
        ASSERT_EQ(seite(hier, pfad), ohne) << "kept";
        const auto gemerkt = vorrat.anzahl();
        ASSERT_NO_FATAL_FAILURE(melden());
        // The page is already in the store here, so this is the path where the message is put into
        // kept bytes.
        const auto mit = seite(hier, pfad);
        EXPECT_THAT(mit, HasSubstr(meldung));
        EXPECT_EQ(seite(hier, pfad), ohne) << "the message shows once, and the kept page is the one without it";
        EXPECT_EQ(seite(verwaltung, pfad), ohne) << "another session";
        // With the store empty the same message now goes through a full render, and the result
        // must match `mit` exactly.
        vorrat.leeren();
        ASSERT_NO_FATAL_FAILURE(melden());
        EXPECT_EQ(seite(hier, pfad), mit) << "the same bytes as a render with the message";
        EXPECT_EQ(seite(hier, pfad), ohne);
        // Since the store was emptied only this one address was requested, once with and once
        // without the message. A page kept separately for the message would make it 2.
        EXPECT_EQ(vorrat.anzahl(), 1u);
        EXPECT_GE(gemerkt, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Alle, GemerkteSeitenNachAenderung, testing::ValuesIn(SEITENFAELLE),
                         [](const testing::TestParamInfo<Seitenfall> &i) { return std::string(i.param.was); });

} // namespace

} // namespace auswertung_test
