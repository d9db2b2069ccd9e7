// Die Analyse einer hochgeladenen Schuelerliste vor dem Import: welche Spalten welche Felder tragen,
// welche fehlen oder doppelt sind, und welche Zeilen vor dem Import korrigiert werden muessen.
// Die Analyse liest nur; sie schreibt keine Datei und oeffnet keine Datenbank.
#pragma once

#include "daten/betrieb/protokoll.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/teilnehmer/importablage.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "kern/schueler_import.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zuq::daten {

// Ob der Pfad eine Arbeitsmappe nennt: endet (voll kleingeschrieben) auf ".xlsx" oder ".xlsm".
bool ist_tabellendatei(const std::filesystem::path &pfad);

// Eine Zelle eines gelesenen Tabellenblatts, die einen Wert traegt.
struct Blattzelle {
    std::uint32_t spalte = 0; // ab 0 (Spalte A)
    kern::Zellwert wert;
    bool operator==(const Blattzelle &) const = default;
};
// Die Zellen einer Blattzeile mit Wert, nach Spalte aufsteigend, jede Spalte hoechstens einmal. Die
// Luecken dazwischen sind `Leer`; so kostet ein einzelner Wert weit rechts nicht die ganze Zeile.
using Blattzeile = std::vector<Blattzelle>;
// Zeile 0 ist die erste Blattzeile; Zeilen ohne Wert sind leer. So viele Zeilen, wie die unterste Zeile
// mit einem Wert zaehlt.
using Blatttabelle = std::vector<Blattzeile>;

// Die Zeile bis vor `breite` ausgeschrieben, Luecken `Leer`; so lang wie ihre letzte Zelle, hoechstens `breite`.
kern::Tabellenzeile ausschreiben(const Blattzeile &zeile, std::size_t breite = SIZE_MAX);
kern::Tabelle ausschreiben(const Blatttabelle &tabelle);
Blatttabelle verdichten(const kern::Tabelle &tabelle);

// Warum eine Datei nicht als Arbeitsmappe gelesen wurde: ein deutscher Satz fuer die Seite, und wo die
// ZIP-Bibliothek oder der XML-Leser die Ursache genauer beschreiben, deren Text fuer das Protokoll (sonst leer).
struct MappenFehler {
    std::string meldung;
    std::string einzelheiten;
    bool operator==(const MappenFehler &) const = default;
};

// Das beim Speichern aktive Tabellenblatt einer Arbeitsmappe (die Bytes der ganzen Datei), oder warum
// nicht: der ZIP-Behaelter wird vorher gegen feste Grenzen gemessen (Teile, entpackte Groesse), Positionen
// ab Zeile 200.001 oder Spalte ALM lehnen die ganze Datei ab. Was keine Arbeitsmappe ist (leer, CSV,
// altes .xls, .ods, verschluesselt), nennt die Meldung als solches.
std::expected<Blatttabelle, MappenFehler> lies_xlsx_tabelle(std::string_view bytes);

// Wenn die als Text hochgeladenen Bytes ein ZIP-Archiv (eine Arbeitsmappe, eine OpenDocument-Datei) oder
// eine OLE-Verbunddatei (altes .xls, verschluesselte Mappe) sind: der Satz fuer die Seite, der sagt, was die
// Datei ist und wie die Liste statt dessen zu speichern ist. Sonst nichts.
std::optional<std::string> mappe_statt_text(std::string_view bytes);

// Eine Spalte, deren Feld schon eine fruehere Spalte hat: von Hand zuzuordnen.
struct MehrdeutigeSpalte {
    std::string original;                           // der Kopftext wie gelesen
    std::vector<std::string> moegliche_zuordnungen; // das Feld der frueheren Spalte
    bool operator==(const MehrdeutigeSpalte &) const = default;
};

// Eine Zeile "divers" ohne Angabe, welche Wertung gilt.
struct UnklaresGeschlecht {
    struct Daten {
        std::string vorname, nachname, klasse; // getrimmt
        bool operator==(const Daten &) const = default;
    };
    std::uint64_t zeile = 0;
    std::string wert; // der Text der Geschlechtszelle wie gelesen
    Daten daten;
    bool operator==(const UnklaresGeschlecht &) const = default;
};

struct ImportAnalyse {
    std::vector<std::pair<std::string, std::string>> spalten_vorschlaege; // (Kopftext, Feld)
    std::vector<MehrdeutigeSpalte> mehrdeutige_spalten;
    std::vector<UnklaresGeschlecht> unklare_geschlechter;
    std::vector<std::string> fehlende_spalten;
    std::uint64_t gesamt_zeilen = 0; // Nummer der letzten betrachteten Zeile (Kopf = 1)
    std::uint64_t gueltige_zeilen = 0;
    std::vector<std::string> fehler; // hoechstens eine Meldung ueber die ganze Datei
    std::string fehler_einzelheiten; // zu `fehler` der Text der Bibliothek, nur fuer das Protokoll
    // Die ersten `kern::HOECHSTE_PROBLEMZEILEN` Zeilen mit Befund (und nur zu ihnen die unklaren
    // Geschlechter); die weiteren nur gezaehlt.
    std::vector<kern::ProblemZeile> problematische_zeilen;
    std::uint64_t weitere_problemzeilen = 0;
};

// Liest die gespeicherte Datei unter `pfad` und analysiert sie. Meldungen ueber die Datei stehen in
// `fehler` der Analyse; ein Fehler ist nur eine Textdatei, die sich nicht lesen laesst (der Text des
// Systems), oder deren Datensaetze der Leser ablehnt (sein Text).
std::expected<ImportAnalyse, std::string> schueler_import_analysieren(const std::filesystem::path &pfad,
                                                                      std::int64_t aktuelles_jahr);

// Der Teil fuer Arbeitsmappen, sobald die Tabelle gelesen ist (Zeilennummern sind die des Blatts).
ImportAnalyse blatt_analysieren(Blatttabelle tabelle, std::int64_t aktuelles_jahr);
ImportAnalyse tabelle_analysieren(kern::Tabelle tabelle, std::int64_t aktuelles_jahr);

// ---------------------------------------------------------------------------------------------------------
// Der Import

// Eine in einem Formular korrigierte Zeile, die Texte wie gesendet.
struct ZeilenKorrektur {
    std::string vorname, nachname, klasse, geschlecht, geburtsdatum;
    bool operator==(const ZeilenKorrektur &) const = default;
};

// Die Wahl der Analyseseite.
struct ImportVorgaben {
    // Kopftext -> Feld fuer Textdateien. Jeder Eintrag setzt oder ersetzt die Zuordnung dieses Kopftexts in
    // der erkannten; ein leeres Feld nimmt die Spalte heraus.
    kern::Kopfzuordnung spalten_zuordnung;
    kern::Geschlechterwahl geschlechter;
    std::map<std::uint64_t, ZeilenKorrektur> korrekturen;
};

// Importiert die gespeicherte Datei unter `pfad` in die Veranstaltung der Verbindung. Meldungen ueber die
// Datei stehen in `fehler` des Ergebnisses; ein Fehler (sein Text) heisst: nichts von diesem Import ist
// gespeichert. Eine korrigierte Zeile behaelt die Behinderungsklasse aus der Datei.
struct ImportAusgang {
    kern::ImportErgebnis ergebnis;
    // Die eingefuegten Schueler sind gespeichert, nur ihre Nummern nicht: die Anzeige dieses Fehlers.
    std::optional<std::string> nummerierung_fehler;
    // Zu einer Meldung in `ergebnis.fehler` der Text der Bibliothek, nur fuer das Protokoll.
    std::string fehler_einzelheiten;
};
std::expected<ImportAusgang, std::string> schueler_importieren(Verbindung &verbindung,
                                                               const std::filesystem::path &pfad,
                                                               const ImportVorgaben &vorgaben,
                                                               std::int64_t aktuelles_jahr);

// Die Identitaeten aller gespeicherten Schueler; der Fehler als Anzeigetext.
std::expected<kern::Identitaetsmenge, std::string> bestehende_identitaeten(Verbindung &verbindung);

// Fuegt alle in einer Transaktion ein ("BEGIN IMMEDIATE"); der Text der Datenbank, wenn einer scheitert
// (dann keiner).
std::expected<void, std::string> schueler_einfuegen(Verbindung &verbindung,
                                                    const std::vector<kern::ImportSchueler> &schueler);

// Ob die Nummerierung in der Veranstaltung schon begonnen hat (ein Schueler mit Nummer > 0).
std::expected<bool, std::string> schueler_nummeriert(Verbindung &verbindung);

// Der gemeinsame Schluss von Import und Zeilenkorrektur: in einer Transaktion die gespeicherten
// Identitaeten lesen (erst nach "BEGIN IMMEDIATE", so dass kein gleichzeitiger Import dazwischen einfuegt),
// Doppelte in `ergebnis.uebersprungen` zaehlen, die neuen einfuegen; danach, wenn die Nummerierung begonnen
// hat, nummerieren. Der Fehler: nichts ist gespeichert. Ein Text im Wert: gespeichert, aber die
// Nummerierung schlug fehl (ihr Anzeigetext).
std::expected<std::optional<std::string>, std::string>
schueler_speichern(Verbindung &verbindung, kern::ImportErgebnis &ergebnis, std::vector<kern::ImportSchueler> zeilen);

// ---------------------------------------------------------------------------------------------------------
// Die drei Schritte der Importseiten, je eine Operation: die Seite liest die Anfrage, ruft sie und zeigt den Ausgang.

// Was nach einem Import oder einer Korrektur in der Veranstaltung steht, fuer die Hinweise der Seite; eine Zahl,
// die sich nicht lesen liess, ist 0 (die Disziplinen: keine Zahl).
struct Importbestand {
    std::int64_t schueler = 0;
    std::int64_t klassen = 0;
    std::optional<std::int64_t> disziplinen;
};

// Der Ausgang eines Imports oder einer Korrektur, die gespeichert hat: die Veranstaltung, in die es ging (fuer die
// Ergebnisseite), das Ergebnis, der Fehler der Nummerierung (gespeichert, nur nicht nummeriert) und der Bestand.
struct Importabschluss {
    Veranstaltungsangaben veranstaltung;
    kern::ImportErgebnis ergebnis;
    std::optional<std::string> nummerierung_fehler;
    Importbestand bestand;
    std::int64_t jahr = 0; // nach dem die Geburtsdaten gelesen wurden
};

// Warum nichts gespeichert ist: die Veranstaltung liess sich nicht oeffnen (ihr Fehler), oder der Text des
// Imports oder der Datenbank.
using Importfehler = std::variant<DatenFehler, std::string>;

// Die hochgeladene Liste, sobald der Koerper gelesen ist und `annahme` weder an der Endung noch am Ordner
// scheiterte: raeumt die Ablage auf, verwirft den vorigen Upload der Sitzung (`vorige_kennung`), legt den neuen
// unter seiner Kennung ab und analysiert ihn fuer das Jahr der Uhr des Kontexts; eine abgelehnte Arbeitsmappe
// kommt mit dem Text der Bibliothek ins Protokoll.
struct Uploadanalyse {
    std::string kennung;
    std::filesystem::path pfad;
    std::int64_t jahr = 0;
    std::expected<ImportAnalyse, std::string> analyse; // der Fehler: der Text des Lesers
};
enum class Uploadabbruch { kein_zufall };
struct Uploadfehler {
    std::string text; // warum die Liste nicht abgelegt wurde, als Satz fuer die Seite
};
using Uploadausgang = std::variant<Uploadanalyse, Uploadabbruch, Uploadfehler>;
Uploadausgang upload_analysieren(const Datenkontext &kontext, const Anwendungsprotokoll &protokoll,
                                 Importannahme &annahme, std::optional<std::string_view> vorige_kennung);

// Importiert den abgelegten Upload unter `pfad` in die aktive Veranstaltung mit den Vorgaben der Analyseseite (ihr
// Fehler: ihr Text, nichts wird gelesen) und verwirft ihn danach, wie es auch ausgeht; eine abgelehnte Arbeitsmappe
// kommt ins Protokoll.
std::expected<Importabschluss, Importfehler>
abgelegten_import_uebernehmen(const Datenkontext &kontext, const Anwendungsprotokoll &protokoll,
                              const std::filesystem::path &pfad,
                              const std::expected<ImportVorgaben, std::string> &vorgaben);

// Eine Zeile der Korrekturseite: die Nummer der Dateizeile, ihre Felder und die Behinderungsklasse, wie gesendet.
struct Korrekturzeile {
    std::uint64_t zeile = 0;
    ZeilenKorrektur felder;
    std::string behinderungsklasse;
};

// Speichert die korrigierten Zeilen in der aktiven Veranstaltung (fuer das Jahr der Uhr des Kontexts), jede Zeile
// einmal; eine weiterhin fehlerhafte Zeile steht mit ihrer Behinderungsklasse in `ergebnis.fehlgeschlagene_zeilen`,
// so dass die naechste Korrektur sie wieder mitbringt.
std::expected<Importabschluss, Importfehler> importzeilen_korrigieren(const Datenkontext &kontext,
                                                                      std::span<const Korrekturzeile> zeilen);

} // namespace zuq::daten
