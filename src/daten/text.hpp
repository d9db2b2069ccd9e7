// Kleine Texthilfen der Datenschicht fuer UTF-8: Pruefen, verlustbehaftetes Reparieren und das
// Abschneiden von Leerraum nach Unicode White_Space. Alle arbeiten auf Bytes, ohne Locale.
#pragma once

#include "kern/text.hpp"

#include <string>
#include <string_view>

namespace zuq::daten {

// Wahr, wenn `text` wohlgeformtes UTF-8 ist (keine Ersatzkodierungen, keine ueberlangen Formen).
bool ist_utf8(std::string_view text);

// `text` mit jeder ungueltigen Bytefolge durch U+FFFD ersetzt.
std::string utf8_verlustbehaftet(std::string_view text);

// Abschneiden von Leerraum: die eine Umsetzung des Kerns.
using kern::ohne_leerraum;

// Wahr, wenn `text` genau 64 Zeichen 0-9, a-f oder A-F hat.
bool ist_hex64(std::string_view text);

} // namespace zuq::daten
