#pragma once
// The event's settings as the program means them: read once from the stored texts of veranstaltung.json
// (`VeranstaltungsKonfiguration`) and passed down as one value. Every reading of those texts lives here, so
// that no page, template helper or data operation compares "wettbewerb", "jahrgang" or "hundertstel" itself;
// the defaults of a setting the file does not name stand here once as well.
#include "daten/speicher/datenkontext.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "kern/aufzaehlungen.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zuq::daten {

// How finely manually timed sprints are taken.
enum class Sprintgenauigkeit : std::uint8_t { zehntel = 0, hundertstel = 1 };

// What a setting is when the file does not name it (or names something unknown).
inline constexpr kern::Wertungssystem STANDARD_WERTUNGSSYSTEM = kern::Wertungssystem::wettkampf;
inline constexpr kern::Vergleichsgruppe STANDARD_VERGLEICHSGRUPPE = kern::Vergleichsgruppe::klasse;
inline constexpr Sprintgenauigkeit STANDARD_SPRINTGENAUIGKEIT = Sprintgenauigkeit::zehntel;

struct Veranstaltungseinstellungen {
    std::string veranstaltungsname;
    std::string veranstalter;
    std::string datum;
    std::string veranstaltungstyp;
    kern::Wertungssystem wertungssystem = STANDARD_WERTUNGSSYSTEM;
    kern::Vergleichsgruppe vergleichsgruppe = STANDARD_VERGLEICHSGRUPPE;
    Sprintgenauigkeit sprint_messgenauigkeit = STANDARD_SPRINTGENAUIGKEIT;
    std::int64_t wettkampfjahr = 0; // as bestimme_wettkampfjahr gives it

    bool ist_wettbewerb() const { return wertungssystem == kern::Wertungssystem::wettbewerb; }
    // Under wettbewerb pupils are compared by class level instead of by class.
    bool nach_jahrgang() const { return vergleichsgruppe == kern::Vergleichsgruppe::jahrgang; }
    bool operator==(const Veranstaltungseinstellungen &) const = default;
};

// "wettbewerb" and "WETTBEWERB" are wettbewerb; every other text (also the empty one) is wettkampf.
kern::Wertungssystem lies_wertungssystem(std::string_view gespeichert);
// "jahrgang" and "JAHRGANG" are jahrgang; every other text is klasse.
kern::Vergleichsgruppe lies_vergleichsgruppe(std::string_view gespeichert);
// Exactly "zehntel" or "hundertstel" (as stored and as the settings forms send it); anything else is none.
std::optional<Sprintgenauigkeit> sprintgenauigkeit_aus_text(std::string_view text);
std::string_view als_text(Sprintgenauigkeit genauigkeit);

// The stored settings read: the texts trimmed as loaded, the three choices by the readers above, the
// competition year by bestimme_wettkampfjahr (the clock from `kontext`).
Veranstaltungseinstellungen einstellungen_lesen(const Datenkontext &kontext,
                                                const VeranstaltungsKonfiguration &gespeichert);
// The active event's settings; only a failure to find the active event is reported.
std::expected<Veranstaltungseinstellungen, DatenFehler> veranstaltungseinstellungen_lesen(const Datenkontext &kontext);

// The settings as pages test them: `konfiguration_als_json` with the scoring system as its one reading names it
// ("wettbewerb" or "wettkampf"), so no template compares the text as typed into the settings file.
Json konfiguration_fuer_seiten(const VeranstaltungsKonfiguration &konfiguration);

} // namespace zuq::daten
