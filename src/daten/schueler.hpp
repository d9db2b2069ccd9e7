#pragma once
// The pupils of an event (table schueler) as records, their loader, and the name part of the pupil order.
// Only what squad formation reads lives here so far; the pupil pages add their operations beside it.
#include "daten/datenbank.hpp"
#include "kern/aufzaehlungen.hpp"
#include "kern/sortierung.hpp"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuq::daten {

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

// "SELECT * FROM schueler ORDER BY id", read by column name. All rows are read before any text is converted,
// so a database error of a late row wins over a bad gender of an early one; then per row the gender (exactly
// one byte W/w/M/m) and the disability class (exactly an upper-case code) are converted, the first that does
// not map failing the load with `Wert` for "schueler.geschlecht" or "schueler.behinderungsklasse".
Ergebnis<std::vector<Schueler>> lade_schueler(Verbindung &verbindung);

// The name part of the pupil order: folded surname, surname, folded first name, first name, then `zahl`.
struct Namensschluessel {
    kern::Faltschluessel nachname;
    kern::Faltschluessel vorname;
    std::int64_t zahl = 0;
};

// Built once per pupil and sorting run (folding goes through ICU); `zahl` is the pupil's id.
Namensschluessel namensschluessel(const Schueler &schueler);

// Texts byte by byte as unsigned bytes (a prefix first), then `zahl` as a signed number.
std::strong_ordering vergleiche_namensschluessel(const Namensschluessel &a, const Namensschluessel &b);

} // namespace zuq::daten
