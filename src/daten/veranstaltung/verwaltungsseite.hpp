#pragma once
// The administration page's two data operations: what the page is read by, and the save of its settings form.
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace zuq::daten {

// The access to the active event (its data version keeps the page) and the number of events in the data folder,
// which the page shows beside the event's own data: both read for every request, the access first.
struct Verwaltungszugang {
    Veranstaltungszugang zugang;
    std::size_t anzahl_veranstaltungen = 0;
};
Ergebnis<Verwaltungszugang> verwaltung_zugreifen(const Datenkontext &kontext);

// The guide's step the settings form marks.
inline constexpr std::string_view SCHRITT_KONFIGURIERT = "veranstaltung_konfiguriert_am";

// What a stored settings form left undone: the guide step, which never takes the settings with it.
struct Einstellungsausgang {
    std::optional<DatenFehler> schritt_fehler; // the guide file could not be written
};

// Stores the settings form of the active event, read once: each pair of `eingaben` is a field as the form sent it
// (trimmed); a blank one keeps what is stored. All are written together (a failed save leaves the old file), and
// only then the guide's step SCHRITT_KONFIGURIERT is marked. Fails when the event cannot be read or its settings
// cannot be written; then nothing is stored.
Ergebnis<Einstellungsausgang> veranstaltungsdaten_speichern(const Datenkontext &kontext, const Aenderungen &eingaben);

} // namespace zuq::daten
