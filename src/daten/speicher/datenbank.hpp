// Zugang zu den verschluesselten Veranstaltungsdatenbanken: der Fehlerwert der Datenschicht, eine duenne
// RAII-Schicht ueber der SQLite-C-Schnittstelle unseres SQLCipher-Baus, das Oeffnen und das Kopieren.
//
// Regeln dieser Schicht:
//  1. Jede Verbindung zu einer Veranstaltungsdatenbank entsteht durch `oeffne_datenbank` oder kommt aus dem
//     Vorrat der Datei (`hole_datenbank`); sie laeuft im WAL-Modus mit 5000 ms Wartezeit auf Sperren, mit
//     "PRAGMA trusted_schema=OFF" (kein Schemateil der Datei ruft Funktionen mit Nebenwirkungen) und haelt,
//     solange sie jemandem gehoert, die geteilte Dateisperre (dateiwaechter.hpp), damit niemand die Datei
//     ersetzt, waehrend sie benutzt wird. Ruhende Verbindungen im Vorrat halten keine Sperre; wer die Datei
//     exklusiv sperrt, schliesst sie damit zuerst.
//  2. Eine Verbindung gehoert einem Thread zur Zeit (geoeffnet ohne SQLites Mutex je Verbindung).
//  3. Eine `Anweisung` lebt nie laenger als die `Verbindung`, aus der sie stammt.
//  4. Erwartete Fehlschlaege sind Werte (`std::expected<T, DatenFehler>`); Ausnahmen bedeuten Programmfehler.
//  5. Jedes Schreiben stellt sich zuerst in die Schlange der Datei an (schreibsperre.hpp): "BEGIN IMMEDIATE"
//     und jede schreibende Anweisung ausserhalb einer Transaktion, ob ueber `Anweisung::schritt` oder
//     `Verbindung::stapel`. Die Verbindung haelt die Sperre, bis SQLites Schreibsperre wieder frei ist (nach
//     "COMMIT", "ROLLBACK" oder dem Ende der Anweisung); darin geschachteltes Schreiben wartet nicht erneut.
#pragma once

#include "daten/speicher/fehler.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zuq::daten {

class GeteilteDateiSperre; // dateiwaechter.hpp
class Prozesszustand;      // prozesszustand.hpp
struct Schreibzugang;      // datenbank.cpp: die Schreibsperre einer Verbindung
struct Vorrat;             // datenbank.cpp: die ruhenden Verbindungen einer Datei
struct Anweisungsspeicher; // datenbank.cpp: die vorbereiteten Anweisungen einer Verbindung
struct GemerkteAnweisung;  // datenbank.cpp: eine davon

// ---------------------------------------------------------------------------------------------------------
// Werte fuer Parameter

// Ein Wert fuer einen Parameter ?n: NULL, Ganzzahl, Kommazahl oder Text (kopiert).
class SqlWert {
public:
    using Inhalt = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

    SqlWert(std::nullptr_t) : inhalt_(nullptr) {}
    SqlWert(int wert) : inhalt_(static_cast<std::int64_t>(wert)) {}
    SqlWert(long wert) : inhalt_(static_cast<std::int64_t>(wert)) {}
    SqlWert(long long wert) : inhalt_(static_cast<std::int64_t>(wert)) {}
    SqlWert(bool wert) : inhalt_(static_cast<std::int64_t>(wert ? 1 : 0)) {}
    SqlWert(double wert) : inhalt_(wert) {}
    SqlWert(std::string wert) : inhalt_(std::move(wert)) {}
    SqlWert(std::string_view wert) : inhalt_(std::string(wert)) {}
    SqlWert(const char *wert) : inhalt_(std::string(wert)) {}
    template <class T> SqlWert(const std::optional<T> &wert) : inhalt_(nullptr) {
        if (wert)
            inhalt_ = SqlWert(*wert).inhalt_;
    }

    const Inhalt &inhalt() const { return inhalt_; }

private:
    Inhalt inhalt_;
};

// ---------------------------------------------------------------------------------------------------------
// Anweisung

// Eine vorbereitete Anweisung. Spalten werden per Index (0-basiert) oder per Name gelesen; jeder Leser
// prueft die Speicherklasse des einzelnen Werts und meldet eine falsche als `Sqlite`-Fehler.
class Anweisung {
public:
    Anweisung(Anweisung &&) noexcept;
    Anweisung &operator=(Anweisung &&) noexcept;
    ~Anweisung();

    int parameteranzahl() const;
    // Bindet `werte` an ?1, ?2, ...; die Anzahl muss der Parameteranzahl entsprechen.
    Ergebnis<void> binde_alle(std::span<const SqlWert> werte);
    Ergebnis<void> binde_alle(std::initializer_list<SqlWert> werte) {
        return binde_alle(std::span<const SqlWert>(werte.begin(), werte.size()));
    }
    Ergebnis<void> binde(int index, const SqlWert &wert); // index 1-basiert wie in SQLite

    // Ein Schritt: wahr bei einer Zeile, falsch am Ende. Eine schreibende Anweisung wartet vorher, bis die
    // Verbindung an der Reihe ist.
    Ergebnis<bool> schritt();
    // Schritte bis zum Ende (fuer Anweisungen ohne Ergebniszeilen oder solche, deren Zeilen egal sind).
    Ergebnis<void> ausfuehren();
    // Zurueck an den Anfang; die Bindungen bleiben.
    void zuruecksetzen();

    int spaltenanzahl() const;
    std::string spaltenname(int index) const;
    // Index der ersten Ergebnisspalte namens `name` (exakter Vergleich) oder `Sqlite`-Fehler.
    Ergebnis<int> spaltenindex(std::string_view name) const;
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB oder SQLITE_NULL des Werts der aktuellen Zeile.
    int speicherklasse(int index) const;
    // Whether the value of the current row is NULL (the storage class without SQLite's constants).
    bool ist_null(int index) const;

    // Leser der aktuellen Zeile. Nicht-optionale Leser weisen NULL ab.
    Ergebnis<std::int64_t> ganzzahl(int index) const;
    Ergebnis<std::optional<std::int64_t>> optionale_ganzzahl(int index) const;
    Ergebnis<double> kommazahl(int index) const; // REAL oder INTEGER
    Ergebnis<std::string> text(int index) const;
    Ergebnis<std::optional<std::string>> optionaler_text(int index) const;
    Ergebnis<bool> wahrheitswert(int index) const; // Ganzzahl, wahr wenn nicht 0

    Ergebnis<std::int64_t> ganzzahl(std::string_view name) const;
    Ergebnis<std::optional<std::int64_t>> optionale_ganzzahl(std::string_view name) const;
    Ergebnis<double> kommazahl(std::string_view name) const;
    Ergebnis<std::string> text(std::string_view name) const;
    Ergebnis<std::optional<std::string>> optionaler_text(std::string_view name) const;
    Ergebnis<bool> wahrheitswert(std::string_view name) const;

    // Die erste Spalte jeder weiteren Zeile als Ganzzahl, in Zeilenfolge, an `ziel` angehaengt (so sammelt
    // eine Anweisung, die fuer mehrere Bindungen laeuft, in eine Liste); NULL ist ein Fehler.
    Ergebnis<void> ganzzahlen_anhaengen(std::vector<std::int64_t> &ziel);

    sqlite3_stmt *roh() const { return st_; }

private:
    friend class Verbindung;
    Anweisung(sqlite3 *db, sqlite3_stmt *st, Schreibzugang *zugang, GemerkteAnweisung *gemerkt = nullptr)
        : db_(db), st_(st), zugang_(zugang), gemerkt_(gemerkt) {}
    DatenFehler typfehler(int index, int klasse) const;
    void beenden();

    sqlite3 *db_ = nullptr;
    sqlite3_stmt *st_ = nullptr;
    Schreibzugang *zugang_ = nullptr; // gehoert der Verbindung; bleibt bei deren Verschieben an seinem Platz
    // Aus dem Anweisungsspeicher der Verbindung: geht am Ende dorthin zurueck, statt geschlossen zu werden.
    GemerkteAnweisung *gemerkt_ = nullptr;
};

// ---------------------------------------------------------------------------------------------------------
// Verbindung

// Eine offene Verbindung zu einer Veranstaltungsdatenbank (nur durch `oeffne_datenbank` oder
// `hole_datenbank`). Wird sie zerstoert, schliesst sie die Datenbank oder gibt sie an den Vorrat ihrer Datei
// zurueck und gibt danach die geteilte Dateisperre frei.
class Verbindung {
public:
    Verbindung(Verbindung &&) noexcept = default;
    Verbindung &operator=(Verbindung &&andere) noexcept;
    ~Verbindung();

    // Bereitet genau eine Anweisung vor; Text nach der ersten Anweisung ist ein Fehler. Die Verbindung merkt
    // sich die vorbereitete Anweisung unter ihrem Text (auch ueber den Vorrat hinweg) und gibt sie beim naechsten
    // gleichen Text zurueckgesetzt und ohne Bindungen wieder aus, solange sie nicht gerade benutzt wird.
    Ergebnis<Anweisung> vorbereiten(std::string_view sql);
    // Fuehrt einen Stapel von Anweisungen nacheinander aus; die erste fehlschlagende beendet ihn. Jede
    // schreibende stellt sich an wie bei `Anweisung::schritt`.
    Ergebnis<void> stapel(std::string_view sql);
    // Eine Anweisung mit Parametern bis zum Ende; Ergebnis: Zahl der geaenderten Zeilen.
    Ergebnis<std::int64_t> ausfuehren(std::string_view sql, std::initializer_list<SqlWert> werte = {});
    // Erste Spalte der ersten Zeile als Ganzzahl; keine Zeile: "Query returned no rows".
    Ergebnis<std::int64_t> ganzzahl_abfrage(std::string_view sql, std::initializer_list<SqlWert> werte = {});
    // Erste Spalte aller Zeilen als Ganzzahlen, in Zeilenfolge (etwa die ids einer Auswahl).
    Ergebnis<std::vector<std::int64_t>> ganzzahlen_abfrage(std::string_view sql,
                                                           std::initializer_list<SqlWert> werte = {});

    std::int64_t letzte_zeilen_id() const;
    std::int64_t geaenderte_zeilen() const;
    // Wahr, solange die Verbindung in einer offenen Transaktion ist (nicht im Autocommit).
    bool in_transaktion() const;
    // True when the last failed step broke a constraint (UNIQUE, CHECK, FOREIGN KEY ...): read before anything
    // else runs on the connection, which would overwrite the code.
    bool letzter_fehler_verletzt_einschraenkung() const;

    const std::filesystem::path &pfad() const { return pfad_; }
    sqlite3 *roh() const { return db_.get(); }
    // Der Prozesszustand, dessen Vorrat, Waechter, Schlange und Datenstand die Verbindung gehoert; sie haelt ihn am
    // Leben.
    Prozesszustand &prozess() const { return *prozess_; }

private:
    friend Ergebnis<Verbindung> oeffne_datenbank(Prozesszustand &, const std::filesystem::path &, std::string_view);
    friend Ergebnis<Verbindung> hole_datenbank(Prozesszustand &, const std::filesystem::path &, std::string_view);
    struct Schliesser {
        void operator()(sqlite3 *db) const;
    };
    struct Freigabe {
        void operator()(GeteilteDateiSperre *sperre) const;
    };
    struct Zugangsende {
        void operator()(Schreibzugang *zugang) const;
    };
    struct Speicherende {
        void operator()(Anweisungsspeicher *speicher) const;
    };
    Verbindung(std::shared_ptr<Prozesszustand> prozess, std::unique_ptr<GeteilteDateiSperre, Freigabe> sperre,
               std::filesystem::path pfad);
    // Schliesst die Datenbank oder gibt sie dem Vorrat zurueck; danach ist die Verbindung leer.
    void beenden();

    // Reihenfolge der Mitglieder: die Datenbank schliesst (und rollt zurueck) vor der Freigabe der
    // Schreibsperre und der Dateisperre; der Prozesszustand geht zuletzt.
    std::shared_ptr<Prozesszustand> prozess_;
    std::unique_ptr<GeteilteDateiSperre, Freigabe> sperre_;
    std::filesystem::path pfad_;
    std::unique_ptr<Schreibzugang, Zugangsende> zugang_;
    std::unique_ptr<sqlite3, Schliesser> db_;
    // Nach `db_`, also vor ihr zerstoert: eine Datenbank mit offenen Anweisungen schliesst SQLite nicht ganz.
    std::unique_ptr<Anweisungsspeicher, Speicherende> anweisungen_;
    // Nur bei Verbindungen aus dem Vorrat: wohin sie zurueckgeht und aus welcher Runde der Datei sie stammt
    // (nach einem Ersetzen der Datei geht eine aeltere nicht mehr zurueck, sie wird geschlossen).
    std::shared_ptr<Vorrat> vorrat_;
    std::uint64_t runde_ = 0;
};

// Eine Schreibtransaktion mit "BEGIN IMMEDIATE" (die Schreibsperre sofort, nach den Schreibern, die vorher
// kamen). Ohne `bestaetige` rollt der Destruktor zurueck. Die Verbindung muss die Transaktion ueberleben.
class Transaktion {
public:
    static Ergebnis<Transaktion> beginne(Verbindung &verbindung);
    Transaktion(Transaktion &&andere) noexcept : verbindung_(std::exchange(andere.verbindung_, nullptr)) {}
    Transaktion &operator=(Transaktion &&) = delete;
    ~Transaktion();

    // "COMMIT"; schlaegt es fehl und ist die Verbindung noch in der Transaktion, folgt "ROLLBACK".
    Ergebnis<void> bestaetige();

private:
    explicit Transaktion(Verbindung &verbindung) : verbindung_(&verbindung) {}
    Verbindung *verbindung_;
};

// Fuehrt `arbeit` zwischen "BEGIN IMMEDIATE" und "COMMIT" aus; jeder Fehler rollt zurueck (der Destruktor der
// Transaktion).
template <class T, class Arbeit> Ergebnis<T> in_schreibtransaktion(Verbindung &verbindung, Arbeit &&arbeit) {
    auto transaktion = Transaktion::beginne(verbindung);
    if (!transaktion)
        return std::unexpected(transaktion.error());
    Ergebnis<T> ergebnis = arbeit();
    if (!ergebnis)
        return ergebnis;
    if (auto c = transaktion->bestaetige(); !c)
        return std::unexpected(c.error());
    return ergebnis;
}

// Der `Sqlite`-Fehler des letzten Aufrufs auf `db` mit Ergebniscode `rc`: SQLites Meldung, sonst
// "Error code <rc>: <Beschreibung>".
DatenFehler sqlite_fehler(sqlite3 *db, int rc);

// ---------------------------------------------------------------------------------------------------------
// Oeffnen und Kopieren

// Oeffnet die Datenbankdatei `pfad` mit dem rohen Schluessel `schluessel` (genau 64 Hex-Zeichen, sonst
// `Schluessel`-Fehler, bevor irgendetwas geoeffnet wird). Eine fehlende Datei in einem vorhandenen Ordner
// entsteht als neue, leere Datenbank. Die Verbindung laeuft im WAL-Modus mit busy_timeout 5000; ein
// Schluessel, der nicht passt, eine Datei anderer Art und eine unverschluesselte SQLite-Datei ergeben
// `FalscherSchluessel`. Wartet bis 5000 ms, falls die Datei gerade exklusiv gesperrt ist (Ersetzen).
// Die Verbindung gehoert zum Prozesszustand `prozess` (seinem Dateiwaechter, seiner Schreibschlange, seinem
// Datenstand).
Ergebnis<Verbindung> oeffne_datenbank(Prozesszustand &prozess, const std::filesystem::path &pfad,
                                      std::string_view schluessel);

// Wie `oeffne_datenbank`, aber aus dem Vorrat der Datei: eine ruhende Verbindung mit demselben Schluessel,
// sonst eine neue. Die Verbindung gehoert dem Aufrufer allein, bis er sie zerstoert; dann geht sie an den
// Vorrat zurueck (ausserhalb jeder Transaktion; sonst, oder wenn der Vorrat voll ist oder die Datei seither
// ersetzt wurde, wird sie geschlossen). So bleiben WAL und die entschluesselten Seiten zwischen zwei Anfragen
// erhalten. Der Vorrat einer Datei haelt hoechstens VORRAT_HOECHSTZAHL ruhende Verbindungen; eine, die
// VORRAT_RUHEZEIT lang nicht gebraucht wurde, wird beim naechsten Zugriff auf irgendeinen Vorrat geschlossen,
// nach einer Faltung ihrer WAL in die Datei (ohne auf andere Verbindungen zu warten).
Ergebnis<Verbindung> hole_datenbank(Prozesszustand &prozess, const std::filesystem::path &pfad,
                                    std::string_view schluessel);
inline constexpr std::size_t VORRAT_HOECHSTZAHL = 8;
inline constexpr int VORRAT_RUHEZEIT_S = 120;

// Fuer Tests: eine Funktion, die jeder Schreiber von `prozess` unmittelbar vor dem Falten seiner WAL aufruft, auf
// seinem Thread, nachdem er die Schlange seiner Datei verlassen hat (nullptr: keine). So laesst sich zeigen, dass
// die Schreiber hinter ihm nicht auf das Falten warten.
using Faltbeobachter = void (*)();
void faltbeobachter_setzen_fuer_tests(Prozesszustand &prozess, Faltbeobachter beobachter);

// Schliesst alle ruhenden Verbindungen der Datei mit dem Waechterschluessel `schluessel`
// (dateiwaechter_schluessel) und macht die gerade ausgeliehenen ungueltig: sie werden bei der Rueckgabe
// geschlossen. Ruft der Dateiwaechter beim Gewaehren und beim Freigeben einer exklusiven Sperre auf.
void vorrat_verwerfen(Prozesszustand &prozess, const std::string &schluessel);
// Wie viele Verbindungen der Vorrat von `pfad` gerade ruhend haelt (fuer Tests und Messungen).
std::size_t vorrat_ruhend(Prozesszustand &prozess, const std::filesystem::path &pfad);
// Schliesst alle ruhenden Verbindungen aller Dateien (Tests), jede nach einer Faltung ihrer WAL in die Datei
// ("PRAGMA wal_checkpoint(TRUNCATE)"). Der Vorrat nimmt danach wieder Verbindungen auf.
void vorrat_leeren(Prozesszustand &prozess);
// Schliesst, was zum Zeitpunkt `jetzt` laenger als VORRAT_RUHEZEIT_S ruht, mit Faltung ohne Warten, wie es
// jeder Zugriff auf den Vorrat mit der jetzigen Zeit tut (Tests geben eine spaetere Zeit an).
void vorrat_ruhende_schliessen(Prozesszustand &prozess, std::chrono::steady_clock::time_point jetzt);
// Ende des Programms: faltet die WAL jeder ruhenden Verbindung in ihre Datei und schliesst sie; von da an wird
// jede zurueckgegebene Verbindung ebenso gefaltet und geschlossen, statt zu ruhen. Wartet hoechstens `frist`,
// bis alle ausgeliehenen zurueck sind (laufende Anfragen enden). Danach haelt jede `zuq.db` allein, was
// bestaetigt wurde. Falsch, wenn die Frist ablief.
bool vorrat_beenden(Prozesszustand &prozess, std::chrono::milliseconds frist);

// True when `text` has the key's form: exactly 64 characters 0-9, a-f or A-F.
bool ist_hex64(std::string_view text);

// Hoechstzahl der Kopierschritte, die SQLITE_BUSY oder SQLITE_LOCKED melden, bevor `kopiere_datenbank`
// aufgibt (nach jedem folgen 10 ms Pause). Vorher hat SQLites Wartefunktion der Verbindungen insgesamt bis
// zu 5000 ms auf die Sperre gewartet; danach antworten gesperrte Schritte sofort. 500 Wiederholungen sind
// also mindestens 10 s Geduld. Unter Dauerbetrieb mit automatischem Speichern reicht das weit: die Quelle
// wird im WAL-Modus gelesen, ohne auf Schreiber zu warten, Schreibvorgaenge dauern Millisekunden, und das
// Ziel ist eine Datei, in die sonst niemand schreibt. Eine Sperre, die nie freikommt, beendet die Kopie mit
// "database is locked", statt den Sicherungsthread fuer immer zu blockieren.
inline constexpr int KOPIE_HOECHSTE_WIEDERHOLUNGEN = 500;

// Kopiert die ganze Datenbank `quelle` (mit `quell_schluessel`) per Online-Sicherung in 100-Seiten-Schritten
// nach `ziel` (mit `ziel_schluessel`, wird angelegt, wenn es fehlt). Danach haelt `ziel` dieselben Daten,
// verschluesselt mit `ziel_schluessel`. Schlaegt die Kopie fehl, behaelt `ziel` seinen vorigen Inhalt.
// Beide Verbindungen sind bei der Rueckkehr geschlossen.
Ergebnis<void> kopiere_datenbank(Prozesszustand &prozess, const std::filesystem::path &quelle,
                                 const std::filesystem::path &ziel, std::string_view quell_schluessel,
                                 std::string_view ziel_schluessel);

} // namespace zuq::daten
