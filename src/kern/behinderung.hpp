// Faktoren der Behinderungsklassen: die gemessene Leistung wird mit einem Faktor je Art der
// Disziplin, Geschlecht und Klasse umgerechnet und dann nach den normalen Formeln gewertet.
// Wo die Tabelle keinen Faktor hat, ist die Disziplin fuer den Schueler nicht wertbar.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "kern/aufzaehlungen.hpp"
#include "kern/punkte.hpp"

namespace zuq::kern {

// Art einer Disziplin fuer die Faktortabelle; die Zahl ist ihre Zeile.
enum class Faktorkategorie : std::uint8_t {
    sprint = 0,
    ausdauer = 1,
    hochsprung = 2,
    weitsprung = 3,
    kugelstoss = 4,
    andere_wuerfe = 5,
};

// [Faktorkategorie][Geschlecht][Behinderungsklasse]; kein Wert heisst: keine Wertung moeglich.
using Faktorzeile = std::array<std::optional<double>, 12>;
extern const std::array<std::array<Faktorzeile, 2>, 6> Faktortabelle;

// sprint und ausdauer nach Kategorie; ein Sprung nach dem Namen ("Hochsprung" vor "Weitsprung",
// Teiltext mit Gross- und Kleinschreibung); ein Wurf allein nach dem Geraet im Kennwert.
std::optional<Faktorkategorie> faktorkategorie(const DisziplinMerkmale &disziplin);

// Der Faktor fuer (Kategorie, Geschlecht, Klasse) oder nichts.
std::optional<double> behinderungsfaktor(Faktorkategorie kategorie, Geschlecht geschlecht, Behinderungsklasse klasse);

// Wahr, wenn die Disziplin fuer dieses Geschlecht und diese Klasse nicht gewertet werden kann.
bool disziplin_ohne_faktor(const DisziplinMerkmale &disziplin, Geschlecht geschlecht, Behinderungsklasse klasse);

// Ein Ergebnis eines Schuelers.
struct Punkteanfrage {
    std::optional<double> leistung;
    DisziplinMerkmale disziplin;
    std::uint32_t stellen = 0; // Nachkommastellen, auf die umgerechnete Sprintzeiten gerundet werden
    bool elektronisch = false;
    Geschlecht geschlecht = Geschlecht::W;
    std::optional<bool> ohne_sportprothese;
    std::optional<Behinderungsklasse> behinderungsklasse;
};

// Punkte eines Ergebnisses: ohne Klasse `punkte_berechnen` unveraendert; mit Klasse erst +1.0 m beim
// Weitsprung ohne Sportprothese, dann mal Faktor, Sprintzeiten danach mit `runde_dezimal` gerundet.
// Nichts ohne Leistung, Faktorkategorie, Faktor oder Formel.
std::optional<std::int64_t> punkte_mit_behinderung(const Punkteanfrage &anfrage);

} // namespace zuq::kern
