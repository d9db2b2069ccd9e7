#pragma once
// Filling an event's database in tests: pupils as rows with named fields, written either as one INSERT text (for a
// script that also fills squads and participations) or through a prepared statement.
//
// A field left out has the value the pupils of the tests always had (girl, born 2014, class 5a, not diverse, no
// disability class, number 0); id nullptr lets the database choose it.
#include "daten/speicher/datenbank.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <initializer_list>
#include <string>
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

} // namespace zuq::test
