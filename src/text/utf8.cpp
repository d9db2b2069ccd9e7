#include "text/utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace zuq::text {

namespace {

// Laenge der UTF-8-Folge am Anfang von `s` und ihr Codepunkt. Ist die Folge ungueltig, ist `gueltig`
// falsch und die Laenge die ihres laengsten gueltigen Anfangs (mindestens 1), wie es das Ersetzen braucht.
std::size_t lies_folge(std::string_view s, char32_t &zeichen, bool &gueltig) {
    auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    gueltig = false;
    std::uint8_t c = b(0);
    if (c < 0x80) {
        zeichen = c;
        gueltig = true;
        return 1;
    }
    std::size_t n;
    char32_t wert;
    std::uint8_t min2 = 0x80, max2 = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        wert = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        wert = c & 0x0F;
        if (c == 0xE0)
            min2 = 0xA0;
        if (c == 0xED)
            max2 = 0x9F; // keine Ersatzkodierungen (Surrogates)
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        wert = c & 0x07;
        if (c == 0xF0)
            min2 = 0x90;
        if (c == 0xF4)
            max2 = 0x8F;
    } else {
        return 1;
    }
    std::size_t i = 1;
    for (; i < n && i < s.size(); ++i) {
        std::uint8_t f = b(i);
        std::uint8_t lo = i == 1 ? min2 : 0x80, hi = i == 1 ? max2 : 0xBF;
        if (f < lo || f > hi)
            return i;
        wert = (wert << 6) | (f & 0x3F);
    }
    if (i < n)
        return i;
    zeichen = wert;
    gueltig = true;
    return n;
}

std::size_t folge(std::string_view s, char32_t &zeichen) {
    bool gueltig;
    std::size_t n = lies_folge(s, zeichen, gueltig);
    return gueltig ? n : 0;
}

} // namespace

bool ist_utf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    constexpr std::uint64_t HOCH = 0x8080808080808080u;
    while (i < n) {
        // Eight bytes at a time, from the start of a sequence: ASCII, and the two-byte sequences of Latin, Greek and
        // Cyrillic letters, are taken a word at a time when every follower byte comes right after a lead byte
        // C2 to DF in the same word and every such lead before the last byte has its follower. A lead in the last
        // byte is read again with the next word. Any other word goes on byte by byte from its first high byte.
        if (i + 8 <= n) {
            std::uint64_t acht;
            std::memcpy(&acht, text.data() + i, 8);
            const std::uint64_t hoch = acht & HOCH;
            const std::uint64_t folger = hoch & ~(acht << 1);
            const std::uint64_t fuehrend = hoch & (acht << 1);
            // 110xxxxx without C0 and C1: bit 5 clear and one of bits 1 to 4 set (a sum that carries into the top bit).
            const std::uint64_t zweier = fuehrend & ~(acht << 2) & ((acht & 0x1E1E1E1E1E1E1E1Eu) + 0x7E7E7E7E7E7E7E7Eu);
            const std::uint64_t letzter = zweier & (std::uint64_t{0x80} << 56);
            if (fuehrend == zweier && folger == (zweier ^ letzter) << 8) {
                i += letzter ? 7 : 8;
                continue;
            }
            i += static_cast<std::size_t>(std::countr_zero(hoch)) / 8;
        } else if (static_cast<std::uint8_t>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        // A two-byte sequence (Latin, Greek, Cyrillic letters) without the general decoder.
        const auto b0 = static_cast<std::uint8_t>(text[i]);
        if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < n && (static_cast<std::uint8_t>(text[i + 1]) & 0xC0) == 0x80) {
            i += 2;
            continue;
        }
        char32_t z;
        const std::size_t laenge = folge(text.substr(i), z);
        if (laenge == 0)
            return false;
        i += laenge;
    }
    return true;
}

std::string utf8_verlustbehaftet(std::string_view text) {
    std::string aus;
    aus.reserve(text.size());
    while (!text.empty()) {
        char32_t z;
        bool gueltig;
        std::size_t n = lies_folge(text, z, gueltig);
        if (gueltig)
            aus.append(text.substr(0, n));
        else
            aus.append("\xEF\xBF\xBD");
        text.remove_prefix(n);
    }
    return aus;
}

namespace {

// White_Space; ASCII without asking ICU (there it is tab to carriage return and the space).
bool ist_leerraum(UChar32 c) {
    if (c < 0x80)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    return u_isUWhiteSpace(c);
}

} // namespace

std::string_view ohne_leerraum(std::string_view text) {
    const auto *s = reinterpret_cast<const uint8_t *>(text.data());
    const auto laenge = static_cast<int32_t>(text.size());
    int32_t anfang = 0;
    while (anfang < laenge) {
        int32_t i = anfang;
        UChar32 c;
        U8_NEXT(s, i, laenge, c);
        if (c < 0 || !ist_leerraum(c)) {
            break;
        }
        anfang = i;
    }
    int32_t ende = laenge;
    while (ende > anfang) {
        int32_t i = ende;
        UChar32 c;
        U8_PREV(s, anfang, i, c);
        if (c < 0 || !ist_leerraum(c)) {
            break;
        }
        ende = i;
    }
    return text.substr(static_cast<std::size_t>(anfang), static_cast<std::size_t>(ende - anfang));
}

} // namespace zuq::text
