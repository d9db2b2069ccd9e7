// Das Schema der Veranstaltungsdatenbank (Tabellen disziplin, schueler, riege, teilnahme) und seine
// Aktualisierung von aelteren Programmversionen auf die Schemaversion 8 in nummerierten Schritten.
//
// Die Version steht in SQLites Kopffeld user_version. Es gibt keine Transaktion um die ganze Aktualisierung:
// jede Aenderung gilt fuer sich, nur das Nummerieren (Schritt 3) laeuft in einer eigenen Transaktion, und
// user_version wird nach jedem Schritt geschrieben, der etwas geaendert hat. Bricht eine Aktualisierung ab,
// holt das naechste Oeffnen die fehlenden Schritte nach; erledigte Schritte finden ihre Spalte oder ihren
// Index vor und aendern nichts mehr. Tabellennamen werden unveraendert in SQL eingesetzt: es sind immer
// eingebaute Namen.
#pragma once

#include "daten/speicher/datenbank.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::daten {

inline constexpr std::int64_t SCHEMA_VERSION = 8;

// Ein Eintrag der eingebauten Tabellenliste.
struct SchemaTabelle {
    std::string_view name;
    std::string create_table;              // ohne Semikolon
    std::vector<std::string_view> indizes; // CREATE INDEX ..., in dieser Reihenfolge
};

// Die vier Tabellen in ihrer festen Reihenfolge disziplin, schueler, riege, teilnahme.
std::span<const SchemaTabelle> schema_tabellen();

// Legt jede der vier Tabellen aus `schema_tabellen`, die fehlt, mit ihren Indizes an; bestehende bleiben,
// wie sie sind. Alle fehlenden in einem Sicherungspunkt: ein Fehler oder ein Abbruch laesst keine davon
// zurueck. Auch innerhalb einer Transaktion des Aufrufers.
Ergebnis<void> lege_fehlende_tabellen_an(Verbindung &verbindung);

// Eine Spalte, die ein Aktualisierungsschritt an eine aeltere Tabelle anfuegt, mit dem Typtext, mit dem er sie
// anfuegt (SQLite schreibt ihn so in die Tabellendefinition).
struct NachgetrageneSpalte {
    std::string_view tabelle;
    std::string_view spalte;
    std::string_view typ;
};
// Die Spalten der Schritte 1 bis 6 in ihrer Reihenfolge (Schritt 3 fuegt schueler.nummer vor dem Nummerieren an).
std::span<const NachgetrageneSpalte> nachgetragene_spalten();

// Ergebnis von `aktualisiere_schema`. `version`: bei Aktualisiert die vorher gefundene (von_version), bei
// Neuer die gefundene Version ueber 8, bei Aktuell 8.
struct SchemaStand {
    enum class Art { Aktuell, Aktualisiert, Neuer };
    Art art = Art::Aktuell;
    std::int64_t version = SCHEMA_VERSION;

    std::int64_t von_version() const { return version; }
    bool operator==(const SchemaStand &) const = default;
};

// Legt fehlende Tabellen an und bringt eine aeltere Datenbank auf Version 8. Hat die Datenbank eine Version
// unter 8 und Schueler, wird vorher `vor_migration(gefundene Version)` genau einmal aufgerufen (die
// Sicherung); was es tut, haelt die Aktualisierung nicht auf. Eine neuere Version bleibt unberuehrt
// (`Neuer`). Der erste Fehler beendet den Lauf; erledigte Schritte bleiben.
Ergebnis<SchemaStand> aktualisiere_schema(Verbindung &verbindung,
                                          const std::function<void(std::int64_t)> &vor_migration);

// "PRAGMA user_version".
Ergebnis<std::int64_t> schema_version_lesen(Verbindung &verbindung);
// "PRAGMA user_version = n".
Ergebnis<void> setze_schema_version(Verbindung &verbindung, std::int64_t n);
// Spaltennamen aus "PRAGMA table_info(...)", in Zeilenfolge.
Ergebnis<std::vector<std::string>> spaltennamen_von(Verbindung &verbindung, std::string_view tabelle);
// Indexnamen aus "PRAGMA index_list(...)".
Ergebnis<std::vector<std::string>> indexnamen_von(Verbindung &verbindung, std::string_view tabelle);
// Fuegt die Spalte an, wenn die Tabelle sie (exakt geschrieben) nicht hat; wahr, wenn sie angefuegt wurde.
Ergebnis<bool> spalte_hinzufuegen(Verbindung &verbindung, std::string_view tabelle, std::string_view spalte,
                                  std::string_view typ);

} // namespace zuq::daten
