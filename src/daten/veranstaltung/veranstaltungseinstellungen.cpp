/*
 * Turns the stored setting texts into typed values, with a default for each text that no parser
 * knows. einstellungen_lesen does the whole conversion on texts already loaded;
 * veranstaltungseinstellungen_lesen loads those of the active event first and passes on a failure
 * to do so. konfiguration_fuer_seiten goes the other way and gives JSON, using the same reading of
 * the scoring system.
 */
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"

#include "kern/modell.hpp"

#include <array>
#include <utility>

namespace zuq::daten {

namespace {

// Each text stands at the index of its enum value, because both conversions below use the
// position: "hundertstel" at 1 is Sprintgenauigkeit::hundertstel. A new precision needs its text
// here in the same order.
constexpr std::array<std::string_view, 2> SPRINTGENAUIGKEITEN{"zehntel", "hundertstel"};

} // namespace

kern::Wertungssystem lies_wertungssystem(std::string_view gespeichert) {
    return kern::wertungssystem_aus_text(gespeichert).value_or(STANDARD_WERTUNGSSYSTEM);
}

kern::Vergleichsgruppe lies_vergleichsgruppe(std::string_view gespeichert) {
    return kern::vergleichsgruppe_aus_text(gespeichert).value_or(STANDARD_VERGLEICHSGRUPPE);
}

std::optional<Sprintgenauigkeit> sprintgenauigkeit_aus_text(std::string_view text) {
    for (std::size_t i = 0; i < SPRINTGENAUIGKEITEN.size(); ++i) {
        if (text == SPRINTGENAUIGKEITEN[i])
            return static_cast<Sprintgenauigkeit>(i);
    }
    return std::nullopt;
}

std::string_view als_text(Sprintgenauigkeit genauigkeit) {
    // at() throws std::out_of_range for a value without a text instead of reading past the array.
    return SPRINTGENAUIGKEITEN.at(std::to_underlying(genauigkeit));
}

Veranstaltungseinstellungen einstellungen_lesen(const Datenkontext &kontext,
                                                const VeranstaltungsKonfiguration &gespeichert) {
    Veranstaltungseinstellungen e;
    e.veranstaltungsname = gespeichert.veranstaltungsname;
    e.veranstalter = gespeichert.veranstalter;
    e.datum = gespeichert.datum;
    e.veranstaltungstyp = gespeichert.veranstaltungstyp;
    e.wertungssystem = lies_wertungssystem(gespeichert.wertungssystem);
    e.vergleichsgruppe = lies_vergleichsgruppe(gespeichert.vergleichsgruppe);
    e.sprint_messgenauigkeit =
        sprintgenauigkeit_aus_text(gespeichert.sprint_messgenauigkeit).value_or(STANDARD_SPRINTGENAUIGKEIT);
    // Takes the stored texts, not e, since the year can come from the year text, the date or the
    // clock.
    e.wettkampfjahr = bestimme_wettkampfjahr(kontext, gespeichert);
    return e;
}

std::expected<Veranstaltungseinstellungen, DatenFehler> veranstaltungseinstellungen_lesen(const Datenkontext &kontext) {
    auto gespeichert = veranstaltungskonfiguration_lesen(kontext);
    if (!gespeichert)
        return std::unexpected(gespeichert.error());
    return einstellungen_lesen(kontext, *gespeichert);
}

Json konfiguration_fuer_seiten(const VeranstaltungsKonfiguration &konfiguration) {
    Json json = konfiguration_als_json(konfiguration);
    json["wertungssystem"] = kern::als_text(lies_wertungssystem(konfiguration.wertungssystem));
    return json;
}

} // namespace zuq::daten
