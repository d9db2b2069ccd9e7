/*
 * Brings an event database to the current table layout and records in SQLite's user_version how
 * far it has come. aktualisiere_schema first creates absent tables in their newest form and makes
 * sure of the data identity, then runs the numbered steps above the stored version. Steps look at
 * the columns or indexes present, or update only rows that still hold an old value, so repeating
 * one after an interruption does no harm. The step order is fixed: a step's place in the array is
 * the version it leads to.
 */
#include "daten/speicher/schema.hpp"

#include "daten/speicher/datenkennung.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace zuq::daten {

namespace {

// "CREATE TABLE name (" LF, dann die Zeilen mit je einem Tab davor, getrennt durch ", " LF, dann LF ")".
std::string create_table(std::string_view name, std::initializer_list<std::string_view> zeilen) {
    // For name t and lines a and b the text is "CREATE TABLE t (", LF, tab, "a, ", LF, tab, "b",
    // LF, ")". SQLite keeps the text of the statement in sqlite_master, so this spacing ends up in
    // the database file.
    std::string text = fmt::format("CREATE TABLE {} (\n", name);
    bool erste = true;
    for (std::string_view zeile : zeilen) {
        if (!erste)
            text += ", \n";
        erste = false;
        text += '\t';
        text += zeile;
    }
    text += "\n)";
    return text;
}

const std::vector<SchemaTabelle> &tabellen() {
    // Built on the first call and kept until the process ends, so spans and pointers into the list
    // stay valid. Referenced tables stand before the tables that refer to them. A column added
    // here reaches existing databases only through a step of its own, because a table that already
    // exists is not created again.
    static const std::vector<SchemaTabelle> liste = {
        {"disziplin",
         create_table("disziplin",
                      {"id INTEGER NOT NULL", "config_key VARCHAR(120) NOT NULL", "name VARCHAR(120) NOT NULL",
                       "kategorie VARCHAR(8) NOT NULL", "einheit VARCHAR(20) NOT NULL",
                       "wertungsrichtung VARCHAR(19) NOT NULL", "kennwert VARCHAR(30)",
                       "geschlecht VARCHAR(1) NOT NULL", "altersklasse_von INTEGER NOT NULL",
                       "altersklasse_bis INTEGER NOT NULL", "PRIMARY KEY (id)",
                       "CONSTRAINT uq_disziplin_config_key_geschlecht UNIQUE (config_key, geschlecht)"}),
         {"CREATE INDEX ix_disziplin_config_key ON disziplin (config_key)"}},
        {"schueler",
         create_table("schueler",
                      {"id INTEGER NOT NULL", "vorname VARCHAR(80) NOT NULL", "nachname VARCHAR(80) NOT NULL",
                       "klasse VARCHAR(20) NOT NULL", "geschlecht VARCHAR(1) NOT NULL", "geburtsjahr INTEGER NOT NULL",
                       "divers BOOLEAN NOT NULL", "behinderungsklasse VARCHAR(2)",
                       "nur_zwei_disziplinen_moeglich BOOLEAN", "nummer INTEGER NOT NULL", "PRIMARY KEY (id)",
                       "CONSTRAINT uq_schueler_identitaet UNIQUE (vorname, nachname, klasse, geburtsjahr)"}),
         {"CREATE INDEX ix_schueler_nummer ON schueler (nummer)"}},
        {"riege",
         create_table("riege",
                      {"id INTEGER NOT NULL", "disziplin_id INTEGER NOT NULL", "klasse VARCHAR(20) NOT NULL",
                       "kriterien TEXT", "nummer INTEGER NOT NULL", "abgeschlossen BOOLEAN NOT NULL",
                       "PRIMARY KEY (id)", "CONSTRAINT uq_riege_disziplin_klasse UNIQUE (disziplin_id, klasse)",
                       "FOREIGN KEY(disziplin_id) REFERENCES disziplin (id)"}),
         {"CREATE INDEX ix_riege_nummer ON riege (nummer)"}},
        {"teilnahme",
         create_table("teilnahme", {"id INTEGER NOT NULL", "schueler_id INTEGER NOT NULL", "riege_id INTEGER NOT NULL",
                                    "leistung FLOAT", "messmethode VARCHAR(12) DEFAULT 'MANUELL' NOT NULL",
                                    "ohne_sportprothese BOOLEAN", "punkte INTEGER", "platzpunkte INTEGER",
                                    "gesamtpunktzahl INTEGER", "erfasst_am DATETIME", "PRIMARY KEY (id)",
                                    "CONSTRAINT uq_teilnahme_schueler_riege UNIQUE (schueler_id, riege_id)",
                                    "FOREIGN KEY(schueler_id) REFERENCES schueler (id)",
                                    "FOREIGN KEY(riege_id) REFERENCES riege (id)"}),
         {}},
    };
    return liste;
}

// Eine Zeile der eingebauten Korrekturen der unteren Altersgrenze (Schritt 7).
struct AltersklassenKorrektur {
    std::string_view config_key;
    // The correction applies only while the lower age limit still has this value; a row with
    // another limit is left as it is.
    std::int64_t alt;
    std::int64_t neu;
};

// The keys stay unchanged even where they contain the old limit: "sprint_50m_w_9_12" keeps its
// name while its altersklasse_von goes from 9 to 8.
constexpr std::array<AltersklassenKorrektur, 11> KORREKTUREN = {{
    {"sprint_50m_w_9_12", 9, 8},
    {"schlagballwurf_80g_w_9_11", 9, 8},
    {"weitsprung_w_9_99", 9, 8},
    {"hochsprung_w_9_99", 9, 8},
    {"ausdauer_800m_w_9_99", 9, 8},
    {"sprint_50m_m_9_12", 9, 8},
    {"schlagballwurf_80g_m_9_10", 9, 8},
    {"weitsprung_m_9_99", 9, 8},
    {"hochsprung_m_9_99", 9, 8},
    {"ausdauer_1000m_m_9_99", 9, 8},
    {"ballwurf_200g_w_12_99", 12, 14},
}};

// Steps 1 to 6 pick their column by its position here, so entries must not be reordered. SQLite
// adds a NOT NULL column only with a default other than NULL, which is why `nummer` and
// `messmethode` carry one here.
constexpr std::array<NachgetrageneSpalte, 6> NACHGETRAGEN = {{
    {"schueler", "behinderungsklasse", "VARCHAR"},
    {"schueler", "nur_zwei_disziplinen_moeglich", "BOOLEAN"},
    {"schueler", "nummer", "INTEGER NOT NULL DEFAULT 0"},
    {"riege", "kriterien", "TEXT"},
    {"teilnahme", "ohne_sportprothese", "BOOLEAN"},
    {"teilnahme", "messmethode", "VARCHAR NOT NULL DEFAULT 'MANUELL'"},
}};

Ergebnis<bool> spalte_nachtragen(Verbindung &verbindung, const NachgetrageneSpalte &s) {
    return spalte_hinzufuegen(verbindung, s.tabelle, s.spalte, s.typ);
}

// Erste Spalte jeder Zeile als Text.
Ergebnis<std::vector<std::string>> namen_aus_pragma(Verbindung &verbindung, const std::string &sql) {
    auto st = verbindung.vorbereiten(sql);
    if (!st)
        return std::unexpected(st.error());
    std::vector<std::string> namen;
    for (;;) {
        auto zeile = st->schritt();
        if (!zeile)
            return std::unexpected(zeile.error());
        if (!*zeile)
            return namen;
        auto name = st->text(1);
        if (!name)
            return std::unexpected(name.error());
        namen.push_back(std::move(*name));
    }
}

// Compares exactly, including upper and lower case.
bool enthaelt(const std::vector<std::string> &liste, std::string_view name) {
    return std::find(liste.begin(), liste.end(), name) != liste.end();
}

// Schritt 3: jeder Schueler bekommt seine Stelle in der Folge klasse, nachname, vorname, id als Nummer.
Ergebnis<bool> fuehre_nummern_ein(Verbindung &verbindung) {
    auto spalten = spaltennamen_von(verbindung, "schueler");
    if (!spalten)
        return std::unexpected(spalten.error());
    // The column serves as the mark that numbering is done: if it exists, the numbers are left
    // alone, even when the version was not yet stored.
    const NachgetrageneSpalte &nummer = NACHGETRAGEN[2];
    if (enthaelt(*spalten, nummer.spalte))
        return false;
    // Column and numbers are committed together; otherwise an interruption could leave all pupils
    // at the default 0 and the next run would skip them. BEGIN fails inside an open transaction,
    // so this step needs a connection without one. Numbers start at 1 and classes sort as text: of
    // 5a Meyer, 5a Adam and 10b Zorn, Zorn gets 1, Adam 2 and Meyer 3.
    const std::string skript =
        fmt::format("BEGIN IMMEDIATE;\n"
                    "         ALTER TABLE {} ADD COLUMN {} {};\n"
                    "         UPDATE schueler SET nummer = (\n"
                    "             SELECT reihenfolge FROM (\n"
                    "                 SELECT id, ROW_NUMBER() OVER (\n"
                    "                     ORDER BY klasse, nachname, vorname, id) AS reihenfolge\n"
                    "                 FROM schueler) AS sortiert\n"
                    "             WHERE sortiert.id = schueler.id);\n"
                    "         COMMIT;",
                    nummer.tabelle, nummer.spalte, nummer.typ);
    // A failure after BEGIN leaves the transaction open, so it is rolled back here. The result of
    // the rollback is ignored, because the first error is the one to report.
    if (auto r = verbindung.stapel(skript); !r) {
        (void)verbindung.stapel("ROLLBACK");
        return std::unexpected(r.error());
    }
    return true;
}

// Schritt 7: meldet immer eine Aenderung, auch wenn keine Zeile passte.
Ergebnis<bool> korrigiere_altersklassen(Verbindung &verbindung) {
    for (const auto &k : KORREKTUREN) {
        // The old value in the condition makes a repeat harmless: a row moved from 12 to 14 no
        // longer matches. One key can match several rows, as it is unique only together with
        // `geschlecht`.
        auto r = verbindung.ausfuehren(
            "UPDATE disziplin SET altersklasse_von = ?1 WHERE config_key = ?2 AND altersklasse_von = ?3",
            {k.neu, k.config_key, k.alt});
        if (!r)
            return std::unexpected(r.error());
    }
    return true;
}

// Schritt 8.
Ergebnis<bool> lege_nummern_indizes_an(Verbindung &verbindung) {
    auto schueler = indexnamen_von(verbindung, "schueler");
    if (!schueler)
        return std::unexpected(schueler.error());
    auto riege = indexnamen_von(verbindung, "riege");
    if (!riege)
        return std::unexpected(riege.error());
    std::vector<std::string> alle = std::move(*schueler);
    alle.insert(alle.end(), riege->begin(), riege->end());
    // If just one of the two indexes exists, the script still runs, and IF NOT EXISTS passes over
    // that one.
    if (enthaelt(alle, "ix_schueler_nummer") && enthaelt(alle, "ix_riege_nummer"))
        return false;
    if (auto r = verbindung.stapel("CREATE INDEX IF NOT EXISTS ix_schueler_nummer ON schueler (nummer);\n"
                                   "         CREATE INDEX IF NOT EXISTS ix_riege_nummer ON riege (nummer);");
        !r)
        return std::unexpected(r.error());
    return true;
}

} // namespace

std::span<const SchemaTabelle> schema_tabellen() {
    return tabellen();
}
std::span<const NachgetrageneSpalte> nachgetragene_spalten() {
    return NACHGETRAGEN;
}

Ergebnis<std::int64_t> schema_version_lesen(Verbindung &verbindung) {
    return verbindung.ganzzahl_abfrage("PRAGMA user_version");
}

Ergebnis<void> setze_schema_version(Verbindung &verbindung, std::int64_t n) {
    return verbindung.stapel(fmt::format("PRAGMA user_version = {}", n));
}

Ergebnis<std::vector<std::string>> spaltennamen_von(Verbindung &verbindung, std::string_view tabelle) {
    // The table name goes into the SQL unquoted and must be a plain identifier.
    return namen_aus_pragma(verbindung, fmt::format("PRAGMA table_info({})", tabelle));
}

Ergebnis<std::vector<std::string>> indexnamen_von(Verbindung &verbindung, std::string_view tabelle) {
    return namen_aus_pragma(verbindung, fmt::format("PRAGMA index_list({})", tabelle));
}

Ergebnis<bool> spalte_hinzufuegen(Verbindung &verbindung, std::string_view tabelle, std::string_view spalte,
                                  std::string_view typ) {
    // SQLite's ADD COLUMN has no IF NOT EXISTS, so the columns are checked first. True means the
    // column was added now, false that it was there already.
    auto spalten = spaltennamen_von(verbindung, tabelle);
    if (!spalten)
        return std::unexpected(spalten.error());
    if (enthaelt(*spalten, spalte))
        return false;
    if (auto r = verbindung.stapel(fmt::format("ALTER TABLE {} ADD COLUMN {} {}", tabelle, spalte, typ)); !r)
        return std::unexpected(r.error());
    return true;
}

Ergebnis<void> lege_fehlende_tabellen_an(Verbindung &verbindung) {
    std::vector<const SchemaTabelle *> fehlend;
    for (const SchemaTabelle &tabelle : schema_tabellen()) {
        // Only the table's existence counts; its columns and indexes are not compared. An old
        // `schueler` table without `nummer` therefore passes here and gets column and index in
        // steps 3 and 8.
        auto besteht = verbindung.ganzzahl_abfrage(
            "SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1)", {tabelle.name});
        if (!besteht)
            return std::unexpected(besteht.error());
        if (*besteht == 0)
            fehlend.push_back(&tabelle);
    }
    if (fehlend.empty())
        return {};
    // All or none: a first start cut off half-way would otherwise leave a file with some of the tables. A
    // savepoint, so that the call also works inside a caller's transaction.
    if (auto r = verbindung.stapel("SAVEPOINT fehlende_tabellen"); !r)
        return r;
    auto anlegen = [&]() -> Ergebnis<void> {
        for (const SchemaTabelle *tabelle : fehlend) {
            if (auto r = verbindung.stapel(tabelle->create_table); !r)
                return r;
            for (std::string_view index : tabelle->indizes)
                if (auto r = verbindung.stapel(index); !r)
                    return r;
        }
        return {};
    };
    if (auto r = anlegen(); !r) {
        (void)verbindung.stapel("ROLLBACK TO fehlende_tabellen; RELEASE fehlende_tabellen");
        return r;
    }
    // Outside a caller's transaction this RELEASE is the commit and can itself fail, for instance
    // on a lock, with the savepoint still open; hence the same clean-up.
    if (auto r = verbindung.stapel("RELEASE fehlende_tabellen"); !r) {
        (void)verbindung.stapel("ROLLBACK TO fehlende_tabellen; RELEASE fehlende_tabellen");
        return r;
    }
    return {};
}

Ergebnis<SchemaStand> aktualisiere_schema(Verbindung &verbindung,
                                          const std::function<void(std::int64_t)> &vor_migration) {
    // Runs before the version is read, so a new file also goes through the steps: it starts at 0
    // with full tables, steps 1 to 6 find their columns, step 7 reports a change and step 8 finds
    // its indexes.
    if (auto r = lege_fehlende_tabellen_an(verbindung); !r)
        return std::unexpected(r.error());
    if (auto r = datenkennung_lesen(verbindung); !r)
        return std::unexpected(r.error());
    auto gefunden = schema_version_lesen(verbindung);
    if (!gefunden)
        return std::unexpected(gefunden.error());
    const std::int64_t v = *gefunden;
    if (v > SCHEMA_VERSION)
        return SchemaStand{SchemaStand::Art::Neuer, v};
    if (v == SCHEMA_VERSION)
        return SchemaStand{SchemaStand::Art::Aktuell, v};

    // Eine fehlschlagende Abfrage zaehlt als "keine Schueler".
    auto hat_schueler = verbindung.ganzzahl_abfrage("SELECT EXISTS (SELECT 1 FROM schueler)");
    // Called before the first step, with the old version, so the callback still sees the data as
    // the steps will find them. An empty function is allowed.
    if (hat_schueler && *hat_schueler != 0 && vor_migration)
        vor_migration(v);

    using Schritt = std::function<Ergebnis<bool>(Verbindung &)>;
    // Entry n - 1 leads to version n, and there must be an entry for each version up to
    // SCHEMA_VERSION. A new step belongs at the end, since inserting one would shift the numbers
    // that existing databases have stored.
    const std::array<Schritt, 8> schritte = {
        [](Verbindung &c) { return spalte_nachtragen(c, NACHGETRAGEN[0]); },
        [](Verbindung &c) { return spalte_nachtragen(c, NACHGETRAGEN[1]); },
        fuehre_nummern_ein,
        [](Verbindung &c) { return spalte_nachtragen(c, NACHGETRAGEN[3]); },
        [](Verbindung &c) { return spalte_nachtragen(c, NACHGETRAGEN[4]); },
        [](Verbindung &c) { return spalte_nachtragen(c, NACHGETRAGEN[5]); },
        korrigiere_altersklassen,
        lege_nummern_indizes_an,
    };
    // A stored 5 starts with step 6, at index 5; a negative version counts as 0. The version is
    // written after a step that changed something, so a later failure resumes behind it.
    for (std::int64_t nummer = std::max<std::int64_t>(v, 0) + 1; nummer <= SCHEMA_VERSION; ++nummer) {
        auto geaendert = schritte[static_cast<std::size_t>(nummer - 1)](verbindung);
        if (!geaendert)
            return std::unexpected(geaendert.error());
        if (*geaendert)
            if (auto r = setze_schema_version(verbindung, nummer); !r)
                return std::unexpected(r.error());
    }
    // Steps that found nothing to do did not store their number: with both indexes present, step 8
    // would leave the version at 7.
    if (auto r = setze_schema_version(verbindung, SCHEMA_VERSION); !r)
        return std::unexpected(r.error());
    return SchemaStand{SchemaStand::Art::Aktualisiert, v};
}

} // namespace zuq::daten
