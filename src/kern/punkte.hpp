// Punkteformeln des Wertungssystems "wettkampf" und ihre Umkehrung.
// Reine Funktionen auf konstanten Tabellen; jeder Thread darf sie rufen.
// Alle Textvergleiche sind exakte Bytevergleiche von UTF-8, ohne Kuerzen, mit Gross- und Kleinschreibung.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kern/aufzaehlungen.hpp"

namespace zuq::kern {

// Was die Formeln von einer Disziplin wissen muessen. Eine Sicht: die Texte gehoeren dem Aufrufer
// und muessen leben, solange die Sicht benutzt wird.
struct DisziplinMerkmale {
    std::string_view name;
    std::optional<std::string_view> kennwert; // Strecke oder Geraet, etwa "50m" oder "7,26kg"
    Kategorie kategorie;
    Geschlecht geschlecht;
};

// Eine Zeile der Lauftabelle: Punkte = floor((strecke / t - a) / c + 1e-9) mit t in Sekunden,
// bei Handzeit um `handzeit_zuschlag` erhoeht.
struct LaufZeile {
    std::string_view name;
    std::string_view kennwert;
    Geschlecht geschlecht;
    double strecke;
    double handzeit_zuschlag;
    double a;
    double c;
};

// Eine Zeile der Sprung- und Wurftabelle: Punkte = floor((sqrt(m) - a) / c + 1e-9) mit m in Metern.
struct SprungWurfZeile {
    std::string_view name;
    std::optional<std::string_view> kennwert;
    Geschlecht geschlecht;
    double a;
    double c;
};

inline constexpr std::array<LaufZeile, 13> Lauftabelle{{
    {"Sprint", "50m", Geschlecht::W, 50.0, 0.24, 3.648, 0.0066},
    {"Sprint", "75m", Geschlecht::W, 75.0, 0.24, 3.998, 0.0066},
    {"Sprint", "100m", Geschlecht::W, 100.0, 0.24, 4.0062, 0.00656},
    {"Sprint", "50m", Geschlecht::M, 50.0, 0.24, 3.79, 0.0069},
    {"Sprint", "75m", Geschlecht::M, 75.0, 0.24, 4.1, 0.00664},
    {"Sprint", "100m", Geschlecht::M, 100.0, 0.24, 4.341, 0.00676},
    {"Ausdauerlauf", "800m", Geschlecht::M, 800.0, 0.0, 2.325, 0.00644},
    {"Ausdauerlauf", "800m", Geschlecht::W, 800.0, 0.0, 2.0232, 0.00647},
    {"Ausdauerlauf", "1000m", Geschlecht::M, 1000.0, 0.0, 2.158, 0.006},
    {"Ausdauerlauf", "2000m", Geschlecht::W, 2000.0, 0.0, 1.8, 0.0054},
    {"Ausdauerlauf", "2000m", Geschlecht::M, 2000.0, 0.0, 1.784, 0.006},
    {"Ausdauerlauf", "3000m", Geschlecht::W, 3000.0, 0.0, 1.75, 0.005},
    {"Ausdauerlauf", "3000m", Geschlecht::M, 3000.0, 0.0, 1.7, 0.0058},
}};

inline constexpr std::array<SprungWurfZeile, 17> SprungWurfTabelle{{
    {"Schlagballwurf", "80g", Geschlecht::W, 2.0232, 0.00874},
    {"Schlagballwurf", "80g", Geschlecht::M, 2.8, 0.011},
    {"Ballwurf", "200g", Geschlecht::W, 1.4149, 0.01039},
    {"Ballwurf", "200g", Geschlecht::M, 1.936, 0.0124},
    {"Kugelstoß", "3kg", Geschlecht::W, 1.279, 0.00398},
    {"Kugelstoß", "4kg", Geschlecht::W, 1.279, 0.00398},
    {"Kugelstoß", "3kg", Geschlecht::M, 1.425, 0.0037},
    {"Kugelstoß", "4kg", Geschlecht::M, 1.425, 0.0037},
    {"Kugelstoß", "5kg", Geschlecht::M, 1.425, 0.0037},
    {"Kugelstoß", "6kg", Geschlecht::M, 1.425, 0.0037},
    {"Kugelstoß", "7,26kg", Geschlecht::M, 1.425, 0.0037},
    {"Schleuderball", "1kg", Geschlecht::W, 1.085, 0.00921},
    {"Schleuderball", "1kg", Geschlecht::M, 1.595, 0.009125},
    {"Weitsprung", std::nullopt, Geschlecht::W, 1.0935, 0.00208},
    {"Weitsprung", std::nullopt, Geschlecht::M, 1.15028, 0.00219},
    {"Hochsprung", std::nullopt, Geschlecht::W, 0.8807, 0.00068},
    {"Hochsprung", std::nullopt, Geschlecht::M, 0.841, 0.0008},
}};

// Punkte einer Leistung (Sekunden bei Laeufen, Meter bei Spruengen und Wuerfen). `elektronisch`
// zaehlt nur bei Laeufen: Handzeiten bekommen den Zuschlag ihrer Zeile.
// Eine Leistung <= 0 gibt 0 Punkte, auch ohne Formel; sonst nichts, wenn keine Zeile passt.
// Ergebnisse unter 1 (und NaN) werden 0.
std::optional<std::int64_t> punkte_berechnen(const DisziplinMerkmale &disziplin, double leistung, bool elektronisch);

// a + b fuer Punktesummen: am Rand von int64 gekappt statt uebergelaufen.
std::int64_t punkte_addieren(std::int64_t a, std::int64_t b);

// Die Wurfdisziplin zu einem Geraet ("80g" -> "Schlagballwurf", "200g" -> "Ballwurf",
// "1kg" -> "Schleuderball", "3kg" ... "7,26kg" -> "Kugelstoß"); sonst nichts.
std::optional<std::string_view> wurfdisziplin_fuer_geraet(std::optional<std::string_view> kennwert);

// Mit Kennwert die erste Zeile gleichen Namens, Kennwerts und Geschlechts; ohne Kennwert nur
// "Weitsprung" und "Hochsprung".
std::optional<SprungWurfZeile> sprung_wurf_zeile(std::string_view name, std::optional<std::string_view> kennwert,
                                                 Geschlecht geschlecht);

// x als Dezimaltext mit genau `stellen` Nachkommastellen (korrekt gerundet, exakte Mitten zur geraden
// Ziffer) und zurueckgelesen. Nur fuer die Suche in `leistung_fuer_punkte`; nicht `runde_dezimal`.
// Negative `stellen` zaehlen als 0.
double runde_auf_stellen(std::int32_t stellen, double x);

// Eine Leistung mit `stellen` Nachkommastellen, die bei Handzeit genau `punkte` Punkte bringt.
// Fehler sind fertige deutsche Saetze: keine Formel fuer die Disziplin, oder die Punktzahl ist mit
// dieser Genauigkeit nicht genau erreichbar.
std::expected<double, std::string> leistung_fuer_punkte(const DisziplinMerkmale &disziplin, std::int64_t punkte,
                                                        std::int32_t stellen);

} // namespace zuq::kern
