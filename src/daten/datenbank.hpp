// Vorlaeufige Teilfassung des Fehlerwerts der Datenschicht (gleiche Namen wie die Datenbankanbindung),
// bis diese im Hauptzweig liegt; beim Zusammenfuehren gilt deren Fassung.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace zuq::daten {

// Carries a data-layer failure as a value, which functions return inside `Ergebnis` instead of
// throwing. The factories fill in the kind and its text where the failure arises, and `anzeige`
// builds the German sentence only when one is wanted, so code in between can still branch on
// `art`.
struct DatenFehler {
    enum class Art { Sqlite, Datei, Schluessel, FalscherSchluessel, Veranstaltung, Wert };
    Art art = Art::Veranstaltung;
    std::string text;
    std::string spalte;

    // The code's number follows the system's message: value 2 ends in "(os error 2)".
    static DatenFehler datei(std::error_code fehler) {
        return {Art::Datei, fehler.message() + " (os error " + std::to_string(fehler.value()) + ")", {}};
    }
    static DatenFehler veranstaltung(std::string satz) { return {Art::Veranstaltung, std::move(satz), {}}; }

    // Only `Wert` reads `spalte`. `FalscherSchluessel` ignores `text`, while `Schluessel` and
    // `Veranstaltung` fall to the default and show it without a prefix.
    std::string anzeige() const {
        switch (art) {
            case Art::Sqlite: return "Datenbankfehler: " + text;
            case Art::Datei: return "Dateifehler: " + text;
            case Art::FalscherSchluessel:
                return "Die Datenbank laesst sich mit diesem Schluessel nicht oeffnen (falscher Schluessel oder "
                       "keine ZUQ-Tool-Datenbank).";
            case Art::Wert: return "Unerwarteter Wert \"" + text + "\" in " + spalte;
            default: return text;
        }
    }
    bool operator==(const DatenFehler&) const = default;
};

inline std::string fehler_als_text(DatenFehler fehler) { return fehler.anzeige(); }
inline DatenFehler datenfehler_meldung(std::string_view text) { return DatenFehler::veranstaltung(std::string(text)); }

template <class T> using Ergebnis = std::expected<T, DatenFehler>;

}  // namespace zuq::daten
