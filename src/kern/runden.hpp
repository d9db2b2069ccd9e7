// Dezimales Runden auf dem kuerzesten Dezimaltext einer Zahl.
// Eine Eingabe wie 2.675 liegt als double knapp darunter; wer auf dem Text entscheidet, rundet so,
// wie der Mensch die Zahl eingegeben hat.
#pragma once

#include <cstdint>
#include <string>

namespace zuq::kern {

// Der kuerzeste Dezimaltext, der wieder genau x ergibt, ohne Exponent ("0.0000001", 1e21 mit allen
// 22 Ziffern, 1.0 als "1", -0.0 als "-0"). Unendlich und NaN ergeben "inf", "-inf" und "nan".
std::string kuerzester_dezimaltext(double x);

// x auf `stellen` Nachkommastellen, halb weg von null, entschieden allein an der Ziffer hinter der
// letzten behaltenen Stelle des kuerzesten Dezimaltexts. Unendlich und NaN kommen unveraendert zurueck.
double runde_dezimal(double x, std::uint32_t stellen);

} // namespace zuq::kern
