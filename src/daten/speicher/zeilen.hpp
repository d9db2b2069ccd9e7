// Die Zeilen der vier Tabellen einer Veranstaltung (disziplin, riege, schueler, teilnahme) als eigene Werte,
// ihre Lader, und die Pruefung, ob das Programm eine Zeile verwenden kann. Spalten werden nach Namen gelesen:
// die Spaltenfolge der Tabelle und zusaetzliche Spalten sind gleich, eine fehlende Spalte laesst das Laden
// scheitern. Hier wird nur gelesen.
//
// Lader ganzer Tabellen lesen jede Zeile, bevor sie einen gespeicherten Text umwandeln: ein Datenbankfehler
// (falsche Speicherklasse, ungueltiges UTF-8, ein scheiternder Schritt) in einer spaeten Zeile geht einem
// unerwarteten Aufzaehlungstext in einer fruehen vor, und keine halbe Liste kommt zurueck.
#pragma once

#include "daten/speicher/datenbank.hpp"
#include "kern/aufzaehlungen.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

struct Schueler {
    std::int64_t id = 0;
    std::string vorname;
    std::string nachname;
    std::string klasse;
    kern::Geschlecht geschlecht = kern::Geschlecht::W;
    std::int64_t geburtsjahr = 0;
    bool divers = false;
    std::optional<kern::Behinderungsklasse> behinderungsklasse;
    std::optional<bool> nur_zwei_disziplinen_moeglich;
    std::int64_t nummer = 0; // 0: not numbered yet
    bool operator==(const Schueler &) const = default;
};

struct Teilnahme {
    std::int64_t id = 0;
    std::int64_t schueler_id = 0;
    std::int64_t riege_id = 0;
    std::optional<double> leistung; // absent while no result is entered
    kern::Messmethode messmethode = kern::Messmethode::manuell;
    std::optional<bool> ohne_sportprothese;
    std::optional<std::int64_t> punkte;
    std::optional<std::int64_t> platzpunkte;
    std::optional<std::int64_t> gesamtpunktzahl; // carried along, never computed
    std::optional<std::string> erfasst_am;       // the stored text unchanged
    bool operator==(const Teilnahme &) const = default;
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
Ergebnis<std::vector<Disziplin>> disziplinen_lesen(Verbindung &verbindung,
                                                   DisziplinReihenfolge reihenfolge = DisziplinReihenfolge::nach_id);

// Alle Riegen nach id.
Ergebnis<std::vector<Riege>> riegen_lesen(Verbindung &verbindung);

// Die Riege mit dieser Nummer und der kleinsten id (ueber den Index der Nummer), oder keine.
Ergebnis<std::optional<Riege>> finde_riege_mit_nummer(Verbindung &verbindung, std::int64_t nummer);

// Die Riegen und die Disziplinen, auf die die Teilnahmen eines Schuelers verweisen, nach id; gelesen und
// umgewandelt wie die Zeilen von `riegen_lesen` und `disziplinen_lesen`. Fuer Seiten eines einzelnen Schuelers,
// die nicht die ganzen Tabellen lesen sollen.
Ergebnis<std::vector<Riege>> riegen_des_schuelers_lesen(Verbindung &verbindung, std::int64_t schueler_id);
Ergebnis<std::vector<Disziplin>> disziplinen_des_schuelers_lesen(Verbindung &verbindung, std::int64_t schueler_id);

// "SELECT * FROM schueler ORDER BY id", read by column name; then per row the gender (exactly one byte
// W/w/M/m) and the disability class (exactly an upper-case code), the gender first; the first that does not
// map fails the load with `Wert` for "schueler.geschlecht" or "schueler.behinderungsklasse".
Ergebnis<std::vector<Schueler>> schueler_lesen(Verbindung &verbindung);

// The rows of `sql`, a fixed statement of the data layer whose result has the columns of the table by name
// (`SELECT *` or `SELECT t.*`), with ?1, ?2, ... bound to `werte`; read and converted like the rows of
// `schueler_lesen` and `teilnahmen_lesen`. For the operations that need only a part of a large table.
Ergebnis<std::vector<Schueler>> schueler_abfrage_lesen(Verbindung &verbindung, std::string_view sql,
                                                       std::initializer_list<SqlWert> werte);
Ergebnis<std::vector<Teilnahme>> teilnahmen_abfrage_lesen(Verbindung &verbindung, std::string_view sql,
                                                          std::initializer_list<SqlWert> werte);

// The pupil with this id, or none; read and converted like a row of `schueler_lesen`.
Ergebnis<std::optional<Schueler>> finde_schueler(Verbindung &verbindung, std::int64_t schueler_id);

// "SELECT * FROM teilnahme ORDER BY id"; `leistung` takes integers and reals, `messmethode` exactly
// "MANUELL"/"manuell" or "ELEKTRONISCH"/"elektronisch", anything else `Wert` for "teilnahme.messmethode".
Ergebnis<std::vector<Teilnahme>> teilnahmen_lesen(Verbindung &verbindung);

// ---------------------------------------------------------------------------------------------------------
// Zeilen, die das Programm nicht verwenden kann
//
// Eine Datenbank von aussen (Wiederherstellung, Import, Schluesseluebernahme) und eine Ruecknahme aus dem
// Verlauf bringen nur Zeilen mit, die die Lader lesen und umwandeln und deren Zahlen in den Bereichen liegen,
// die getippte Werte und die Wertung erreichen: Summen, Plaetze und Zaehler daraus laufen nie ueber.

// Punkte, Platzpunkte, Gesamtpunkte, Schueler- und Riegennummern: 0 bis hierher. Die Wertung erreicht mit
// jeder Leistung, die die Ergebnispruefung annimmt, weit weniger; eine Summe solcher Werte laeuft erst nach
// Milliarden Zeilen ueber.
inline constexpr std::int64_t ZAEHLWERT_HOECHSTENS = 1'000'000'000;
// Die Folge des Aenderungsverlaufs (sqlite_sequence) und seine ids: darueber bliebe kein Platz zum Schreiben.
inline constexpr std::int64_t FOLGE_HOECHSTENS = std::numeric_limits<std::int64_t>::max() / 2;

// Die erste Stelle, die das Programm nicht verwenden kann.
struct Zeilenmangel {
    std::string tabelle; // "schueler"
    std::string zeile;   // wie der Satz sie nennt: "mit der id 3"
    std::string spalte;  // "geschlecht"
    std::string wert;    // wie der Satz ihn nennt: "„X“", "Binärdaten", "9223372036854775807"
    bool operator==(const Zeilenmangel &) const = default;
};

// "In der Tabelle „schueler“ steht in der Zeile mit der id 3 in der Spalte „geschlecht“ ein Wert, den
// ZUQ-Tool nicht verwenden kann: „X“."
std::string zeilenmangel_satz(const Zeilenmangel &mangel);

// Ein gelesener Wert, wie ein Satz ihn nennt: Text in „…“ (gekuerzt), Zahlen, "leer", "Binärdaten".
std::string wert_fuer_satz(const SqlWert &wert);

// Die Spalte eines gelesenen Datensatzes, deren Wert kein Eingabeweg des Programms speichert, mit dem Wert;
// keine, wenn alle brauchbar sind. Eine Leistung muss endlich und groesser als 0 sein und, wenn ein
// eingebautes Regelwerk die Disziplin `config_key` mit beiden Grenzen kennt, im Bereich der
// Ergebnispruefung eines dieser Eintraege liegen, um das Runden eines Sprintwerts erweitert (welches
// Regelwerk gilt, steht nicht in der Datenbank).
std::optional<std::pair<std::string, std::string>> schueler_unbrauchbar(const Schueler &schueler);
std::optional<std::pair<std::string, std::string>> teilnahme_unbrauchbar(const Teilnahme &teilnahme,
                                                                         std::optional<std::string_view> config_key);

// Steps through `st` and asks `pruefen` about each row (its answer an `Ergebnis<std::optional<Zeilenmangel>>`);
// the first flaw or error ends the walk.
template <class Pruefen> Ergebnis<std::optional<Zeilenmangel>> ersten_mangel_suchen(Anweisung &st, Pruefen &&pruefen) {
    for (;;) {
        auto zeile = st.schritt();
        if (!zeile)
            return std::unexpected(zeile.error());
        if (!*zeile)
            return std::optional<Zeilenmangel>{};
        Ergebnis<std::optional<Zeilenmangel>> mangel = pruefen(st);
        if (!mangel || *mangel)
            return mangel;
    }
}

enum class Ereignistabelle { disziplin, riege, schueler, teilnahme };
std::string_view tabellenname(Ereignistabelle tabelle);

// Liest jede Zeile der Tabelle einmal, eine nach der anderen, mit dem Zeilenleser der Lader und prueft sie
// wie oben; das Ergebnis ist die erste, die nicht passt, oder keine. Spalten, die erst die Aktualisierung
// des Schemas nachtraegt, gelten mit dem Wert, den sie ihnen gibt. Nur Fehler der Abfrage selbst sind
// `DatenFehler`.
Ergebnis<std::optional<Zeilenmangel>> tabelle_pruefen(Verbindung &verbindung, Ereignistabelle tabelle);

// Dieselbe Pruefung fuer eine Zeile, die erst geschrieben werden soll: `werte` nennt Spalten mit den Werten,
// die gebunden wuerden (Namen, die die Tabelle nicht hat, bleiben weg); jede andere Spalte hat den
// Vorgabewert der Tabelle oder NULL. `config_key`: die
// Disziplin einer Teilnahme. `zeile` nennt sie im Satz.
Ergebnis<std::optional<Zeilenmangel>> zeile_pruefen(Verbindung &verbindung, Ereignistabelle tabelle,
                                                    std::span<const std::pair<std::string, SqlWert>> werte,
                                                    std::optional<std::string> config_key, std::string zeile);

} // namespace zuq::daten
