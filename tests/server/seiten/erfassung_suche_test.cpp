// The squad search against the real server: the number search with its redirects and messages, the
// progress figures, the status boxes and the marking of squads with implausible values.
#include "hilfen/prozess.hpp"
#include "server/seiten/erfassung.hpp"

#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace erfassung_suche_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

using testing::HasSubstr;
using testing::Not;

namespace {

using Json = nlohmann::ordered_json;

// Every test plays both sides: it writes rows straight into the event's database through its own
// connection and then asks the server for the page over HTTP. SetUp finds the active event and
// prepares its schema, grunddaten() adds disciplines and pupils, sql() adds squads and
// participations, and kasten() cuts one squad out of the answer.
struct Erfassungssuche : ::testing::Test {
    Seitenumgebung u;
    // The client is built from `u`, so `u` has to stay declared above it: members are constructed
    // in this order and destroyed in reverse.
    Sitzungsclient hier{u};
    std::string id;

    void SetUp() override {
        ASSERT_EQ(hier.get("/veranstaltungen").status, 200);
        // The id doubles as the name of the event's folder, and db() builds its path from it. It
        // must therefore be set before the first call of db().
        id = Json::parse(datei_lesen(u.veranstaltungen() / "aktiv.json"))["id"].get<std::string>();
        auto v = db();
        ASSERT_TRUE(daten::aktualisiere_schema(v, {}));
    }

    // Opens a new connection per call, so a test never holds one longer than the calling scope.
    // `id` must be set already.
    daten::Verbindung db() {
        auto v = daten::oeffne_datenbank(zuq::test::prozess(), u.veranstaltungen() / id / "zuq.db", SEITEN_SCHLUESSEL);
        // GoogleTest's ASSERT macros return without a value and cannot stand in a function that
        // returns one. An exception ends the test as a failure instead.
        if (!v)
            throw std::runtime_error(v.error().anzeige());
        // `*v` names an object inside the result, which is not moved implicitly on return, hence
        // the explicit move. The caller owns the connection.
        return std::move(*v);
    }

    // Sprint 50 m (plausible 7.8 to 18.2 s) as discipline 1, a discipline without rule-set entry as 2, and
    // pupils 1 to 3 to hang participations on.
    void grunddaten() {
        // Squads and participations refer to these rows, so tests that insert squads call this
        // first. The separate ";" joins the generated statements into one batch.
        auto v = db();
        ASSERT_TRUE(v.stapel(
            zuq::test::disziplin_sql({{.id = 1},
                                      {.id = 2,
                                       .config_key = "gibt_es_nicht",
                                       .name = "Frei",
                                       .kategorie = "wurf",
                                       .einheit = "meter",
                                       .wertungsrichtung = "GROESSER_IST_BESSER",
                                       .kennwert = nullptr}}) +
            ";" +
            zuq::test::schueler_sql(
                {{.id = 1, .vorname = "Anna", .nachname = "Adler", .klasse = "3a", .geburtsjahr = 2016, .nummer = 11},
                 {.id = 2, .vorname = "Berta", .nachname = "Brandt", .klasse = "3a", .geburtsjahr = 2016, .nummer = 12},
                 {.id = 3,
                  .vorname = "Clara",
                  .nachname = "Christ",
                  .klasse = "3a",
                  .geburtsjahr = 2016,
                  .nummer = 13}})));
    }
    // A failed ASSERT here leaves only this helper; the calling test carries on. The statement is
    // printed so that the failure can still be traced to it.
    void sql(const std::string &text) {
        auto v = db();
        auto r = v.stapel(text);
        ASSERT_TRUE(r) << text << "\n" << r.error().anzeige();
    }
    // The box of squad `nummer` as the page renders it, up to its closing tag.
    static std::string kasten(const std::string &seite, int nummer) {
        // The closing quote belongs to the pattern: without it, squad 1 would also match the link
        // of squad 12.
        auto pos = seite.find("href=\"/erfassung/" + std::to_string(nummer) + "\"");
        if (pos == std::string::npos)
            return "";
        // The class attribute may stand before the href, so the cut goes back to the start of the
        // tag.
        auto anfang = seite.rfind("<a ", pos);
        // The 4 is the length of "</a>". With the tag starting at 100 and "</a>" found at 180, the
        // length is 180 + 4 - 100 = 84, which includes the closing tag.
        return seite.substr(anfang, seite.find("</a>", pos) + 4 - anfang);
    }
};

TEST_F(Erfassungssuche, NummernsucheLeitetWeiterOderMeldet) {
    grunddaten();
    // Id and number differ on purpose: a redirect built from the id would lead to /erfassung/1 and
    // fail.
    sql(zuq::test::riege_sql({{.id = 1, .klasse = "3a", .nummer = 12}}) + ";");
    struct Fall {
        std::string abfrage;
        unsigned status;
        std::string ziel;    // for 302
        std::string meldung; // for 200: the message, or empty for none
    };
    // Three outcomes: a known number redirects to its plain form, a readable but unknown one is
    // named in the message as parsed (007 becomes 7), and unreadable input shows the page without
    // an error. A single underscore between digits is accepted, a doubled or leading one is not.
    // Of two `nummer` values the first counts, and the parameter name is case-sensitive.
    const std::vector<Fall> faelle = {
        {"?nummer=12", 302, "/erfassung/12", ""},
        {"?nummer=%2B12", 302, "/erfassung/12", ""},
        {"?nummer=%2012%20", 302, "/erfassung/12", ""},
        {"?nummer=1_2", 302, "/erfassung/12", ""},
        {"?nummer=%D9%A1%D9%A2", 302, "/erfassung/12", ""}, // Arabic-Indic digits
        {"?nummer=007", 200, "", "Riege Nr. 7 wurde nicht gefunden."},
        {"?nummer=-3", 200, "", "Riege Nr. -3 wurde nicht gefunden."},
        {"?nummer=x&nummer=12", 200, "", ""},
        {"?nummer=12a", 200, "", ""},
        {"?nummer=", 200, "", ""},
        {"?nummer=1__2", 200, "", ""},
        {"?nummer=_12", 200, "", ""},
        {"?Nummer=5", 200, "", ""},
        {"", 200, "", ""},
    };
    for (const auto &f : faelle) {
        auto a = hier.get("/erfassung" + f.abfrage);
        ASSERT_EQ(a.status, f.status) << f.abfrage << "\n" << a.koerper;
        if (f.status == 302) {
            EXPECT_EQ(a.kopf("location").value_or(""), f.ziel) << f.abfrage;
            continue;
        }
        if (f.meldung.empty())
            EXPECT_THAT(a.koerper, Not(HasSubstr("class=\"fehler\""))) << f.abfrage;
        else
            EXPECT_THAT(a.koerper, HasSubstr("<p class=\"fehler\" role=\"alert\">" + f.meldung + "</p>")) << f.abfrage;
    }
    // The entry page sends an unknown number here, and this page names it.
    auto weg = hier.get("/erfassung/13");
    // Pupil Clara has the number 13, but no squad does, so pupil numbers must not satisfy the
    // lookup.
    ASSERT_EQ(weg.status, 302);
    EXPECT_EQ(weg.kopf("location").value_or(""), "/erfassung?nummer=13");
    EXPECT_THAT(hier.get("/erfassung?nummer=13").koerper, HasSubstr("Riege Nr. 13 wurde nicht gefunden."));
    // A path segment that is no number is an unknown page, not a search that found nothing.
    EXPECT_EQ(hier.get("/erfassung/abc").status, 404);
}

TEST_F(Erfassungssuche, FortschrittUndStatusfarben) {
    grunddaten();
    // Squads 1-8 (ids in reverse so that squad order is not id order): squad 3 open and complete (gruen),
    // squad 5 closed with one value missing (hellgruen), squad 2 partly done, the rest without values.
    std::vector<zuq::test::Riegenzeile> riegen;
    // Squad n gets id 20 - n, so squad 3 has id 17 and squad 5 has id 15. The participations below
    // refer to these ids, not to the numbers.
    for (int n = 1; n <= 8; ++n)
        riegen.push_back({.id = 20 - n, .klasse = fmt::format("k{}", n), .nummer = n, .abgeschlossen = n == 5 ? 1 : 0});
    sql(zuq::test::riege_sql(riegen) + ";");
    sql(zuq::test::teilnahme_sql({
            {.id = 1, .riege_id = 17, .leistung = 9.1}, // squad 3: all values
            {.id = 2, .schueler_id = 2, .riege_id = 17, .leistung = 9.4},
            {.id = 3, .riege_id = 15, .leistung = 9.0}, // squad 5, closed: one missing
            {.id = 4, .schueler_id = 2, .riege_id = 15},
            {.id = 5, .riege_id = 18, .leistung = 8.8}, // squad 2: partly
            {.id = 6, .schueler_id = 2, .riege_id = 18},
            {.id = 7, .riege_id = 14}, // squad 6: nothing yet
        }) +
        ";");
    // Squad 3 counts as done because all its values are there, although it is open; squad 5 counts
    // because it is closed, although a value is missing.
    auto a = hier.get("/erfassung");
    ASSERT_EQ(a.status, 200) << a.koerper;
    // 2 of 8: 25 %.
    EXPECT_THAT(a.koerper, HasSubstr("aria-label=\"2 von 8 Riegen abgeschlossen\""));
    EXPECT_THAT(a.koerper, HasSubstr("style=\"width: 25%\""));
    struct Fall {
        int nummer;
        std::string farbe, text;
    };
    // Squads 1 and 6 reach red by different ways: the first has no participations at all, the
    // second has one without a value.
    const std::vector<Fall> faelle = {
        {1, "rot", "noch nichts erfasst"},
        {2, "orange", "teilweise erfasst"},
        {3, "gruen", "fertig"},
        {5, "hellgruen", "abgeschlossen, aber nicht alle Ergebnisse erfasst"},
        {6, "rot", "noch nichts erfasst"},
    };
    for (const auto &f : faelle) {
        auto k = kasten(a.koerper, f.nummer);
        // The quote right after the colour also proves that no further class follows, as all
        // values here are plausible.
        EXPECT_THAT(k, HasSubstr("class=\"riegen-kasten status-" + f.farbe + "\"")) << f.nummer << " " << k;
        EXPECT_THAT(k, HasSubstr("title=\"Status: " + f.text + "\"")) << f.nummer;
    }
    // The boxes follow the squad numbers, not the ids.
    EXPECT_LT(a.koerper.find("href=\"/erfassung/1\""), a.koerper.find("href=\"/erfassung/8\""));
    // A closed squad without participations is done as well: 3 of 8.
    sql("UPDATE riege SET abgeschlossen = 1 WHERE nummer = 1;");
    EXPECT_THAT(hier.get("/erfassung").koerper, HasSubstr("3 von 8 Riegen abgeschlossen"));
}

TEST_F(Erfassungssuche, ProzentRundetHalbeZurGeradenZahl) {
    using seiten::prozent_ganzzahl;
    struct Fall {
        std::int64_t teil, gesamt, prozent;
    };
    // Exact halves go to the even neighbour: 12.5 becomes 12, 37.5 becomes 38, 0.5 becomes 0 and
    // 1.5 becomes 2. A total of 0 yields 0 instead of a division by zero.
    for (auto f :
         std::vector<Fall>{{1, 8, 12}, {3, 8, 38}, {1, 3, 33}, {0, 0, 0}, {5, 5, 100}, {1, 200, 0}, {3, 200, 2}})
        EXPECT_EQ(prozent_ganzzahl(f.teil, f.gesamt), f.prozent) << f.teil << "/" << f.gesamt;

    grunddaten();
    std::vector<zuq::test::Riegenzeile> riegen;
    // Only squad 1 is closed. The others have no participations and stay open, which must not
    // count as done, so the page has to show 1 of 8, the 12.5 % case.
    for (int n = 1; n <= 8; ++n)
        riegen.push_back({.id = n, .klasse = fmt::format("k{}", n), .nummer = n, .abgeschlossen = n == 1 ? 1 : 0});
    sql(zuq::test::riege_sql(riegen) + ";");
    auto a = hier.get("/erfassung");
    EXPECT_THAT(a.koerper, HasSubstr("1 von 8 Riegen abgeschlossen"));
    EXPECT_THAT(a.koerper, HasSubstr("aria-valuenow=\"12\""));
}

// A value is marked only if its discipline has a plausible range and the value lies outside it;
// the bounds 7.8 and 18.2 themselves pass. Without a range even 1000 stays unmarked. Foreign keys
// are switched off ahead of the inserts because squad 5 names discipline 99, which does not exist;
// the setting holds only for the connection that sql() opens.
TEST_F(Erfassungssuche, UnplausibleWerteMarkieren) {
    grunddaten();
    // Squad 5 points to a discipline row that is gone.
    sql("PRAGMA foreign_keys = OFF;" +
        zuq::test::riege_sql({{.id = 1, .klasse = "k1", .nummer = 1},
                              {.id = 2, .klasse = "k2", .nummer = 2},
                              {.id = 3, .klasse = "k3", .nummer = 3},
                              {.id = 4, .disziplin_id = 2, .klasse = "k4", .nummer = 4},
                              {.id = 6, .klasse = "k6", .nummer = 6}}) +
        ";"
        "INSERT INTO riege (id, disziplin_id, klasse, nummer, abgeschlossen) VALUES (5, 99, 'k5', 5, 0);" +
        zuq::test::teilnahme_sql({
            {.id = 1, .leistung = 18.2}, // squad 1: both bounds are plausible
            {.id = 2, .schueler_id = 2, .leistung = 7.8},
            {.id = 3, .riege_id = 2, .leistung = 30}, // squad 2: three values above
            {.id = 4, .schueler_id = 2, .riege_id = 2, .leistung = 31},
            {.id = 5, .schueler_id = 3, .riege_id = 2, .leistung = 40},
            {.id = 6, .riege_id = 3, .leistung = 7.7},  // squad 3: below
            {.id = 7, .riege_id = 4, .leistung = 1000}, // squad 4: no rule-set entry
            {.id = 8, .riege_id = 5, .leistung = 1000}, // squad 5: no discipline row
            {.id = 9, .riege_id = 6},
        }));
    auto a = hier.get("/erfassung");
    // The squad with the missing discipline must not make the whole page fail.
    ASSERT_EQ(a.status, 200) << a.koerper;
    for (int n : {1, 4, 5, 6})
        EXPECT_THAT(kasten(a.koerper, n), Not(HasSubstr("unplausibel"))) << n;
    for (int n : {2, 3}) {
        auto k = kasten(a.koerper, n);
        // The leading space and closing quote show that the mark is an extra class behind the
        // status class and does not replace it.
        EXPECT_THAT(k, HasSubstr(" unplausibel\"")) << n << " " << k;
        EXPECT_THAT(k, HasSubstr(", unplausible Werte - bitte prüfen\"")) << n;
        EXPECT_THAT(k, HasSubstr("⚠")) << n;
    }
    // Each squad once: squad 2 has three badges' worth of values but one box with one badge.
    auto k2 = kasten(a.koerper, 2);
    // The loop above has shown that the sign is present, so equal first and last positions mean
    // exactly one.
    EXPECT_EQ(k2.find("⚠"), k2.rfind("⚠"));
}

// grunddaten() is left out, so the event has no squads. The progress part disappears entirely
// instead of showing 0 of 0, while the number search keeps working.
TEST_F(Erfassungssuche, OhneRiegenKeinFortschritt) {
    auto a = hier.get("/erfassung");
    ASSERT_EQ(a.status, 200) << a.koerper;
    EXPECT_THAT(a.koerper, HasSubstr("<title>Ergebniserfassung - ZUQ-Tool</title>"));
    EXPECT_THAT(a.koerper, Not(HasSubstr("Riegen abgeschlossen")));
    // The pattern has no closing quote because a box's class attribute continues with its status.
    EXPECT_THAT(a.koerper, Not(HasSubstr("class=\"riegen-kasten")));
    EXPECT_THAT(a.koerper, HasSubstr("Riegennummer eingeben (steht groß auf dem Ausdruck):"));
    EXPECT_THAT(hier.get("/erfassung?nummer=5").koerper, HasSubstr("Riege Nr. 5 wurde nicht gefunden."));
}

TEST_F(Erfassungssuche, EineRiegeInDerEinzahl) {
    grunddaten();
    sql(zuq::test::riege_sql({{.id = 1, .klasse = "3a", .nummer = 1}}));
    auto a = hier.get("/erfassung");
    ASSERT_EQ(a.status, 200) << a.koerper;
    // The total decides between "Riege" and "Riegen", not the number done. The wording appears
    // twice, in the label and as visible text, and both are checked.
    EXPECT_THAT(a.koerper, HasSubstr("aria-label=\"0 von 1 Riege abgeschlossen\""));
    EXPECT_THAT(a.koerper, HasSubstr(">0 von 1 Riege abgeschlossen</div>"));
}

} // namespace

} // namespace erfassung_suche_test
