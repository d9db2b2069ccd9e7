// The data management actions against the real server: the order local-only, action word, backup,
// action; what each action leaves in the event; and the messages on the page afterwards.
#include "hilfen/prozess.hpp"
#include "server/seiten/datenverwaltung.hpp"

#include "daten/sicherung/sicherung.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/teilnehmer/riegenbildung.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "hilfen/alle_disziplinen.hpp"
#include "hilfen/fehlerausgabe.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace datenverwaltung_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

namespace {

// Compared as the beginning of the flash text, without the closing tag behind it.
constexpr std::string_view SICHERUNG_FEHLT = "Vor dieser Aktion konnte keine Sicherung angelegt werden - sie wurde "
                                             "deshalb nicht ausgeführt.";

// The address a form is sent to, the exact word it needs, the action as it appears in backup names
// and in the error output, and the message shown when the word is wrong.
struct Ereignis {
    std::string pfad, wort, anlass, ablehnung;
};
// Word and action name are separate on purpose of the checks: "alles-loeschen" confirms what the
// backup calls "daten-loeschen", and "testdaten-erzeugen" confirms "testdaten". Three tests run
// through this table, so a new entry is covered by them too.
const Ereignis AKTIONEN[] = {
    {"/veranstaltung/leistungsdaten-loeschen", "leistungsdaten-loeschen", "leistungsdaten-loeschen",
     "Bitte das Löschen der Leistungsdaten bestätigen."},
    {"/veranstaltung/daten-loeschen", "alles-loeschen", "daten-loeschen", "Bitte das Löschen bestätigen."},
    {"/veranstaltung/testdaten", "testdaten-erzeugen", "testdaten", "Bitte das Erzeugen der Testdaten bestätigen."},
};

fs::path ordner(Seitenumgebung &u) {
    return u.veranstaltungen() / aktive_id(u);
}

// Throws instead of using ASSERT, which is not possible in a function that returns a value.
// GoogleTest reports the exception as a failure of the running test.
daten::Verbindung oeffnen(Seitenumgebung &u) {
    auto v = daten::oeffne_datenbank(zuq::test::prozess(), ordner(u) / "zuq.db", SEITEN_SCHLUESSEL);
    if (!v)
        throw std::runtime_error(v.error().anzeige());
    return std::move(*v);
}

// Opens its own connection and closes it on return, so each call reads what the server has
// committed and leaves nothing open for the next request.
std::int64_t zahl(Seitenumgebung &u, std::string_view sql) {
    auto v = oeffnen(u);
    auto r = v.ganzzahl_abfrage(sql);
    if (!r)
        throw std::runtime_error(r.error().anzeige());
    return *r;
}

// A folder that is missing or is really a file gives an empty list. The order is that of the
// directory, so the tests use the first name only after checking that there is exactly one.
std::vector<std::string> sicherungen(Seitenumgebung &u) {
    std::vector<std::string> namen;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(u.datenordner() / "automatische-sicherungen" / aktive_id(u), ec))
        namen.push_back(e.path().filename().string());
    return namen;
}

// `schueler` pupils of classes 5a..8a with four disciplines for both sexes, formed into squads by class.
void veranstaltung_fuellen(Seitenumgebung &u, int schueler) {
    auto v = oeffnen(u);
    // Counts across both sexes, which gives the keys d1 to d8: four disciplines, once for W and
    // once for M.
    int n = 0;
    for (const char *g : {"W", "M"}) {
        for (auto [name, kategorie, kennwert, einheit, richtung] :
             {std::tuple{"Sprint", "SPRINT", "50m", "sekunden", "KLEINER_IST_BESSER"},
              std::tuple{"Weitsprung", "SPRUNG", "", "meter", "GROESSER_IST_BESSER"},
              std::tuple{"Ballwurf", "WURF", "200g", "meter", "GROESSER_IST_BESSER"},
              std::tuple{"Ausdauerlauf", "AUSDAUER", "800m", "minuten", "KLEINER_IST_BESSER"}}) {
            // An empty text stands for no value and is stored as NULL; of the four disciplines
            // this concerns Weitsprung.
            daten::SqlWert k = *kennwert ? daten::SqlWert(std::string(kennwert)) : daten::SqlWert(nullptr);
            auto r = zuq::test::disziplin_einfuegen(v, {.config_key = "d" + std::to_string(++n),
                                                        .name = name,
                                                        .kategorie = kategorie,
                                                        .einheit = einheit,
                                                        .wertungsrichtung = richtung,
                                                        .kennwert = k,
                                                        .geschlecht = g,
                                                        .altersklasse_von = 8,
                                                        .altersklasse_bis = 99});
            ASSERT_TRUE(r) << r.error().anzeige();
        }
    }
    // Class, sex and year of birth follow from i. For i = 6 the remainder is 2: class 7a, sex M,
    // born 2026 - 11 - 2 = 2013. Classes 5a and 7a thus hold only M, 6a and 8a only W, and all
    // pupils turn 11 to 14 in 2026, above the lower age limit of 8.
    for (int i = 0; i < schueler; ++i) {
        auto r = zuq::test::schueler_einfuegen(v, {.vorname = "V" + std::to_string(i),
                                                   .nachname = "N" + std::to_string(i),
                                                   .klasse = std::to_string(5 + i % 4) + "a",
                                                   .geschlecht = std::string(i % 2 ? "W" : "M"),
                                                   .geburtsjahr = std::int64_t{2026 - 11 - i % 4},
                                                   .nummer = std::int64_t{i + 1}});
        ASSERT_TRUE(r) << r.error().anzeige();
    }
    const std::vector<std::string> kriterien = {"klasse"};
    // Comes last, because the squads are formed from the pupils and disciplines already stored.
    auto r = daten::riegen_bilden(v, kriterien, 2026, daten::KriterienWahl{daten::KriterienWahl::Liste{kriterien}},
                                  kern::Wertungssystem::wettkampf);
    ASSERT_TRUE(r) << r.error().anzeige();
}

// The word has to match exactly and stand in the first field of that name. Nothing may happen
// before this check, not even the backup.
TEST(Datenverwaltung, OhneGenauesWortKeineSicherungUndNichtsGeaendert) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    // The first page request comes before the tables are filled; the filling helper itself does
    // nothing to the schema.
    hier.get("/");
    veranstaltung_fuellen(u, 12);
    // Gives every participation a result, so that a deletion carried out by mistake would show in
    // the count.
    ASSERT_TRUE(oeffnen(u).stapel("UPDATE teilnahme SET leistung = 7.5"));
    const auto mit_leistung = zahl(u, "SELECT COUNT(*) FROM teilnahme WHERE leistung IS NOT NULL");
    for (const auto &a : AKTIONEN) {
        // Other case, a blank around it, empty, missing, and the right word only in the second field.
        auto gross = a.wort;
        // toupper is undefined for negative values, so the character is first made unsigned.
        // "testdaten-erzeugen" becomes "Testdaten-erzeugen".
        gross[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(gross[0])));
        // In a form body '+' stands for a blank, so the second and third entries are the right
        // word with a blank before or after it. In the last one "nein" comes first and is the
        // value that counts.
        const std::vector<std::string> formulare = {
            "bestaetigung=" + gross,      "bestaetigung=+" + a.wort,       "bestaetigung=" + a.wort + "+",
            std::string("bestaetigung="), std::string("andere=") + a.wort, "bestaetigung=nein&bestaetigung=" + a.wort,
        };
        for (const auto &formular : formulare) {
            auto antwort = hier.post(a.pfad, formular);
            EXPECT_EQ(antwort.status, 302u) << a.pfad << " " << formular;
            EXPECT_EQ(antwort.kopf("location"), "/veranstaltung#erweitert-section") << a.pfad;
            auto seite = hier.get("/veranstaltung").koerper;
            // Cuts the page at the start of the section, so the message must stand there or
            // further down. If the section were missing, substr would throw and the test would
            // fail.
            auto erweitert = seite.substr(seite.find("id=\"erweitert-section\""));
            EXPECT_THAT(erweitert, HasSubstr("ergebnis-karte--fehler\" id=\"erweitert-ergebnis\" role=\"status\">\r\n"
                                             "  <p class=\"ergebnis-karte__kopf\">" +
                                             a.ablehnung + "</p>"))
                << a.pfad << " " << formular;
        }
    }
    // Checked once after all 18 requests, since one backup from any of them would still be lying
    // there.
    EXPECT_TRUE(sicherungen(u).empty());
    EXPECT_EQ(zahl(u, "SELECT COUNT(*) FROM teilnahme WHERE leistung IS NOT NULL"), mit_leistung);
    EXPECT_EQ(zahl(u, "SELECT COUNT(*) FROM schueler"), 12);
}

// The action word is right each time, so the device alone leads to the refusal. The redirect goes
// to the event list and not to the section, unlike for a wrong word.
TEST(Datenverwaltung, AnderesGeraetWirdAbgewiesen) {
    Seitenumgebung u;
    Sitzungsclient geraet(u, "127.0.0.2");
    geraet.get("/");
    for (const auto &a : AKTIONEN) {
        auto antwort = geraet.post(a.pfad, "bestaetigung=" + a.wort);
        EXPECT_EQ(antwort.status, 302u) << a.pfad;
        EXPECT_EQ(antwort.kopf("location"), "/veranstaltungen") << a.pfad;
        EXPECT_THAT(geraet.get("/veranstaltungen").koerper,
                    HasSubstr("Diese Aktion ist nur direkt an diesem Rechner möglich, nicht über ein anderes Gerät "
                              "im Netzwerk."));
    }
    // The device is checked before the backup, so a refused device cannot fill the folder either.
    EXPECT_TRUE(sicherungen(u).empty());
}

TEST(Datenverwaltung, OhneSicherungBleibtAllesUnveraendert) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    hier.get("/");
    veranstaltung_fuellen(u, 12);
    // Results and closed squads are exactly what the deletion of performances would reset, so both
    // have to be set beforehand.
    ASSERT_TRUE(oeffnen(u).stapel("UPDATE teilnahme SET leistung = 7.5; UPDATE riege SET abgeschlossen = 1"));
    // The mark of generated test data; deleting the performances removes it, so it must still
    // exist at the end.
    datei_schreiben(ordner(u) / "testdaten_erzeugt.txt", "Testdaten erzeugt\n");
    // A file where the event's backup folder belongs: no backup can be written there (root ignores the
    // permission bits of a folder, so this is the form of an unwritable folder that holds for every user).
    datei_schreiben(u.datenordner() / "automatische-sicherungen" / aktive_id(u), "kein Ordner");
    // Compared below with the number of rows still at 7.5, so one changed or deleted row is enough
    // to fail.
    const auto teilnahmen = zahl(u, "SELECT COUNT(*) FROM teilnahme");
    for (const auto &a : AKTIONEN) {
        // Each round has its own capture, so the action named in the error output belongs to this
        // request.
        testing::internal::CaptureStderr();
        auto antwort = hier.post(a.pfad, "bestaetigung=" + a.wort);
        auto fehler = zuq::test::gefangene_fehlerausgabe();
        EXPECT_EQ(antwort.status, 302u) << a.pfad;
        EXPECT_EQ(antwort.kopf("location"), "/veranstaltung#erweitert-section") << a.pfad;
        EXPECT_THAT(fehler, HasSubstr("Sicherung vor Aktion '" + a.anlass + "' fehlgeschlagen: ")) << a.pfad;
        auto seite = hier.get("/veranstaltung").koerper;
        EXPECT_THAT(seite, HasSubstr("<div class=\"flash flash-error\">" + std::string(SICHERUNG_FEHLT))) << a.pfad;
        // The failure is shown as a flash message; the result card of the section stays away, in
        // contrast to a wrong word.
        EXPECT_THAT(seite, Not(HasSubstr("id=\"erweitert-ergebnis\""))) << a.pfad;
    }
    EXPECT_EQ(zahl(u, "SELECT COUNT(*) FROM teilnahme WHERE leistung = 7.5"), teilnahmen);
    // Not a single squad may have been reopened.
    EXPECT_EQ(zahl(u, "SELECT COUNT(*) FROM riege WHERE abgeschlossen = 0"), 0);
    EXPECT_EQ(zahl(u, "SELECT COUNT(*) FROM schueler"), 12);
    EXPECT_TRUE(fs::exists(ordner(u) / "testdaten_erzeugt.txt"));
}

TEST(Datenverwaltung, LeistungsdatenLoeschenNachSicherung) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    hier.get("/");
    veranstaltung_fuellen(u, 20);
    {
        // The block closes the connection before the action is sent.
        auto v = oeffnen(u);
        // Fills all the columns that the action has to empty; a column left NULL here would pass
        // the check below without proving anything.
        ASSERT_TRUE(v.stapel("UPDATE teilnahme SET leistung = 7.5, punkte = 300, platzpunkte = 2, gesamtpunktzahl "
                             "= 900, erfasst_am = '2026-03-14 09:00:00'; UPDATE riege SET abgeschlossen = 1"));
        // One entry in the change history, so that the later count of 0 shows a deletion.
        ASSERT_TRUE(daten::schreibe_verlaufseintrag(v, "2026-03-14 09:00:00", "ergebnis", "x", "Hauptrechner",
                                                    std::nullopt, std::nullopt));
    }
    datei_schreiben(ordner(u) / "testdaten_erzeugt.txt", "Testdaten erzeugt\n");
    // Taken before the action, because the message has to name this number and the rows themselves
    // have to survive.
    const auto teilnahmen = zahl(u, "SELECT COUNT(*) FROM teilnahme");

    auto antwort = hier.post("/veranstaltung/leistungsdaten-loeschen", "bestaetigung=leistungsdaten-loeschen");
    EXPECT_EQ(antwort.status, 302u);
    EXPECT_EQ(antwort.kopf("location"), "/veranstaltung#erweitert-section");
    auto namen = sicherungen(u);
    ASSERT_EQ(namen.size(), 1u);
    // The time in the name comes from the clock of the test environment and is therefore fixed.
    // The dot is escaped, as it would otherwise stand for any character.
    EXPECT_THAT(namen[0], MatchesRegex("vor-aktion_leistungsdaten-loeschen_2026-03-14_09-05-00\\.zip"));
    // Counts the rows in which all five columns are NULL. Since the number equals the earlier
    // total, the participations were emptied and not deleted.
    EXPECT_EQ(zahl(u, "SELECT COUNT(*) FROM teilnahme WHERE leistung IS NULL AND punkte IS NULL AND platzpunkte IS "
                      "NULL AND gesamtpunktzahl IS NULL AND erfasst_am IS NULL"),
              teilnahmen);
    EXPECT_EQ(zahl(u, "SELECT COUNT(*) FROM riege WHERE abgeschlossen = 1"), 0);
    EXPECT_EQ(zahl(u, "SELECT COUNT(*) FROM aenderungsverlauf"), 0);
    EXPECT_EQ(zahl(u, "SELECT COUNT(*) FROM schueler"), 20);
    // Without results there is no test data left, so the mark goes as well.
    EXPECT_FALSE(fs::exists(ordner(u) / "testdaten_erzeugt.txt"));
    auto seite = hier.get("/veranstaltung").koerper;
    EXPECT_THAT(seite,
                HasSubstr("Leistungsdaten von " + std::to_string(teilnahmen) +
                          " Teilnahme(n) wurden gelöscht. Teilnehmer, Disziplinen und Riegen bleiben erhalten."));
    EXPECT_THAT(seite, Not(HasSubstr("Nächster Schritt")));
}

// Deletes the pupils and all that hangs on them, but leaves the event with its settings in place.
TEST(Datenverwaltung, AlleDatenLoeschenLeertDieTabellen) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    hier.get("/");
    veranstaltung_fuellen(u, 10);
    // Kept as text, so the comparison afterwards notices even a rewritten file with the same
    // meaning.
    auto json_vorher = datei_lesen(ordner(u) / "veranstaltung.json");
    auto antwort = hier.post("/veranstaltung/daten-loeschen", "bestaetigung=alles-loeschen");
    EXPECT_EQ(antwort.kopf("location"), "/veranstaltung#erweitert-section");
    // An ASSERT, because the next line takes the first element and would reach into an empty list.
    ASSERT_EQ(sicherungen(u).size(), 1u);
    EXPECT_THAT(sicherungen(u)[0], HasSubstr("vor-aktion_daten-loeschen_"));
    for (std::string t : {"schueler", "disziplin", "riege", "teilnahme"})
        EXPECT_EQ(zahl(u, "SELECT COUNT(*) FROM " + t), 0) << t;
    EXPECT_EQ(datei_lesen(ordner(u) / "veranstaltung.json"), json_vorher);
    // The message is read on the start page, although the redirect leads to the management
    // section.
    EXPECT_THAT(hier.get("/").koerper, HasSubstr("Alle Daten der aktiven Veranstaltung wurden gelöscht."));
}

TEST(Datenverwaltung, TestdatenFuellenErgebnisseUndMarkieren) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    hier.get("/");
    veranstaltung_fuellen(u, 200);
    // Without this the count after the action could come from results that were there before.
    ASSERT_EQ(zahl(u, "SELECT COUNT(*) FROM teilnahme WHERE leistung IS NOT NULL"), 0);
    // The hint is missing before and the page carries a notice afterwards, so it is the action
    // that brings it about.
    EXPECT_THAT(hier.get("/").koerper, Not(HasSubstr("hinweis-testdaten")));

    auto antwort = hier.post("/veranstaltung/testdaten", "bestaetigung=testdaten-erzeugen");
    EXPECT_EQ(antwort.kopf("location"), "/veranstaltung#erweitert-section");
    ASSERT_EQ(sicherungen(u).size(), 1u);
    EXPECT_THAT(sicherungen(u)[0], HasSubstr("vor-aktion_testdaten_"));
    // The number comes from the database and is then looked for in the page, so the message is
    // checked against what was really stored.
    const auto belegt = zahl(u, "SELECT COUNT(*) FROM teilnahme WHERE leistung IS NOT NULL");
    EXPECT_GT(belegt, 0);
    EXPECT_EQ(datei_lesen(ordner(u) / "testdaten_erzeugt.txt"), "Testdaten erzeugt\n");

    auto seite = hier.get("/veranstaltung").koerper;
    EXPECT_THAT(seite, HasSubstr("<a href=\"/veranstaltung#erweitert-section\">Enthält Testdaten</a>"));
    auto erweitert = seite.substr(seite.find("id=\"erweitert-section\""));
    auto kopf = erweitert.find("<p class=\"ergebnis-karte__kopf\">Testdaten erzeugt.</p>");
    // Only the total is fixed; the breakdown that follows in brackets is left open.
    auto hinweis = erweitert.find(std::to_string(belegt) + " Teilnahmen mit Beispielergebnissen belegt (davon ");
    auto warnung = erweitert.find("Vorher wurde automatisch eine Sicherung angelegt. Das sind Testdaten: Vor der "
                                  "echten Veranstaltung unter &#34;Leistungsdaten löschen&#34; wieder entfernen.");
    // These have to be ASSERTs: npos is the largest position, so a missing text would make the
    // order checks below succeed.
    ASSERT_NE(kopf, std::string::npos);
    ASSERT_NE(hinweis, std::string::npos) << "erste Zahl: belegte Teilnahmen " << belegt;
    ASSERT_NE(warnung, std::string::npos);
    EXPECT_LT(kopf, hinweis);
    EXPECT_LT(hinweis, warnung);
    EXPECT_THAT(erweitert, HasSubstr(">Ergebnisse ansehen und ändern</a>"));
}

TEST(Datenverwaltung, TestdatenLassenSichWiederEintippen) {
    // An event with every discipline of its rule set: each generated value, shown as the entry page shows it,
    // passes the entry check when typed back.
    for (const std::string system : {"wettkampf", "wettbewerb"}) {
        // Each rule set gets its own environment, so results of the first cannot slip into the
        // check of the second.
        Seitenumgebung u;
        Sitzungsclient hier(u);
        hier.get("/");
        // The rule set is stored before the disciplines are created, and the same name is then
        // used to choose them.
        ASSERT_TRUE(daten::speichere_veranstaltungskonfiguration(u.kontext(), {{"wertungssystem", system}}));
        {
            auto v = oeffnen(u);
            // The helper reports errors by throwing. ASSERT_NO_THROW ends the test there and does
            // not let it go on with half a set of disciplines.
            ASSERT_NO_THROW(zuq::test::alle_disziplinen_anlegen(v, daten::lies_wertungssystem(system), 2026, 10));
        }
        auto antwort = hier.post("/veranstaltung/testdaten", "bestaetigung=testdaten-erzeugen");
        EXPECT_EQ(antwort.kopf("location"), "/veranstaltung#erweitert-section");
        // The mark stands for a successful run; without it there would be no generated values to
        // check.
        ASSERT_TRUE(fs::exists(ordner(u) / "testdaten_erzeugt.txt")) << system;
        auto v = oeffnen(u);
        // Counts the values looked at. An empty list of rejections proves something only if there
        // was enough to reject, hence the lower limit of 1000.
        std::size_t geprueft = 0;
        const auto abgelehnt = zuq::test::abgelehnte_leistungen(v, system == "wettbewerb", &geprueft);
        EXPECT_GT(geprueft, 1000u) << system;
        EXPECT_TRUE(abgelehnt.empty()) << system << ": " << testing::PrintToString(abgelehnt);
    }
}

// The generator cannot finish for this event. The failure has to leave the participations without
// results and the event without the mark.
TEST(Datenverwaltung, TestdatenMitMeldungDesGenerators) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    hier.get("/");
    {
        // A discipline without any formula: the points inverse has no performance for it.
        auto v = oeffnen(u);
        // Both pupils were born in 2019 and turn 7 in 2026, which lies within the discipline's
        // range of 5 to 99. They are thus entered for it, and the generator cannot just pass it
        // over.
        ASSERT_TRUE(
            v.stapel(zuq::test::disziplin_sql({{.config_key = "seil",
                                                .name = "Seilspringen",
                                                .kategorie = "SPRINT",
                                                .einheit = "meter",
                                                .wertungsrichtung = "GROESSER_IST_BESSER",
                                                .kennwert = nullptr,
                                                .altersklasse_von = 5,
                                                .altersklasse_bis = 99}}) +
                     ";" +
                     zuq::test::schueler_sql(
                         {{.vorname = "A", .nachname = "Sieben", .klasse = "1a", .geburtsjahr = 2019, .nummer = 1},
                          {.vorname = "B", .nachname = "Sieben", .klasse = "1a", .geburtsjahr = 2019, .nummer = 2}})));
        const std::vector<std::string> kriterien = {"klasse"};
        ASSERT_TRUE(daten::riegen_bilden(v, kriterien, 2026,
                                         daten::KriterienWahl{daten::KriterienWahl::Liste{kriterien}},
                                         kern::Wertungssystem::wettkampf));
    }
    auto antwort = hier.post("/veranstaltung/testdaten", "bestaetigung=testdaten-erzeugen");
    EXPECT_EQ(antwort.kopf("location"), "/veranstaltung#erweitert-section");
    // The backup is made before the generator starts, so it stays even when the generator then
    // fails.
    EXPECT_EQ(sicherungen(u).size(), 1u);
    // The mark is tied to success: an event without generated results must not be shown as
    // containing test data.
    EXPECT_FALSE(fs::exists(ordner(u) / "testdaten_erzeugt.txt"));
    EXPECT_EQ(zahl(u, "SELECT COUNT(*) FROM teilnahme WHERE leistung IS NOT NULL"), 0);
    // The text of the generator reaches the page unchanged as the head of the error card, and is
    // compared letter for letter.
    EXPECT_THAT(hier.get("/").koerper,
                HasSubstr("ergebnis-karte--fehler\" id=\"erweitert-ergebnis\" role=\"status\">\r\n"
                          "  <p class=\"ergebnis-karte__kopf\">Keine Formel fur Seilspringen "
                          "bekannt.</p>"));
}

// The other tests expect this address as a literal in the redirects; here the function that
// supplies it is checked on its own, without a request.
TEST(Datenverwaltung, RuecksprungZumErweitertenBereich) {
    Seitenumgebung u;
    EXPECT_EQ(seiten::zurueck_zur_verwaltung(), "/veranstaltung#erweitert-section");
}

} // namespace

} // namespace datenverwaltung_test
