/*
 * Reads the stored certificate layout and the sorted pupils, and turns numbers into display text;
 * the functions keep no state between calls.
 */
#include "daten/urkunden.hpp"

#include "daten/dateien.hpp"
#include "daten/erfassung.hpp"

#include <charconv>
#include <cmath>

namespace zuq::daten {

kern::UrkundenLayout lade_urkunden_layout(const std::filesystem::path &pfad) {
    auto standard = kern::standard_urkunden_layout();
    auto gespeichert = lies_json_datei(pfad);
    if (!gespeichert || !gespeichert->is_object())
        return standard;
    // Filled in place before normalising, so that normalising also covers the values taken from
    // the default.
    kern::layout_ergaenzen(*gespeichert, standard);
    kern::layout_normalisieren(*gespeichert);
    return std::move(*gespeichert);
}

Ergebnis<std::vector<Schueler>> lade_schueler_sortiert(Verbindung &verbindung) {
    auto schueler = lade_schueler(verbindung);
    if (!schueler)
        return std::unexpected(std::move(schueler.error()));
    sortiere_schueler(*schueler);
    return schueler;
}

std::string zahl_mit_komma(double wert) {
    // Fixed notation without a precision is the shortest text that reads back as the same double.
    char puffer[400];
    // Tiny values need the most room: 5e-324 takes 326 characters, the largest double 309 digits.
    auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, wert, std::chars_format::fixed);
    if (fehler != std::errc{})
        return std::isnan(wert) ? "nan" : "inf"; // the buffer holds every finite double
    std::string text(puffer, ende);
    // to_chars ignores the locale and writes no grouping, so at most one point is replaced.
    for (auto &c : text)
        if (c == '.')
            c = ',';
    return text;
}

std::string leistung_mit_einheit(double leistung, const kern::DisziplinKonfiguration &regel) {
    auto text = formatiere_leistung(leistung, regel);
    if (!regel.anzeige_einheit.empty()) {
        // A narrow no-break space, which keeps number and unit on one line.
        text += "\u202F";
        text += regel.anzeige_einheit;
    }
    return text;
}

} // namespace zuq::daten
