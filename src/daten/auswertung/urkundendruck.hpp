#pragma once
// The certificate print as one operation: which certificates a print asks for, their entries in pupil order and
// what every page shares (layout, stamp and signature, organiser, date, year), read once for the request from the
// one event it opened. The page reads the request, calls urkunden_drucken and draws or redirects by its outcome.
// Stamp and signature come ready at their print size from the pictures the process keeps
// (daten/auswertung/druckbilder.hpp), and only when a kind prints them.

#include "daten/auswertung/druckbilder.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "kern/aufzaehlungen.hpp"
#include "kern/urkunden_layout.hpp"
#include "kern/urkundendruck.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zuq::daten {

// The organiser line of the certificates while the event's setting `veranstalter` is empty, and of the test
// print, which never passes one.
inline constexpr std::string_view STANDARD_VERANSTALTER = "Quarzrat für Sport";

struct UrkundenDruckdaten {
    std::string veranstalter;
    std::string datum;           // "%d.%m.%Y"
    std::string jahr;            // at most two characters
    Druckbildstand schulstempel; // nothing when no kind prints it
    Druckbildstand unterschrift;
    kern::UrkundenLayout layout; // completed from the default and normalised
};

// The print data of the event `veranstaltung` (the request's event access, whose pupils the certificates show),
// under its settings; `veranstalter` replaces STANDARD_VERANSTALTER when given. A missing layout or image is no
// failure. The clock of `kontext` gives the date when the settings name none. A picture is read only when some
// kind prints its field, at the widest width it is printed (kern::groesste_bildbreite_mm). `abgebrochen` is asked
// while a picture is decoded (the request's client went away: the pictures then come without pixels, marked so).
UrkundenDruckdaten druckdaten_vorbereiten(const Datenkontext &kontext, const Veranstaltungsangaben &veranstaltung,
                                          std::optional<std::string_view> veranstalter = std::nullopt,
                                          const std::function<bool()> &abgebrochen = {});

// For tests that change the active event while a certificate is built: when set for the process state of
// `kontext`, druckdaten_vorbereiten calls it first, after the request read its pupils and before the layout and
// images are read. Unset (the program never sets it) it costs a look-up of the part and one relaxed atomic load.
using Druckdatenbeobachter = void (*)();
void druckdatenbeobachter_setzen_fuer_tests(const Datenkontext &kontext, Druckdatenbeobachter beobachter);

// The competition year in decimal, of that the last two characters (2025 gives "25", 7 gives "7").
std::string jahr_kurz_ermitteln(const Veranstaltungseinstellungen &einstellungen);

// The settings' `datum` as "%d.%m.%Y" when it reads as a date, else today's date of the context's clock.
std::string veranstaltungsdatum_text(const Datenkontext &kontext, const Veranstaltungseinstellungen &einstellungen);

// What the layout preview shows around its sample pupils: the event's stored layout, the short year and the date
// line under its settings.
struct Urkundenvorschau {
    kern::UrkundenLayout layout;
    std::string jahr_kurz;
    std::string veranstaltungsdatum;
};
Urkundenvorschau urkundenvorschau_lesen(const Datenkontext &kontext, const Veranstaltungsangaben &veranstaltung);

// Every certificate of kind `typ` whose pupil passes the class filter `klasse` (klassenfilter_passt).
struct UrkundenEinerArt {
    kern::Urkundentyp typ;
    std::string klasse;
};
// The certificate of one pupil, of the kind the evaluation gives him.
struct UrkundeEinesSchuelers {
    std::int64_t schueler_id;
};
using Urkundenauftrag = std::variant<UrkundenEinerArt, UrkundeEinesSchuelers>;

// Ready to draw: at least one entry, in pupil order, the print data and the download name
// ("urkunden_<typ><_klasse>.pdf", "urkunde_<nachname>_<vorname>.pdf", blanks as "_").
struct Urkundendruck {
    std::vector<kern::UrkundenEintrag> eintraege;
    UrkundenDruckdaten druck;
    std::string dateiname;
};
// Nobody of the kind passes the filter, or the pupil gets no certificate (incomplete, no threshold): the overview.
struct KeineUrkunde {};
// The pupil of the path does not exist.
struct SchuelerFehlt {};
using Urkundenausgang = std::variant<Urkundendruck, KeineUrkunde, SchuelerFehlt>;

// The certificates of `auftrag` from the active event, opened once: its evaluation (kept from before when the data
// did not change), the selection in pupil order, their performance texts and the print data of the same event, with
// the organiser of its settings (trimmed; the built-in one while empty). An unfiltered print of a kind records in
// the guide that it was printed, before anything is drawn, so the record stands even if the drawing then fails.
// `abgebrochen` goes on to druckdaten_vorbereiten (the request's client went away).
Ergebnis<Urkundenausgang> urkunden_drucken(const Datenkontext &kontext, const Urkundenauftrag &auftrag,
                                           const std::function<bool()> &abgebrochen = {});

} // namespace zuq::daten
