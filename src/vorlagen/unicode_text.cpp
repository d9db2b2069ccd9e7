/*
 * Cuts, decodes and re-encodes UTF-8 and changes its case. Case mapping of a whole string goes
 * through an ICU string and back, while the word and first-letter forms first decode to code
 * points and then map the pieces. Ill-formed input does not stop any of these steps.
 */
#include "vorlagen/unicode_text.hpp"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace zuq::vorlagen::text {

namespace {

template <class F> std::string umwandeln(std::string_view s, F &&f) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
    f(u);
    std::string aus;
    u.toUTF8String(aus);
    return aus;
}

} // namespace

// Judges by the lead byte alone: 0xC3 >> 5 is 6, so two bytes. Continuation and invalid bytes
// count as 1, which keeps the loop in zeichenfolgen moving.
std::size_t utf8_laenge(unsigned char c) {
    if (c < 0x80)
        return 1;
    if ((c >> 5) == 6)
        return 2;
    if ((c >> 4) == 14)
        return 3;
    if ((c >> 3) == 30)
        return 4;
    return 1;
}

std::vector<std::string_view> zeichenfolgen(std::string_view s) {
    std::vector<std::string_view> z;
    for (std::size_t i = 0; i < s.size();) {
        // A sequence cut off by the end of the text is shortened to the bytes left. The views
        // point into s, which must outlive them.
        std::size_t n = std::min(utf8_laenge(static_cast<unsigned char>(s[i])), s.size() - i);
        z.push_back(s.substr(i, n));
        i += n;
    }
    return z;
}

std::vector<char32_t> zeichen(std::string_view s) {
    std::vector<char32_t> z;
    z.reserve(s.size());
    std::int32_t i = 0, n = static_cast<std::int32_t>(s.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(s.data(), i, n, c);
        // U8_NEXT reports ill-formed bytes as a negative value, which becomes U+FFFD.
        z.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
    }
    return z;
}

void anhaengen(std::string &z, char32_t c) {
    char puffer[4];
    std::int32_t i = 0;
    UBool fehler = false;
    U8_APPEND(puffer, i, 4, static_cast<UChar32>(c), fehler);
    // Surrogates and values above 0x10FFFF have no UTF-8 form and are dropped.
    if (fehler)
        return;
    z.append(puffer, static_cast<std::size_t>(i));
}

std::size_t laenge(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::string klein(std::string_view s) {
    // The root locale keeps the result independent of the system's language settings.
    return umwandeln(s, [](icu::UnicodeString &u) { u.toLower(icu::Locale::getRoot()); });
}

std::string gross(std::string_view s) {
    return umwandeln(s, [](icu::UnicodeString &u) { u.toUpper(icu::Locale::getRoot()); });
}

std::string kapital(std::string_view s) {
    auto z = zeichen(s);
    if (z.empty())
        return {};
    std::string erst, rest;
    anhaengen(erst, z[0]);
    for (std::size_t i = 1; i < z.size(); ++i)
        anhaengen(rest, z[i]);
    // Upper-casing may lengthen the text: "ßA" becomes "SSa".
    return gross(erst) + klein(rest);
}

std::string titel(std::string_view s) {
    std::string aus;
    bool im_wort = false;
    for (char32_t c : zeichen(s)) {
        std::string eins;
        anhaengen(eins, c);
        bool buchstabe = u_isalpha(static_cast<UChar32>(c)) || u_isdigit(static_cast<UChar32>(c));
        // Any character that is neither letter nor digit ends a word, so "it's 3d" becomes "It'S
        // 3d".
        aus += !buchstabe ? eins : im_wort ? klein(eins) : gross(eins);
        im_wort = buchstabe;
    }
    return aus;
}

bool ist_leerzeichen(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

} // namespace zuq::vorlagen::text
