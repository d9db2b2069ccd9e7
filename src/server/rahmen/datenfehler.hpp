#pragma once
// How handlers turn a data-layer error into their failure text.

#include "daten/speicher/fehler.hpp"

#include <string>

namespace zuq::server {

// The diagnostic form of the error: `Sqlite("...")`, `Datei("...")`, `Schluessel("...")`,
// `FalscherSchluessel`, `Veranstaltung("...")` or `Wert { spalte: "...", wert: "..." }`.
std::string datenfehler_diagnose(const daten::DatenFehler &fehler);

// The failure text a handler makes of it: the diagnostic form, a line feed, the display text.
std::string datenfehler_text(const daten::DatenFehler &fehler);

} // namespace zuq::server
