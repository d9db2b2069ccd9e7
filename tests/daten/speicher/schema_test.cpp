/*
 * Runs the schema upgrade against SQLite files in a temporary folder and reads the outcome back
 * from sqlite_master and the stored version. The cases start from an empty file, a version 2 file
 * with pupils, a version 9 file and a file locked by a second connection. An upgrade reports what
 * it did together with the version it found, and hands that version to a hook before old data is
 * changed. The last two cases call the step that creates missing tables directly, alone and inside
 * a caller's transaction.
 */
#include "daten/speicher/schema.hpp"

#include "daten/hilfen.hpp"
#include "daten/verlauf/verlauf.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>

#include <vector>

namespace zuq::daten::test {
namespace {

// Compared byte for byte with what SQLite stores, so the tabs and the blank before each newline
// count. Both texts are written out here because the loop over schema_tabellen() compares the
// program's list with a file made from it, and would not notice a change in that list.
const std::string DISZIPLIN_DDL =
    "CREATE TABLE disziplin (\n\tid INTEGER NOT NULL, \n\tconfig_key VARCHAR(120) NOT NULL, "
    "\n\tname VARCHAR(120) NOT NULL, \n\tkategorie VARCHAR(8) NOT NULL, \n\teinheit "
    "VARCHAR(20) NOT NULL, \n\twertungsrichtung VARCHAR(19) NOT NULL, \n\tkennwert "
    "VARCHAR(30), \n\tgeschlecht VARCHAR(1) NOT NULL, \n\taltersklasse_von INTEGER NOT "
    "NULL, \n\taltersklasse_bis INTEGER NOT NULL, \n\tPRIMARY KEY (id), \n\tCONSTRAINT "
    "uq_disziplin_config_key_geschlecht UNIQUE (config_key, geschlecht)\n)";
const std::string TEILNAHME_DDL =
    "CREATE TABLE teilnahme (\n\tid INTEGER NOT NULL, \n\tschueler_id INTEGER NOT NULL, \n\triege_id INTEGER NOT NULL, "
    "\n\tleistung FLOAT, \n\tmessmethode VARCHAR(12) DEFAULT 'MANUELL' NOT NULL, \n\tohne_sportprothese BOOLEAN, "
    "\n\tpunkte INTEGER, \n\tplatzpunkte INTEGER, \n\tgesamtpunktzahl INTEGER, \n\terfasst_am DATETIME, \n\tPRIMARY "
    "KEY (id), \n\tCONSTRAINT uq_teilnahme_schueler_riege UNIQUE (schueler_id, riege_id), \n\tFOREIGN "
    "KEY(schueler_id) REFERENCES schueler (id), \n\tFOREIGN KEY(riege_id) REFERENCES riege (id)\n)";

// Records the version passed in each hook call, so a test sees how often the hook ran and with
// what.
struct Aufzeichnung {
    std::vector<std::int64_t> aufrufe;
    std::function<void(std::int64_t)> haken() {
        // Captures this: the recorder must outlive the function it hands out and stay where it is.
        return [this](std::int64_t v) { aufrufe.push_back(v); };
    }
};

TEST(Schema, NeueDatenbankErreichtVersion8MitGenauerDdl) {
    TempOrdner ordner;
    auto v = oeffne(ordner.pfad / "zuq.db");
    Aufzeichnung haken;
    auto stand = aktualisiere_schema(v, haken.haken());
    ASSERT_TRUE(stand) << stand.error().anzeige();
    // The number is the version found before the run, here 0 for the new file; the version reached
    // is read separately below.
    EXPECT_EQ(*stand, (SchemaStand{SchemaStand::Art::Aktualisiert, 0}));
    // A new file holds nothing to back up, so the hook stays silent.
    EXPECT_TRUE(haken.aufrufe.empty());
    EXPECT_EQ(*schema_version_lesen(v), 8);
    EXPECT_EQ(text_abfrage(v, "SELECT sql FROM sqlite_master WHERE name = 'disziplin'"), DISZIPLIN_DDL);
    EXPECT_EQ(text_abfrage(v, "SELECT sql FROM sqlite_master WHERE name = 'teilnahme'"), TEILNAHME_DDL);
    for (const auto &t : schema_tabellen()) {
        EXPECT_EQ(text_abfrage(v, fmt::format("SELECT sql FROM sqlite_master WHERE name = '{}'", t.name)),
                  t.create_table);
        // An index text is SQL itself and is therefore bound as a parameter; a count of 1 means it
        // stands in the file word for word.
        for (auto index : t.indizes)
            EXPECT_EQ(*v.ganzzahl_abfrage("SELECT count(*) FROM sqlite_master WHERE sql = ?1", {index}), 1);
    }
    // SQLite also builds indexes for UNIQUE constraints such as uq_teilnahme_schueler_riege and
    // stores them with a NULL sql. The filter leaves the three created by a statement of their
    // own.
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"), 3);
    // Ein zweiter Lauf aendert nichts.
    EXPECT_EQ(*aktualisiere_schema(v, haken.haken()), (SchemaStand{SchemaStand::Art::Aktuell, 8}));
}

TEST(Schema, NeuereVersionBleibtUnberuehrt) {
    TempOrdner ordner;
    auto v = oeffne(ordner.pfad / "zuq.db");
    ASSERT_TRUE(aktualisiere_schema(v, nullptr));
    ASSERT_TRUE(v.ausfuehren("INSERT INTO disziplin VALUES (1, 'weitsprung_w_9_99', 'W', 'sprung', 'm', "
                             "'groesser_ist_besser', NULL, 'W', 9, 99)"));
    // One above the version this program reaches: the file now looks as if a later program had
    // written it.
    ASSERT_TRUE(setze_schema_version(v, 9));
    Aufzeichnung haken;
    // Neither an error nor an upgrade: the answer names the newer version, and the row, the
    // version and the hook show that nothing ran.
    EXPECT_EQ(*aktualisiere_schema(v, haken.haken()), (SchemaStand{SchemaStand::Art::Neuer, 9}));
    EXPECT_EQ(*schema_version_lesen(v), 9);
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT altersklasse_von FROM disziplin"), 9);
    EXPECT_TRUE(haken.aufrufe.empty());
}

TEST(Schema, AlteVersionMitSchuelernSichertEinmalUndNummeriert) {
    TempOrdner ordner;
    auto v = oeffne(ordner.pfad / "zuq.db");
    baue_version_2(v);
    Aufzeichnung haken;
    auto stand = aktualisiere_schema(v, haken.haken());
    ASSERT_TRUE(stand) << stand.error().anzeige();
    EXPECT_EQ(*stand, (SchemaStand{SchemaStand::Art::Aktualisiert, 2}));
    // One call with the starting version 2, although the run goes up to 8: not one call per
    // version step.
    EXPECT_EQ(haken.aufrufe, std::vector<std::int64_t>{2});
    EXPECT_EQ(*schema_version_lesen(v), 8);
    // klasse, nachname, vorname, id: 5a Berg Anna(2); 5b Adam Ali(3); 5b Berg Anna(4), Anna(5); 5b Berg Zoe(1)
    EXPECT_EQ(
        text_abfrage(v, "SELECT group_concat(id || ':' || nummer, ' ') FROM (SELECT * FROM schueler ORDER BY id)"),
        "1:5 2:1 3:2 4:3 5:4");
    // The inner SELECT sorts by id, so the values are joined in that order, one per discipline.
    EXPECT_EQ(text_abfrage(v, "SELECT group_concat(altersklasse_von, ' ') FROM (SELECT * FROM disziplin ORDER BY id)"),
              "8 10 14");
    // An upgraded file is checked for single columns and the index by name, not for its whole DDL
    // as a new file is.
    auto riege = spaltennamen_von(v, "riege");
    EXPECT_NE(std::find(riege->begin(), riege->end(), "kriterien"), riege->end());
    auto teilnahme = spaltennamen_von(v, "teilnahme");
    EXPECT_NE(std::find(teilnahme->begin(), teilnahme->end(), "messmethode"), teilnahme->end());
    auto indizes = indexnamen_von(v, "schueler");
    EXPECT_NE(std::find(indizes->begin(), indizes->end(), "ix_schueler_nummer"), indizes->end());
}

TEST(Schema, GesperrtesNummerierenRolltZurueckUndBleibtBeiVersion2) {
    TempOrdner ordner;
    auto datei = ordner.pfad / "zuq.db";
    auto v = oeffne(datei);
    baue_version_2(v);
    auto halter = oeffne(datei);
    // Takes SQLite's write lock at once, so the upgrade on the other connection can still read but
    // not write.
    ASSERT_TRUE(halter.stapel("BEGIN IMMEDIATE"));
    // Cuts the wait for the lock to 50 ms; the upgrade then fails soon instead of waiting as long
    // as the connection otherwise would.
    sqlite3_busy_timeout(v.roh(), 50);
    auto stand = aktualisiere_schema(v, nullptr);
    ASSERT_FALSE(stand);
    EXPECT_EQ(stand.error().anzeige(), "Datenbankfehler: database is locked");
    // Has to come before the last upgrade in this test, which needs the write lock itself.
    ASSERT_TRUE(halter.stapel("ROLLBACK"));
    EXPECT_EQ(*schema_version_lesen(v), 2);
    auto spalten = spaltennamen_von(v, "schueler");
    // Finding end() means the column is absent: the failed run left neither a new version nor half
    // of the numbering step.
    EXPECT_EQ(std::find(spalten->begin(), spalten->end(), "nummer"), spalten->end());
    // The same connection can simply try again and starts from 2 once more. It also runs without a
    // hook, so a null one is allowed even with old data.
    EXPECT_EQ(*aktualisiere_schema(v, nullptr), (SchemaStand{SchemaStand::Art::Aktualisiert, 2}));
}

TEST(Schema, LegeFehlendeTabellenAnErgaenztNurDieFehlende) {
    TempOrdner ordner;
    auto v = oeffne(ordner.pfad / "zuq.db");
    ASSERT_TRUE(lege_fehlende_tabellen_an(v));
    // The extra column marks the existing schueler table. If it were dropped and made anew, the
    // column would be gone.
    ASSERT_TRUE(v.stapel("DROP TABLE teilnahme; ALTER TABLE schueler ADD COLUMN extra TEXT;"));
    ASSERT_TRUE(lege_fehlende_tabellen_an(v));
    auto spalten = spaltennamen_von(v, "schueler");
    EXPECT_NE(std::find(spalten->begin(), spalten->end(), "extra"), spalten->end());
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT count(*) FROM sqlite_master WHERE name = 'teilnahme'"), 1);
}

// A failure half-way leaves none of the missing tables: the next start finds the file as it was.
TEST(Schema, LegeFehlendeTabellenAnGanzOderGarNicht) {
    TempOrdner ordner;
    auto v = oeffne(ordner.pfad / "zuq.db");
    // The index that the table riege brings already stands elsewhere, so its creation fails after disziplin,
    // schueler and riege itself.
    ASSERT_TRUE(v.stapel("CREATE TABLE fremd (nummer INTEGER); CREATE INDEX ix_riege_nummer ON fremd (nummer);"));
    auto r = lege_fehlende_tabellen_an(v);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().anzeige().find("ix_riege_nummer"), std::string::npos) << r.error().anzeige();
    // The one table left is fremd; the tables created before the failing index were rolled back.
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 1);
    EXPECT_FALSE(v.in_transaktion());

    // Inside a caller's transaction it leaves that transaction open and whole.
    ASSERT_TRUE(v.stapel("DROP TABLE fremd; BEGIN IMMEDIATE; CREATE TABLE vorher (x);"));
    ASSERT_TRUE(lege_fehlende_tabellen_an(v));
    EXPECT_TRUE(v.in_transaktion());
    ASSERT_TRUE(v.stapel("ROLLBACK"));
    // Had the call committed on its own, vorher and the new tables would have survived the
    // ROLLBACK.
    EXPECT_EQ(*v.ganzzahl_abfrage("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 0);
}

} // namespace
} // namespace zuq::daten::test
