/*
 * Writes doubles as decimal text without an exponent and rounds on that text, not on the binary
 * value. The rounding takes its digits from the text function, splits them at the point, carries
 * by hand through the digit string and parses the result back, so no multiplication by a power of
 * ten can add an error of its own. Nothing is kept between calls.
 */
#include "kern/runden.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace zuq::kern {

std::string kuerzester_dezimaltext(double x) {
    if (std::isnan(x)) {
        return "nan";
    }
    if (std::isinf(x)) {
        return x < 0 ? "-inf" : "inf";
    }
    // Die wissenschaftliche Form ohne Genauigkeit liefert die kuerzesten Ziffern; die Schreibweise
    // ohne Exponent setzen wir daraus selbst zusammen, damit es nie eine "e"-Form gibt.
    char puffer[64];
    auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, x, std::chars_format::scientific);
    std::string_view text(puffer, static_cast<std::size_t>(ende - puffer));
    std::string ergebnis;
    if (!text.empty() && text.front() == '-') {
        ergebnis.push_back('-');
        text.remove_prefix(1);
    }
    const auto e_pos = text.find('e');
    std::string ziffern;
    for (char c : text.substr(0, e_pos)) {
        if (c != '.') {
            ziffern.push_back(c);
        }
    }
    int exponent = 0;
    const auto exponent_text = text.substr(e_pos + 1);
    // from_chars accepts a minus but no plus, so the plus has to be stepped over.
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);
    // Die Ziffernfolge d1 d2 ... steht fuer d1.d2... * 10^exponent: der Punkt gehoert hinter Ziffer exponent+1.
    const long punkt = static_cast<long>(exponent) + 1;
    // With 1234.5 the digits are 12345 and punkt is 4, giving "1234.5"; with 1e-7 punkt is -6,
    // giving six zeros after "0." and then the 1.
    const long laenge = static_cast<long>(ziffern.size());
    if (punkt <= 0) {
        ergebnis += "0.";
        ergebnis.append(static_cast<std::size_t>(-punkt), '0');
        ergebnis += ziffern;
    } else if (punkt >= laenge) {
        ergebnis += ziffern;
        ergebnis.append(static_cast<std::size_t>(punkt - laenge), '0');
    } else {
        ergebnis.append(ziffern, 0, static_cast<std::size_t>(punkt));
        ergebnis.push_back('.');
        ergebnis.append(ziffern, static_cast<std::size_t>(punkt));
    }
    return ergebnis;
}

double runde_dezimal(double x, std::uint32_t stellen) {
    if (!std::isfinite(x)) {
        return x;
    }
    std::string text = kuerzester_dezimaltext(x);
    bool negativ = false;
    // With the sign set aside the digits are rounded by magnitude, which makes halves move away
    // from zero on both sides.
    if (text.front() == '-') {
        negativ = true;
        text.erase(0, 1);
    }
    const auto punkt = text.find('.');
    std::string ganz = text.substr(0, punkt);
    std::string bruch = punkt == std::string::npos ? std::string() : text.substr(punkt + 1);

    if (bruch.size() <= stellen) {
        // Mit Nullen aufgefuellt liest sich der Text wieder als x selbst.
        return x;
    }
    // 2.675 with two places leaves "675"; the third digit is 5, so it rounds up to 2.68.
    const bool aufrunden = bruch[stellen] >= '5';
    bruch.resize(stellen, '0');

    std::string ziffern = ganz + bruch;
    if (aufrunden) {
        auto i = ziffern.size();
        // The carry turns trailing nines into zeros: 9.995 with two places gives "999", which
        // becomes "000" and then, with a new leading 1, "1000".
        while (i > 0 && ziffern[i - 1] == '9') {
            ziffern[--i] = '0';
        }
        if (i == 0) {
            ziffern.insert(ziffern.begin(), '1');
        } else {
            ++ziffern[i - 1];
        }
    }
    // Measured after the carry, so an added digit lands before the point: "1000" with two places
    // reads as "10.00".
    const auto ganz_laenge = ziffern.size() - stellen;
    std::string ergebnis = negativ ? "-" : "";
    ergebnis.append(ziffern, 0, ganz_laenge);
    if (stellen > 0) {
        ergebnis.push_back('.');
        ergebnis.append(ziffern, ganz_laenge);
    }
    double wert = x;
    std::from_chars(ergebnis.data(), ergebnis.data() + ergebnis.size(), wert);
    return wert;
}

} // namespace zuq::kern
