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

// Whether the error is the outside world's, said in a German sentence (a full or failing disk, a refusal, a key that
// does not fit), rather than a fault of the program: a page shows its display text among its messages, and no
// crash report is written for it.
bool ist_nutzerfehler(const daten::DatenFehler &fehler);

} // namespace zuq::server
