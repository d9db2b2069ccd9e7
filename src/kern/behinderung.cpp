/*
 * Scores a result by scaling the measured performance before the ordinary formula sees it.
 * `punkte_mit_behinderung` picks a table row through `faktorkategorie`, reads the cell through
 * `behinderungsfaktor` and hands the product to `punkte_berechnen`; an empty optional from either
 * lookup ends the calculation without points. `disziplin_ohne_faktor` runs the same two lookups
 * without a performance, so both agree on which combinations have no factor.
 */
#include "kern/behinderung.hpp"

#include <utility>

#include "kern/runden.hpp"

namespace zuq::kern {

namespace {
// Marks an empty cell, which callers treat as not scorable; it is neither a factor of 0 nor of 1.
constexpr std::optional<double> kein = std::nullopt;
}

// Spalten: A1 A2 A3 A4 A5 A6 B1 B2 C1 C2 D E.
const std::array<std::array<Faktorzeile, 2>, 6> Faktortabelle{{
    {{// sprint
      {0.95, 0.67, 0.62, 0.76, 0.62, 0.45, 0.85, 0.85, 0.95, 0.98, 0.84, 0.6},
      {0.95, 0.87, 0.69, 0.82, 0.69, 0.51, 0.86, 0.9, 0.95, 0.98, 0.89, 0.6}}},
    {{// ausdauer
      {0.95, kein, 0.84, 0.68, 0.7, 0.64, 0.82, 0.91, 0.97, 0.99, 0.88, kein},
      {0.95, kein, 0.93, 0.84, 0.82, 0.73, 0.86, 0.91, 0.97, 0.99, 0.94, kein}}},
    {{// Hochsprung
      {1.05, 1.58, kein, kein, 1.26, kein, 1.44, 1.25, 1.05, 1.05, 1.27, kein},
      {1.05, 1.25, kein, kein, 1.24, kein, 1.54, 1.21, 1.05, 1.05, 1.26, kein}}},
    {{// Weitsprung
      {1.05, 2.05, kein, 1.53, 1.31, kein, 1.44, 1.31, 1.05, 1.05, 1.38, kein},
      {1.05, 1.44, kein, 1.48, 1.25, kein, 1.34, 1.23, 1.05, 1.05, 1.21, kein}}},
    {{// Kugelstoss
      {1.05, 2.19, 2.52, 2.2, 2.24, 3.83, 2.06, 1.74, 1.0, 1.0, 1.66, 3.25},
      {1.05, 1.61, 1.88, 1.56, 1.7, 2.58, 1.52, 1.4, 1.0, 1.0, 1.72, 2.26}}},
    {{// andere Wuerfe
      {1.05, 2.98, 3.61, 3.32, 3.39, 4.7, 2.8, 2.17, 1.0, 1.0, 1.0, 3.47},
      {1.05, 2.5, 3.19, 2.5, 2.56, 4.07, 2.43, 2.04, 1.0, 1.0, 1.0, 3.69}}},
}};

std::optional<Faktorkategorie> faktorkategorie(const DisziplinMerkmale &disziplin) {
    switch (disziplin.kategorie) {
    case Kategorie::sprint:
        return Faktorkategorie::sprint;
    case Kategorie::ausdauer:
        return Faktorkategorie::ausdauer;
    case Kategorie::sprung:
        if (disziplin.name.find("Hochsprung") != std::string_view::npos) {
            return Faktorkategorie::hochsprung;
        }
        if (disziplin.name.find("Weitsprung") != std::string_view::npos) {
            return Faktorkategorie::weitsprung;
        }
        return std::nullopt;
    case Kategorie::wurf: {
        // A Kennwert that yields no device leaves the throw without a row; it does not fall back
        // to andere_wuerfe.
        const auto geraet = wurfdisziplin_fuer_geraet(disziplin.kennwert);
        if (!geraet) {
            return std::nullopt;
        }
        return *geraet == "Kugelstoß" ? Faktorkategorie::kugelstoss : Faktorkategorie::andere_wuerfe;
    }
    }
    return std::nullopt;
}

std::optional<double> behinderungsfaktor(Faktorkategorie kategorie, Geschlecht geschlecht, Behinderungsklasse klasse) {
    // The enum numbers are the indices, so reordering an enum or the table alone would silently
    // pick wrong factors. Example: weitsprung (3), M (1), A4 (3) gives 1.48. A number outside the
    // table makes `at` throw.
    return Faktortabelle.at(std::to_underlying(kategorie))
        .at(std::to_underlying(geschlecht))
        .at(std::to_underlying(klasse));
}

bool disziplin_ohne_faktor(const DisziplinMerkmale &disziplin, Geschlecht geschlecht, Behinderungsklasse klasse) {
    const auto kategorie = faktorkategorie(disziplin);
    // The test of `kategorie` must stand first, since it guards the dereference. Example: ausdauer
    // with A2 is true for W and M, as both cells are empty.
    return !kategorie || !behinderungsfaktor(*kategorie, geschlecht, klasse);
}

std::optional<std::int64_t> punkte_mit_behinderung(const Punkteanfrage &anfrage) {
    if (!anfrage.leistung) {
        return std::nullopt;
    }
    double x = *anfrage.leistung;
    // Without a class the performance goes on as measured: no extra metre, no factor and no
    // rounding here, even if `ohne_sportprothese` is set.
    if (!anfrage.behinderungsklasse) {
        return punkte_berechnen(anfrage.disziplin, x, anfrage.elektronisch);
    }
    // Der Meter fuer den Sprung ohne Prothese kommt vor den Faktor.
    if (anfrage.ohne_sportprothese.value_or(false) &&
        anfrage.disziplin.name.find("Weitsprung") != std::string_view::npos) {
        // Example for W and A2: 3.0 m becomes 4.0 × 2.05 = 8.2, whereas adding the metre after the
        // factor would give 7.15.
        x += 1.0;
    }
    const auto kategorie = faktorkategorie(anfrage.disziplin);
    if (!kategorie) {
        return std::nullopt;
    }
    const auto faktor = behinderungsfaktor(*kategorie, anfrage.geschlecht, *anfrage.behinderungsklasse);
    if (!faktor) {
        return std::nullopt;
    }
    x *= *faktor;
    if (anfrage.disziplin.kategorie == Kategorie::sprint) {
        // Rounding has to follow the factor, because the product can gain decimals: 12.4 × 0.95 =
        // 11.78. Other categories go on unrounded.
        x = runde_dezimal(x, anfrage.stellen);
    }
    return punkte_berechnen(anfrage.disziplin, x, anfrage.elektronisch);
}

} // namespace zuq::kern
