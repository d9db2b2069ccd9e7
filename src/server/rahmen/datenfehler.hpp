#pragma once
// How handlers reach the active event's database and turn a data-layer error into their failure text.

#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkontext.hpp"

#include <expected>

#include <string>

namespace zuq::server {

struct Anfrage;

// The diagnostic form of the error: `Sqlite("...")`, `Datei("...")`, `Schluessel("...")`,
// `FalscherSchluessel`, `Veranstaltung("...")` or `Wert { spalte: "...", wert: "..." }`.
std::string datenfehler_diagnose(const daten::DatenFehler &fehler);

// The failure text a handler makes of it: the diagnostic form, a line feed, the display text.
std::string datenfehler_text(const daten::DatenFehler &fehler);

// Opens the active event's database (choosing or creating the active event as the event storage
// does) with the context's key. The connection belongs to the caller; on failure the result is
// datenfehler_text of the error and nothing stays open.
std::expected<daten::Verbindung, std::string> veranstaltung_oeffnen(const daten::Datenkontext &kontext);
// The same for a handler: the active event as the request read it (anfrage_veranstaltung.hpp), so that opening
// the database and rendering the page read aktiv.json once.
std::expected<daten::Verbindung, std::string> veranstaltung_oeffnen(const daten::Datenkontext &kontext,
                                                                    const Anfrage &anfrage);
// The same with the error itself, for the JSON endpoints that answer a refusal of their own.
daten::Ergebnis<daten::Verbindung> veranstaltung_holen(const daten::Datenkontext &kontext, const Anfrage &anfrage);

} // namespace zuq::server
