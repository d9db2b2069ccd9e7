// Plaetze mit geteilten Raengen (1, 2, 2, 4) und die Vergleichsgruppe eines Schuelers unter "wettbewerb".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::kern {

// Reihenfolge der Leistungen beim Platzieren: die bessere zuerst (bei `kleiner_ist_besser` die
// kleinere), ein NaN nach allen Zahlen. Eine strenge schwache Ordnung, also auch mit NaN sortierbar.
bool leistung_vor(double a, double b, bool kleiner_ist_besser);

// Der Platz jeder vorhandenen Leistung, an ihrem Index; nichts, wo keine Leistung ist. Gleiche Werte
// teilen den Platz, der naechste Wert bekommt seine eigene Position; ein NaN teilt nie.
std::vector<std::optional<std::uint64_t>> platzierungen(const std::vector<std::optional<double>> &leistungen,
                                                        bool kleiner_ist_besser);

// Der Schluessel der Vergleichsgruppe: unter Jahrgang die Klassenstufe dezimal ("5" fuer "05b"),
// sonst der Klassentext selbst; nichts ohne Klasse oder (Jahrgang) ohne fuehrende Zahl.
// Gruppiert wird nach diesem Schluessel und dem Geschlecht.
std::optional<std::string> gruppenschluessel(std::optional<std::string_view> klasse, bool jahrgang);

} // namespace zuq::kern
