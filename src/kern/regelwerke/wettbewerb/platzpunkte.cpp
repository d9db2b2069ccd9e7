/*
 * Turns performances into shared places and a class text into a group key. leistung_vor is the
 * comparison that platzierungen sorts by, while gruppenschluessel stands apart and relies on
 * klassenstufe for the year level.
 */
#include "kern/regelwerke/wettbewerb/platzpunkte.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kern/schueler_import.hpp"

namespace zuq::kern {

bool leistung_vor(double a, double b, bool kleiner_ist_besser) {
    // The NaN checks come first because every comparison with NaN is false, which would make it
    // equivalent to all numbers and break the ordering the sort needs.
    if (std::isnan(a)) {
        return false;
    }
    if (std::isnan(b)) {
        return true;
    }
    return kleiner_ist_besser ? a < b : a > b;
}

std::vector<std::optional<std::uint64_t>> platzierungen(const std::vector<std::optional<double>> &leistungen,
                                                        bool kleiner_ist_besser) {
    std::vector<std::pair<std::size_t, double>> paare;
    paare.reserve(leistungen.size());
    for (std::size_t i = 0; i < leistungen.size(); ++i) {
        if (leistungen[i]) {
            paare.emplace_back(i, *leistungen[i]);
        }
    }
    std::stable_sort(paare.begin(), paare.end(), [kleiner_ist_besser](const auto &a, const auto &b) {
        return leistung_vor(a.second, b.second, kleiner_ist_besser);
    });
    std::vector<std::optional<std::uint64_t>> plaetze(leistungen.size());
    std::uint64_t platz = 0;
    for (std::size_t k = 0; k < paare.size(); ++k) {
        // NaN compares unequal even to itself, so each one opens a new place. Values 9, 8, 8, 7
        // with larger being better give 1, 2, 2, 4.
        if (k == 0 || paare[k].second != paare[k - 1].second) {
            platz = k + 1;
        }
        plaetze[paare[k].first] = platz;
    }
    return plaetze;
}

std::optional<std::string> gruppenschluessel(std::optional<std::string_view> klasse, bool jahrgang) {
    if (!klasse) {
        return std::nullopt;
    }
    if (!jahrgang) {
        return std::string(*klasse);
    }
    if (auto stufe = klassenstufe(klasse)) {
        return std::to_string(*stufe);
    }
    return std::nullopt;
}

} // namespace zuq::kern
