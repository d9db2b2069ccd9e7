#pragma once
// What every certificate PDF of an event needs besides the pupils: the layout, the stamp and signature, the
// organiser text, the event date and the two-digit year. Gathered once per request, so that every
// certificate of that request shares one read of the layout; stamp and signature come ready at their print
// size from the pictures the process keeps (daten/auswertung/druckbilder.hpp), and only when a kind prints them.

#include "daten/auswertung/druckbilder.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "kern/urkunden_layout.hpp"
#include "pdf/urkunde.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zuq::server::seiten {

// The organiser line of the certificates while the event's setting `veranstalter` is empty (the certificate
// routes pass a filled one in), and of the test print, which never passes one.
inline constexpr std::string_view STANDARD_VERANSTALTER = "Quarzrat für Sport";

struct UrkundenDruckdaten {
    std::string veranstalter;
    std::string datum;                  // "%d.%m.%Y"
    std::string jahr;                   // at most two characters
    daten::Druckbildstand schulstempel; // nothing when no kind prints it
    daten::Druckbildstand unterschrift;
    kern::UrkundenLayout layout; // completed from the default and normalised
};

// The print data of the event `veranstaltung` (the request's event access, whose pupils the certificates show),
// under its settings; `veranstalter` replaces STANDARD_VERANSTALTER when given. A missing layout or image is no
// failure. The clock of `kontext` gives the date when the settings name none. `abgebrochen` is asked while a
// picture is decoded (the request's client went away: the pictures then come without pixels, marked so).
UrkundenDruckdaten druckdaten_vorbereiten(const daten::Datenkontext &kontext,
                                          const daten::Veranstaltungsangaben &veranstaltung,
                                          std::optional<std::string_view> veranstalter = std::nullopt,
                                          const std::function<bool()> &abgebrochen = {});

// A picture of the print data as the PDF takes it; refers to `stand`.
pdf::Bildeingabe bildeingabe(const daten::Druckbildstand &stand);

// For tests that change the active event while a certificate is built: when set for the process state of
// `kontext`, druckdaten_vorbereiten calls it first, after the request read its pupils and before the layout and
// images are read. Unset (the program never sets it) it costs a look-up of the part and one relaxed atomic load.
using Druckdatenbeobachter = void (*)();
void druckdatenbeobachter_setzen_fuer_tests(const daten::Datenkontext &kontext, Druckdatenbeobachter beobachter);

// The competition year in decimal, of that the last two characters (2025 gives "25", 7 gives "7").
std::string jahr_kurz_ermitteln(const daten::Veranstaltungseinstellungen &einstellungen);

// The settings' `datum` as "%d.%m.%Y" when it reads as a date, else today's date of the context's clock.
std::string veranstaltungsdatum_text(const daten::Datenkontext &kontext,
                                     const daten::Veranstaltungseinstellungen &einstellungen);

} // namespace zuq::server::seiten
