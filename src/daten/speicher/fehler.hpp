// The error value of the whole data layer and `Ergebnis`, apart from the database wrapper: an operation that only
// returns an error needs no SQLite types.
#pragma once

#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>
#include <system_error>

namespace zuq::daten {

// Der Fehlerwert der ganzen Datenschicht. Seine Anzeigetexte (`anzeige`) gehen unveraendert bis zur Seite.
struct DatenFehler {
    enum class Art {
        Sqlite,             // Fehler der Datenbank oder dieser Zugriffsschicht; `text`: die Meldung
        Datei,              // Dateifehler des Betriebssystems; `text`: "<Meldung> (os error <n>)"
        Schluessel,         // ein vollstaendiger deutscher Satz ueber einen Datenbank-Schluessel
        FalscherSchluessel, // die Datenbank oeffnet sich mit dem Schluessel nicht; ohne Inhalt
        Datentraeger,       // voll, Lese- oder Schreibfehler, nicht zu oeffnen, schreibgeschuetzt: ein deutscher Satz
        Veranstaltung,      // jede andere Ablehnung als vollstaendiger deutscher Satz
        Wert,               // ein Spaltentext ohne passenden Aufzaehlungswert; `text`: der Wert, `spalte`
    };

    Art art = Art::Veranstaltung;
    std::string text;   // Meldung, Satz oder (bei Wert) der gefundene Text
    std::string spalte; // nur bei Wert: der qualifizierte Spaltenname, z. B. "disziplin.geschlecht"

    static DatenFehler sqlite(std::string text);
    static DatenFehler datei(std::string text);
    // "<Meldung des Systems> (os error <code>)" aus einem Fehlercode des Betriebssystems.
    static DatenFehler datei(std::error_code fehler);
    static DatenFehler datei_errno(int errno_wert);
    static DatenFehler schluessel(std::string satz);
    static DatenFehler falscher_schluessel();
    static DatenFehler datentraeger(std::string satz);
    static DatenFehler veranstaltung(std::string satz);
    static DatenFehler wert(std::string spalte, std::string gefunden);

    // Der Anzeigetext, z. B. "Datenbankfehler: database is locked".
    std::string anzeige() const;
    // Die Form zur Fehlersuche: Art und Felder, z. B. `Sqlite("database is locked")`.
    std::string debug() const;

    bool operator==(const DatenFehler &) const = default;
};

// Schreibt den Anzeigetext von `fehler` in `ziel`.
void zeige_datenfehler(std::ostream &ziel, const DatenFehler &fehler);
std::ostream &operator<<(std::ostream &ziel, const DatenFehler &fehler);

// Uebernimmt den Fehler und gibt seinen Anzeigetext zurueck.
std::string fehler_als_text(DatenFehler fehler);

// Ein `Veranstaltung`-Fehler mit einer Kopie von `text`.
DatenFehler datenfehler_meldung(std::string_view text);

template <class T> using Ergebnis = std::expected<T, DatenFehler>;

} // namespace zuq::daten
