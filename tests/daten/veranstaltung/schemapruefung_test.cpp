// Which schemas count as this program's own, on real SQLCipher files: every version it makes or upgrades from
// passes; every object and every column or table rule it does not make is named.
#include "daten/veranstaltung/schemapruefung.hpp"
#include "hilfen/prozess.hpp"

#include "daten/hilfen.hpp"
#include "daten/speicher/datenkennung.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "daten/veranstaltungs_hilfen.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "hilfen/fremde_datenbank.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zuq::daten::test {
namespace {

// The text of one of our tables with `alt` replaced by `neu` (the test fails when `alt` is not in it).
std::string geaenderte_ddl(std::string_view tabelle, const std::string &alt, const std::string &neu) {
    for (const auto &t : schema_tabellen()) {
        if (t.name != tabelle)
            continue;
        std::string text = t.create_table;
        auto stelle = text.find(alt);
        EXPECT_NE(stelle, std::string::npos) << alt;
        if (stelle != std::string::npos)
            text.replace(stelle, alt.size(), neu);
        return text;
    }
    ADD_FAILURE() << tabelle;
    return {};
}

// Everything this program writes into an event database: schema, identity, a history entry (so that
// sqlite_sequence exists) and rows.
void wie_im_betrieb(Verbindung &v) {
    ASSERT_TRUE(aktualisiere_schema(v, nullptr));
    ASSERT_TRUE(v.stapel(zuq::test::zwei_teilnahmen_sql()));
    ASSERT_TRUE(v.stapel(VERLAUF_CREATE));
    ASSERT_TRUE(v.ausfuehren("INSERT INTO aenderungsverlauf (zeitpunkt, art, beschreibung, quelle) "
                             "VALUES ('2026-03-14 09:05:00', 'ergebnis', 'x', 'Hauptrechner')"));
}

std::vector<std::string> fremde_in(const fs::path &pfad) {
    auto v = oeffne(pfad);
    auto fremde = fremde_schemateile(v);
    EXPECT_TRUE(fremde) << fremde.error().anzeige();
    return fremde ? *fremde : std::vector<std::string>{"<Fehler>"};
}

TEST(SchemaHerkunft, JedeEigeneVersionGilt) {
    struct Fall {
        const char *was;
        std::function<void(Verbindung &)> bauen;
    };
    const std::vector<Fall> faelle = {
        {"aktuell", wie_im_betrieb},
        {"aktuell mit Statistik",
         [](Verbindung &v) {
             wie_im_betrieb(v);
             ASSERT_TRUE(v.stapel("ANALYZE"));
         }},
        // As the migration tests make an older event.
        {"Version 7",
         [](Verbindung &v) {
             wie_im_betrieb(v);
             ASSERT_TRUE(setze_schema_version(v, 7));
         }},
        {"Version 2", baue_version_2},
        {"Version 2 aktualisiert",
         [](Verbindung &v) {
             baue_version_2(v);
             ASSERT_TRUE(aktualisiere_schema(v, nullptr));
         }},
        // Every column the upgrade adds, written into the tables by ALTER TABLE.
        {"Version 0 aktualisiert",
         [](Verbindung &v) {
             baue_version_2(v);
             ASSERT_TRUE(v.stapel("ALTER TABLE schueler DROP COLUMN behinderungsklasse; ALTER TABLE schueler DROP "
                                  "COLUMN nur_zwei_disziplinen_moeglich; PRAGMA user_version = 0;"));
             ASSERT_TRUE(aktualisiere_schema(v, nullptr));
         }},
    };
    TempOrdner t;
    for (const auto &f : faelle) {
        const auto pfad = t.pfad / (std::string(f.was) + ".db");
        {
            auto v = oeffne(pfad);
            f.bauen(v);
        }
        EXPECT_EQ(fremde_in(pfad), std::vector<std::string>{}) << f.was;
        auto geprueft = pruefe_datenbank(zuq::test::prozess(), pfad, SCHLUESSEL_A);
        EXPECT_TRUE(geprueft) << f.was << ": " << geprueft.error().anzeige();
    }
    // The upgraded old tables really went through ALTER TABLE: their texts differ from a new database's.
    auto v = oeffne(t.pfad / "Version 0 aktualisiert.db");
    EXPECT_NE(text_abfrage(v, "SELECT sql FROM sqlite_master WHERE name = 'teilnahme'")
                  .find("messmethode VARCHAR NOT NULL DEFAULT 'MANUELL'"),
              std::string::npos);
    auto sequenz = oeffne(t.pfad / "aktuell mit Statistik.db");
    EXPECT_EQ(*sequenz.ganzzahl_abfrage("SELECT count(*) FROM sqlite_master WHERE name IN ('sqlite_sequence', "
                                        "'sqlite_stat1') OR name LIKE 'sqlite_autoindex_%'"),
              2 + 4);
}

TEST(SchemaHerkunft, FremdeTeileWerdenBenannt) {
    struct Fall {
        const char *was;
        std::string vorher; // run before the schema is made: a table of ours in another form
        std::string nachher;
        std::string genannt;
    };
    std::vector<Fall> faelle;
    for (const auto &f : zuq::test::fremde_teile())
        faelle.push_back({f.was, "", f.sql, f.genannt});
    const std::string teilnahme = R"(geänderte Tabelle "teilnahme")";
    const std::vector<Fall> weitere = {
        {"Sicht unter dem Namen des Verlaufs", "",
         "DROP TABLE aenderungsverlauf; CREATE VIEW aenderungsverlauf AS SELECT 1", R"(Sicht "aenderungsverlauf")"},
        {"Ausdruck unter unserem Indexnamen", "",
         "DROP INDEX ix_schueler_nummer; CREATE INDEX ix_schueler_nummer ON schueler (nummer + 0)",
         R"(geänderter Index "ix_schueler_nummer")"},
        {"Teilindex unter unserem Indexnamen", "",
         "DROP INDEX ix_schueler_nummer; CREATE INDEX ix_schueler_nummer ON schueler (nummer) WHERE nummer > 0",
         R"(geänderter Index "ix_schueler_nummer")"},
        {"eindeutiger Index unter unserem Namen", "",
         "DROP INDEX ix_riege_nummer; CREATE UNIQUE INDEX ix_riege_nummer ON riege (nummer)",
         R"(geänderter Index "ix_riege_nummer")"},
        {"berechnete Spalte", "", "ALTER TABLE teilnahme ADD COLUMN doppelt INTEGER GENERATED ALWAYS AS (punkte * 2)",
         teilnahme + R"( (Spalte "doppelt"))"},
        {"weitere Spalte", "", "ALTER TABLE schueler ADD COLUMN notiz TEXT",
         R"(geänderte Tabelle "schueler" (Spalte "notiz"))"},
        {"Vorgabe als Ausdruck", geaenderte_ddl("teilnahme", "DEFAULT 'MANUELL'", "DEFAULT (upper('manuell'))"), "",
         teilnahme + R"( (Spalte "messmethode"))"},
        {"andere Vorgabe", geaenderte_ddl("teilnahme", "DEFAULT 'MANUELL'", "DEFAULT 'FOTO'"), "",
         teilnahme + R"( (Spalte "messmethode"))"},
        {"Spaltenpruefung", geaenderte_ddl("teilnahme", "leistung FLOAT", "leistung FLOAT CHECK (leistung < 1000)"), "",
         teilnahme + R"( (Spalte "leistung"))"},
        {"andere Affinitaet", geaenderte_ddl("teilnahme", "leistung FLOAT", "leistung TEXT"), "",
         teilnahme + R"( (Spalte "leistung"))"},
        {"Sortierfolge",
         geaenderte_ddl("schueler", "vorname VARCHAR(80) NOT NULL", "vorname VARCHAR(80) NOT NULL COLLATE NOCASE"), "",
         R"(geänderte Tabelle "schueler" (Spalte "vorname"))"},
        {"Schluessel ohne Zeilennummer", geaenderte_ddl("teilnahme", "id INTEGER NOT NULL", "id BIGINT NOT NULL"), "",
         teilnahme + R"( (Spalte "id"))"},
        {"ohne Primaerschluessel", geaenderte_ddl("teilnahme", "PRIMARY KEY (id), \n\t", ""), "",
         teilnahme + " (ohne ihren Primärschlüssel)"},
        {"Tabellenpruefung", geaenderte_ddl("teilnahme", "\n)", ", \n\tCHECK (punkte >= 0)\n)"), "",
         teilnahme + R"x( (Einschränkung "check ( punkte >= 0 )"))x"},
        {"Ersetzen bei Konflikt",
         geaenderte_ddl("teilnahme", "UNIQUE (schueler_id, riege_id)",
                        "UNIQUE (schueler_id, riege_id) ON CONFLICT REPLACE"),
         "", teilnahme + R"( (Einschränkung "constraint uq_teilnahme_schueler_riege unique ( schueler_id …"))"},
        {"Loeschen mit dem Schueler",
         geaenderte_ddl("teilnahme", "REFERENCES schueler (id)", "REFERENCES schueler (id) ON DELETE CASCADE"), "",
         teilnahme + R"( (Einschränkung "foreign key ( schueler_id ) references schueler ( id ) on de…"))"},
        {"ohne Zeilennummer", geaenderte_ddl("teilnahme", "\n)", "\n) WITHOUT ROWID"), "",
         teilnahme + " (Angaben nach der Spaltenliste)"},
        {"streng", std::string(DATENKENNUNG_CREATE) + " STRICT", "",
         R"(geänderte Tabelle "datenkennung" (Angaben nach der Spaltenliste))"},
        {"Schluesselwort als Name", geaenderte_ddl("teilnahme", "leistung FLOAT", "leistung FLOAT \"not\" \"null\""),
         "", teilnahme + R"( (Spalte "leistung"))"},
    };
    faelle.insert(faelle.end(), weitere.begin(), weitere.end());
    TempOrdner t;
    int n = 0;
    for (const auto &f : faelle) {
        const auto pfad = t.pfad / (std::to_string(n++) + ".db");
        {
            auto v = oeffne(pfad);
            if (!f.vorher.empty())
                ASSERT_TRUE(v.stapel(f.vorher)) << f.was;
            wie_im_betrieb(v);
            ASSERT_TRUE(v.stapel(f.nachher)) << f.was;
        }
        EXPECT_EQ(fremde_in(pfad), std::vector<std::string>{f.genannt}) << f.was;
        EXPECT_EQ(fehlertext(pruefe_datenbank(zuq::test::prozess(), pfad, SCHLUESSEL_A)),
                  zuq::test::fremdes_schema_satz(f.genannt))
            << f.was;
    }
}

// A CHECK of the file is never evaluated: the schema is refused before the integrity check, which would run it
// (and here find a row that breaks it).
TEST(SchemaHerkunft, VorDerIntegritaetspruefung) {
    TempOrdner t;
    const auto pfad = t.pfad / "zuq.db";
    {
        auto v = oeffne(pfad);
        ASSERT_TRUE(v.stapel(geaenderte_ddl("teilnahme", "\n)", ", \n\tCHECK (punkte >= 0)\n)")));
        wie_im_betrieb(v);
        ASSERT_TRUE(v.stapel("PRAGMA ignore_check_constraints = ON; UPDATE teilnahme SET punkte = -1"));
    }
    {
        auto v = oeffne(pfad);
        EXPECT_NE(text_abfrage(v, "PRAGMA integrity_check"), "ok");
    }
    EXPECT_EQ(
        fehlertext(pruefe_datenbank(zuq::test::prozess(), pfad, SCHLUESSEL_A)),
        zuq::test::fremdes_schema_satz(R"x(geänderte Tabelle "teilnahme" (Einschränkung "check ( punkte >= 0 )"))x"));
}

// Many objects, long names and names with line breaks: the sentence names ten, counts the rest, and spells out
// what a name holds without letting it run on.
TEST(SchemaHerkunft, DerSatzBleibtKurzUndLesbar) {
    TempOrdner t;
    const auto pfad = t.pfad / "zuq.db";
    const std::string lang(100, 'x');
    {
        auto v = oeffne(pfad);
        wie_im_betrieb(v);
        ASSERT_TRUE(v.stapel("CREATE VIEW \"zeile\nneu\" AS SELECT 1; CREATE VIEW " + lang + " AS SELECT 1"));
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(v.stapel("CREATE VIEW v" + std::to_string(i) + " AS SELECT 1"));
    }
    std::string erwartet = R"(Sicht "zeile\nneu", Sicht ")" + std::string(60, 'x') + R"(…")";
    for (int i = 0; i < 8; ++i)
        erwartet += R"(, Sicht "v)" + std::to_string(i) + "\"";
    erwartet += " und 2 weitere";
    EXPECT_EQ(fehlertext(pruefe_datenbank(zuq::test::prozess(), pfad, SCHLUESSEL_A)),
              zuq::test::fremdes_schema_satz(erwartet));
}

// The second line: even in a database that was never checked, no view, trigger or column rule calls a function
// with side effects.
TEST(SchemaHerkunft, SchemaRuftKeineUnsicherenFunktionen) {
    TempOrdner t;
    auto v = oeffne(t.pfad / "zuq.db");
    ASSERT_TRUE(v.stapel("CREATE VIEW ausfuhr AS SELECT sqlcipher_export('main') AS x"));
    auto r = v.stapel("SELECT * FROM ausfuhr");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().anzeige().find("unsafe use of sqlcipher_export()"), std::string::npos) << r.error().anzeige();
}

} // namespace
} // namespace zuq::daten::test
