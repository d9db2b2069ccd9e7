#include "kern/schueler_import.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zuq::kern {

std::optional<std::uint32_t> klassenstufe(std::optional<std::string_view> klasse) {
    if (!klasse) {
        return std::nullopt;
    }
    const auto *s = reinterpret_cast<const uint8_t *>(klasse->data());
    const auto laenge = static_cast<int32_t>(klasse->size());
    int32_t i = 0;
    while (i < laenge) {
        int32_t naechstes = i;
        UChar32 c;
        U8_NEXT(s, naechstes, laenge, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        i = naechstes;
    }
    if (i >= laenge || s[i] < '0' || s[i] > '9') {
        return std::nullopt;
    }
    std::uint64_t wert = 0;
    for (; i < laenge && s[i] >= '0' && s[i] <= '9'; ++i) {
        wert = wert * 10 + static_cast<std::uint64_t>(s[i] - '0');
        if (wert > 4294967295u) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(wert);
}

} // namespace zuq::kern
