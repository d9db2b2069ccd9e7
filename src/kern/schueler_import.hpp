// Lesen von Feldern aus importierten Schuelerlisten: Zellwerte, Spaltennamen, Geschlecht und
// Geburtsjahr, die Pruefung einer Zeile mit ihren Meldungen und die Doppelregel des Imports.
//
// Alles hier arbeitet auf Werten: die Leser von Tabellen- und Textdateien liefern Zellen und Datensaetze,
// Analyse, Import und Zeilenkorrektur rufen diese Regeln. Getrimmt wird ueberall mit `import_trimmen`.
#pragma once

#include "kern/aufzaehlungen.hpp"
#include "kern/import_text.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace zuq::kern {

// ---------------------------------------------------------------------------------------------------------
// Zellwerte

struct Leer {
    bool operator==(const Leer &) const = default;
};
struct Text {
    std::string wert;
    bool operator==(const Text &) const = default;
};
struct Ganzzahl {
    std::int64_t wert = 0;
    bool operator==(const Ganzzahl &) const = default;
};
struct Kommazahl {
    double wert = 0;
    bool operator==(const Kommazahl &) const = default;
};
struct Wahrheitswert {
    bool wert = false;
    bool operator==(const Wahrheitswert &) const = default;
};
// Eine als Datum formatierte Tabellenzahl: ihr Text ("2010-05-03 00:00:00") und ihr Kalenderjahr.
struct Datum {
    std::string text;
    std::int64_t jahr = 0;
    bool operator==(const Datum &) const = default;
};

// Der Wert einer Zelle einer gelesenen Schuelerliste. Textdateien liefern nur `Text` (und `Leer`, wo ein
// Datensatz zu kurz ist).
using Zellwert = std::variant<Leer, Text, Ganzzahl, Kommazahl, Wahrheitswert, Datum>;
using Tabellenzeile = std::vector<Zellwert>;
using Tabelle = std::vector<Tabellenzeile>;

// `text` ohne Unicode-White_Space und ohne U+001C bis U+001F an beiden Enden.
std::string_view import_trimmen(std::string_view text);

// Klein- und Grossschreibung mit den vollen Unicode-Abbildungen.
std::string import_klein(std::string_view text);
std::string import_gross(std::string_view text);

// Der Text einer Zelle: Zahlen dezimal ("3.0", "1e-5", "-4"), Wahrheitswerte "True"/"False", `Leer` "None".
std::string lese_zelle_als_text(const Zellwert &zelle);

// Der gefuellte Text: leer fuer `Leer`, leeren Text, 0, 0.0, -0.0 und false, sonst `lese_zelle_als_text`.
std::string gefuellter_text(const Zellwert &zelle);

// Ob die Zelle gefuellt ist (ihr gefuellter Text nicht leer ist; ein `Datum` und NaN sind es immer).
bool ist_gefuellt(const Zellwert &zelle);

// Die Tabelle mit jedem `Text` in NFC (auch `Datum`-Texte bleiben, wie sie sind).
Tabelle zellen_normalisieren(Tabelle tabelle);

// ---------------------------------------------------------------------------------------------------------
// Spalten

// Die Feldnamen der Schuelerdaten.
inline constexpr std::string_view FELD_VORNAME = "vorname";
inline constexpr std::string_view FELD_NACHNAME = "nachname";
inline constexpr std::string_view FELD_KLASSE = "klasse";
inline constexpr std::string_view FELD_GESCHLECHT = "geschlecht";
inline constexpr std::string_view FELD_GEBURTSJAHR = "geburtsjahr";
inline constexpr std::string_view FELD_GEBURTSDATUM = "geburtsdatum";
inline constexpr std::string_view FELD_BEHINDERUNGSKLASSE = "behinderungsklasse";

// Spaltenzuordnung einer Tabelle (Spaltenindex, Feld) und einer Textdatei (Kopftext wie gelesen, Feld).
using Spaltenzuordnung = std::vector<std::pair<std::size_t, std::string>>;
using Kopfzuordnung = std::vector<std::pair<std::string, std::string>>;

// Ein Datensatz einer Textdatei als (Kopftext oder Feld, Wert); kein Wert, wo der Satz vorher endet.
using Datensatz = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Das Feld eines Kopftexts einer Textdatei ueber die bekannten Namen und Kuerzel ("VN", "Jg", ...); die
// Vorsaetze "schueler_" und danach "klassen_" zaehlen nicht mit.
std::optional<std::string> spalte_erkennen(std::string_view kopf);

// Die Felder einer Tabellenkopfzeile nach Stichworten, die irgendwo im Kopftext stehen; jedes Feld
// hoechstens einmal (die linke Spalte), jede Spalte hoechstens ein Feld.
Spaltenzuordnung spalten_nach_stichworten(const Tabellenzeile &kopfzeile);

// Die fehlenden Pflichtfelder ("vorname", "nachname", "klasse", "geschlecht", in dieser Folge).
std::vector<std::string> fehlende_pflichtfelder(const std::vector<std::string> &felder);

// Die Klassenstufe eines Klassentexts: nach fuehrendem Unicode-White_Space die folgende Folge von
// ASCII-Ziffern als Dezimalzahl ("10b" -> 10, " 07" -> 7). Nichts ohne Text, ohne Ziffer an dieser
// Stelle ("Klasse 5") oder ueber 4294967295. Was nach den Ziffern steht, zaehlt nicht.
std::optional<std::uint32_t> klassenstufe(std::optional<std::string_view> klasse);

// ---------------------------------------------------------------------------------------------------------
// Werte

struct Geschlechtsangabe {
    bool divers = false;
    std::optional<Geschlecht> geschlecht;
    bool unklar = false; // divers, ohne "(m)" oder "(w)" zu nennen
    bool operator==(const Geschlechtsangabe &) const = default;
};

Geschlechtsangabe geschlecht_erkennen(std::string_view text);

// Das Geburtsjahr aus einem Text (ein Jahr 1900 bis 2100 irgendwo, sonst T.M.JJ), einer Zahl (das Jahr
// selbst oder eine Tabellen-Seriennummer) oder einem Datum.
std::optional<std::int64_t> geburtsjahr_erkennen(const Zellwert &zelle);
// Dasselbe fuer eine Textzelle, ohne sie zu bilden.
std::optional<std::int64_t> geburtsjahr_aus_text(std::string_view text);

// Ob `zeile_pruefen` keine Meldung gaebe; ohne die Meldungen zu bilden.
bool zeile_gueltig(bool hat_vorname, bool hat_nachname, bool hat_klasse, std::optional<Geschlecht> geschlecht,
                   std::optional<std::int64_t> geburtsjahr, std::int64_t aktuelles_jahr);

// Die Meldungen einer Zeile in fester Folge; keine bedeutet: die Zeile ist gueltig.
std::vector<std::string> zeile_pruefen(bool hat_vorname, bool hat_nachname, bool hat_klasse,
                                       std::optional<Geschlecht> geschlecht, std::optional<std::int64_t> geburtsjahr,
                                       const Zellwert &geschlecht_zelle, const Zellwert &geburt_zelle,
                                       std::int64_t aktuelles_jahr);

// ---------------------------------------------------------------------------------------------------------
// Feldleser einer zugeordneten Zeile

// Die Zelle des Felds, oder leerer `Text` (kein Eintrag, Spalte ausserhalb der Zeile, `Leer`).
Zellwert zelle_holen(const Tabellenzeile &zeile, const Spaltenzuordnung &zuordnung, std::string_view feld);
// Der Text davon, getrimmt.
std::string text_holen(const Tabellenzeile &zeile, const Spaltenzuordnung &zuordnung, std::string_view feld);
// Der gefuellte Text des ersten Paars des Felds, getrimmt.
std::string feldtext_zelle(const std::vector<std::pair<std::string, Zellwert>> &zeile, std::string_view feld);
// Die Paare eines Datensatzes mit Feldnamen statt Kopftexten; ein spaeteres Paar desselben Felds
// ersetzt den Wert des frueheren.
Datensatz datensatz_zuordnen(const Datensatz &datensatz, const Kopfzuordnung &zuordnung);
// Der Wert des Felds, getrimmt; leer ohne Paar oder Wert.
std::string feldtext(const Datensatz &zugeordnet, std::string_view feld);
// Die Geburtszelle: ein nicht leeres "geburtsjahr", sonst "geburtsdatum" (`Leer`, wenn es fehlt).
Zellwert geburtsfeld(const Datensatz &zugeordnet);

// Der naechste Datensatz mit mindestens einem Feld, gepaart mit den Kopftexten (nichts, wo der Satz
// kuerzer ist; was ueber den Kopf hinausgeht, faellt weg; ein doppelter Kopftext behaelt den spaeteren
// Wert an der Stelle des ersten); nichts am Ende; der Fehler des Lesers unveraendert.
std::expected<std::optional<Datensatz>, std::string> naechster_datensatz(const std::vector<std::string> &kopf,
                                                                         CsvLeser &leser);

// Ob kein Feld des Datensatzes einen Text traegt (";;;;" am Ende einer Tabellen-Ausgabe): so ein Satz wird
// uebergangen wie eine leere Zeile einer Arbeitsmappe, er behaelt aber seine Zeilennummer.
bool datensatz_leer(const Datensatz &datensatz);

// ---------------------------------------------------------------------------------------------------------
// Zeilen

struct ImportSchueler {
    std::string vorname, nachname, klasse;
    std::int64_t geburtsjahr = 0;
    Geschlecht geschlecht = Geschlecht::W;
    bool divers = false;
    std::optional<Behinderungsklasse> behinderungsklasse;
    bool operator==(const ImportSchueler &) const = default;
};

// Eine Zeile, die nicht gespeichert wird, mit ihren Rohwerten zum Korrigieren und ihren Gruenden.
struct ProblemZeile {
    std::uint64_t zeile = 0;
    std::string vorname, nachname, klasse;
    std::string geschlecht_roh, geburtsdatum_roh;
    std::string grund;
    // The code of the disability class the file gave the row ("B1"), empty for none: a correction of the
    // row keeps it, since the correction forms have no field for it.
    std::string behinderungsklasse = {};
    bool operator==(const ProblemZeile &) const = default;
};

// Wer ein Schueler ist: drei Texte Byte fuer Byte und das Jahr (wie die Eindeutigkeit der Tabelle).
struct Schueleridentitaet {
    std::string vorname, nachname, klasse;
    std::int64_t geburtsjahr = 0;
    bool operator==(const Schueleridentitaet &) const = default;
};

std::size_t identitaet_hash(const Schueleridentitaet &identitaet);

struct IdentitaetHash {
    std::size_t operator()(const Schueleridentitaet &i) const { return identitaet_hash(i); }
};
using Identitaetsmenge = std::unordered_set<Schueleridentitaet, IdentitaetHash>;

// So viele Problemzeilen zeigen die Import-Seiten hoechstens; die weiteren werden nur gezaehlt. Eine Datei
// mit 200.000 fehlerhaften Zeilen gaebe sonst eine Seite von Hunderten Megabyte, die niemand korrigiert.
inline constexpr std::size_t HOECHSTE_PROBLEMZEILEN = 200;

// Das Ergebnis eines Imports oder einer Korrektur.
struct ImportErgebnis {
    std::uint64_t importiert = 0;
    std::uint64_t uebersprungen = 0;
    std::vector<std::string> fehler;
    std::uint64_t neu_nummeriert = 0;
    std::vector<ProblemZeile> fehlgeschlagene_zeilen; // die ersten `HOECHSTE_PROBLEMZEILEN`
    std::vector<std::string> behinderungsklasse_unklar;
    std::uint64_t weitere_fehlzeilen = 0; // nicht gespeicherte Zeilen ueber die aufgefuehrten hinaus

    std::uint64_t fehlzeilen_gesamt() const { return fehlgeschlagene_zeilen.size() + weitere_fehlzeilen; }
};

// Nimmt die Zeile in die Liste auf, solange sie noch Platz hat, sonst zaehlt sie nur; true, wenn aufgenommen.
bool problemzeile_merken(std::vector<ProblemZeile> &liste, std::uint64_t &weitere, ProblemZeile zeile);

// Das auf der Analyseseite gewaehlte Geschlecht je Zeilennummer ("m" oder "w").
using Geschlechterwahl = std::map<std::uint64_t, std::string>;

// Die Behinderungsklasse einer Zelle (ihr Kuerzel, getrimmt, in beliebiger Schreibung), sonst nichts.
std::optional<Behinderungsklasse> behinderungsklasse_der_zelle(const Zellwert &zelle);

// Eine Dateizeile: der Schueler, oder eine Problemzeile in `ergebnis` und nichts. Eine unbekannte
// Behinderungsklasse gibt einen Hinweis in `ergebnis` und keine Klasse.
std::optional<ImportSchueler> tabelle_importieren(ImportErgebnis &ergebnis, std::uint64_t zeile,
                                                  const std::string &vorname, const std::string &nachname,
                                                  const std::string &klasse, const Zellwert &geschlecht_zelle,
                                                  const Zellwert &geburt_zelle, const Zellwert &behinderung_zelle,
                                                  const Geschlechterwahl &geschlechter, std::int64_t aktuelles_jahr);

// Eine korrigierte Zeile aus fuenf Texten: der Schueler oder die Meldungen.
std::expected<ImportSchueler, std::vector<std::string>>
zeile_auswerten(std::string_view vorname, std::string_view nachname, std::string_view klasse,
                std::string_view geschlecht, std::string_view geburtsdatum, std::int64_t aktuelles_jahr);

// `zeile_auswerten`, die Meldungen als Problemzeile in `ergebnis`.
std::optional<ImportSchueler> zeile_umwandeln(ImportErgebnis &ergebnis, std::uint64_t zeile, std::string_view vorname,
                                              std::string_view nachname, std::string_view klasse,
                                              std::string_view geschlecht, std::string_view geburtsdatum,
                                              std::int64_t aktuelles_jahr);

ProblemZeile problemzeile_bilden(std::uint64_t zeile, std::string vorname, std::string nachname, std::string klasse,
                                 const Zellwert &geschlecht_zelle, const Zellwert &geburt_zelle, std::string grund);

// Ein schon bekannter Schueler zaehlt als uebersprungen; sonst kommt er zu `einzufuegen` und in die
// Menge, so dass auch eine zweite gleiche Zeile derselben Datei uebersprungen wird.
void doppelte_aussortieren(ImportErgebnis &ergebnis, std::vector<ImportSchueler> &einzufuegen,
                           Identitaetsmenge &identitaeten, ImportSchueler schueler);

} // namespace zuq::kern
