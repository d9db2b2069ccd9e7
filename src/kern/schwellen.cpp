/*
 * Looks up the pair of point thresholds for a sex and age, which the caller then passes with a
 * total score to get the certificate type; an empty lookup has to be handled in between.
 */
#include "kern/schwellen.hpp"

#include <utility>

namespace zuq::kern {

const std::array<std::array<Schwellen, 13>, 2> Schwellentabelle{{
    {{// W, Alter 8 bis 20
      {475, 625},
      {550, 725},
      {625, 825},
      {700, 900},
      {775, 975},
      {825, 1025},
      {850, 1050},
      {875, 1075},
      {900, 1100},
      {925, 1125},
      {950, 1150},
      {950, 1150},
      {950, 1150}}},
    {{// M, Alter 8 bis 20
      {450, 575},
      {525, 675},
      {600, 775},
      {675, 875},
      {750, 975},
      {825, 1050},
      {900, 1125},
      {975, 1225},
      {1050, 1325},
      {1125, 1400},
      {1200, 1475},
      {1275, 1550},
      {1275, 1550}}},
}};

std::optional<Schwellen> schwellen_fuer_alter(Geschlecht geschlecht, std::int64_t alter) {
    if (alter > 20) {
        alter = 20;
    }
    if (alter < 8) {
        return std::nullopt;
    }
    // Both checks above keep the index within 0 to 12: age 8 gives 0, age 25 is capped to 20 and
    // gives 12.
    return Schwellentabelle[std::to_underlying(geschlecht)][static_cast<std::size_t>(alter - 8)];
}

Urkundentyp urkundentyp_fuer_punkte(const Schwellen &schwellen, std::int64_t gesamtpunkte) {
    // The higher threshold goes first, since such scores also reach `sieger`: with {475, 625}, 625
    // gives ehren, 624 sieger, 474 teilnahme.
    if (gesamtpunkte >= schwellen.ehren) {
        return Urkundentyp::ehren;
    }
    if (gesamtpunkte >= schwellen.sieger) {
        return Urkundentyp::sieger;
    }
    return Urkundentyp::teilnahme;
}

} // namespace zuq::kern
