// Gemeinsame Helfer der Speichertests: ein Temp-Ordner je Test und zwei feste Schluessel.
#pragma once

#include "daten/speicher/datenbank.hpp"
#include "hilfen/temp_ordner.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zuq::daten::test {

namespace fs = std::filesystem;

using zuq::test::TempOrdner;

// Parentheses matter here: they build 64 copies of 'a', while braces would make a string of the
// two characters 64 and 'a'.
inline const std::string SCHLUESSEL_A(64, 'a');
// Also 64 characters, 32 times '0' and then 32 times 'F', so it differs from SCHLUESSEL_A at each
// position.
inline const std::string SCHLUESSEL_B = std::string(32, '0') + std::string(32, 'F');

// Oeffnet oder scheitert den Test.
inline Verbindung oeffne(const fs::path &pfad, const std::string &schluessel = SCHLUESSEL_A) {
    // ASSERT_TRUE needs a function that returns void, so a failed open is thrown instead. That
    // also lets a fixture call this helper in a member initialiser.
    auto v = oeffne_datenbank(pfad, schluessel);
    if (!v)
        throw std::runtime_error("oeffne_datenbank: " + v.error().anzeige());
    // `*v` is an lvalue, so without the move the return would ask for a copy of the connection.
    return std::move(*v);
}

// Marks a text as an error rather than a cell value: "x" becomes "<x>".
inline std::string in_klammern(const std::string &text) {
    return std::string("<").append(text).append(">");
}

// Reads the first column of the first row. Each outcome comes back as a string, failures in angle
// brackets, so that a test can compare the result in one step.
inline std::string text_abfrage(Verbindung &v, std::string_view sql) {
    auto st = v.vorbereiten(sql);
    if (!st)
        return in_klammern(st.error().anzeige());
    // A failed step and a step without a row give the same answer, so the text of a step error
    // does not appear.
    auto z = st->schritt();
    if (!z || !*z)
        return "<keine Zeile>";
    // Text is tried before the integer. If the column yields no text but holds 7, the result is
    // "7"; if both reads fail, the error of the text read is shown.
    auto t = st->text(0);
    if (!t) {
        auto g = st->ganzzahl(0);
        return g ? std::to_string(*g) : in_klammern(t.error().anzeige());
    }
    return *t;
}

// Eine Datenbank, wie Version 2 des Programms sie schrieb: Schueler ohne nummer, Riegen ohne kriterien.
inline void baue_version_2(Verbindung &v) {
    // A failed ASSERT_TRUE leaves only this function, and the calling test runs on. The inserts
    // name no columns, so their values must follow the column order above. Pupils 2, 4 and 5 share
    // the name Anna Berg: 2 differs by class, 4 and 5 only by birth year.
    ASSERT_TRUE(v.stapel(
        "CREATE TABLE disziplin (id INTEGER NOT NULL, config_key VARCHAR(120) NOT NULL, name VARCHAR(120) NOT NULL, "
        "kategorie VARCHAR(8) NOT NULL, einheit VARCHAR(20) NOT NULL, wertungsrichtung VARCHAR(19) NOT NULL, "
        "kennwert VARCHAR(30), geschlecht VARCHAR(1) NOT NULL, altersklasse_von INTEGER NOT NULL, altersklasse_bis "
        "INTEGER NOT NULL, PRIMARY KEY (id));"
        "CREATE TABLE schueler (id INTEGER NOT NULL, vorname VARCHAR(80) NOT NULL, nachname VARCHAR(80) NOT NULL, "
        "klasse VARCHAR(20) NOT NULL, geschlecht VARCHAR(1) NOT NULL, geburtsjahr INTEGER NOT NULL, divers BOOLEAN "
        "NOT NULL, behinderungsklasse VARCHAR, nur_zwei_disziplinen_moeglich BOOLEAN, PRIMARY KEY (id));"
        "CREATE TABLE riege (id INTEGER NOT NULL, disziplin_id INTEGER NOT NULL, klasse VARCHAR(20) NOT NULL, "
        "nummer INTEGER NOT NULL, abgeschlossen BOOLEAN NOT NULL, PRIMARY KEY (id));"
        "CREATE TABLE teilnahme (id INTEGER NOT NULL, schueler_id INTEGER NOT NULL, riege_id INTEGER NOT NULL, "
        "leistung FLOAT, punkte INTEGER, PRIMARY KEY (id));"
        "INSERT INTO schueler VALUES (1, 'Zoe', 'Berg', '5b', 'W', 2014, 0, NULL, NULL);"
        "INSERT INTO schueler VALUES (2, 'Anna', 'Berg', '5a', 'W', 2014, 0, NULL, NULL);"
        "INSERT INTO schueler VALUES (3, 'Ali', 'Adam', '5b', 'M', 2014, 0, NULL, NULL);"
        "INSERT INTO schueler VALUES (4, 'Anna', 'Berg', '5b', 'W', 2013, 0, NULL, NULL);"
        "INSERT INTO schueler VALUES (5, 'Anna', 'Berg', '5b', 'W', 2015, 0, NULL, NULL);"
        "INSERT INTO disziplin VALUES (1, 'weitsprung_w_9_99', 'Weitsprung', 'sprung', 'm', 'groesser_ist_besser', "
        "NULL, 'W', 9, 99);"
        "INSERT INTO disziplin VALUES (2, 'weitsprung_m_9_99', 'Weitsprung', 'sprung', 'm', 'groesser_ist_besser', "
        "NULL, 'M', 10, 99);"
        "INSERT INTO disziplin VALUES (3, 'ballwurf_200g_w_12_99', 'Ballwurf', 'wurf', 'm', 'groesser_ist_besser', "
        "NULL, 'W', 12, 99);"
        "PRAGMA user_version = 2;"));
}

} // namespace zuq::daten::test
