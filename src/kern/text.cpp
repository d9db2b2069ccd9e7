/*
 * Trims Unicode white space from a UTF-8 text, first from the front and then from the back, and
 * returns a view into the same buffer, which the caller must keep alive.
 */
#include "kern/text.hpp"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zuq::kern {

std::string_view ohne_leerraum(std::string_view text) {
    const auto *s = reinterpret_cast<const uint8_t *>(text.data());
    const auto laenge = static_cast<int32_t>(text.size());
    int32_t anfang = 0;
    while (anfang < laenge) {
        int32_t i = anfang;
        UChar32 c;
        U8_NEXT(s, i, laenge, c);
        // Malformed bytes give a negative `c` and end the trimming.
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        anfang = i;
    }
    int32_t ende = laenge;
    while (ende > anfang) {
        int32_t i = ende;
        UChar32 c;
        U8_PREV(s, anfang, i, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        ende = i;
    }
    return text.substr(static_cast<std::size_t>(anfang), static_cast<std::size_t>(ende - anfang));
}

} // namespace zuq::kern
