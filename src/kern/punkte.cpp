/*
 * Turns a performance into points and searches for a performance that yields given points. The
 * forward path finds a table row by name, kennwert and sex, applies its run or jump-and-throw
 * formula and clamps the result to int64. The way back inverts the formula, rounds to the wanted
 * decimals and then tests the candidate with punkte_berechnen, moving step by step until the
 * points match or the target is passed.
 */
#include "kern/punkte.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zuq::kern {

namespace {

// Namensteile: an jedem "/" getrennt und getrimmt, leere Teile bleiben; ohne "/" der ungekuerzte Name.
std::vector<std::string_view> namensteile(std::string_view name) {
    // The parts are views and own no text. "Sprint / Ausdauerlauf" gives two trimmed names, and
    // "A//B" gives "A", an empty part and "B".
    std::vector<std::string_view> teile;
    if (name.find('/') == std::string_view::npos) {
        teile.push_back(name);
        return teile;
    }
    std::size_t anfang = 0;
    while (true) {
        const auto schraeg = name.find('/', anfang);
        // On the last part schraeg is npos, so the length is huge and substr cuts it down to the
        // rest of the name.
        teile.push_back(text::ohne_leerraum(name.substr(anfang, schraeg - anfang)));
        if (schraeg == std::string_view::npos) {
            break;
        }
        anfang = schraeg + 1;
    }
    return teile;
}

// Returns a pointer into the constant table, valid for the whole run, or nullptr when no row fits.
const LaufZeile *lauf_zeile(std::string_view name, std::string_view kennwert, Geschlecht geschlecht) {
    for (const auto &zeile : Lauftabelle) {
        if (zeile.name == name && zeile.kennwert == kennwert && zeile.geschlecht == geschlecht) {
            return &zeile;
        }
    }
    return nullptr;
}

// Formelwert in Punkte: NaN gibt 0, zu grosse Werte kappen bei INT64_MAX, unter 1 wird 0.
std::int64_t als_punkte(double p) {
    // NaN has to be caught before the cast, since converting it to an integer is undefined.
    if (std::isnan(p) || p < 1.0) {
        return 0;
    }
    // The constant is 2^63, the first double above the int64 range; casting it or more would be
    // undefined.
    if (p >= 9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(p);
}

// Needs t above 0, which punkte_berechnen ensures for numbers. Sprint 50m for W in 8.0 s by hand:
// 50 / 8.24 - 3.648 = 2.41996, divided by 0.0066 is 366.66, so 366 points; electronically timed it
// is 394.
std::int64_t lauf_formel(const LaufZeile &zeile, double t, bool elektronisch) {
    if (!elektronisch) {
        t += zeile.handzeit_zuschlag;
    }
    // The small addend keeps a quotient that rounding left just below a whole number from losing a
    // point in floor.
    return als_punkte(std::floor((zeile.strecke / t - zeile.a) / zeile.c + 0.000000001));
}

// Weitsprung for W with 4.00 m: (2 - 1.0935) / 0.00208 = 435.8, so 435 points.
std::int64_t sprung_wurf_formel(const SprungWurfZeile &zeile, double m) {
    return als_punkte(std::floor((std::sqrt(m) - zeile.a) / zeile.c + 0.000000001));
}

std::string keine_formel(const DisziplinMerkmale &disziplin) {
    return fmt::format("Keine Formel fur {} bekannt.", disziplin.name);
}

} // namespace

std::optional<std::string_view> wurfdisziplin_fuer_geraet(std::optional<std::string_view> kennwert) {
    if (!kennwert) {
        return std::nullopt;
    }
    const std::string_view k = *kennwert;
    if (k == "80g") {
        return "Schlagballwurf";
    }
    if (k == "200g") {
        return "Ballwurf";
    }
    if (k == "1kg") {
        return "Schleuderball";
    }
    // A name found here does not guarantee a row: "6kg" has one for M but none for W.
    if (k == "3kg" || k == "4kg" || k == "5kg" || k == "6kg" || k == "7,26kg") {
        return "Kugelstoß";
    }
    return std::nullopt;
}

std::optional<SprungWurfZeile> sprung_wurf_zeile(std::string_view name, std::optional<std::string_view> kennwert,
                                                 Geschlecht geschlecht) {
    if (!kennwert && name != "Weitsprung" && name != "Hochsprung") {
        return std::nullopt;
    }
    for (const auto &zeile : SprungWurfTabelle) {
        // Two empty kennwert values compare equal, which is how the jumps match; a Weitsprung that
        // carries a kennwert finds no row.
        if (zeile.name == name && zeile.kennwert == kennwert && zeile.geschlecht == geschlecht) {
            return zeile;
        }
    }
    return std::nullopt;
}

std::int64_t punkte_addieren(std::int64_t a, std::int64_t b) {
    std::int64_t summe = 0;
    if (!__builtin_add_overflow(a, b, &summe))
        return summe;
    // A sum can overflow only when both terms have the same sign, so the sign of b tells which end
    // was crossed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::optional<std::int64_t> punkte_berechnen(const DisziplinMerkmale &disziplin, double leistung, bool elektronisch) {
    if (leistung <= 0) {
        return 0;
    }
    // A throw named "Ballwurf" with "80g" is scored as Schlagballwurf. If the device has no name
    // or no row, the search by name below still runs.
    if (disziplin.kategorie == Kategorie::wurf) {
        // Das Geraet entscheidet vor dem eigenen Namen der Disziplin.
        if (auto geraet = wurfdisziplin_fuer_geraet(disziplin.kennwert)) {
            if (auto zeile = sprung_wurf_zeile(*geraet, disziplin.kennwert, disziplin.geschlecht)) {
                return sprung_wurf_formel(*zeile, leistung);
            }
        }
    }
    // The first part with a row wins, and each part is tried as a run before it is tried as a jump
    // or throw. The table that matches picks the formula, not the category.
    for (std::string_view teil : namensteile(disziplin.name)) {
        if (disziplin.kennwert) {
            if (const auto *lauf = lauf_zeile(teil, *disziplin.kennwert, disziplin.geschlecht)) {
                return lauf_formel(*lauf, leistung, elektronisch);
            }
        }
        if (auto zeile = sprung_wurf_zeile(teil, disziplin.kennwert, disziplin.geschlecht)) {
            return sprung_wurf_formel(*zeile, leistung);
        }
    }
    return std::nullopt;
}

double runde_auf_stellen(std::int32_t stellen, double x) {
    // Mehr als 1074 Nachkommastellen hat kein double; dort ist der Text schon der exakte Wert.
    const int s = std::clamp(stellen, 0, 1074);
    // Room for the sign, up to 309 digits before the point, the point and s decimals.
    std::string text(static_cast<std::size_t>(330 + s), '\0');
    // Rounds the exact binary value: 2.675 lies just below its decimal text, so two decimals give
    // 2.67.
    const auto [ende, fehler] = std::to_chars(text.data(), text.data() + text.size(), x, std::chars_format::fixed, s);
    if (fehler == std::errc()) {
        double wert = 0;
        const auto [rest, lesefehler] = std::from_chars(text.data(), ende, wert);
        if (lesefehler == std::errc() && rest == ende) {
            return wert;
        }
    }
    // Reached only when one of the two conversions reports an error or leaves characters unread.
    const double faktor = std::pow(10.0, s);
    return std::round(x * faktor) / faktor;
}

std::expected<double, std::string> leistung_fuer_punkte(const DisziplinMerkmale &disziplin, std::int64_t punkte,
                                                        std::int32_t stellen) {
    const bool lauf = disziplin.kategorie == Kategorie::sprint || disziplin.kategorie == Kategorie::ausdauer;
    const auto p = static_cast<double>(punkte);
    double f = 0;
    if (lauf) {
        if (!disziplin.kennwert) {
            return std::unexpected(keine_formel(disziplin));
        }
        // The undivided name is tried first; its parts are tried in order only if that finds
        // nothing.
        const LaufZeile *zeile = lauf_zeile(disziplin.name, *disziplin.kennwert, disziplin.geschlecht);
        if (zeile == nullptr && disziplin.name.find('/') != std::string_view::npos) {
            for (std::string_view teil : namensteile(disziplin.name)) {
                if ((zeile = lauf_zeile(teil, *disziplin.kennwert, disziplin.geschlecht)) != nullptr) {
                    break;
                }
            }
        }
        if (zeile == nullptr) {
            return std::unexpected(keine_formel(disziplin));
        }
        // Adding 0.5 aims at the middle of the span of times worth p points, so rounding is least
        // likely to leave it. 366 points in Sprint 50m for W give 8.0014 s, rounded to 8.00.
        f = zeile->strecke / ((p + 0.5) * zeile->c + zeile->a) - zeile->handzeit_zuschlag;
    } else {
        std::optional<std::string_view> suchname = disziplin.name;
        if (disziplin.kategorie == Kategorie::wurf) {
            suchname = wurfdisziplin_fuer_geraet(disziplin.kennwert);
        }
        if (!suchname) {
            return std::unexpected(keine_formel(disziplin));
        }
        const auto zeile = sprung_wurf_zeile(*suchname, disziplin.kennwert, disziplin.geschlecht);
        if (!zeile) {
            return std::unexpected(keine_formel(disziplin));
        }
        const double h = (p + 0.5) * zeile->c + zeile->a;
        // Squaring a negative root would yield a false positive distance, so it becomes 0.
        f = h > 0 ? h * h : 0.0;
    }

    // Geprueft wird immer mit Handzeit: erfundene Laufzeiten sind Handzeiten.
    double x = runde_auf_stellen(stellen, f);
    if (std::isnan(x) || x < 0) {
        x = 0;
    }
    auto q = punkte_berechnen(disziplin, x, false);
    if (q == punkte) {
        return x;
    }
    // Mehr Punkte liegen bei Laeufen bei kuerzeren Zeiten, sonst bei groesseren Weiten.
    double schritt = std::pow(10.0, -std::max(stellen, 0));
    if (lauf) {
        schritt = -schritt;
    }
    // Too many points at the start reverse the direction; an empty q counts as too few.
    const bool von_oben = q && *q > punkte;
    if (von_oben) {
        schritt = -schritt;
    }
    for (int versuch = 0; versuch < 5000; ++versuch) {
        // Rounding after each step keeps x on the decimal grid, so binary errors do not add up.
        x = runde_auf_stellen(stellen, x + schritt);
        if (x < 0) {
            break;
        }
        q = punkte_berechnen(disziplin, x, false);
        if (q == punkte) {
            return x;
        }
        if (!q) {
            continue;
        }
        // Points move one way along the search, so once the target is passed it cannot be met.
        // Weitsprung for W with no decimals and 400 points: 4 m gives 435, 3 m gives 306, and the
        // search ends.
        if (von_oben ? *q < punkte : *q > punkte) {
            break;
        }
    }
    return std::unexpected(fmt::format(
        "{} Punkte sind bei {} mit der aktuellen Eingabegenauigkeit nicht exakt erreichbar.", punkte, disziplin.name));
}

} // namespace zuq::kern
