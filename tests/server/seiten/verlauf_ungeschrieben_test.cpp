// A history entry that cannot be written (its id sequence at the end, as a restored database may hold it): the
// change it describes stands, the request answers as it always does, the failure is logged once, and the next
// saves go through as well.
#include "daten/verlauf/verlauf.hpp"
#include "hilfen/ergebnisveranstaltung.hpp"
#include "hilfen/flashes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace verlauf_ungeschrieben_test {

using namespace zuq;
using namespace zuq::server::test;

using testing::HasSubstr;

namespace {

using Json = nlohmann::ordered_json;

// Start of the log line for a failed entry. The reason follows it directly, which the last checks
// rely on when they join the two texts.
constexpr std::string_view ZEILE = "Aenderungsverlauf: Eintrag nicht geschrieben: ";

// Sets up an event in which no history entry can be written: Ada takes part in a sprint (squad 7,
// participation 1) and a long jump (squad 8, participation 2), and the history's id sequence is
// used up.
struct VerlaufUngeschrieben : Ergebnisveranstaltung {
    void SetUp() override {
        // Has to run first: the event, its id and the client used below come from the base class.
        Ergebnisveranstaltung::SetUp();
        sql(disziplinen_mit_riegen_sql({sprint_50m(1), weitsprung(2)}, "5a", 1, 7));
        sql(zuq::test::schueler_sql({{.id = 1, .vorname = "Ada", .nachname = "Alt", .geburtsjahr = 2015}}) + ";" +
            zuq::test::teilnahme_sql({{.id = 1, .riege_id = 1}, {.id = 2, .riege_id = 2}}));
        auto v = db();
        ASSERT_TRUE(daten::zaehle_verlaufseintraege(v)); // the table, so that its sequence can be set
        // SQLite hands out the sequence value plus one. At the largest 64-bit number there is none
        // left, and the insert fails with the error code also used for a full disk. The row is
        // inserted, not updated, because it doesn't exist before the table's first entry.
        ASSERT_TRUE(v.stapel("INSERT INTO sqlite_sequence (name, seq) VALUES ('aenderungsverlauf', "
                             "9223372036854775807)"));
    }
    // Returns -1 on a failed query, a value no count can have, so the caller's comparison fails as
    // well.
    std::int64_t zahl(const std::string &abfrage) {
        auto v = db();
        auto z = v.ganzzahl_abfrage(abfrage);
        EXPECT_TRUE(z) << z.error().anzeige();
        return z.value_or(-1);
    }
    // The query must give a row. Nothing is converted here, so callers cast results to TEXT
    // themselves.
    std::string text(const std::string &abfrage) {
        auto v = db();
        auto st = v.vorbereiten(abfrage);
        EXPECT_TRUE(st && *st->schritt());
        return st->text(0).value_or("?");
    }
    std::string protokoll() { return datei_lesen(u.datenordner() / "protokoll" / "zuq-tool.log"); }
    // Moves on by one character, so overlapping hits would count too; the log texts searched for
    // here can't overlap themselves.
    static std::size_t vorkommen(const std::string &text, std::string_view teil) {
        std::size_t n = 0;
        for (auto p = text.find(teil); p != std::string::npos; p = text.find(teil, p + 1))
            ++n;
        return n;
    }
    // Returns the answer unchecked, so that each test can judge status and body itself.
    HttpAntwort autosave(const std::string &wert) {
        Json koerper = {{"teilnahme_id", "1"}, {"wert", wert}, {"veranstaltungs_id", id}};
        return hier.anfrage("POST", "/erfassung/7/autosave", {{"Content-Type", "application/json"}}, koerper.dump());
    }
};

TEST_F(VerlaufUngeschrieben, AenderungenBleibenUndJedeMeldetSichEinmal) {
    struct Fall {
        std::string was;
        std::function<void()> aendern;
    };
    // The order matters, as all cases share one event: results are saved while the squads exist,
    // then the squads are deleted, and the pupil goes last.
    const std::vector<Fall> faelle = {
        {"Autosave",
         [&] {
             // Saves twice, so that the second one runs after an entry has already failed.
             for (const std::string wert : {"8,4", "8,6"}) {
                 auto a = autosave(wert);
                 EXPECT_EQ(a.status, 200u) << a.koerper;
                 EXPECT_EQ(Json::parse(a.koerper, nullptr, false).value("ok", false), true) << a.koerper;
             }
             EXPECT_EQ(text("SELECT CAST(leistung AS TEXT) FROM teilnahme WHERE id = 1"), "8.6");
         }},
        {"Formular der Riege",
         [&] {
             // The empty leistung_orig_2 says that the field was blank when the page was loaded;
             // "3%2C5" is the typed 3,5.
             auto a = hier.post("/erfassung/8",
                                "veranstaltungs_id=" + id + "&leistung_2=3%2C5&leistung_orig_2=&aktion=speichern");
             EXPECT_EQ(a.status, 200u) << a.koerper;
             EXPECT_THAT(a.koerper, HasSubstr("✓ Gespeichert"));
             EXPECT_EQ(text("SELECT CAST(leistung AS TEXT) FROM teilnahme WHERE id = 2"), "3.5");
         }},
        {"Schüler bearbeiten",
         [&] {
             for (const std::string klasse : {"5b", "5c"}) {
                 auto a = hier.post("/schueler/1/bearbeiten",
                                    "vorname=Ada&nachname=Alt&klasse=" + klasse + "&geschlecht=w&geburtsjahr=2015");
                 EXPECT_EQ(a.status, 302u) << a.koerper;
                 EXPECT_EQ(text("SELECT klasse FROM schueler WHERE id = 1"), klasse);
             }
         }},
        {"Riegen löschen",
         [&] {
             auto a = hier.post("/veranstaltung/riegen-loeschen", "bestaetigung=riegen-loeschen");
             EXPECT_EQ(a.status, 302u) << a.koerper;
             // The message begins with a count, so just its end is compared.
             EXPECT_THAT(flashes_nehmen(u),
                         testing::Contains(testing::Pair("riegen-ergebnis", testing::EndsWith(" Riegen gelöscht."))));
             EXPECT_EQ(zahl("SELECT COUNT(*) FROM riege"), 0);
             // The participations disappear together with their squads.
             EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 0);
         }},
        {"Schüler löschen",
         [&] {
             auto a = hier.post("/schueler/1/loeschen", "bestaetigung=schueler-loeschen");
             EXPECT_EQ(a.status, 302u) << a.koerper;
             EXPECT_EQ(zahl("SELECT COUNT(*) FROM schueler"), 0);
         }},
    };
    std::size_t erwartet = 0;
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.was);
        // The log keeps growing over all cases, so each one is measured by the difference before
        // and after it.
        const std::size_t vorher = vorkommen(protokoll(), ZEILE);
        f.aendern();
        const std::size_t gemeldet = vorkommen(protokoll(), ZEILE) - vorher;
        // At least one, not exactly one: a case may make several changes, as the autosave does
        // with its two values.
        EXPECT_GE(gemeldet, 1u);
        erwartet += gemeldet;
        EXPECT_EQ(zahl("SELECT COUNT(*) FROM aenderungsverlauf"), 0);
    }
    // Each failed entry is one warning with its reason: the sequence, not a full disk.
    const std::string log = protokoll();
    // The total must equal the sum of the cases, so no warning was added outside them.
    EXPECT_EQ(vorkommen(log, ZEILE), erwartet);
    EXPECT_EQ(vorkommen(log, std::string(ZEILE) + std::string(daten::VERLAUF_NUMMERN_AUFGEBRAUCHT)), erwartet);
    // The shared error code must not lead to the message about missing disk space.
    EXPECT_THAT(log, testing::Not(HasSubstr("kein Platz mehr frei")));
    EXPECT_THAT(log, HasSubstr("WARNING [zuq_tool.verlauf]"));
    // A lost entry is a warning and no error, so the error log isn't even created.
    EXPECT_FALSE(std::filesystem::exists(u.datenordner() / "protokoll" / "error.log"));
}

// Room in the sequence again (the history cleared and the sequence put back by hand): the next change has its
// entry, so nothing of the failure stays behind on the connection.
TEST_F(VerlaufUngeschrieben, MitPlatzImVerlaufSchreibtDerNaechsteWiederSeinenEintrag) {
    // The failure has to happen first; otherwise the test wouldn't show that the connection
    // recovers from it.
    ASSERT_EQ(autosave("8,4").status, 200u);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM aenderungsverlauf"), 0);
    // With the sequence at 41 the next entry gets 42, which the id check below confirms.
    sql("UPDATE sqlite_sequence SET seq = 41 WHERE name = 'aenderungsverlauf'");
    auto a = autosave("8,5");
    EXPECT_EQ(a.status, 200u) << a.koerper;
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM aenderungsverlauf"), 1);
    EXPECT_EQ(zahl("SELECT id FROM aenderungsverlauf"), 42);
    EXPECT_EQ(text("SELECT CAST(leistung AS TEXT) FROM teilnahme WHERE id = 1"), "8.5");
}

} // namespace

} // namespace verlauf_ungeschrieben_test
