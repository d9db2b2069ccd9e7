// Der Datenstand einer Veranstaltungsdatenbank in einem Prozesszustand: eine Zahl je Datei, die sich aendert, sobald
// sich ihr Inhalt geaendert haben kann. Wer aus der Datei etwas berechnet und es sich merkt, liest den Stand VOR
// dem Lesen der Daten und merkt ihn dazu; solange der Stand derselbe ist, gilt das Gemerkte.
//
// Vertrag:
//  1. Jedes Schreiben einer Verbindung des Prozesszustands aendert den Stand ihrer Datei, nachdem SQLites
//     Schreibtransaktion zu Ende ist (bestaetigt oder zurueckgerollt) und bevor die Anweisung zurueckkehrt: neue
//     Leser sehen die Aenderung schon, wenn der neue Stand gilt, und wer nach dem Schreiben fragt, bekommt ihn.
//     Es haengt am Ende der Schreibschlange (datenbank.hpp, Regel 5), durch die jedes Schreiben geht. (Vor dem
//     Bestaetigen, etwa in sqlite3_commit_hook, liesse ein Leser, der den neuen Stand schon liest, noch die alten
//     Zeilen als neu gelten.)
//  2. Gewaehren und Freigeben der exklusiven Dateisperre (dateiwaechter.hpp) aendern ihn: so zaehlt jedes
//     Ersetzen der Datei (Wiederherstellung, Import, Schluesseluebernahme, Loeschen), auch das Hineinkopieren mit
//     `kopiere_datenbank`, das an der Schreibschlange vorbeigeht.
//  3. Alle Werte kommen aus einem Zaehler des Prozesszustands und wachsen nur: eine Datei, deren Eintrag
//     vergessen und neu angelegt wurde, bekommt nie einen Wert wieder, den sie schon einmal hatte.
//  4. Gilt nur innerhalb eines Prozesszustands (prozesszustand.hpp), wie der Dateiwaechter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zuq::daten {

class Prozesszustand;

// Der Stand der Datei mit dem Waechterschluessel `schluessel` (dateiwaechter_schluessel ihres Pfads).
std::uint64_t datenstand(Prozesszustand &prozess, const std::string &schluessel);

// Aendert den Stand der Datei mit dem Waechterschluessel `schluessel`.
void datenstand_erhoehen(Prozesszustand &prozess, const std::string &schluessel);

// Der zuletzt vergebene Wert ueber alle Dateien: solange er derselbe ist, hat sich der Stand keiner Datei geaendert
// (jede Aenderung vergibt einen neuen, Regel 3). Ohne Warten auf den Mutex: fuer Leser, die nur wissen wollen, ob
// irgendwo geschrieben wurde.
std::uint64_t datenstand_zuletzt(Prozesszustand &prozess);

// Wie viele Dateien sich der Prozess hoechstens merkt; danach vergisst er alle (Regel 3 macht das unschaedlich:
// es kostet nur ein erneutes Berechnen).
inline constexpr std::size_t DATENSTAND_HOECHSTZAHL = 1024;

} // namespace zuq::daten
