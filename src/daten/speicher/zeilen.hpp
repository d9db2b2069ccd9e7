// Die Zeilen der Tabellen disziplin und riege als eigene Werte, und ihre beiden Lader. Spalten werden nach
// Namen gelesen: die Spaltenfolge der Tabelle und zusaetzliche Spalten sind gleich, eine fehlende Spalte
// laesst das Laden scheitern. Hier wird nur gelesen.
#pragma once

#include "daten/speicher/datenbank.hpp"
#include "kern/aufzaehlungen.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::daten {

struct Disziplin {
    std::int64_t id = 0;
    std::string config_key; // Schluessel der Disziplin im Regelwerk
    std::string name;
    kern::Kategorie kategorie = kern::Kategorie::sprint;
    std::string einheit;
    kern::Wertungsrichtung wertungsrichtung = kern::Wertungsrichtung::kleiner_ist_besser;
    std::optional<std::string> kennwert;
    kern::Geschlecht geschlecht = kern::Geschlecht::W;
    std::int64_t altersklasse_von = 0;
    std::int64_t altersklasse_bis = 0;
    bool operator==(const Disziplin &) const = default;
};

struct Riege {
    std::int64_t id = 0;
    std::int64_t disziplin_id = 0;
    std::string klasse; // Klasse oder Jahrgang der Riege
    std::optional<std::string> kriterien;
    std::int64_t nummer = 0;
    bool abgeschlossen = false;
    bool operator==(const Riege &) const = default;
};

// Die zwei festen Reihenfolgen, in denen Disziplinen geladen werden. Es gibt absichtlich keinen Lader, der
// einen SQL-Text annimmt.
enum class DisziplinReihenfolge {
    nach_id,         // "SELECT * FROM disziplin ORDER BY id": fuer alle Seiten ausser der Verwaltung
    fuer_verwaltung, // "... ORDER BY kategorie, name, geschlecht, altersklasse_von"
};

// Der SQL-Text einer Reihenfolge.
std::string_view disziplin_abfrage(DisziplinReihenfolge reihenfolge);

// "W"/"w" oder "M"/"m" (genau ein Byte); sonst `Wert` mit der Spalte `spalte`.
Ergebnis<kern::Geschlecht> geschlecht_aus_spalte(std::string_view text, std::string_view spalte);

// Alle Disziplinen in Zeilenfolge. Erst werden alle Zeilen gelesen (Zugriffsfehler: `Sqlite`), dann der Reihe
// nach umgewandelt: kategorie, wertungsrichtung, geschlecht; der erste unpassende Text: `Wert`.
Ergebnis<std::vector<Disziplin>> lade_disziplinen(Verbindung &verbindung,
                                                  DisziplinReihenfolge reihenfolge = DisziplinReihenfolge::nach_id);

// Alle Riegen nach id.
Ergebnis<std::vector<Riege>> lade_riegen(Verbindung &verbindung);

// Die Riege mit dieser Nummer und der kleinsten id (ueber den Index der Nummer), oder keine.
Ergebnis<std::optional<Riege>> finde_riege_mit_nummer(Verbindung &verbindung, std::int64_t nummer);

// Die Riegen und die Disziplinen, auf die die Teilnahmen eines Schuelers verweisen, nach id; gelesen und
// umgewandelt wie die Zeilen von `lade_riegen` und `lade_disziplinen`. Fuer Seiten eines einzelnen Schuelers,
// die nicht die ganzen Tabellen lesen sollen.
Ergebnis<std::vector<Riege>> lade_riegen_des_schuelers(Verbindung &verbindung, std::int64_t schueler_id);
Ergebnis<std::vector<Disziplin>> lade_disziplinen_des_schuelers(Verbindung &verbindung, std::int64_t schueler_id);

} // namespace zuq::daten
