// Texte der Aufzaehlungen des Wertungskerns und die Anzeigetexte von Alters- und Klassenbereichen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kern/aufzaehlungen.hpp"

namespace zuq::kern {

// Leser gespeicherter oder uebermittelter Texte: nur die Schreibung ganz in Klein- oder ganz in
// Grossbuchstaben gilt ("wettkampf", "WETTKAMPF"); keine Mischung, kein Kuerzen von Leerraum.
// Jeder andere Text ergibt nichts; was das bedeutet, entscheidet der Aufrufer.
std::optional<Wertungssystem> wertungssystem_aus_text(std::string_view text);
std::optional<Vergleichsgruppe> vergleichsgruppe_aus_text(std::string_view text);
std::optional<Kategorie> kategorie_aus_text(std::string_view text);
std::optional<Messmethode> messmethode_aus_text(std::string_view text);

// Eine Behinderungsklasse liest sich nur aus ihrem Kuerzel genau so, wie es gespeichert wird:
// Grossbuchstaben, ohne Leerraum ("A1" ... "C2", "D", "E").
std::optional<Behinderungsklasse> behinderungsklasse_aus_text(std::string_view text);

// Die Texte der Werte: Kleinbuchstaben wie im Regelwerk, Messmethode so wie die Spalte sie
// speichert ("MANUELL", "ELEKTRONISCH"), die Behinderungsklasse als ihr Kuerzel.
std::string_view als_text(Wertungssystem wert);
std::string_view als_text(Vergleichsgruppe wert);
std::string_view als_text(Kategorie wert);
std::string_view als_text(Messmethode wert);
std::string_view als_text(Urkundentyp wert);
std::string_view als_text(Behinderungsklasse wert);

// "ab {von} Jahren" fuer bis >= 99, "{von} Jahre" fuer von == bis, sonst "{von}–{bis} Jahre"
// (Halbgeviertstrich U+2013, ohne Leerzeichen).
std::string altersangabe(std::int64_t von, std::int64_t bis);

// "Klasse {von}" fuer von == bis, sonst "Klassen {von}–{bis}" (U+2013, ohne Leerzeichen).
std::string klassenangabe(std::int64_t von, std::int64_t bis);

} // namespace zuq::kern
