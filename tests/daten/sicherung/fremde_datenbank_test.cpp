// Event databases of foreign make on the three ways in (import, restore, key take-over), on real files: each
// is refused with the sentence naming what it holds and changes nothing; a database this program made passes
// each way, and a save into it afterwards changes exactly its own row.
#include "daten/sicherung/sicherung.hpp"
#include "daten/sicherung/veranstaltungstransfer.hpp"
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "daten/veranstaltung/schemapruefung.hpp"
#include "daten/veranstaltungs_hilfen.hpp"
#include "hilfen/fremde_datenbank.hpp"
#include "hilfen/prozess.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zuq::daten::test {
namespace {

std::map<std::string, std::string> inhalt_des_ordners(const fs::path &ordner) {
    std::map<std::string, std::string> dateien;
    for (const auto &e : fs::directory_iterator(ordner))
        dateien[e.path().filename().string()] = e.is_regular_file() ? lies(e.path()) : "<Ordner>";
    return dateien;
}

// The results of participations 1 and 2 as text ("-" for none).
std::string leistungen_eins_zwei(const fs::path &db, const std::string &schluessel = SCHLUESSEL) {
    auto v = oeffne(db, schluessel);
    return text_abfrage(v, "SELECT group_concat(IFNULL(leistung, '-'), ' ') FROM (SELECT leistung FROM teilnahme "
                           "ORDER BY id)");
}

// A save of participation 1 as the entry pages write it, on a connection of this program.
void erste_zeile_speichern(const fs::path &db) {
    auto v = oeffne(db);
    ASSERT_TRUE(v.ausfuehren("UPDATE teilnahme SET leistung = ?1 WHERE id = 1", {8.4}));
}

struct Zugangsfall {
    const char *was;
    std::string sql;
    std::string fehler; // empty: taken over
};

std::vector<Zugangsfall> zugangsfaelle() {
    std::vector<Zugangsfall> liste = {{"eigene", "", ""}};
    for (const auto &f : zuq::test::fremde_teile())
        liste.push_back({f.was, f.sql, zuq::test::fremdes_schema_satz(f.genannt)});
    return liste;
}

struct FremdeDatenbank : ::testing::Test {
    Kontext k;

    // An event `name` (not active) whose database holds the two participations and `sql`, under `schluessel`.
    VeranstaltungsPfade veranstaltung(const std::string &name, const std::string &sql,
                                      const std::string &schluessel = SCHLUESSEL) {
        auto e = lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", name}}, false);
        EXPECT_TRUE(e) << fehlertext(e);
        auto pfade = *veranstaltungspfade(k.kontext, (*e)["id"].get<std::string>());
        zuq::test::datenbank_mit(pfade.datenbank, schluessel, sql);
        return pfade;
    }
    std::string archiv(const std::string &name, const std::string &sql) {
        auto pfade = veranstaltung(name, sql);
        auto zip = sicherung_zip_bauen(k.kontext, pfade.ordner.filename().string());
        EXPECT_TRUE(zip) << fehlertext(zip);
        return zip ? *zip : "";
    }
};

// What the refusals keep out: in the file itself, the trigger writes every save into the next row too.
TEST_F(FremdeDatenbank, DerTriggerSchreibtDieNaechsteZeile) {
    auto pfade = veranstaltung("Quelle", zuq::test::fremde_teile()[0].sql);
    erste_zeile_speichern(pfade.datenbank);
    EXPECT_EQ(leistungen_eins_zwei(pfade.datenbank), "8.4 8.4");
}

TEST_F(FremdeDatenbank, Wiederherstellen) {
    auto fest = veranstaltung("Fest", "");
    ASSERT_TRUE(setze_aktive_veranstaltung(k.kontext, "fest"));
    int n = 0;
    for (const auto &f : zugangsfaelle()) {
        const auto zip = archiv("Quelle " + std::to_string(n++), f.sql);
        {
            auto v = oeffne(fest.datenbank);
            ASSERT_TRUE(v.ausfuehren("UPDATE teilnahme SET leistung = 3.0"));
        }
        EXPECT_EQ(fehlertext(sicherung_einspielen(k.kontext, "fest", zip)),
                  f.fehler.empty() ? "<kein Fehler>" : f.fehler)
            << f.was;
        // Refused: the old data stays; taken over: the backup's.
        EXPECT_EQ(leistungen_eins_zwei(fest.datenbank), f.fehler.empty() ? "- -" : "3.0 3.0") << f.was;
        auto v = oeffne(fest.datenbank);
        EXPECT_EQ(fremde_schemateile(v).value_or(std::vector<std::string>{"<Fehler>"}), std::vector<std::string>{})
            << f.was;
        erste_zeile_speichern(fest.datenbank);
        EXPECT_EQ(leistungen_eins_zwei(fest.datenbank), f.fehler.empty() ? "8.4 -" : "8.4 3.0") << f.was;
    }
}

TEST_F(FremdeDatenbank, Importieren) {
    int n = 0;
    for (const auto &f : zugangsfaelle()) {
        const auto zip = archiv("Quelle " + std::to_string(n++), f.sql);
        const auto liste = veranstaltungsliste_lesen(k.kontext);
        const auto ordner = inhalt_des_ordners(k.kontext.datenordner / "veranstaltungen");
        auto eintrag = backup_importieren(k.kontext, zip, "Import");
        EXPECT_EQ(fehlertext(eintrag), f.fehler.empty() ? "<kein Fehler>" : f.fehler) << f.was;
        if (!f.fehler.empty()) {
            // No event, no folder: nothing of the file was kept.
            EXPECT_EQ(veranstaltungsliste_lesen(k.kontext), liste) << f.was;
            EXPECT_EQ(inhalt_des_ordners(k.kontext.datenordner / "veranstaltungen"), ordner) << f.was;
            continue;
        }
        auto pfade = *veranstaltungspfade(k.kontext, (*eintrag)["id"].get<std::string>());
        EXPECT_TRUE(pruefe_datenbank(zuq::test::prozess(), pfade.datenbank, SCHLUESSEL));
        erste_zeile_speichern(pfade.datenbank);
        EXPECT_EQ(leistungen_eins_zwei(pfade.datenbank), "8.4 -");
    }
}

TEST_F(FremdeDatenbank, SchluesselUebernehmen) {
    int n = 0;
    for (const auto &f : zugangsfaelle()) {
        auto pfade = veranstaltung("Fremd " + std::to_string(n++), f.sql, SCHLUESSEL_B);
        const auto id = pfade.ordner.filename().string();
        const auto vorher = inhalt_des_ordners(pfade.ordner);
        auto kopie = uebernehme_datenbank_schluessel(k.kontext, id, SCHLUESSEL_B);
        EXPECT_EQ(fehlertext(kopie), f.fehler.empty() ? "<kein Fehler>" : f.fehler) << f.was;
        if (!f.fehler.empty()) {
            EXPECT_EQ(inhalt_des_ordners(pfade.ordner), vorher) << f.was;
            continue;
        }
        EXPECT_TRUE(pruefe_datenbank(zuq::test::prozess(), pfade.datenbank, SCHLUESSEL));
        erste_zeile_speichern(pfade.datenbank);
        EXPECT_EQ(leistungen_eins_zwei(pfade.datenbank), "8.4 -");
    }
}

} // namespace
} // namespace zuq::daten::test
