// Die Aufzaehlungen des Wertungskerns. Die Reihenfolge der Werte ist Teil der Bedeutung:
// sie ist die Zahl des Werts (0, 1, ...) und die Spaltenfolge, wo Kategorien nebeneinander stehen.
#pragma once

#include <cstdint>

namespace zuq::kern {

// Geschlecht eines Schuelers oder einer Disziplin; gespeichert als "W" oder "M".
enum class Geschlecht : std::uint8_t { W = 0, M = 1 };

// Wertungssystem einer Veranstaltung.
enum class Wertungssystem : std::uint8_t { wettkampf = 0, wettbewerb = 1 };

// Womit Schueler unter "wettbewerb" verglichen werden.
enum class Vergleichsgruppe : std::uint8_t { klasse = 0, jahrgang = 1 };

// Bereich einer Disziplin.
enum class Kategorie : std::uint8_t { sprint = 0, sprung = 1, wurf = 2, ausdauer = 3 };

// Zeitnahme eines Ergebnisses.
enum class Messmethode : std::uint8_t { manuell = 0, elektronisch = 1 };

// Ob die kleinere oder die groessere Leistung besser ist.
enum class Wertungsrichtung : std::uint8_t { kleiner_ist_besser = 0, groesser_ist_besser = 1 };

// Art einer Urkunde.
enum class Urkundentyp : std::uint8_t { ehren = 0, sieger = 1, teilnahme = 2 };

// Behinderungsklasse eines Schuelers, gespeichert als ihr Kuerzel in Grossbuchstaben.
enum class Behinderungsklasse : std::uint8_t { A1 = 0, A2, A3, A4, A5, A6, B1, B2, C1, C2, D, E };

} // namespace zuq::kern
