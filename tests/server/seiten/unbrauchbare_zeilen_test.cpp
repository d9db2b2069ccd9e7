// Event databases made under this computer's key with one row the program cannot use, against the real server: the
// restore of an uploaded backup, the event import and the key take-over each refuse it with the sentence that names
// the table, the row and the column, and change nothing; placed as the active event by hand, the self-test says
// the same.
#include "daten/sicherung/sicherung.hpp"
#include "daten/speicher/schluessel.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "hilfen/fremde_datenbank.hpp"
#include "hilfen/prozess.hpp"
#include "server/seiten/schluessel_hilfen.hpp"
#include "server/seiten/selbsttest.hpp"
#include "text/maskieren.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace zuq::server::unbrauchbare_zeilen_test {
namespace {

using test::datei_lesen;

// Seals the key file and is sent along with it, so the take-over below is not refused for a wrong
// passphrase.
const std::string PASSWORT = "Herbst 2026!";

// Puts the sentence through the HTML step before wrapping it, because the sentences hold
// characters such as the double quotes in "X" and are searched for in page source.
std::string als_flash(const std::string &text) {
    std::string html;
    text::html_anhaengen(html, text);
    return test::flash_html("error", html);
}

// Inserts zeile and wert as they are, so the caller supplies the whole row phrase and any quotes.
// With "schueler", "mit der id 2", "geschlecht" and "\"X\"" the sentence reads: in der Zeile mit
// der id 2 in der Spalte „geschlecht“, and ends in "X" and a full stop. Numbers are passed without
// quotes.
std::string satz(const std::string &tabelle, const std::string &zeile, const std::string &spalte,
                 const std::string &wert) {
    return "In der Tabelle „" + tabelle + "“ steht in der Zeile " + zeile + " in der Spalte „" + spalte +
           "“ ein Wert, den ZUQ-Tool nicht verwenden kann: " + wert + ".";
}

// A history entry of a result whose value before the save is `davor`.
std::string ergebniseintrag(const std::string &davor) {
    // Creates the table before inserting. davor lands inside a single-quoted SQL literal, so it
    // must not contain a single quote; the double quotes of JSON do no harm. The value after the
    // save is an ordinary 8.4 measured as MANUELL, which leaves davor as the column to be named.
    return std::string(daten::VERLAUF_CREATE) +
           ";INSERT INTO aenderungsverlauf (zeitpunkt, art, beschreibung, quelle, davor, danach) VALUES "
           "('2026-06-18 09:00:00', 'ergebnis', 'Berg, Anna (5a), Sprint: leer → 8,4', 'Hauptrechner', '" +
           davor +
           "', '{\"teilnahme_id\":1,\"leistung\":8.4,\"messmethode\":\"MANUELL\",\"ohne_sportprothese\":null,"
           "\"erfasst_am\":\"2026-06-18 09:00:00.000000\"}')";
}

// was labels a failure through SCOPED_TRACE, sql spoils one row, and satz is the sentence each of
// the doors must then show.
struct Fall {
    const char *was;
    std::string sql;
    std::string satz;
};

// Each case has one unusable value. The numeric ones sit at the edges: 9223372036854775807 and
// -9223372036854775808 are the ends of a signed 64-bit integer, 1e999 is too large for a double
// and becomes infinity, shown as "inf", while 1e308 is still finite and must be refused all the
// same. The blob x'00ff41' stays a blob in SQLite even in a text column. The row of
// sqlite_sequence is named by its table entry instead of an id, and SQLite creates that table only
// along with an AUTOINCREMENT table, so the CREATE statement has to run first.
std::vector<Fall> faelle() {
    const std::string id2 = "mit der id 2", id1 = "mit der id 1";
    return {
        {"Geschlecht", "UPDATE schueler SET geschlecht = 'X' WHERE id = 2",
         satz("schueler", id2, "geschlecht", "\"X\"")},
        {"Behinderungsklasse", "UPDATE schueler SET behinderungsklasse = 'ZZ' WHERE id = 2",
         satz("schueler", id2, "behinderungsklasse", "\"ZZ\"")},
        {"Messmethode", "UPDATE teilnahme SET messmethode = 'LASER' WHERE id = 2",
         satz("teilnahme", id2, "messmethode", "\"LASER\"")},
        {"Wertungsrichtung", "UPDATE disziplin SET wertungsrichtung = 'X'",
         satz("disziplin", id1, "wertungsrichtung", "\"X\"")},
        {"Kategorie", "UPDATE disziplin SET kategorie = 'LASER'", satz("disziplin", id1, "kategorie", "\"LASER\"")},
        {"Disziplingeschlecht", "UPDATE disziplin SET geschlecht = 'Q'", satz("disziplin", id1, "geschlecht", "\"Q\"")},
        {"Binaerwert im Vornamen", "UPDATE schueler SET vorname = x'00ff41' WHERE id = 2",
         satz("schueler", id2, "vorname", "Binärdaten oder ungültiger Text")},
        {"Punkte am Ende", "UPDATE teilnahme SET punkte = 9223372036854775807 WHERE id = 2",
         satz("teilnahme", id2, "punkte", "9223372036854775807")},
        {"Geburtsjahr am Anfang", "UPDATE schueler SET geburtsjahr = -9223372036854775808 WHERE id = 2",
         satz("schueler", id2, "geburtsjahr", "-9223372036854775808")},
        {"Leistung unendlich", "UPDATE teilnahme SET leistung = 1e999 WHERE id = 1",
         satz("teilnahme", id1, "leistung", "inf")},
        {"Verlaufsfolge am Ende",
         std::string(daten::VERLAUF_CREATE) +
             ";INSERT INTO sqlite_sequence (name, seq) VALUES ('aenderungsverlauf', 9223372036854775807)",
         satz("sqlite_sequence", "für „aenderungsverlauf“", "seq", "9223372036854775807")},
        {"Verlauf mit unbekannter Messmethode",
         ergebniseintrag(R"({"teilnahme_id":1,"leistung":null,"messmethode":"LASER","ohne_sportprothese":null,)"
                         R"("erfasst_am":null})"),
         satz("aenderungsverlauf", id1, "davor", "\"LASER\" für teilnahme.messmethode")},
        {"Verlauf mit riesiger Leistung",
         ergebniseintrag(R"({"teilnahme_id":1,"leistung":1e308,"messmethode":"MANUELL","ohne_sportprothese":null,)"
                         R"("erfasst_am":null})"),
         satz("aenderungsverlauf", id1, "davor", "1e+308 für teilnahme.leistung")},
    };
}

TEST(UnbrauchbareZeilen, WiederherstellenImportUebernahmeUndSelbsttest) {
    test::Seitenumgebung u;
    test::Sitzungsclient hier(u);
    ASSERT_EQ(hier.get("/veranstaltungen").status, 200);
    const auto aktiv = test::aktive_id(u);
    const auto db = u.veranstaltungen() / aktiv / "zuq.db";
    // Prepared with an empty statement, unlike the two databases in the loop, so the active event
    // carries no spoiled row.
    zuq::test::datenbank_mit(db, test::SEITEN_SCHLUESSEL, "");
    int n = 0;
    for (const auto &f : faelle()) {
        SCOPED_TRACE(f.was);
        // Gives each round its own event names, such as "Quelle 0" and "Fremd 0", since the events
        // of earlier rounds stay in place.
        const std::string nummer = std::to_string(n++);
        auto quelle = test::veranstaltung_unter(u, "Quelle " + nummer, test::SEITEN_SCHLUESSEL);
        zuq::test::datenbank_mit(u.veranstaltungen() / quelle / "zuq.db", test::SEITEN_SCHLUESSEL, f.sql);
        auto zip = daten::sicherung_zip_bauen(u.kontext(), quelle);
        // The archive is dereferenced in two requests below. Building it has to succeed even
        // though the database inside holds the spoiled row.
        ASSERT_TRUE(zip);
        auto fremd = test::veranstaltung_unter(u, "Fremd " + nummer, test::SCHLUESSEL_B);
        const auto fremde_db = u.veranstaltungen() / fremd / "zuq.db";
        // The same spoiled row under the other key, for the take-over.
        zuq::test::datenbank_mit(fremde_db, test::SCHLUESSEL_B, f.sql);
        const auto fremde_bytes = datei_lesen(fremde_db);
        const auto db_vorher = datei_lesen(db);
        // Counted after both events of this round exist, so a difference later can only come from
        // the import.
        const auto ordner_vorher = std::distance(std::filesystem::directory_iterator(u.veranstaltungen()), {});

        const std::string rueck = "/veranstaltungen/" + aktiv + "/backup-wiederherstellen";
        auto a = test::mehrteil_senden(hier, rueck,
                                       {{"bestaetigung", "wiederherstellen"}, {"backup_datei", *zip, "zeilen.zip"}});
        // The restore answers with a redirect to its own page, and the message appears on the next
        // GET of that page.
        EXPECT_EQ(a.status, 302u);
        EXPECT_EQ(a.kopf("location"), rueck);
        auto seite = hier.get(rueck).koerper;
        EXPECT_THAT(seite, testing::HasSubstr(als_flash(f.satz)));
        EXPECT_THAT(seite, testing::Not(testing::HasSubstr("vollständig wiederhergestellt")));
        // Compared byte by byte, so even a restore that was begun and rolled back with a changed
        // file would show.
        EXPECT_EQ(datei_lesen(db), db_vorher);

        auto b = test::mehrteil_senden(hier, "/veranstaltungen/import",
                                       {{"zip_datei", *zip, "zeilen.zip"}, {"veranstaltungsname", ""}});
        // Unlike the restore, the import shows its message directly in the response body, with its
        // own prefix before the sentence. The folder count below proves that no half-imported
        // event is left behind.
        EXPECT_EQ(b.status, 200u);
        EXPECT_THAT(b.koerper, testing::HasSubstr(als_flash("Fehler beim Import: " + f.satz)));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(u.veranstaltungen()), {}), ordner_vorher);

        const std::string uebernahme = "/veranstaltungen/" + fremd + "/schluessel-uebernehmen";
        // The key file holds the key the foreign event was made with, so the row is what stands in
        // the way. The event must keep its bytes and must not become the active one.
        auto c = test::mehrteil_senden(
            hier, uebernahme,
            {{"schluessel_datei", daten::erzeuge_schluesseldatei(test::SCHLUESSEL_B, PASSWORT).value(), "b.zuqkey"},
             {"passphrase", PASSWORT}});
        EXPECT_EQ(c.kopf("location"), uebernahme);
        EXPECT_THAT(hier.get(uebernahme).koerper, testing::HasSubstr(als_flash(f.satz)));
        EXPECT_EQ(datei_lesen(fremde_db), fremde_bytes);
        EXPECT_EQ(test::aktive_id(u), aktiv);

        // A fourth door: switching to the spoiled event, which is already under this computer's
        // key. It leads back to the list, and the active event stays as it was.
        auto d = hier.post("/veranstaltungen/" + quelle + "/wechseln");
        EXPECT_EQ(d.kopf("location"), "/veranstaltungen");
        EXPECT_THAT(hier.get("/veranstaltungen").koerper,
                    testing::HasSubstr(als_flash("Diese Veranstaltung konnte nicht geöffnet werden: " + f.satz)));
        EXPECT_EQ(test::aktive_id(u), aktiv);

        // The same database as the active event, put there without any of the doors above.
        ASSERT_TRUE(daten::setze_aktive_veranstaltung(u.kontext(), quelle));
        auto zeile = selbsttest_datenbank(u.kontext());
        EXPECT_EQ(zeile.name, "Datenbank lesbar und konsistent");
        EXPECT_FALSE(zeile.ok);
        EXPECT_EQ(zeile.text, f.satz);
        // Puts the sound event back. The next round expects it to be active, and so does the check
        // after the loop.
        ASSERT_TRUE(daten::setze_aktive_veranstaltung(u.kontext(), aktiv));
    }
    // The sound event passes.
    auto zeile = selbsttest_datenbank(u.kontext());
    // Runs after the rounds, so it also covers the active database having come through each
    // refused restore.
    EXPECT_TRUE(zeile.ok) << zeile.text;
}

} // namespace
} // namespace zuq::server::unbrauchbare_zeilen_test
