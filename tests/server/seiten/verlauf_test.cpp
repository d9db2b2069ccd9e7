// The change-history pages against the real server: results saved through the squad autosave and undone on
// the history page, the device rule, the event binding of the forms, clearing, and the list with its search.
#include "hilfen/prozess.hpp"
#include "server/seiten/verlauf.hpp"

#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/speicher/schnappschuss.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "hilfen/ergebnisveranstaltung.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/veranstaltungsdaten.hpp"
#include "server/seiten/verlaufshilfen.hpp"
#include "text/ascii.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace verlauf_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

using testing::HasSubstr;
using testing::Not;

namespace {

using Json = nlohmann::ordered_json;

// Both constants are compared with EXPECT_EQ against the whole flash text, so a change of wording
// on the server has to be repeated here letter by letter.
const std::string SCHON = "Diese Änderung wurde schon rückgängig gemacht.";
const std::string NOCHMALS = "Danach wurde dies noch einmal geändert. Mache zuerst die neuere Änderung rückgängig "
                             "(oder korrigiere den Wert von Hand).";

// Counts occurrences that don't overlap, since each search resumes behind the previous hit. The
// part must not be empty: the step would then be zero and the loop would never end.
std::size_t vorkommen(const std::string &text, const std::string &teil) {
    std::size_t n = 0;
    for (auto i = text.find(teil); i != std::string::npos; i = text.find(teil, i + teil.size()))
        ++n;
    return n;
}

// An active event with one throw (80 g ball, girls 8 to 13, rule set "wettkampf"), squad 7 (id 1) with Anna
// (participation 1) and Berta (participation 2), squad 8 (id 2) with Anna (participation 3).
struct VerlaufSeite : ::testing::Test {
    // Declared before the two clients because both are built from it. Members are destroyed in
    // reverse order, so the environment also outlives them.
    Seitenumgebung u;
    Sitzungsclient hier{u};
    // A second loopback address is enough for the server to see another device, while requests
    // from `hier` count as coming from the main computer.
    Sitzungsclient geraet{u, "127.0.0.2"};
    // Id of the active event, filled in SetUp. It names the event's folder and is what the forms
    // and the autosave send as veranstaltungs_id.
    std::string id;

    void SetUp() override {
        ASSERT_EQ(hier.get("/veranstaltungen").status, 200);
        // The active event isn't chosen here but read from the server's own file. If the file held
        // no id as a string, the conversion would throw and the test would fail before touching a
        // database.
        id = Json::parse(datei_lesen(u.veranstaltungen() / "aktiv.json"))["id"].get<std::string>();
        auto v = db();
        // The schema has to be brought up to date before the inserts below, which need its tables.
        ASSERT_TRUE(daten::aktualisiere_schema(v, {}));
        // One batch, with the parts joined by semicolons. The order follows the references: the
        // throw and the pupils first, then the squads, and last the participations, which point to
        // both.
        ASSERT_TRUE(v.stapel(
            wurf_mit_anna_und_berta_sql() + ";" +
            zuq::test::riege_sql({{.id = 1, .klasse = "3a", .nummer = 7}, {.id = 2, .klasse = "3b", .nummer = 8}}) +
            ";" + zuq::test::teilnahme_sql({{.id = 1}, {.id = 2, .schueler_id = 2}, {.id = 3, .riege_id = 2}})));
    }

    // Opens a fresh connection to the active event's file on each call and hands it to the caller,
    // who closes it by letting it go out of scope. A failure throws, because the ASSERT macros
    // can't be used in a function that returns a value.
    daten::Verbindung db() {
        auto v = daten::oeffne_datenbank(zuq::test::prozess(), u.veranstaltungen() / id / "zuq.db", SEITEN_SCHLUESSEL);
        if (!v)
            throw std::runtime_error(v.error().anzeige());
        return std::move(*v);
    }
    // Reads a single value as text, so that counts, results and names can all be compared with
    // string literals. The query must yield one column; of several rows the first counts.
    std::string text(const std::string &sql) {
        auto v = db();
        // The query becomes a scalar subquery, so a query that finds no row still gives one row
        // holding NULL and ends as "<null>". The text "<keine Zeile>" therefore points to a
        // statement that couldn't be prepared or run, such as one naming an absent table.
        auto st = v.vorbereiten("SELECT CAST((" + sql + ") AS TEXT)");
        if (!st || !st->schritt().value_or(false))
            return "<keine Zeile>";
        // Two layers: the outer one tells whether the column could be read, the inner one whether
        // it was NULL. Both failures end as "<null>".
        auto t = st->optionaler_text(0);
        return t && *t ? **t : "<null>";
    }
    // Saves a result the way the squad page does, so that the server writes the history entry
    // itself. The value is typed with a decimal comma: "7,5" is stored as 7.5. A failed ASSERT
    // leaves just this helper, and the calling test runs on.
    void speichern(const std::string &wert, std::int64_t teilnahme = 1) {
        Json k{{"teilnahme_id", std::to_string(teilnahme)}, {"wert", wert}, {"veranstaltungs_id", id}};
        // The path takes the squad's number, not its id: participation 3 belongs to squad 8 (id
        // 2), participations 1 and 2 to squad 7 (id 1).
        auto a = hier.anfrage("POST", teilnahme == 3 ? "/erfassung/8/autosave" : "/erfassung/7/autosave",
                              {{"Content-Type", "application/json"}}, k.dump());
        ASSERT_EQ(a.status, 200) << a.koerper;
    }
    // Writes an entry straight to the table, without any change behind it. That suits tests that
    // need entries of a certain kind or number but no data to restore.
    std::int64_t eintrag(std::string_view art, const std::optional<Json> &davor, std::string_view beschreibung = "B",
                         std::string_view zeitpunkt = "2026-03-14 09:00:00") {
        auto v = db();
        EXPECT_TRUE(
            daten::schreibe_verlaufseintrag(v, zeitpunkt, art, beschreibung, "Hauptrechner", davor, std::nullopt));
        // Ids rise with each insert, so the highest one belongs to the entry just written, as long
        // as nothing else writes in between.
        return *v.ganzzahl_abfrage("SELECT MAX(id) FROM aenderungsverlauf");
    }
    // Posts the undo and returns the flash shown on the history page it leads to.
    std::string rueckgaengig(Sitzungsclient &c, const std::string &eintrag_id, const std::string &formular = "") {
        // The id is passed as text, so that a test can also send spellings such as "007". An empty
        // form carries no event id, which the server accepts as well.
        auto a = c.post("/verlauf/" + eintrag_id + "/rueckgaengig", formular);
        EXPECT_EQ(a.status, 302) << a.koerper;
        // Success and refusal both redirect to the history page, so the flash alone tells them
        // apart. It is fetched with the client that posted.
        EXPECT_EQ(a.kopf("location").value_or(""), "/verlauf");
        return flash(c);
    }
    // Returns the first flash on the history page as it stands in the HTML. Showing a message uses
    // it up, so a second call doesn't see it again.
    std::string flash(Sitzungsclient &c) {
        auto seite = c.get("/verlauf");
        EXPECT_EQ(seite.status, 200);
        // The searched text stops before the kind of the flash, so that success and error messages
        // are both found.
        auto anfang = seite.koerper.find("<div class=\"flash flash-");
        if (anfang == std::string::npos)
            return "<keine Meldung>";
        // Skips the rest of the class attribute up to the closing bracket of the tag; the message
        // begins one character later and ends before the next closing div.
        anfang = seite.koerper.find('>', anfang) + 1;
        return seite.koerper.substr(anfang, seite.koerper.find("</div>", anfang) - anfang);
    }
};

// The two saves make entry 1 (empty to 7.5) and entry 2 (7.5 to 9.0). Undoing entry 2 must bring
// back the result together with the points that belong to it, and a second attempt must change
// nothing.
TEST_F(VerlaufSeite, ErgebnisRueckgaengigUndZweimal) {
    speichern("7,5");
    // Kept as read from the server's own calculation, so the test doesn't depend on the points
    // formula.
    const auto punkte_75 = text("SELECT punkte FROM teilnahme WHERE id = 1");
    speichern("9,0");
    // Without different points for the two results, the later comparison with punkte_75 would pass
    // even if the undo never recalculated them.
    ASSERT_NE(text("SELECT punkte FROM teilnahme WHERE id = 1"), punkte_75);
    ASSERT_EQ(text("SELECT COUNT(*) FROM aenderungsverlauf"), "2");
    // Sets the server's clock, so that the time stamped on the undone entry is known to the
    // second.
    u.uhr_stellen(daten::lokale_zeit(2026, 3, 14, 10, 15, 30));

    EXPECT_EQ(rueckgaengig(hier, "2"), "Ergebnis zurückgesetzt.");
    EXPECT_EQ(text("SELECT leistung FROM teilnahme WHERE id = 1"), "7.5");
    EXPECT_EQ(text("SELECT punkte FROM teilnahme WHERE id = 1"), punkte_75); // recomputed after the commit
    EXPECT_EQ(text("SELECT rueckgaengig_am FROM aenderungsverlauf WHERE id = 2"), "2026-03-14 10:15:30");
    EXPECT_EQ(text("SELECT COUNT(*) FROM aenderungsverlauf"), "2"); // no entry of its own
    auto seite = hier.get("/verlauf").koerper;
    EXPECT_THAT(seite, HasSubstr("<tr class=\"verlauf-zurueckgenommen\">"));
    EXPECT_THAT(seite, HasSubstr("rückgängig gemacht<br>14.03.2026, 10:15:30"));
    EXPECT_EQ(vorkommen(seite, ">Rückgängig</button>"), 1u); // only the entry still open

    EXPECT_EQ(rueckgaengig(hier, "2"), SCHON);
    EXPECT_EQ(text("SELECT leistung FROM teilnahme WHERE id = 1"), "7.5");
}

// An undo requires that the stored result still equals the after-value of the entry. Entry 2 ends
// at 9.0 and the third save leaves 9.01, which is 0.01 away, so it is refused.
TEST_F(VerlaufSeite, NachNeuemSpeichernNurInnerhalbDerGenauigkeit) {
    speichern("7,5");
    speichern("9,0");
    speichern("9,01");
    EXPECT_EQ(rueckgaengig(hier, "2"), NOCHMALS);
    EXPECT_EQ(text("SELECT leistung FROM teilnahme WHERE id = 1"), "9.01");
    // IFNULL separates an entry that exists and is still open from one that is gone, which would
    // read "<null>".
    EXPECT_EQ(text("SELECT IFNULL(rueckgaengig_am, 'offen') FROM aenderungsverlauf WHERE id = 2"), "offen");
    // A value that differs from the entry's after-value by less than 1e-9 still counts as unchanged.
    ASSERT_TRUE(db().stapel("UPDATE teilnahme SET leistung = 9.0000000001 WHERE id = 1"));
    // The update above went past the server, so no newer entry exists. The result is 1e-10 away
    // from 9.0, inside the tolerance, and the same entry that was refused before can now be
    // undone.
    EXPECT_EQ(rueckgaengig(hier, "2"), "Ergebnis zurückgesetzt.");
    EXPECT_EQ(text("SELECT leistung FROM teilnahme WHERE id = 1"), "7.5");
}

// Entry 1 is the deletion of a pupil, entry 2 a saved result. Another device may undo the second
// but not the first.
TEST_F(VerlaufSeite, AnderesGeraetNurErgebnisse) {
    ASSERT_TRUE(hier.post("/schueler/2/loeschen", "bestaetigung=schueler-loeschen").status == 302);
    hier.get("/schueler"); // shows the deletion's own message
    ASSERT_EQ(text("SELECT art FROM aenderungsverlauf WHERE id = 1"), "schueler_loeschen");
    speichern("7,5");

    EXPECT_EQ(rueckgaengig(geraet, "1"), "Diese Änderung lässt sich nur direkt an diesem Rechner rückgängig "
                                         "machen, nicht über ein anderes Gerät im Netzwerk.");
    // The refusal must come before any work: Berta is still deleted.
    EXPECT_EQ(text("SELECT COUNT(*) FROM schueler WHERE id = 2"), "0");
    EXPECT_EQ(rueckgaengig(geraet, "2"), "Ergebnis zurückgesetzt.");
    // Nothing was stored before the first save, so its undo has to restore NULL and not zero.
    EXPECT_EQ(text("SELECT IFNULL(leistung, 'leer') FROM teilnahme WHERE id = 1"), "leer");
    // The pupil deletion from the main computer: the writer's snapshot brings him back whole.
    EXPECT_EQ(rueckgaengig(hier, "1"), "Teilnehmer wiederhergestellt.");
    EXPECT_EQ(text("SELECT vorname || ' ' || nummer FROM schueler WHERE id = 2"), "Berta 12");
    // Her participation went with her and has to return too, in the same squad as before.
    EXPECT_EQ(text("SELECT riege_id FROM teilnahme WHERE schueler_id = 2"), "1");
    // Undone already: that is said first, also to another device.
    EXPECT_EQ(rueckgaengig(geraet, "1"), SCHON);
}

TEST_F(VerlaufSeite, AendernOrdnetEinUndNummeriert) {
    // Clara (in no squad yet) was moved from 3a to 3c; undoing the move puts her back into 3a, and the
    // follow-ups give her the squad of 3a and the next free number.
    {
        auto v = db();
        ASSERT_TRUE(v.stapel(zuq::test::schueler_sql(
            {{.id = 3, .vorname = "Clara", .nachname = "Christ", .klasse = "3a", .geburtsjahr = 2016}})));
        // The first snapshot must be taken before the update and the second after it, since the
        // entry stores both states and the undo restores the earlier one.
        auto davor = daten::schueler_schnappschuss(v, 3);
        ASSERT_TRUE(davor && *davor);
        // A plain update gives her neither squad nor number, so whatever she has after the undo
        // comes from its follow-ups.
        ASSERT_TRUE(v.stapel("UPDATE schueler SET klasse = '3c' WHERE id = 3"));
        auto danach = daten::schueler_schnappschuss(v, 3);
        ASSERT_TRUE(daten::schreibe_verlaufseintrag(v, "2026-03-14 09:00:00", "schueler_aendern",
                                                    "Christ, Clara (3c) geändert", "Hauptrechner", **davor, **danach));
    }

    EXPECT_EQ(rueckgaengig(hier, "1"), "Teilnehmerdaten zurückgesetzt.");
    EXPECT_EQ(text("SELECT klasse || ' ' || nummer FROM schueler WHERE id = 3"), "3a 13");
    EXPECT_EQ(text("SELECT r.klasse FROM teilnahme t JOIN riege r ON r.id = t.riege_id WHERE t.schueler_id = 3"), "3a");
    // Still two squads: she joined the existing one of 3a, and no new squad was made for her.
    EXPECT_EQ(text("SELECT COUNT(*) FROM riege"), "2");
    EXPECT_EQ(text("SELECT COUNT(*) FROM aenderungsverlauf"), "1");
}

// Tells two failures apart. A path segment that isn't a plain number in range gives a 404 page,
// while a readable number with no entry to undo leads back to the history page with a message.
TEST_F(VerlaufSeite, EintragsnummerAusDemPfad) {
    auto a = hier.post("/verlauf/abc/rueckgaengig");
    EXPECT_EQ(a.status, 404);
    EXPECT_THAT(a.koerper, HasSubstr("Seite nicht gefunden"));
    // Twenty digits exceed the largest 64-bit number, 9223372036854775807, and are turned away
    // like letters.
    EXPECT_EQ(hier.post("/verlauf/99999999999999999999/rueckgaengig").status, 404);
    // Fills the ids 1 to 6 with a kind that can't be undone, so that the result saved next gets id
    // 7.
    for (int i = 0; i < 6; ++i)
        eintrag("import", std::nullopt);
    speichern("7,5"); // entry 7
    // A sign is no part of a path number: the segment names no entry at all.
    EXPECT_EQ(hier.post("/verlauf/-3/rueckgaengig").status, 404);
    EXPECT_EQ(rueckgaengig(hier, "6"), "Diese Art von Änderung lässt sich nicht rückgängig machen.");
    // Entry 7 exists and could be undone, so the 404 comes from the sign alone.
    EXPECT_EQ(hier.post("/verlauf/+7/rueckgaengig").status, 404);
    EXPECT_EQ(rueckgaengig(hier, "99"), "Diesen Eintrag gibt es nicht (mehr).");
    // Leading zeros don't matter: "007" is read as 7 and undoes that entry.
    EXPECT_EQ(rueckgaengig(hier, "007"), "Ergebnis zurückgesetzt.");
    // Of all the attempts above just the last one marked an entry as undone.
    EXPECT_EQ(text("SELECT COUNT(*) FROM aenderungsverlauf WHERE rueckgaengig_am IS NOT NULL"), "1");
}

// A page left open from another event must not change the one that is active now. Entry ids start
// low in each event, so the id alone would hit a wrong entry; the event id sent along prevents
// that.
TEST_F(VerlaufSeite, FormulareGehoerenZuIhrerVeranstaltung) {
    speichern("7,5");
    EXPECT_EQ(rueckgaengig(hier, "1", "veranstaltungs_id=andere"),
              "Nicht rückgängig gemacht: Diese Seite gehörte zu einer anderen Veranstaltung als der inzwischen "
              "aktiven. Hier steht jetzt der Verlauf der aktiven Veranstaltung.");
    EXPECT_EQ(text("SELECT leistung FROM teilnahme WHERE id = 1"), "7.5");
    // The confirmation is valid here, so the refusal rests on the foreign event id.
    auto a = hier.post("/verlauf/leeren", "veranstaltungs_id=andere&bestaetigung=verlauf-leeren");
    EXPECT_EQ(a.status, 302);
    EXPECT_THAT(flash(hier), HasSubstr("Nicht geleert: Diese Seite gehörte zu einer anderen Veranstaltung"));
    EXPECT_EQ(text("SELECT COUNT(*) FROM aenderungsverlauf"), "1");
    // The page's own forms carry the active event's id.
    auto seite = hier.get("/verlauf").koerper;
    // Two forms on the page: the undo button of the single entry and the card for clearing.
    EXPECT_EQ(vorkommen(seite, "name=\"veranstaltungs_id\" value=\"" + id + "\""), 2u);
    EXPECT_EQ(rueckgaengig(hier, "1", "veranstaltungs_id=" + id), "Ergebnis zurückgesetzt.");
}

// Clearing needs the main computer and the exact confirmation word. The cases share one database
// and run in order, so the one that really clears must stay last.
TEST_F(VerlaufSeite, Leeren) {
    struct Fall {
        Sitzungsclient *client;
        std::string formular;
        std::string ziel;
        std::string meldung;
        std::string danach; // entries afterwards
    };
    eintrag("ergebnis", std::nullopt);
    eintrag("ergebnis", std::nullopt);
    const std::string bitte = "Bitte das Leeren des Verlaufs bestätigen.";
    // With a repeated field the first value counts: "ja" comes before the right word, and the
    // clearing is refused.
    const Fall faelle[] = {
        {&geraet, "bestaetigung=verlauf-leeren", "/veranstaltungen",
         "Diese Aktion ist nur direkt an diesem Rechner möglich, nicht über ein anderes Gerät im Netzwerk.", "2"},
        {&hier, "", "/verlauf", bitte, "2"},
        {&hier, "bestaetigung=", "/verlauf", bitte, "2"},
        {&hier, "bestaetigung=ja&bestaetigung=verlauf-leeren", "/verlauf", bitte, "2"},
        {&hier, "bestaetigung=verlauf-leeren", "/verlauf",
         "Der Änderungsverlauf wurde geleert. Bisherige Änderungen lassen sich nicht mehr rückgängig machen.", "0"},
    };
    for (const auto &f : faelle) {
        auto a = f.client->post("/verlauf/leeren", f.formular);
        EXPECT_EQ(a.status, 302) << f.formular;
        EXPECT_EQ(a.kopf("location").value_or(""), f.ziel);
        // Follows the redirect with the same client, since the message waits in that client's
        // session.
        auto seite = f.client->get(f.ziel).koerper;
        EXPECT_THAT(seite, HasSubstr(f.meldung)) << f.formular;
        EXPECT_EQ(text("SELECT COUNT(*) FROM aenderungsverlauf"), f.danach);
    }
    // Numbering goes on after the highest number ever given.
    eintrag("ergebnis", std::nullopt);
    EXPECT_EQ(text("SELECT MAX(id) FROM aenderungsverlauf"), "3");
    // An event whose history table does not exist yet.
    ASSERT_TRUE(db().stapel("DROP TABLE aenderungsverlauf"));
    // Clearing without the table isn't an error: the user gets the same message as after a real
    // clearing.
    ASSERT_EQ(hier.post("/verlauf/leeren", "bestaetigung=verlauf-leeren").status, 302);
    EXPECT_THAT(flash(hier), HasSubstr("Der Änderungsverlauf wurde geleert."));
}

// Covers the list from empty to longer than one page shows: the limit of 300 rows, the search with
// its summary, the display of odd values, and what another device gets to see.
TEST_F(VerlaufSeite, ListeSucheUndKarte) {
    auto leer = hier.get("/verlauf");
    ASSERT_EQ(leer.status, 200);
    EXPECT_THAT(leer.koerper, HasSubstr("<h1>Änderungsverlauf</h1>"));
    EXPECT_THAT(leer.koerper, HasSubstr("Es wurde noch nichts geändert."));
    EXPECT_THAT(leer.koerper, HasSubstr("höchstens die letzten 2000 Änderungen"));
    // With no entries there is neither a summary line nor a card for clearing.
    EXPECT_THAT(leer.koerper, Not(HasSubstr("Einträgen")));
    EXPECT_THAT(leer.koerper, Not(HasSubstr("Verlauf leeren")));

    {
        auto v = db();
        // One transaction for all 450 inserts, which spares a commit for each of them.
        ASSERT_TRUE(v.stapel("BEGIN"));
        // Every third entry is a Müller, which makes 150, and the other 300 are Adlers. The two
        // newest are special: 450 has a time that isn't a date, 449 a kind without a label of its
        // own. Being newest, both are among the 300 rows shown.
        for (int i = 1; i <= 450; ++i)
            ASSERT_TRUE(daten::schreibe_verlaufseintrag(
                v, i == 450 ? "heute" : "2026-03-14 09:00:00", i == 449 ? "import" : "ergebnis",
                i % 3 == 0 ? fmt::format("Müller, Jana (3a), Wurf: {} → 9", i) : fmt::format("Adler {}", i),
                "Gerät 192.168.1.20", std::nullopt, std::nullopt));
        ASSERT_TRUE(v.stapel("COMMIT"));
    }
    struct Fall {
        std::string abfrage;
        std::size_t zeilen;
        std::string summe;
        bool alle_zeigen;
    };
    // The search trims, ignores case including umlauts, and takes the first of two q fields.
    // "%25_" arrives as "%_" and loses both characters, so it matches all entries yet still counts
    // as filtered. "Gerät" stands in the source of each entry but in no description, so nothing is
    // found.
    const Fall faelle[] = {
        {"", 300, "300 von 450 Einträgen.", false},
        {"?q=%20M%C3%9CLLER%20", 150, "150 von 450 Einträgen (gefiltert).", true},
        {"?q=m%C3%BCller&q=adler", 150, "150 von 450 Einträgen (gefiltert).", true},
        {"?q=%25_", 300, "300 von 450 Einträgen (gefiltert).", true},
        {"?q=Ger%C3%A4t", 0, "", true},
        {"?q=adler+10", 8, "8 von 450 Einträgen (gefiltert).", true}, // 10, 100 to 109 but the Müllers
    };
    for (const auto &f : faelle) {
        auto a = hier.get("/verlauf" + f.abfrage);
        ASSERT_EQ(a.status, 200) << f.abfrage;
        EXPECT_EQ(vorkommen(a.koerper, "<td class=\"verlauf-beschreibung\">"), f.zeilen) << f.abfrage;
        // An empty summary marks the case without hits, whose message is checked after the loop.
        if (!f.summe.empty()) {
            EXPECT_THAT(a.koerper, HasSubstr(f.summe)) << f.abfrage;
        }
        EXPECT_EQ(a.koerper.find(">Alle zeigen</a>") != std::string::npos, f.alle_zeigen) << f.abfrage;
    }
    auto suche = hier.get("/verlauf?q=%20M%C3%9CLLER%20").koerper;
    // The field shows the term trimmed but in the user's own capitals; lower case is used for
    // matching only.
    EXPECT_THAT(suche, HasSubstr("value=\"MÜLLER\""));
    auto nichts = hier.get("/verlauf?q=Ger%C3%A4t").koerper;
    EXPECT_THAT(nichts, HasSubstr("Keine Änderung passt zu „Gerät“."));

    auto seite = hier.get("/verlauf").koerper;
    EXPECT_THAT(seite, HasSubstr("<td class=\"verlauf-zeit\">heute</td>"));
    // The kind "import" has no label of its own and falls back to the general word.
    EXPECT_THAT(seite, HasSubstr("<td class=\"verlauf-art\">Änderung</td>"));
    EXPECT_THAT(seite, HasSubstr("<td class=\"verlauf-zeit\">14.03.2026, 09:00:00</td>"));
    EXPECT_THAT(seite, HasSubstr("<td class=\"verlauf-quelle\">Gerät 192.168.1.20</td>"));
    EXPECT_THAT(seite, HasSubstr("action=\"/verlauf/450/rueckgaengig\""));
    EXPECT_THAT(seite, HasSubstr("Verlauf leeren"));
    EXPECT_THAT(seite, HasSubstr("value=\"verlauf-leeren\" required"));
    // Another device sees the list and the undo buttons, not the clear card.
    auto dort = geraet.get("/verlauf");
    ASSERT_EQ(dort.status, 200);
    // The count includes entry 449, an import: its button is shown too, and the refusal comes when
    // it is pressed.
    EXPECT_EQ(vorkommen(dort.koerper, ">Rückgängig</button>"), 300u);
    EXPECT_THAT(dort.koerper, Not(HasSubstr("Verlauf leeren")));
}

// The summary switches to the singular for one entry.
TEST_F(VerlaufSeite, EinEintragInDerEinzahl) {
    {
        auto v = db();
        ASSERT_TRUE(daten::schreibe_verlaufseintrag(v, "2026-03-14 09:00:00", "ergebnis", "Adler 1", "Hauptrechner",
                                                    std::nullopt, std::nullopt));
    }
    EXPECT_THAT(hier.get("/verlauf").koerper, HasSubstr("1 von 1 Eintrag."));
}

// Edits the settings file on disk between two reads, so each read must reflect the file as it is
// at that moment.
TEST_F(VerlaufSeite, EinstellungenDerVeranstaltung) {
    const auto datei = u.veranstaltungen() / id / "veranstaltung.json";
    auto einstellungen = Json::parse(datei_lesen(datei));
    einstellungen.erase("wertungssystem");
    // The competition year isn't stored by itself but taken from the date: 18.06.2024 gives 2024.
    einstellungen["datum"] = "18.06.2024";
    datei_schreiben(datei, einstellungen.dump());
    auto w = daten::veranstaltungseinstellungen_lesen(u.kontext());
    ASSERT_TRUE(w) << w.error().anzeige();
    EXPECT_EQ(w->wertungssystem, kern::Wertungssystem::wettkampf); // the settings name none
    EXPECT_EQ(w->wettkampfjahr, 2024);
    einstellungen["wertungssystem"] = "WETTBEWERB"; // read as every page reads it
    datei_schreiben(datei, einstellungen.dump());
    EXPECT_EQ(daten::veranstaltungseinstellungen_lesen(u.kontext())->wertungssystem, kern::Wertungssystem::wettbewerb);
}

TEST(Verlaufshilfen, ZeitArtFilterUndNummer) {
    using namespace zuq::server::seiten;
    EXPECT_EQ(verlaufszeit_anzeigen("2024-06-18 09:05:07"), "18.06.2024, 09:05:07");
    // Anything but an exact, existing time comes back unchanged: plain words, 30 February, hour
    // 24, fractions of a second, the T separator and the empty string.
    for (const char *roh :
         {"heute", "2024-02-30 09:05:07", "2024-06-18 24:00:00", "2024-06-18 09:05:07.5", "2024-06-18T09:05:07", ""})
        EXPECT_EQ(verlaufszeit_anzeigen(roh), roh);
    EXPECT_EQ(verlaufsart_anzeigen("riegen_loeschen"), "Riegen gelöscht");
    // The lookup is case-sensitive, so a capital letter already makes the kind unknown.
    EXPECT_EQ(verlaufsart_anzeigen("Ergebnis"), "Änderung");
    // The wildcards of LIKE are removed and not escaped: "10%" searches for "10", and
    // "ÄRGER_STRASSE" becomes one word.
    EXPECT_EQ(verlaufsfilter(" 10% "), "10");
    // The no-break space and the ideographic space are trimmed like ordinary ones.
    EXPECT_EQ(verlaufsfilter("\u00a0%_\u3000"), "");
    EXPECT_EQ(verlaufsfilter("ÄRGER_STRASSE"), "ärgerstrasse");
    struct Fall {
        std::string text;
        std::optional<std::int64_t> zahl;
    };
    // The number reader accepts one sign and the full 64-bit range, and gives nothing one step
    // beyond either end. It is laxer than the undo path, where "+7" and "-3" end in a 404.
    const Fall faelle[] = {{"7", 7},
                           {"+7", 7},
                           {"-3", -3},
                           {"007", 7},
                           {"9223372036854775807", INT64_MAX},
                           {"-9223372036854775808", INT64_MIN},
                           {"9223372036854775808", std::nullopt},
                           {"-9223372036854775809", std::nullopt},
                           {"", std::nullopt},
                           {"+", std::nullopt},
                           {"abc", std::nullopt},
                           {" 7", std::nullopt},
                           {"7.0", std::nullopt},
                           {"+-7", std::nullopt}};
    for (const auto &f : faelle)
        EXPECT_EQ(zuq::text::ganzzahl_lesen(f.text), f.zahl) << f.text;
}

} // namespace

} // namespace verlauf_test
