#pragma once
// The certificate data of an event as stored in its folder, the pupil order of every list and certificate
// print, and the number and performance texts that certificates, best lists and exports share.

#include "daten/datenbank.hpp"
#include "daten/schueler.hpp"
#include "kern/regelwerke/konfiguration.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace zuq::daten {

// The certificate layout of an event's urkunden_layout.json; an empty object when the file is missing,
// unreadable or not an object (the certificate output then uses its defaults). Never fails.
nlohmann::ordered_json lade_urkunden_layout(const std::filesystem::path &pfad);

// Every pupil of the event in pupil order: the class in natural order, then surname and first name (folded,
// then exact), then id.
Ergebnis<std::vector<Schueler>> lade_schueler_sortiert(Verbindung &verbindung);

// The shortest decimal text that reads back as the same number, never with an exponent, a whole number
// without a decimal point, with a decimal comma: 12.0 gives "12", 7.85 gives "7,85".
std::string zahl_mit_komma(double wert);

// The performance as the entry fields show it, then U+202F and the display unit when the entry has one.
std::string leistung_mit_einheit(double leistung, const kern::DisziplinKonfiguration &regel);

} // namespace zuq::daten
