/*
 * Checks and repairs UTF-8 and offers two small ASCII helpers, all without the locale. Validation
 * and replacement share one strict decoder, so a text that passes ist_utf8 comes out of
 * utf8_ersetzen unchanged. Only where that decoder gives 0 does a second function measure how many
 * bytes a single replacement character stands for.
 */
#include "app/text.hpp"

#include <cstdint>

namespace zuq::app {
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when the bytes there are no valid sequence.
size_t sequenzlaenge(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t c = b(i);
    if (c < 0x80)
        return 1;
    size_t n;
    uint32_t min;
    uint32_t cp;
    // C0 and C1 are left out because they could only start overlong forms, and leads above F4
    // would pass 10FFFF. A lone continuation byte (80 to BF) ends in the last branch as well.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        min = 0x80;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        min = 0x800;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        min = 0x10000;
        cp = c & 0x07;
    } else
        return 0;
    if (i + n > s.size()) {
        // A truncated sequence: invalid as a whole.
        return 0;
    }
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 2, then 82, then 20AC, the euro
        // sign.
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 800), surrogates (ED A0 80 gives D800) and
    // values beyond the Unicode range.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// How many bytes after `i` form the longest prefix of a possible sequence; these are replaced as one unit,
// the way the usual lossy decoders do it.
size_t ungueltig_laenge(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t c = b(i);
    size_t n = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 1;
    // Starts at 1, so the result is at least one byte and the loop in utf8_ersetzen always moves
    // on.
    size_t k = 1;
    for (; k < n && i + k < s.size(); ++k) {
        uint8_t f = b(i + k);
        uint8_t lo = 0x80, hi = 0xBF;
        // Only the second byte has narrower bounds, which rule out overlong forms, surrogates and
        // values above 10FFFF early. E2 82 41 gives 2, so the letter A survives; E0 80 gives 1,
        // and the 80 is then replaced separately.
        if (k == 1) {
            if (c == 0xE0)
                lo = 0xA0;
            if (c == 0xED)
                hi = 0x9F;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F;
        }
        if (f < lo || f > hi)
            break;
    }
    return k;
}

} // namespace

std::string utf8_ersetzen(std::string_view bytes) {
    std::string aus;
    aus.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        if (size_t n = sequenzlaenge(bytes, i)) {
            aus.append(bytes.substr(i, n));
            i += n;
        } else {
            // U+FFFD in UTF-8. One bad byte can become three, so the result may outgrow the
            // reserved size.
            aus.append("\xEF\xBF\xBD");
            i += ungueltig_laenge(bytes, i);
        }
    }
    return aus;
}

// An empty text is valid.
bool ist_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        size_t n = sequenzlaenge(bytes, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// The result points into the caller's text and must not outlive it.
std::string_view trimmen(std::string_view text) {
    auto leer = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && leer(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && leer(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string ascii_klein(std::string_view text) {
    std::string aus(text);
    for (char &c : aus) {
        // Bytes from 80 upwards do not match, so umlauts in UTF-8 stay intact and keep their case.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return aus;
}

} // namespace zuq::app
