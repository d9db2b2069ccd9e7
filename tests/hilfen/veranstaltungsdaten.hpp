#pragma once
// Filling an event's database in tests: pupils, disciplines, squads and participations as rows with named fields,
// written either as one INSERT text (for a script that fills several tables) or through a prepared statement.
//
// A field left out has the value the rows of the tests mostly had: a pupil is a girl, born 2014, class 5a, not
// diverse, no disability class, number 0; a discipline the girls' 50 m sprint for ages 9 to 12; a squad class 5a of
// discipline 1, number 0, open, without criteria; a participation pupil 1 in squad 1, by hand, without a result.
// id nullptr lets the database choose it. Rows that must break the schema's rules stay raw SQL in their test.
#include "daten/speicher/datenbank.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace zuq::test {

struct Schuelerzeile {
    daten::SqlWert id = nullptr;
    daten::SqlWert vorname = "V";
    daten::SqlWert nachname = "N";
    daten::SqlWert klasse = "5a";
    daten::SqlWert geschlecht = "W";
    daten::SqlWert geburtsjahr = 2014;
    daten::SqlWert divers = 0;
    daten::SqlWert behinderungsklasse = nullptr;
    daten::SqlWert nur_zwei_disziplinen_moeglich = nullptr;
    daten::SqlWert nummer = 0;
};

// The value as an SQL literal: NULL, a number, or a text in single quotes with quotes doubled.
inline std::string sql_literal(const daten::SqlWert &wert) {
    struct Besucher {
        std::string operator()(std::nullptr_t) const { return "NULL"; }
        std::string operator()(std::int64_t zahl) const { return std::to_string(zahl); }
        std::string operator()(double zahl) const { return fmt::format("{}", zahl); }
        std::string operator()(const std::string &text) const {
            std::string aus = "'";
            for (char c : text) {
                aus += c;
                if (c == '\'')
                    aus += '\'';
            }
            return aus + "'";
        }
    };
    return std::visit(Besucher{}, wert.inhalt());
}

struct Disziplinzeile {
    daten::SqlWert id = nullptr;
    daten::SqlWert config_key = "sprint_50m_w_9_12";
    daten::SqlWert name = "Sprint";
    daten::SqlWert kategorie = "sprint";
    daten::SqlWert einheit = "sekunden";
    daten::SqlWert wertungsrichtung = "KLEINER_IST_BESSER";
    daten::SqlWert kennwert = "50m";
    daten::SqlWert geschlecht = "W";
    daten::SqlWert altersklasse_von = 9;
    daten::SqlWert altersklasse_bis = 12;
};

struct Riegenzeile {
    daten::SqlWert id = nullptr;
    daten::SqlWert disziplin_id = 1;
    daten::SqlWert klasse = "5a";
    daten::SqlWert kriterien = nullptr;
    daten::SqlWert nummer = 0;
    daten::SqlWert abgeschlossen = 0;
};

struct Teilnahmezeile {
    daten::SqlWert id = nullptr;
    daten::SqlWert schueler_id = 1;
    daten::SqlWert riege_id = 1;
    daten::SqlWert leistung = nullptr;
    daten::SqlWert messmethode = "MANUELL";
    daten::SqlWert ohne_sportprothese = nullptr;
    daten::SqlWert punkte = nullptr;
    daten::SqlWert platzpunkte = nullptr;
    daten::SqlWert gesamtpunktzahl = nullptr;
    daten::SqlWert erfasst_am = nullptr;
};

// The columns after id and a row's values for them, in the table's order.
inline constexpr std::string_view DISZIPLIN_SPALTEN = "config_key, name, kategorie, einheit, wertungsrichtung, "
                                                      "kennwert, geschlecht, altersklasse_von, altersklasse_bis";
inline std::vector<daten::SqlWert> spaltenwerte(const Disziplinzeile &z) {
    return {z.config_key, z.name,       z.kategorie,        z.einheit,         z.wertungsrichtung,
            z.kennwert,   z.geschlecht, z.altersklasse_von, z.altersklasse_bis};
}
inline constexpr std::string_view RIEGE_SPALTEN = "disziplin_id, klasse, kriterien, nummer, abgeschlossen";
inline std::vector<daten::SqlWert> spaltenwerte(const Riegenzeile &z) {
    return {z.disziplin_id, z.klasse, z.kriterien, z.nummer, z.abgeschlossen};
}
inline constexpr std::string_view TEILNAHME_SPALTEN = "schueler_id, riege_id, leistung, messmethode, "
                                                      "ohne_sportprothese, punkte, platzpunkte, gesamtpunktzahl, "
                                                      "erfasst_am";
inline std::vector<daten::SqlWert> spaltenwerte(const Teilnahmezeile &z) {
    return {z.schueler_id, z.riege_id,    z.leistung,        z.messmethode, z.ohne_sportprothese,
            z.punkte,      z.platzpunkte, z.gesamtpunktzahl, z.erfasst_am};
}

// One INSERT of all `zeilen` into `tabelle`, without a closing semicolon; the id column is written only when a
// row gives an id.
template <class Zeile>
std::string zeilen_sql(std::string_view tabelle, std::string_view spalten, std::span<const Zeile> zeilen) {
    bool mit_id = false;
    for (const auto &z : zeilen)
        mit_id = mit_id || !std::holds_alternative<std::nullptr_t>(z.id.inhalt());
    std::string sql = fmt::format("INSERT INTO {} ({}{}) VALUES ", tabelle, mit_id ? "id, " : "", spalten);
    bool erste = true;
    for (const auto &z : zeilen) {
        sql += erste ? "(" : ", (";
        if (mit_id)
            sql += sql_literal(z.id) + ", ";
        bool erster_wert = true;
        for (const auto &wert : spaltenwerte(z)) {
            if (!erster_wert)
                sql += ", ";
            sql += sql_literal(wert);
            erster_wert = false;
        }
        sql += ')';
        erste = false;
    }
    return sql;
}

// The rows written out in the test, or (as a vector) made in a loop; at least one row.
inline std::string disziplin_sql(const std::vector<Disziplinzeile> &zeilen) {
    return zeilen_sql<Disziplinzeile>("disziplin", DISZIPLIN_SPALTEN, zeilen);
}
inline std::string disziplin_sql(std::initializer_list<Disziplinzeile> zeilen) {
    return disziplin_sql(std::vector(zeilen));
}
inline std::string riege_sql(const std::vector<Riegenzeile> &zeilen) {
    return zeilen_sql<Riegenzeile>("riege", RIEGE_SPALTEN, zeilen);
}
inline std::string riege_sql(std::initializer_list<Riegenzeile> zeilen) {
    return riege_sql(std::vector(zeilen));
}
inline std::string teilnahme_sql(const std::vector<Teilnahmezeile> &zeilen) {
    return zeilen_sql<Teilnahmezeile>("teilnahme", TEILNAHME_SPALTEN, zeilen);
}
inline std::string teilnahme_sql(std::initializer_list<Teilnahmezeile> zeilen) {
    return teilnahme_sql(std::vector(zeilen));
}

// Write one row with bound parameters; the row id the database gave it, or the database's error.
inline daten::Ergebnis<std::int64_t> eingefuegte_id(daten::Verbindung &verbindung, daten::Ergebnis<std::int64_t> r) {
    if (!r)
        return std::unexpected(r.error());
    return verbindung.letzte_zeilen_id();
}
inline daten::Ergebnis<std::int64_t> disziplin_einfuegen(daten::Verbindung &verbindung, const Disziplinzeile &z) {
    return eingefuegte_id(verbindung,
                          verbindung.ausfuehren(fmt::format("INSERT INTO disziplin (id, {}) VALUES (?1, ?2, "
                                                            "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                                                            DISZIPLIN_SPALTEN),
                                                {z.id, z.config_key, z.name, z.kategorie, z.einheit, z.wertungsrichtung,
                                                 z.kennwert, z.geschlecht, z.altersklasse_von, z.altersklasse_bis}));
}
inline daten::Ergebnis<std::int64_t> riege_einfuegen(daten::Verbindung &verbindung, const Riegenzeile &z) {
    return eingefuegte_id(
        verbindung,
        verbindung.ausfuehren(fmt::format("INSERT INTO riege (id, {}) VALUES (?1, ?2, ?3, ?4, ?5, ?6)", RIEGE_SPALTEN),
                              {z.id, z.disziplin_id, z.klasse, z.kriterien, z.nummer, z.abgeschlossen}));
}
inline daten::Ergebnis<std::int64_t> teilnahme_einfuegen(daten::Verbindung &verbindung, const Teilnahmezeile &z) {
    return eingefuegte_id(
        verbindung,
        verbindung.ausfuehren(fmt::format("INSERT INTO teilnahme (id, {}) VALUES (?1, ?2, "
                                          "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                                          TEILNAHME_SPALTEN),
                              {z.id, z.schueler_id, z.riege_id, z.leistung, z.messmethode, z.ohne_sportprothese,
                               z.punkte, z.platzpunkte, z.gesamtpunktzahl, z.erfasst_am}));
}

// One INSERT of all `zeilen` into schueler, without a closing semicolon. The id column is written only when a row
// gives an id.
inline std::string schueler_sql(std::initializer_list<Schuelerzeile> zeilen) {
    bool mit_id = false;
    for (const auto &z : zeilen)
        mit_id = mit_id || !std::holds_alternative<std::nullptr_t>(z.id.inhalt());
    std::string sql = fmt::format("INSERT INTO schueler ({}vorname, nachname, klasse, geschlecht, geburtsjahr, divers, "
                                  "behinderungsklasse, nur_zwei_disziplinen_moeglich, nummer) VALUES ",
                                  mit_id ? "id, " : "");
    bool erste = true;
    for (const auto &z : zeilen) {
        sql += fmt::format("{}({}{}, {}, {}, {}, {}, {}, {}, {}, {})", erste ? "" : ", ",
                           mit_id ? sql_literal(z.id) + ", " : "", sql_literal(z.vorname), sql_literal(z.nachname),
                           sql_literal(z.klasse), sql_literal(z.geschlecht), sql_literal(z.geburtsjahr),
                           sql_literal(z.divers), sql_literal(z.behinderungsklasse),
                           sql_literal(z.nur_zwei_disziplinen_moeglich), sql_literal(z.nummer));
        erste = false;
    }
    return sql;
}

// Writes one pupil with bound parameters; the row id the database gave it, or the database's error.
inline daten::Ergebnis<std::int64_t> schueler_einfuegen(daten::Verbindung &verbindung, const Schuelerzeile &z) {
    auto r = verbindung.ausfuehren(
        "INSERT INTO schueler (id, vorname, nachname, klasse, geschlecht, geburtsjahr, divers, behinderungsklasse, "
        "nur_zwei_disziplinen_moeglich, nummer) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        {z.id, z.vorname, z.nachname, z.klasse, z.geschlecht, z.geburtsjahr, z.divers, z.behinderungsklasse,
         z.nur_zwei_disziplinen_moeglich, z.nummer});
    if (!r)
        return std::unexpected(r.error());
    return verbindung.letzte_zeilen_id();
}

// The ids of one squad of the default discipline (number 3) with Ada Berg (number 11) and Bea Stein (number 12) in
// it, both without a result: the smallest event an entry page can save into.
struct Zweierriege {
    std::int64_t ada = 0, bea = 0, t_ada = 0, t_bea = 0;
};
inline daten::Ergebnis<Zweierriege> zweierriege_einfuegen(daten::Verbindung &verbindung) {
    auto d = disziplin_einfuegen(verbindung, {});
    if (!d)
        return std::unexpected(d.error());
    auto r = riege_einfuegen(verbindung, {.disziplin_id = *d, .nummer = 3});
    if (!r)
        return std::unexpected(r.error());
    Zweierriege riege;
    for (auto [schueler, teilnahme, zeile] :
         {std::tuple{&riege.ada, &riege.t_ada, Schuelerzeile{.vorname = "Ada", .nachname = "Berg", .nummer = 11}},
          std::tuple{&riege.bea, &riege.t_bea, Schuelerzeile{.vorname = "Bea", .nachname = "Stein", .nummer = 12}}}) {
        auto s = schueler_einfuegen(verbindung, zeile);
        if (!s)
            return std::unexpected(s.error());
        auto t = teilnahme_einfuegen(verbindung, {.schueler_id = *s, .riege_id = *r});
        if (!t)
            return std::unexpected(t.error());
        *schueler = *s;
        *teilnahme = *t;
    }
    return riege;
}

} // namespace zuq::test
