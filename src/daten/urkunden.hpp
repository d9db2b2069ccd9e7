#pragma once
// The certificate data of an event as stored in its folder, the pupil order of every list and certificate
// print, and the number and performance texts that certificates, best lists and exports share.

#include "daten/datenbank.hpp"
#include "daten/schueler.hpp"
#include "kern/regelwerke/konfiguration.hpp"

#include "kern/urkunden_layout.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace zuq::daten {

// The layout of the event's urkunden_layout.json at `pfad`, completed from the built-in default and
// normalised. Never fails: a missing, unreadable or broken file, or one whose top level is not an object,
// gives the default; nothing is reported and the file is left as it is. Not cached, so a saved change
// applies to the next print at once.
kern::UrkundenLayout lade_urkunden_layout(const std::filesystem::path &pfad);

// Every pupil of the event in pupil order: the class in natural order, then surname and first name (folded,
// then exact), then id.
Ergebnis<std::vector<Schueler>> lade_schueler_sortiert(Verbindung &verbindung);

// The shortest decimal text that reads back as the same number, never with an exponent, a whole number
// without a decimal point, with a decimal comma: 12.0 gives "12", 7.85 gives "7,85".
std::string zahl_mit_komma(double wert);

// The performance as the entry fields show it, then U+202F and the display unit when the entry has one.
std::string leistung_mit_einheit(double leistung, const kern::DisziplinKonfiguration &regel);

} // namespace zuq::daten
