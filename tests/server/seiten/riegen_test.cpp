// The discipline matrix, squad building, squad deletion and the squad print view against the real server.
#include "daten/erfassung/erfassung.hpp"
#include "hilfen/flashes.hpp"
#include "hilfen/prozess.hpp"
#include "server/seiten/riegen.hpp"

#include "daten/erfassung/riegenstand.hpp"
#include "daten/sicherung/sicherung.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace riegen_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

// Follows an event from the discipline matrix to squads, their deletion and the print view,
// comparing page answers with the rows in the event's SQLite database. The matrix form creates
// disziplin rows; squad building combines them with pupils into riege and teilnahme rows, which
// the later pages read or delete. Outcomes arrive as flash messages, so tests empty that store
// after their setup and then see just the messages of the step under test. The delete transaction
// and the squad title are also called directly in the data layer.
const std::string ERST_DISZIPLINEN = "Bitte zuerst über die Disziplinen-Matrix mindestens eine Disziplin anlegen, "
                                     "bevor Riegen gebildet werden können.";

// Holds plain values and no open connection: the id names the event's folder, datenbank is the
// zuq.db inside it. Tests open a connection from it when they need one.
struct Veranstaltung {
    std::string id;
    fs::path datenbank;
};

// A new active event through the data layer, its database in the current schema.
Veranstaltung aktiv_anlegen(Seitenumgebung &u, const std::string &wertungssystem = "wettkampf") {
    // Setup failures are thrown with the error's own text, so a test stops here instead of failing
    // later in checks that have nothing to do with the cause.
    auto e = daten::lege_veranstaltung_an(
        u.kontext(), {{"veranstaltungsname", "Sportfest"}, {"wertungssystem", wertungssystem}}, true);
    if (!e)
        throw std::runtime_error(e.error().anzeige());
    auto id = (*e)["id"].get<std::string>();
    auto pfad = u.veranstaltungen() / id / "zuq.db";
    // The schema is brought up to date before a request or a direct query needs the tables. The
    // short circuit keeps a failed open from being dereferenced, and the connection closes when
    // this function returns.
    auto v = daten::oeffne_datenbank(zuq::test::prozess(), pfad, SEITEN_SCHLUESSEL);
    if (!v || !daten::aktualisiere_schema(*v, {}))
        throw std::runtime_error("Schema");
    return {id, pfad};
}

// Opens a new connection which the caller owns and which closes with its scope. A failed open
// throws, so callers can use the result without checking it.
daten::Verbindung oeffnen(const Veranstaltung &v) {
    auto verbindung = daten::oeffne_datenbank(zuq::test::prozess(), v.datenbank, SEITEN_SCHLUESSEL);
    if (!verbindung)
        throw std::runtime_error(verbindung.error().anzeige());
    return std::move(*verbindung);
}

// Runs the query on its own connection, which is closed again on return, so nothing stays open
// between two requests. A failing query throws and cannot be mistaken for a count of 0.
std::int64_t zahl(const Veranstaltung &v, std::string_view sql) {
    auto verbindung = oeffnen(v);
    auto n = verbindung.ganzzahl_abfrage(sql);
    if (!n)
        throw std::runtime_error(n.error().anzeige());
    return *n;
}

// Every flash message still waiting in the store (each test has one browser session), taken out.
std::vector<std::pair<std::string, std::string>> flashes(Seitenumgebung &u) {
    // Taking the messages out also clears the store. Calling this and dropping the result is how
    // the tests discard what their setup produced.
    return flashes_nehmen(u);
}

// The fixed cells of one discipline and sex for the given columns.
std::string fix_felder(const std::string &schluessel, const std::string &g, std::initializer_list<int> spalten) {
    // Builds one field per column: ("weitsprung_w_9_99", "w", {8, 9}) gives
    // "&zelle_fix__weitsprung_w_9_99__w__8=1&zelle_fix__weitsprung_w_9_99__w__9=1". The leading
    // "&" lets the result follow another field or another call's result; some tests also send it
    // as the start of a form.
    std::string form;
    for (int s : spalten)
        form += "&zelle_fix__" + schluessel + "__" + g + "__" + std::to_string(s) + "=1";
    return form;
}

// A missing header becomes an empty string, so a comparison with the expected target fails as a
// plain mismatch that gtest can print.
std::string redirect_ziel(const HttpAntwort &a) {
    return a.kopf("location").value_or("");
}

// Writes straight into the database, past the pupil page, which would run squad formation itself.
// The pupil therefore stays without a squad until the test starts a run.
void schueler_einfuegen(const Veranstaltung &v, const std::string &vorname, const std::string &nachname,
                        const std::string &klasse, const std::string &geschlecht, int geburtsjahr) {
    auto verbindung = oeffnen(v);
    auto ok = zuq::test::schueler_einfuegen(verbindung, {.vorname = vorname,
                                                         .nachname = nachname,
                                                         .klasse = klasse,
                                                         .geschlecht = geschlecht,
                                                         .geburtsjahr = geburtsjahr});
    if (!ok)
        throw std::runtime_error(ok.error().anzeige());
}

// Whether this build writes backup archives at all (the archive is being built separately).
bool sicherungen_eingebaut(Seitenumgebung &u, const std::string &id) {
    // Tries it out by writing one real archive. The trial file is removed again so that it does
    // not stay among the event's backups; a failed removal is ignored.
    auto probe = daten::sicherung_anlegen(u.kontext(), id, "probe", false);
    if (!probe)
        return false;
    std::error_code ec;
    fs::remove(*probe, ec);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Discipline matrix

TEST(DisziplinenMatrix, SeiteZeigtAltersspaltenUndSpeichertFesteZellen) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto v = aktiv_anlegen(u);
    auto seite = hier.get("/veranstaltung/disziplinen/matrix");
    ASSERT_EQ(seite.status, 200u) << seite.koerper;
    EXPECT_THAT(seite.koerper, HasSubstr("<h1>Disziplinen-Matrix</h1>"));
    EXPECT_THAT(seite.koerper, HasSubstr("Spalte = Alter"));
    EXPECT_THAT(seite.koerper, HasSubstr("<th>19</th><th>20+</th>"));
    // A cell's field name consists of the discipline key, the sex and the column, joined by double
    // underscores; fix_felder builds the same names.
    EXPECT_THAT(seite.koerper, HasSubstr("name=\"zelle_fix__sprint_50m_w_9_12__w__8\" value=\"1\""));
    // Nothing has been saved yet, so this shows that tenths are the preset precision.
    EXPECT_THAT(seite.koerper, HasSubstr("value=\"zehntel\" checked"));

    // The ticked columns decide the stored age range, not the key: 8 to 12 are sent for a key that
    // reads 9_12, and one row with the bounds 8 and 12 is expected.
    auto a = hier.post("/veranstaltung/disziplinen/matrix/speichern",
                       "sprint_messgenauigkeit=zehntel" + fix_felder("sprint_50m_w_9_12", "w", {8, 9, 10, 11, 12}));
    EXPECT_EQ(a.status, 302u);
    EXPECT_EQ(redirect_ziel(a), "/veranstaltung/disziplinen/matrix");
    auto danach = hier.get("/veranstaltung/disziplinen/matrix");
    EXPECT_THAT(danach.koerper,
                HasSubstr("<div class=\"flash flash-success\">Disziplinen gespeichert: 1 angelegt.</div>"));
    auto verbindung = oeffnen(v);
    EXPECT_EQ(*verbindung.ganzzahl_abfrage("SELECT COUNT(*) FROM disziplin"), 1);
    // The form sends a lower-case "w", the table stores "W".
    EXPECT_EQ(*verbindung.ganzzahl_abfrage("SELECT COUNT(*) FROM disziplin WHERE config_key = 'sprint_50m_w_9_12' "
                                           "AND geschlecht = 'W' AND altersklasse_von = 8 AND altersklasse_bis = 12"),
              1);
}

TEST(DisziplinenMatrix, LueckeWirdAbgelehntDieGenauigkeitBleibtGespeichert) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto v = aktiv_anlegen(u);
    // A valid range of 8 to 9 comes first, as the state that the refused form must leave alone.
    hier.post("/veranstaltung/disziplinen/matrix/speichern", fix_felder("sprint_50m_w_9_12", "w", {8, 9}));
    flashes(u);
    // Column 11 is missing between 10 and 12, so the selection has a gap. The precision travels in
    // the same form and is kept even though the disciplines are refused.
    auto a = hier.post("/veranstaltung/disziplinen/matrix/speichern",
                       "sprint_messgenauigkeit=hundertstel" + fix_felder("sprint_50m_w_9_12", "w", {9, 10, 12}));
    EXPECT_EQ(a.status, 302u);
    auto seite = hier.get("/veranstaltung/disziplinen/matrix");
    EXPECT_THAT(seite.koerper, HasSubstr("<div class=\"flash flash-error\">Fehler: Sprint: Auswahl enthält eine Lücke "
                                         "- bitte einen zusammenhängenden Bereich wählen.</div>"));
    EXPECT_THAT(seite.koerper, HasSubstr("value=\"hundertstel\" checked"));
    // The row has its first bounds, so the refusal neither removed it nor took over a part of the
    // new selection such as 9 to 10.
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM disziplin WHERE altersklasse_von = 8 AND altersklasse_bis = 9"), 1);
    // Looks into the settings file as well, since the ticked radio button on the page alone would
    // not show where the value is kept.
    auto einstellungen = daten::Json::parse(datei_lesen(u.veranstaltungen() / v.id / "veranstaltung.json"));
    EXPECT_EQ(einstellungen["sprint_messgenauigkeit"], "hundertstel");
}

TEST(DisziplinenMatrix, BereichUndPruefungNachSpaltenposition) {
    struct Fall {
        std::string was;
        std::string formular;
        std::string meldung;
        std::int64_t von = 0, bis = 0; // of weitsprung_w_9_99, 0: no row
    };
    // Neighbours are found by column position: 99 is the value of the 20+ column and follows 19,
    // so {19, 99} has no gap, and {99, 18, 19} becomes 18 to 99 whatever the order sent. Column 5
    // does not exist for ages. A radio field names its discipline in its value; "gibtsnicht" gets
    // 14 from a radio field and 16 from a fixed one, which leaves a gap at 15. In the last case
    // "10x", the extra name part and the empty radio value are dropped, and the doubled 12 counts
    // once.
    const std::vector<Fall> faelle = {
        {"19 und 99 sind Nachbarn", fix_felder("weitsprung_w_9_99", "w", {19, 99}),
         "flash-success\">Disziplinen gespeichert: 1 angelegt.", 19, 99},
        {"18, 19, 99 sind ein Bereich", fix_felder("weitsprung_w_9_99", "w", {99, 18, 19}),
         "flash-success\">Disziplinen gespeichert: 1 angelegt.", 18, 99},
        {"eine fremde Spalte fällt weg",
         fix_felder("weitsprung_w_9_99", "w", {5}) + "&zelle_multi__hochsprung_w_9_99__w__8=1",
         "flash-error\">Fehler: Weitsprung: Auswahl passt nicht mehr zum aktuellen Wertungssystem - bitte Seite neu "
         "laden und erneut auswählen."},
        {"Radiofeld wählt über seinen Wert, unbekannter Schlüssel heißt wie er selbst",
         "zelle_radio__sprint__w__12=weitsprung_w_9_99&zelle_radio__wurf__w__14=gibtsnicht&zelle_fix__gibtsnicht__w__"
         "16=1",
         "flash-error\">Fehler: gibtsnicht: Auswahl enthält eine Lücke"},
        {"kaputte Felder werden übergangen",
         "zelle_fix__weitsprung_w_9_99__w__10x=1&zelle_fix__weitsprung_w_9_99__w__10__1=1&zelle_radio__sprung__w__11="
         "&zelle_fix__weitsprung_w_9_99__w__12=1&zelle_fix__weitsprung_w_9_99__w__12=1",
         "flash-success\">Disziplinen gespeichert: 1 angelegt.", 12, 12},
    };
    // A fresh environment per case keeps one case's rows and messages out of the next; the trace
    // names the case when a check fails.
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.was);
        Seitenumgebung u;
        Sitzungsclient hier(u);
        auto v = aktiv_anlegen(u);
        hier.post("/veranstaltung/disziplinen/matrix/speichern", f.formular);
        auto seite = hier.get("/veranstaltung/disziplinen/matrix");
        EXPECT_THAT(seite.koerper, HasSubstr(f.meldung));
        auto verbindung = oeffnen(v);
        auto n = *verbindung.ganzzahl_abfrage(
            "SELECT COUNT(*) FROM disziplin WHERE config_key = 'weitsprung_w_9_99' AND altersklasse_von = ?1 AND "
            "altersklasse_bis = ?2",
            {f.von, f.bis});
        // Error cases leave the bounds at 0, so the query looks for a row from 0 to 0, which must
        // not exist.
        EXPECT_EQ(n, f.von == 0 ? 0 : 1);
        // The total is counted too, because one faulty discipline refuses the whole form: the
        // valid column 8 for the high jump and column 12 for the long jump must not be saved
        // either.
        if (f.von == 0) {
            EXPECT_EQ(*verbindung.ganzzahl_abfrage("SELECT COUNT(*) FROM disziplin"), 0);
        }
    }
}

TEST(DisziplinenMatrix, DisziplinMitRiegenBleibtStehen) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto v = aktiv_anlegen(u);
    hier.post("/veranstaltung/disziplinen/matrix/speichern",
              fix_felder("sprint_50m_w_9_12", "w", {8, 9, 10, 11, 12}) + fix_felder("weitsprung_w_9_99", "w", {8, 9}));
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM disziplin"), 2);
    {
        // The inner block closes this connection before the next request is sent.
        auto verbindung = oeffnen(v);
        auto sprint = verbindung.ganzzahl_abfrage("SELECT id FROM disziplin WHERE config_key = 'sprint_50m_w_9_12'");
        ASSERT_TRUE(sprint);
        // The squad has no members. Its mere existence must be enough to protect the discipline.
        ASSERT_TRUE(zuq::test::riege_einfuegen(verbindung, {.disziplin_id = *sprint, .nummer = 1}));
    }
    flashes(u);
    // A form without cells means that everything was unticked, so both disciplines are to go. The
    // long jump has no squads and is removed; the sprint stays.
    hier.post("/veranstaltung/disziplinen/matrix/speichern", "sprint_messgenauigkeit=zehntel");
    auto meldungen = flashes(u);
    // A partly successful save gives two messages in this order: first what was done, then what
    // was held back and why.
    EXPECT_THAT(meldungen,
                ElementsAre(std::pair<std::string, std::string>{"success", "Disziplinen gespeichert: 1 entfernt."},
                            std::pair<std::string, std::string>{
                                "error", "Nicht entfernt, da bereits Riegen existieren: Sprint. Bitte zuerst die "
                                         "zugehörigen Riegen löschen."}));
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM disziplin WHERE config_key = 'sprint_50m_w_9_12'"), 1);
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM disziplin"), 1);
}

TEST(DisziplinenMatrix, AnderesGeraetAendertNichtsAuchNichtDieGenauigkeit) {
    Seitenumgebung u;
    Sitzungsclient geraet(u, "127.0.0.2");
    auto v = aktiv_anlegen(u);
    // Another device may look at the matrix; what it may not do is save it.
    EXPECT_EQ(geraet.get("/veranstaltung/disziplinen/matrix").status, 200u);
    // The device is checked before anything is written. That differs from a form with a gap, where
    // the precision is still stored.
    auto a = geraet.post("/veranstaltung/disziplinen/matrix/speichern",
                         "sprint_messgenauigkeit=hundertstel" + fix_felder("sprint_50m_w_9_12", "w", {8}));
    EXPECT_EQ(a.status, 302u);
    EXPECT_EQ(redirect_ziel(a), "/veranstaltungen");
    EXPECT_THAT(flashes(u), ElementsAre(std::pair<std::string, std::string>{"error", NUR_HIER}));
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM disziplin"), 0);
    auto einstellungen = daten::Json::parse(datei_lesen(u.veranstaltungen() / v.id / "veranstaltung.json"));
    // The lookup with a default also handles a settings file that has no such entry at all.
    EXPECT_NE(einstellungen.value("sprint_messgenauigkeit", ""), "hundertstel");
}

TEST(DisziplinenMatrix, SpaltenFolgenDerEinenLesartDesWertungssystems) {
    // The matrix reads the stored scoring system as every other page does: "WETTBEWERB" is wettbewerb, a
    // mixed spelling is wettkampf.
    struct Fall {
        std::string gespeichert;
        bool klassen;
    };
    // The spelling is handed to aktiv_anlegen as it stands. The third one differs from the first
    // by a single capital letter and must still give the age columns.
    for (const Fall &f : {Fall{"wettbewerb", true}, Fall{"WETTBEWERB", true}, Fall{"Wettbewerb", false}}) {
        Seitenumgebung u;
        Sitzungsclient hier(u);
        aktiv_anlegen(u, f.gespeichert);
        auto seite = hier.get("/veranstaltung/disziplinen/matrix");
        if (f.klassen) {
            EXPECT_THAT(seite.koerper, HasSubstr("<th>Kl. 1</th>")) << f.gespeichert;
            EXPECT_THAT(seite.koerper, HasSubstr("Spalte = Klassenstufe")) << f.gespeichert;
        } else {
            EXPECT_THAT(seite.koerper, HasSubstr("<th>20+</th>")) << f.gespeichert;
            EXPECT_THAT(seite.koerper, Not(HasSubstr("Kl. 1"))) << f.gespeichert;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Squad building

// An event with the 50m sprint for girls and boys aged 8..12 and six pupils aged 10.
Veranstaltung mit_sprint_und_schuelern(Seitenumgebung &u, Sitzungsclient &hier) {
    // Two disciplines of one kind, split by sex, are the smallest setup in which a run by class
    // alone still has to keep boys and girls apart.
    auto v = aktiv_anlegen(u);
    hier.post("/veranstaltung/disziplinen/matrix/speichern",
              fix_felder("sprint_50m_w_9_12", "w", {8, 9, 10, 11, 12}) +
                  fix_felder("sprint_50m_m_9_12", "m", {8, 9, 10, 11, 12}));
    // Born in 2016 and with 2026 as the competition year, the pupils are 10 years old and fit the
    // range 8 to 12. Class 5a has three girls and two boys, class 5b one girl, which makes three
    // groups.
    schueler_einfuegen(v, "Lena", "Nagel", "5a", "W", 2016);
    // The lower-case surname beside "Müller" is there for the sorting check in the print view.
    schueler_einfuegen(v, "Mia", "müller", "5a", "W", 2016);
    schueler_einfuegen(v, "Ada", "Müller", "5a", "W", 2016);
    schueler_einfuegen(v, "Tom", "Abel", "5a", "M", 2016);
    schueler_einfuegen(v, "Ben", "Zorn", "5a", "M", 2016);
    schueler_einfuegen(v, "Eva", "Berg", "5b", "W", 2016);
    flashes(u);
    return v;
}

TEST(RiegenBilden, BildenMeldetUndEinZweiterLaufFindetNichtsNeues) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto v = mit_sprint_und_schuelern(u, hier);
    auto seite = hier.get("/veranstaltung/riegen-bilden");
    ASSERT_EQ(seite.status, 200u) << seite.koerper;
    EXPECT_THAT(seite.koerper, HasSubstr("data-wartetext=\"Riegen werden gebildet …\""));
    EXPECT_THAT(seite.koerper, HasSubstr("value=\"altersklasse\" checked"));
    EXPECT_THAT(seite.koerper, HasSubstr("Wettkampfjahr für die Altersklassen-Berechnung: <strong>2026</strong>"));

    // The order of the repeated field is the order of the criteria, and the unknown field is
    // ignored. Expected squads: girls of 5a, boys of 5a, girls of 5b.
    auto a = hier.post("/veranstaltung/riegen-bilden", "kriterien=klasse&kriterien=geschlecht&unbekannt=1");
    EXPECT_EQ(a.status, 302u);
    EXPECT_EQ(redirect_ziel(a), "/veranstaltung#riegen-section");
    using P = std::pair<std::string, std::string>;
    // ElementsAre fixes number and order of the messages: the result, the totals, then the
    // numbering of the pupils.
    EXPECT_THAT(flashes(u),
                ElementsAre(P{"riegen-ergebnis", "Riegen gebildet: 3 neue Riegen, 6 neue Teilnahmen."},
                            P{"riegen-hinweis", "Insgesamt gibt es jetzt 3 Riegen mit 6 Teilnehmern."},
                            P{"riegen-hinweis", "6 Teilnehmer wurden nummeriert (Teilnehmernummer, sortiert nach "
                                                "Klasse, Nachname, Vorname)."}));
    // Three squads within 1 to 3 are expected; with the count of new squads above, this shows that
    // numbering starts at 1.
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM riege WHERE nummer BETWEEN 1 AND 3"), 3);
    // A number of 0 marks a pupil who has not been numbered, so none may be left after the run.
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM schueler WHERE nummer = 0"), 0);
    // The criteria are stored with the squad as a JSON list in the chosen order. The comparison is
    // textual, so the blank after the comma matters.
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM riege WHERE kriterien = '[\"klasse\", \"geschlecht\"]'"), 3);

    hier.post("/veranstaltung/riegen-bilden", "kriterien=klasse&kriterien=geschlecht");
    // The numbering message is missing this time, since the pupils already have their numbers from
    // the first run.
    EXPECT_THAT(flashes(u),
                ElementsAre(P{"riegen-ergebnis", "Riegen gebildet: 0 neue Riegen, 0 neue Teilnahmen."},
                            P{"riegen-hinweis", "Es gab nichts Neues zu bilden: Alle Teilnehmer sind bereits "
                                                "eingeteilt."},
                            P{"riegen-hinweis", "Insgesamt gibt es jetzt 3 Riegen mit 6 Teilnehmern."}));
}

// Squads formed by class alone, then another run with more criteria: refused unless the page's second button
// sent its confirmation; the same criteria again only add the late pupil.
TEST(RiegenBilden, AndereKriterienNurMitBestaetigung) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto v = mit_sprint_und_schuelern(u, hier);
    auto ohne = hier.get("/veranstaltung/riegen-bilden");
    // Without squads there is nothing that other criteria could collide with, so the second button
    // is not offered.
    EXPECT_THAT(ohne.koerper, Not(HasSubstr("value=\"andere-kriterien\"")));
    hier.post("/veranstaltung/riegen-bilden", "kriterien=klasse");
    // Class alone still gives three squads and not two: a squad belongs to one discipline, and the
    // sprint exists separately for girls and boys, so 5a is split.
    ASSERT_EQ(zahl(v, "SELECT COUNT(*) FROM riege"), 3);
    flashes(u);

    auto seite = hier.get("/veranstaltung/riegen-bilden");
    EXPECT_THAT(seite.koerper, HasSubstr("Es gibt bereits Riegen nach „Klasse“."));
    EXPECT_THAT(seite.koerper, HasSubstr("<button type=\"submit\" class=\"secondary\" name=\"bestaetigung\" "
                                         "value=\"andere-kriterien\" data-bestaetigen=\"Zusätzlich zu den "
                                         "bestehenden Riegen nach den angekreuzten Kriterien bilden?"));
    EXPECT_THAT(seite.koerper, HasSubstr("data-bestaetigen-ja=\"Ja, zusätzlich bilden\">Zusätzlich nach diesen "
                                         "Kriterien bilden"));

    using P = std::pair<std::string, std::string>;
    // Shared by the refused variants and the confirmed run, so that the confirmation field is what
    // makes the difference between them.
    const std::string mehr = "kriterien=klasse&kriterien=geschlecht&kriterien=altersklasse";
    struct Fall {
        std::string was, formular;
    };
    // Confirmation follows the same rule as the delete forms: the exact word, and the first field
    // of that name decides. In the last variant "x" comes first, so the correct word after it does
    // not help.
    for (const Fall &f :
         std::vector<Fall>{{"ohne Bestätigung", mehr},
                           {"falsches Wort", mehr + "&bestaetigung=riegen-loeschen"},
                           {"nur das erste Feld zählt", mehr + "&bestaetigung=x&bestaetigung=andere-kriterien"}}) {
        SCOPED_TRACE(f.was);
        auto a = hier.post("/veranstaltung/riegen-bilden", f.formular);
        EXPECT_EQ(redirect_ziel(a), "/veranstaltung#riegen-section");
        EXPECT_THAT(flashes(u),
                    ElementsAre(P{"riegen-fehler",
                                  "Es gibt bereits Riegen nach „Klasse“. Gewählt: „Klasse » Geschlecht » "
                                  "Altersklasse“. Mit anderen Kriterien stünde jeder Teilnehmer in zwei Riegen "
                                  "derselben Disziplin. Erst „Alle Riegen löschen“, dann neu bilden."}));
        // Squads and participations are both counted, because a refused run must not add members
        // to the old squads either.
        EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM riege"), 3);
        EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM teilnahme"), 6);
    }

    // The same criteria: the late pupil joins her class's squad, nothing is refused.
    schueler_einfuegen(v, "Ida", "Adam", "5b", "W", 2016);
    // These are the criteria the squads were formed with, so no confirmation is needed.
    hier.post("/veranstaltung/riegen-bilden", "kriterien=klasse");
    // Contains is enough here, as the run reports more than this one message.
    EXPECT_THAT(flashes(u),
                testing::Contains(P{"riegen-ergebnis", "Riegen gebildet: 0 neue Riegen, 1 neue Teilnahme."}));
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM teilnahme"), 7);

    // With the second button the run goes ahead and adds the other squads beside the old ones.
    hier.post("/veranstaltung/riegen-bilden", mehr + "&bestaetigung=andere-kriterien");
    auto meldungen = flashes(u);
    ASSERT_FALSE(meldungen.empty());
    // The seven pupils, Ida included, are placed a second time. Sharing one age, they fall into
    // the groups 5a girls, 5a boys and 5b girls, hence three more squads and seven more
    // participations.
    EXPECT_EQ(meldungen.front(), (P{"riegen-ergebnis", "Riegen gebildet: 3 neue Riegen, 7 neue Teilnahmen."}));
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM riege"), 6);

    // Now both lists exist; either of them runs without a question, a third one names both.
    hier.post("/veranstaltung/riegen-bilden", mehr);
    // The kind of the first message tells a run from a refusal: "riegen-ergebnis" means that it
    // went through although no confirmation was sent.
    EXPECT_EQ(flashes(u).front().first, "riegen-ergebnis");
    hier.post("/veranstaltung/riegen-bilden", "kriterien=geschlecht");
    // The refusal lists both existing sets of criteria, the earlier one first. Sex alone equals
    // neither, although it is part of the second list: the whole list is compared.
    EXPECT_THAT(flashes(u),
                ElementsAre(P{"riegen-fehler", "Es gibt bereits Riegen nach „Klasse“ und nach „Klasse » Geschlecht "
                                               "» Altersklasse“. Gewählt: „Geschlecht“. Mit anderen Kriterien stünde "
                                               "jeder Teilnehmer in zwei Riegen derselben Disziplin. Erst „Alle "
                                               "Riegen löschen“, dann neu bilden."}));
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM riege"), 6);
}

// The criteria rows of the building page in document order: "wert" or "wert*" when ticked.
std::vector<std::string> kriterienzeilen_der_seite(const std::string &html) {
    std::vector<std::string> zeilen;
    const std::string marke = "name=\"kriterien\" value=\"";
    // Each round goes on searching behind the last hit, as pos is moved past the marker; without
    // that step the same row would be found forever.
    for (auto pos = html.find(marke); pos != std::string::npos; pos = html.find(marke, pos)) {
        pos += marke.size();
        const auto ende = html.find('"', pos);
        // The search for "checked" ends at this tag's closing bracket, so a ticked box further
        // down is not credited to this row. A ticked row with the value klasse is returned as
        // "klasse*".
        const auto tag_ende = html.find('>', ende);
        zeilen.push_back(html.substr(pos, ende - pos) +
                         (html.substr(ende, tag_ende - ende).find(" checked") != std::string::npos ? "*" : ""));
    }
    return zeilen;
}

// What a browser posts for the building form as served: the ticked boxes in document order.
std::string angekreuzt_senden(const std::string &html) {
    // Unticked rows are left out, as a browser does. "geschlecht*", "klasse*" and "disziplin" give
    // "kriterien=geschlecht&kriterien=klasse"; the star is cut off and the first field gets no
    // "&".
    std::string form;
    for (const auto &z : kriterienzeilen_der_seite(html))
        if (z.ends_with('*'))
            form += (form.empty() ? "" : "&") + std::string("kriterien=") + z.substr(0, z.size() - 1);
    return form;
}

// With squads, the page comes set to the criteria they were formed with, in their order, so that placing a
// late pupil is one plain click that the guard against other criteria lets through.
TEST(RiegenBilden, FormularMitDenKriterienDerBestehendenRiegen) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto v = mit_sprint_und_schuelern(u, hier);
    auto vorher = hier.get("/veranstaltung/riegen-bilden");
    // Before there are squads, the four criteria are ticked in their preset order.
    EXPECT_THAT(kriterienzeilen_der_seite(vorher.koerper),
                ElementsAre("klasse*", "disziplin*", "geschlecht*", "altersklasse*"));
    // The order differs from the preset one on purpose, so the page cannot pass the next check by
    // showing its defaults.
    hier.post("/veranstaltung/riegen-bilden", "kriterien=geschlecht&kriterien=altersklasse&kriterien=klasse");
    ASSERT_EQ(zahl(v, "SELECT COUNT(*) FROM riege"), 3);
    flashes(u);

    auto seite = hier.get("/veranstaltung/riegen-bilden");
    // The criteria in use come first, ticked and in their stored order; the one not used follows
    // without a tick.
    EXPECT_THAT(kriterienzeilen_der_seite(seite.koerper),
                ElementsAre("geschlecht*", "altersklasse*", "klasse*", "disziplin"));
    EXPECT_THAT(seite.koerper, HasSubstr("Aktuelle Reihenfolge: <span id=\"kriterien-reihenfolge\">Geschlecht » "
                                         "Altersklasse » Klasse</span>"));
    // The first row's ▲ and the last row's ▼ stay disabled in the new order.
    EXPECT_THAT(seite.koerper, HasSubstr("aria-label=\"Geschlecht nach oben\" disabled"));
    EXPECT_THAT(seite.koerper, HasSubstr("aria-label=\"Disziplin nach unten\" disabled"));

    schueler_einfuegen(v, "Ida", "Adam", "5b", "W", 2016);
    // Sends back what the page offers, without a confirmation. That goes through just because the
    // ticked rows repeat the stored criteria in the same order.
    auto a = hier.post("/veranstaltung/riegen-bilden", angekreuzt_senden(seite.koerper));
    EXPECT_EQ(redirect_ziel(a), "/veranstaltung#riegen-section");
    auto meldungen = flashes(u);
    ASSERT_FALSE(meldungen.empty());
    // Ida is a girl in 5b and joins Eva's squad, so one participation is added and no squad.
    EXPECT_EQ(meldungen.front(), (std::pair<std::string, std::string>{
                                     "riegen-ergebnis", "Riegen gebildet: 0 neue Riegen, 1 neue Teilnahme."}));
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM teilnahme"), 7);

    // After an additional run the newest squads' list counts.
    hier.post("/veranstaltung/riegen-bilden", "kriterien=klasse&kriterien=geschlecht&bestaetigung=andere-kriterien");
    // The two criteria not used in the newest run follow in their preset order, disziplin before
    // altersklasse. The first run's list no longer shapes the page.
    EXPECT_THAT(kriterienzeilen_der_seite(hier.get("/veranstaltung/riegen-bilden").koerper),
                ElementsAre("klasse*", "geschlecht*", "disziplin", "altersklasse"));
}

// Helpers type the squad number from their sheet. Once a result is stored, neither a pupil added on the pupil
// page (which runs squad formation) nor an additional run with other criteria moves an old squad's number;
// the new squads follow the highest one, and the page says so before the run.
TEST(RiegenBilden, NachDemErstenErgebnisBehaltenAlteRiegenIhreNummern) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto v = mit_sprint_und_schuelern(u, hier);
    hier.post("/veranstaltung/riegen-bilden", "kriterien=klasse&kriterien=disziplin&kriterien=geschlecht");
    ASSERT_EQ(zahl(v, "SELECT COUNT(*) FROM riege"), 3);
    auto ohne = hier.get("/veranstaltung/riegen-bilden").koerper;
    EXPECT_THAT(ohne, HasSubstr("Solange kein Ergebnis erfasst ist, werden beim Bilden alle Riegen neu nummeriert"));
    EXPECT_THAT(ohne, HasSubstr("Noch ist kein Ergebnis erfasst: Alle Riegen werden dabei neu nummeriert"));

    // Gives one text per squad from number, discipline key and class, ordered by id. New squads
    // get higher ids and land at the end, so an unchanged beginning of the list proves that old
    // squads kept their numbers.
    auto riegen = [&] {
        std::vector<std::string> liste;
        auto verbindung = oeffnen(v);
        auto st = verbindung.vorbereiten("SELECT r.nummer || ' ' || d.config_key || ' ' || r.klasse FROM riege r "
                                         "JOIN disziplin d ON d.id = r.disziplin_id ORDER BY r.id");
        // The step yields true as long as there is a row, so the loop ends after the last squad.
        while (*st->schritt())
            liste.push_back(*st->text(0));
        return liste;
    };
    // Taken before a result exists; the later lists are compared with this state.
    const auto alt = riegen();
    {
        // One stored result is enough to switch the whole event from numbering anew to keeping the
        // numbers.
        auto verbindung = oeffnen(v);
        ASSERT_TRUE(
            verbindung.stapel("UPDATE teilnahme SET leistung = 8.7 WHERE id = (SELECT MAX(id) FROM teilnahme)"));
    }
    auto seite = hier.get("/veranstaltung/riegen-bilden").koerper;
    // The three squads have the numbers 1 to 3, so the next free one is 4. The page must announce
    // the same number that the run then assigns.
    EXPECT_THAT(seite, HasSubstr("Es sind schon Ergebnisse erfasst: Die bestehenden Riegen behalten ihre Nummern, "
                                 "neue Riegen bekommen die Nummern ab 4."));
    EXPECT_THAT(seite,
                HasSubstr("data-bestaetigen=\"Zusätzlich zu den bestehenden Riegen nach den angekreuzten "
                          "Kriterien bilden? Jeder Teilnehmer steht dann in zwei Riegen derselben Disziplin. Die "
                          "bestehenden Riegen behalten ihre Nummern; die neuen Riegen werden nach ihnen "
                          "nummeriert, ab Riege 4.\""));

    // "10a" sorts before "5a": numbered anew, the late pupil's squads would take the first numbers.
    auto a = hier.post("/schueler/neu", "vorname=Kai&nachname=Ost&klasse=10a&geschlecht=m&geburtsjahr=2016");
    ASSERT_EQ(a.status, 302u) << a.koerper;
    auto danach = riegen();
    // The pupil page starts squad formation by itself. Kai is the only pupil in 10a, so exactly
    // one squad is added.
    ASSERT_EQ(danach.size(), alt.size() + 1);
    // The beginning of the new list, as long as the old one, must equal it in numbers,
    // disciplines, classes and order.
    EXPECT_EQ(std::vector<std::string>(danach.begin(), danach.begin() + alt.size()), alt);
    // The parts of the class text follow the criteria of the run: class, discipline and sex,
    // joined by " - ".
    EXPECT_EQ(danach.back(), "4 sprint_50m_m_9_12 10a - Alle - m");

    hier.post("/veranstaltung/riegen-bilden", "kriterien=geschlecht&kriterien=klasse&bestaetigung=andere-kriterien");
    auto zusatz = riegen();
    // Seven pupils by sex and class make four groups: boys of 10a and 5a, girls of 5a and 5b. They
    // take the numbers 5 to 8.
    ASSERT_EQ(zusatz.size(), danach.size() + 4);
    // The additional run must leave the squad added for the late pupil alone too, not just the
    // first three.
    EXPECT_EQ(std::vector<std::string>(zusatz.begin(), zusatz.begin() + danach.size()), danach);
    // The new ones among themselves in the order of the run's keys: sex (boys first), then class.
    EXPECT_THAT(std::vector<std::string>(zusatz.begin() + danach.size(), zusatz.end()),
                testing::UnorderedElementsAre("5 sprint_50m_m_9_12 m - 10a", "6 sprint_50m_m_9_12 m - 5a",
                                              "7 sprint_50m_w_9_12 w - 5a", "8 sprint_50m_w_9_12 w - 5b"));
}

TEST(RiegenBilden, OhnePassendeDisziplinWarntDieMeldung) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto v = mit_sprint_und_schuelern(u, hier);
    schueler_einfuegen(v, "Opa", "Alt", "13c", "M", 1950); // no discipline for that age
    hier.post("/veranstaltung/riegen-bilden", "kriterien=geschlecht&kriterien=klasse");
    // The warning is expected as the last message, after the results of the run, which still
    // places the other six pupils.
    auto meldungen = flashes(u);
    ASSERT_FALSE(meldungen.empty());
    // The text speaks of missing details although this pupil's details are complete; his age of 76
    // simply lies outside the range of 8 to 12.
    EXPECT_EQ(meldungen.back(),
              (std::pair<std::string, std::string>{
                  "riegen-hinweis-warnung",
                  "Achtung: 1 Teilnehmer ist keiner Riege zugeordnet. Das kann an fehlenden Angaben (z. B. Klasse, "
                  "Geschlecht oder Geburtsjahr) liegen. Bitte unter \"Teilnehmer\" prüfen."}));
    // Sex first: the boys' squad (G = 0) comes before both girls' squads.
    EXPECT_EQ(zahl(v, "SELECT r.nummer FROM riege r JOIN disziplin d ON d.id = r.disziplin_id WHERE d.geschlecht = "
                      "'M'"),
              1);
}

TEST(RiegenBilden, KriterienPruefungUndVoraussetzung) {
    // One row sets up the event, sends one form and names the single message expected. An empty
    // matrix text also selects the extra check of the page itself.
    struct Fall {
        std::string was;
        std::string wertungssystem;
        std::string matrix; // empty: no discipline
        std::string formular;
        std::pair<std::string, std::string> meldung;
    };
    // In a Wettbewerb the age class is no criterion and is dropped, even when sent twice, so
    // nothing remains. In the second case the field is called "kriterium", which is not read, and
    // the message is the same. The last case has a valid criterion but no discipline; it gets a
    // message of the kind "error" instead of "riegen-fehler".
    const std::vector<Fall> faelle = {
        {"Wettbewerb nur mit Altersklasse",
         "wettbewerb",
         fix_felder("sprint_50m_klasse_5_6", "w", {5, 6}),
         "kriterien=altersklasse&kriterien=altersklasse",
         {"riegen-fehler", "Bitte mindestens ein Kriterium auswählen."}},
        {"kein Kriterium",
         "wettkampf",
         fix_felder("sprint_50m_w_9_12", "w", {8, 9}),
         "kriterium=klasse",
         {"riegen-fehler", "Bitte mindestens ein Kriterium auswählen."}},
        {"keine Disziplin", "wettkampf", "", "kriterien=klasse", {"error", ERST_DISZIPLINEN}},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.was);
        Seitenumgebung u;
        Sitzungsclient hier(u);
        auto v = aktiv_anlegen(u, f.wertungssystem);
        if (!f.matrix.empty())
            hier.post("/veranstaltung/disziplinen/matrix/speichern", f.matrix);
        // Makes sure that the matrix form really created its one discipline. Otherwise the
        // criteria cases could end in the message about missing disciplines.
        ASSERT_EQ(zahl(v, "SELECT COUNT(*) FROM disziplin"), f.matrix.empty() ? 0 : 1);
        flashes(u);
        auto a = hier.post("/veranstaltung/riegen-bilden", f.formular);
        EXPECT_EQ(a.status, 302u);
        EXPECT_EQ(redirect_ziel(a), "/veranstaltung#riegen-section");
        EXPECT_THAT(flashes(u), ElementsAre(f.meldung));
        EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM riege"), 0);
        // Without a discipline the page itself redirects as well, with the same message as the
        // POST.
        if (f.matrix.empty()) {
            auto seite = hier.get("/veranstaltung/riegen-bilden");
            EXPECT_EQ(seite.status, 302u);
            EXPECT_THAT(flashes(u), ElementsAre(std::pair<std::string, std::string>{"error", ERST_DISZIPLINEN}));
        }
    }
}

TEST(RiegenBilden, WettbewerbBietetKeineAltersklasseAn) {
    // Also when the settings file holds the upper-case spelling, which the squad formation reads as wettbewerb.
    for (const std::string gespeichert : {"wettbewerb", "WETTBEWERB"}) {
        Seitenumgebung u;
        Sitzungsclient hier(u);
        aktiv_anlegen(u, gespeichert);
        // A discipline has to exist first, because the building page redirects without one and
        // there would be nothing to inspect. Here the columns are grades, not ages.
        hier.post("/veranstaltung/disziplinen/matrix/speichern", fix_felder("sprint_50m_klasse_5_6", "w", {5, 6}));
        auto seite = hier.get("/veranstaltung/riegen-bilden");
        ASSERT_EQ(seite.status, 200u) << gespeichert;
        EXPECT_THAT(seite.koerper, Not(HasSubstr("value=\"altersklasse\""))) << gespeichert;
        EXPECT_THAT(seite.koerper, HasSubstr("Hinweis:")) << gespeichert;
        EXPECT_THAT(seite.koerper, HasSubstr("#veranstaltungsdaten-section\">Vergleichsgruppe</a>")) << gespeichert;
    }
}

TEST(RiegenBilden, AnderesGeraetSiehtDieSeiteUndBildetNichts) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    // Two clients on one server: the first may change data and prepares the event, the second
    // counts as another device because of its address.
    Sitzungsclient geraet(u, "127.0.0.2");
    auto v = mit_sprint_und_schuelern(u, hier);
    // Reading is allowed, so the page is served normally; the two POSTs below are what gets
    // refused.
    EXPECT_EQ(geraet.get("/veranstaltung/riegen-bilden").status, 200u);
    auto a = geraet.post("/veranstaltung/riegen-bilden", "kriterien=klasse");
    EXPECT_EQ(redirect_ziel(a), "/veranstaltungen");
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM riege"), 0);
    // The confirmation is correct, which leaves the device check as the reason for the refusal.
    auto b = geraet.post("/veranstaltung/riegen-loeschen", "bestaetigung=riegen-loeschen");
    EXPECT_EQ(redirect_ziel(b), "/veranstaltungen");
    // Two refused requests leave two messages. They are still in the store because the device has
    // loaded no page in between.
    EXPECT_THAT(flashes(u), ElementsAre(std::pair<std::string, std::string>{"error", NUR_HIER},
                                        std::pair<std::string, std::string>{"error", NUR_HIER}));
}

// ---------------------------------------------------------------------------------------------------
// Squad deletion

TEST(RiegenLoeschen, OhneBestaetigungWirdNichtsGeloescht) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto v = mit_sprint_und_schuelern(u, hier);
    hier.post("/veranstaltung/riegen-bilden", "kriterien=klasse");
    flashes(u);
    // An empty form, another word, a leading blank from the plus, and a wrong value in front of
    // the right one: the confirmation must match exactly and the first field decides.
    for (std::string formular :
         {"", "bestaetigung=ja", "bestaetigung=+riegen-loeschen", "bestaetigung=nein&bestaetigung=riegen-loeschen"}) {
        SCOPED_TRACE(formular);
        auto a = hier.post("/veranstaltung/riegen-loeschen", formular);
        EXPECT_EQ(redirect_ziel(a), "/veranstaltung#riegen-section");
        EXPECT_THAT(flashes(u), ElementsAre(std::pair<std::string, std::string>{
                                    "error", "Bitte das Löschen der Riegen bestätigen."}));
        // Checked in each round, so a deletion is tied to the form that caused it.
        EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM riege"), 3);
    }
}

TEST(RiegenLoeschen, OhneSicherungWirdNichtsGeloescht) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto v = mit_sprint_und_schuelern(u, hier);
    hier.post("/veranstaltung/riegen-bilden", "kriterien=klasse");
    flashes(u);
    // A file where the backup folder belongs: no backup can be written there, whoever runs the test.
    auto ordner = daten::sicherungsordner(u.kontext(), v.id);
    ASSERT_TRUE(ordner);
    // Creates the parent folders in case they are not there yet; otherwise the blocking file could
    // not be written.
    fs::create_directories(ordner->parent_path());
    datei_schreiben(*ordner, "kein Ordner");
    // The confirmation is valid, so the failed backup alone must stop the deletion. This holds
    // only if the backup is made before the first row is removed.
    auto a = hier.post("/veranstaltung/riegen-loeschen", "bestaetigung=riegen-loeschen");
    EXPECT_EQ(redirect_ziel(a), "/veranstaltung#riegen-section");
    EXPECT_THAT(flashes(u),
                ElementsAre(std::pair<std::string, std::string>{
                    "error", "Vor dieser Aktion konnte keine Sicherung angelegt werden - sie wurde deshalb nicht "
                             "ausgeführt. Bitte prüfe, ob auf dem Datenträger genug Platz ist, und versuche es "
                             "erneut."}));
    // Squads and participations are both complete, so nothing was half deleted before the backup
    // failed.
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM riege"), 3);
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM teilnahme"), 6);
}

TEST(RiegenLoeschen, LoeschtNachSicherungUndSchreibtDenVerlauf) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto v = mit_sprint_und_schuelern(u, hier);
    // The page refuses to delete without a backup, so in a build that cannot write one this test
    // could not succeed and is skipped.
    if (!sicherungen_eingebaut(u, v.id))
        GTEST_SKIP() << "this build writes no backup archives yet";
    hier.post("/veranstaltung/riegen-bilden", "kriterien=klasse");
    flashes(u);
    auto a = hier.post("/veranstaltung/riegen-loeschen", "bestaetigung=riegen-loeschen");
    EXPECT_EQ(redirect_ziel(a), "/veranstaltung#riegen-section");
    EXPECT_THAT(flashes(u), ElementsAre(std::pair<std::string, std::string>{"riegen-ergebnis", "3 Riegen gelöscht."}));
    int sicherungen = 0;
    for (const auto &e : fs::directory_iterator(*daten::sicherungsordner(u.kontext(), v.id))) {
        auto name = e.path().filename().string();
        // Adds 1 for a file whose name has both the prefix of this action and the archive ending;
        // other files in the folder do not count.
        sicherungen += name.starts_with("vor-aktion_riegen-loeschen_") && name.ends_with(".zip");
    }
    EXPECT_EQ(sicherungen, 1);
    // The participations go with their squads, while the pupils remain and can be placed again.
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM riege"), 0);
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM teilnahme"), 0);
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM schueler"), 6);
    // The history row keeps the state before the deletion as JSON, with the six participations,
    // and has nothing for the state after it. Its time comes from the environment's clock.
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM aenderungsverlauf WHERE art = 'riegen_loeschen' AND beschreibung = 'Alle "
                      "Riegen gelöscht (3)' AND quelle = 'Hauptrechner' AND zeitpunkt = '2026-03-14 09:05:00' AND "
                      "danach IS NULL AND json_array_length(davor, '$.teilnahmen') = 6"),
              1);

    // Nothing left: 0, and no second history row.
    hier.post("/veranstaltung/riegen-loeschen", "bestaetigung=riegen-loeschen");
    // An empty deletion is a success and not an error. The history gets no entry for it, as there
    // was no change to record.
    EXPECT_THAT(flashes(u), ElementsAre(std::pair<std::string, std::string>{"riegen-ergebnis", "0 Riegen gelöscht."}));
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM aenderungsverlauf"), 1);
}

TEST(RiegenLoeschen, ZahlUndSchnappschussKommenAusDerLoeschTransaktion) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto v = mit_sprint_und_schuelern(u, hier);
    hier.post("/veranstaltung/riegen-bilden", "kriterien=klasse");
    // This connection stays open for the rest of the test, because the state of its transaction is
    // checked and it is later the one that gets blocked.
    auto verbindung = oeffnen(v);
    const daten::Verlaufsquelle quelle{"2026-03-14 09:05:00", "Hauptrechner"};
    // Calls the data layer directly, past the page, so neither confirmation nor backup is involved
    // here.
    auto geloescht = daten::riegen_loeschen(verbindung, quelle);
    ASSERT_TRUE(geloescht) << geloescht.error().anzeige();
    EXPECT_EQ(geloescht->anzahl, 3);
    // The count and the snapshot describe the same deletion: three squads with six participations.
    // Both are returned to the caller and need no second query.
    EXPECT_EQ(geloescht->davor["riegen"].size(), 3u);
    EXPECT_EQ(geloescht->davor["teilnahmen"].size(), 6u);
    // The function must end its own transaction. One left open would keep the write lock and block
    // the page request below.
    EXPECT_FALSE(verbindung.in_transaktion());
    EXPECT_EQ(*verbindung.ganzzahl_abfrage("SELECT COUNT(*) FROM teilnahme"), 0);

    // A writer holding the lock: nothing is deleted and the error comes back.
    hier.post("/veranstaltung/riegen-bilden", "kriterien=klasse");
    auto sperrer = oeffnen(v);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without a write being needed. Other
    // connections can then no longer start writing.
    ASSERT_TRUE(sperrer.stapel("BEGIN IMMEDIATE"));
    // With a timeout of 0 the blocked connection fails immediately instead of waiting for the
    // lock. The setting applies to this connection alone.
    ASSERT_TRUE(verbindung.stapel("PRAGMA busy_timeout = 0"));
    EXPECT_FALSE(daten::riegen_loeschen(verbindung, quelle));
    ASSERT_TRUE(sperrer.stapel("ROLLBACK"));
    // The three squads from the second run are untouched, so the failed call changed nothing.
    EXPECT_EQ(*verbindung.ganzzahl_abfrage("SELECT COUNT(*) FROM riege"), 3);
}

// ---------------------------------------------------------------------------------------------------
// Print view

TEST(RiegenDruckansicht, ReihenfolgeTitelSpaltenUndMitglieder) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto v = mit_sprint_und_schuelern(u, hier);
    // The matrix form describes the complete selection. The sprint cells are therefore sent again;
    // a form with the long jump alone would ask for the removal of both sprints.
    hier.post("/veranstaltung/disziplinen/matrix/speichern",
              fix_felder("sprint_50m_w_9_12", "w", {8, 9, 10, 11, 12}) +
                  fix_felder("sprint_50m_m_9_12", "m", {8, 9, 10, 11, 12}) +
                  fix_felder("weitsprung_w_9_99", "w", {8, 9, 10, 11, 12}));
    // Class and sex give three sprint squads, and the girls of 5a and 5b also get a long jump
    // squad each, which makes five.
    hier.post("/veranstaltung/riegen-bilden", "kriterien=klasse&kriterien=geschlecht");
    {
        // Foreign keys are switched off per connection, so the squad without a discipline can be
        // inserted here while the server's own connections keep their setting.
        auto verbindung = oeffnen(v);
        // A squad of a removed discipline is not shown; two squads with number 0 come in id order.
        ASSERT_TRUE(verbindung.stapel("PRAGMA foreign_keys = OFF;"
                                      "INSERT INTO riege (id, disziplin_id, klasse, nummer, abgeschlossen) VALUES "
                                      "(900, 12345, 'x', 0, 0);"
                                      "UPDATE riege SET nummer = 0 WHERE id IN (SELECT id FROM riege WHERE id < 900 "
                                      "ORDER BY id DESC LIMIT 2);"));
    }
    auto seite = hier.get("/riegen");
    ASSERT_EQ(seite.status, 200u) << seite.koerper;
    const auto &k = seite.koerper;
    // The ids below 900 are the squads from the run; the inserted one is left out, just as the
    // page must leave it out. The heading then says 5 and not 6.
    auto anzahl = zahl(v, "SELECT COUNT(*) FROM riege WHERE id < 900");
    EXPECT_EQ(anzahl, 5);
    EXPECT_THAT(k, HasSubstr("<h1>Riegen (5)</h1>"));
    EXPECT_THAT(k, HasSubstr("Sprint | 50m | 8–12 Jahre | Mädchen | Klasse 5a"));
    EXPECT_THAT(k, HasSubstr("Weitsprung | 8–12 Jahre | Mädchen | Klasse 5b"));
    // Blocks in (nummer, id) order: the two renumbered 0 squads first.
    std::vector<std::size_t> stellen;
    auto verbindung = oeffnen(v);
    // Squads with equal numbers are put in order by id, which gives the two squads with number 0 a
    // fixed place.
    auto reihe = verbindung.vorbereiten("SELECT nummer FROM riege WHERE id < 900 ORDER BY nummer, id");
    ASSERT_TRUE(reihe);
    std::size_t ab = 0;
    while (*reihe->schritt()) {
        // Searching from behind the last hit checks the order: a block that comes too early is not
        // found again. For the two squads with number 0 the second search must find a second
        // block. The closing quote keeps number 1 from matching 10.
        auto stelle = k.find("id=\"riege-" + std::to_string(*reihe->ganzzahl(0)) + "\"", ab);
        ASSERT_NE(stelle, std::string::npos);
        ab = stelle + 1;
    }
    // Jump squads carry attempt columns, sprint squads one result column.
    auto weit = k.find("Weitsprung | ");
    ASSERT_NE(weit, std::string::npos);
    // Cuts out the text from this squad's title to the end of its table, so the columns of other
    // squads cannot satisfy the checks.
    auto tabelle = k.substr(weit, k.find("</table>", weit) - weit);
    EXPECT_THAT(tabelle, HasSubstr("<th class=\"spalte-ergebnis\">1. Versuch</th>"));
    EXPECT_THAT(tabelle, HasSubstr("<th class=\"spalte-ergebnis\">Bestes Ergebnis</th>"));
    auto sprint = k.find("Sprint | 50m | 8–12 Jahre | Jungen");
    ASSERT_NE(sprint, std::string::npos);
    auto sprinttabelle = k.substr(sprint, k.find("</table>", sprint) - sprint);
    EXPECT_THAT(sprinttabelle, HasSubstr("<th class=\"spalte-ergebnis\">Ergebnis</th>"));
    // The absence check works only on the cut-out part, since the page as a whole does contain
    // attempt columns for the long jump.
    EXPECT_THAT(sprinttabelle, Not(HasSubstr("Versuch")));
    EXPECT_THAT(sprinttabelle, HasSubstr("Messmethode:"));
    // Members by folded surname: "Müller" (capital first by its bytes), "müller", then "Nagel".
    auto maedchen = k.find("Sprint | 50m | 8–12 Jahre | Mädchen | Klasse 5a");
    // The girls of 5a are Lena Nagel, Mia müller and Ada Müller, entered in a different order from
    // the one expected here.
    auto liste = k.substr(maedchen, k.find("</table>", maedchen) - maedchen);
    // Compared by bytes alone, the lower-case "müller" would come after "Nagel", so the order
    // shows that case is folded first.
    auto gross = liste.find(">Müller<"), klein = liste.find(">müller<"), nagel = liste.find(">Nagel<");
    // Testing this one position is enough. A name that is not found gives npos, the largest value,
    // so a missing "Müller" or "müller" fails one of the comparisons below; a missing "Nagel"
    // would pass both.
    ASSERT_NE(nagel, std::string::npos);
    EXPECT_LT(gross, klein);
    EXPECT_LT(klein, nagel);
    EXPECT_THAT(liste, HasSubstr("/schueler/"));
    // The link stands in HTML, so the ampersand between its parameters is expected in escaped
    // form.
    EXPECT_THAT(liste, HasSubstr("/ergebnisse?von=riegen&amp;riege="));
}

TEST(Riegentitel, TeileUndKlasseAusDenKriterien) {
    // The sex is left at its initial value, for which the expected titles read "Mädchen"; the age
    // bounds are overwritten in each case.
    daten::Disziplin d;
    d.name = "Sprint";
    d.kennwert = "50 m";
    d.altersklasse_von = 8;
    d.altersklasse_bis = 8;
    struct Fall {
        std::int64_t von, bis;
        bool wettbewerb;
        std::string klasse;
        std::optional<std::string> kriterien;
        std::string titel;
    };
    // Equal bounds give "8 Jahre", different ones a range such as "10–11 Jahre". An upper bound of
    // 99 means open-ended and gives "ab 15 Jahren", even when the lower bound is 99 as well. In a
    // Wettbewerb the bounds are grades: "Klasse 7" or "Klassen 5–6".
    const std::vector<Fall> faelle = {
        {8, 8, false, "3a - W", R"(["klasse", "geschlecht"])", "Sprint | 50 m | 8 Jahre | Mädchen | Klasse 3a"},
        {15, 99, false, "x", std::nullopt, "Sprint | 50 m | ab 15 Jahren | Mädchen | Klasse x"},
        {99, 99, false, "", std::nullopt, "Sprint | 50 m | ab 99 Jahren | Mädchen | Klasse Unbekannt"},
        {10, 11, false, "w - 5b", R"(["geschlecht","klasse"] )", "Sprint | 50 m | 10–11 Jahre | Mädchen | Klasse 5b"},
        {5, 6, true, "w - 5b", R"(["geschlecht"])", "Sprint | 50 m | Klassen 5–6 | Mädchen | Klasse Unbekannt"},
        {7, 7, true, "5b - w", R"(["klasse", 3])", "Sprint | 50 m | Klasse 7 | Mädchen | Klasse 5b"},
        {7, 7, true, " - w", R"(["klasse", "geschlecht"])", "Sprint | 50 m | Klasse 7 | Mädchen | Klasse Unbekannt"},
        {7, 7, true, "5c", R"(["klasse"] x)", "Sprint | 50 m | Klasse 7 | Mädchen | Klasse 5c"},
    };
    // The position of "klasse" in the criteria picks the part of the class text: "w - 5b" with sex
    // first gives 5b, "3a - W" with class first gives 3a. Without criteria the whole text is used.
    // A list without "klasse", an empty text or an empty part gives "Unbekannt". A number in the
    // list or broken JSON does not stop the title from being built.
    for (const auto &f : faelle) {
        d.altersklasse_von = f.von;
        d.altersklasse_bis = f.bis;
        EXPECT_EQ(daten::riegentitel_bilden(d, f.klasse, f.kriterien,
                                            f.wettbewerb ? kern::Wertungssystem::wettbewerb
                                                         : kern::Wertungssystem::wettkampf),
                  f.titel);
    }
}

} // namespace

} // namespace riegen_test
