// Feste Urkundenschwellen des Wertungssystems "wettkampf" nach Geschlecht und Alter.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "kern/aufzaehlungen.hpp"

namespace zuq::kern {

// Kleinste Gesamtpunktzahl fuer eine Sieger- und fuer eine Ehrenurkunde.
struct Schwellen {
    std::int64_t sieger;
    std::int64_t ehren;

    friend bool operator==(const Schwellen &, const Schwellen &) = default;
};

// [Geschlecht][Alter - 8], Alter 8 bis 20.
extern const std::array<std::array<Schwellen, 13>, 2> Schwellentabelle;

// Die Zeile zu Geschlecht und Alter; ueber 20 zaehlt als 20, unter 8 gibt es keine.
std::optional<Schwellen> schwellen_fuer_alter(Geschlecht geschlecht, std::int64_t alter);

// Urkunde zu einer Gesamtpunktzahl: mindestens `ehren` gibt ehren, sonst mindestens `sieger` sieger,
// sonst teilnahme.
Urkundentyp urkundentyp_fuer_punkte(const Schwellen &schwellen, std::int64_t gesamtpunkte);

} // namespace zuq::kern
