/*
 * Appends text to a string in escaped form for HTML, JSON and quoted display. The HTML form runs
 * over single bytes, as all five characters it replaces are ASCII. The other forms share a walker
 * that hands over each code point with its original bytes, so a form can write an escape or copy
 * the input as it came. The quoted forms come down to two writers, each with a flag for what else
 * is escaped.
 */
#include "text/maskieren.hpp"
#include "text/utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace zuq::text {

namespace {

constexpr char HEXZIFFERN[] = "0123456789abcdef";

// `wert` in `stellen` lower-case hex digits; 0 digits means as many as it needs.
void hex_anhaengen(std::string &ziel, std::uint32_t wert, int stellen) {
    // Counts one digit plus one for each further nonzero group of four bits: 0x9F needs 2, and 0
    // still gets 1.
    if (stellen == 0) {
        stellen = 1;
        for (std::uint32_t rest = wert >> 4; rest != 0; rest >>= 4)
            ++stellen;
    }
    // Writes the highest digit first. Digits beyond `stellen` would be dropped, so a fixed width
    // must be large enough for the value.
    for (int verschiebung = 4 * (stellen - 1); verschiebung >= 0; verschiebung -= 4)
        ziel += HEXZIFFERN[(wert >> verschiebung) & 0xF];
}

bool steuerzeichen(UChar32 c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

// What the debug form of a script engine prints escaped because it shows nothing by itself.
bool unsichtbar(UChar32 c) {
    auto art = u_charType(c);
    // Grapheme_Extend adds the combining marks, which the categories listed before it do not
    // cover.
    return art == U_CONTROL_CHAR || art == U_FORMAT_CHAR || art == U_UNASSIGNED || art == U_PRIVATE_USE_CHAR ||
           art == U_SURROGATE || art == U_LINE_SEPARATOR || art == U_PARAGRAPH_SEPARATOR ||
           (art == U_SPACE_SEPARATOR && c != ' ') || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
}

// Calls `zeichen(c, anfang, ende)` for each code point of `text`, c < 0 for each invalid unit (the bytes
// [anfang, ende) of the text).
template <class F> void je_zeichen(std::string_view text, F &&zeichen) {
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto laenge = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < laenge;) {
        const std::int32_t anfang = i;
        UChar32 c;
        // U8_NEXT moves `i` past the sequence itself, so the loop has no step of its own; an
        // ill-formed one yields a negative `c` and still advances.
        U8_NEXT(bytes, i, laenge, c);
        zeichen(c, text.substr(static_cast<std::size_t>(anfang), static_cast<std::size_t>(i - anfang)));
    }
}

void debug_anhaengen(std::string &ziel, std::string_view roh, bool nur_steuerzeichen) {
    // Invalid bytes are replaced before the walk, so `c` is not negative below and can be cast for
    // the hex form. The copy must outlive the walk, because `bytes` views it.
    const std::string text = utf8_verlustbehaftet(roh);
    ziel += '"';
    je_zeichen(text, [&](UChar32 c, std::string_view bytes) {
        switch (c) {
        case '"':
            ziel += "\\\"";
            return;
        case '\\':
            ziel += "\\\\";
            return;
        case '\t':
            ziel += "\\t";
            return;
        case '\r':
            ziel += "\\r";
            return;
        case '\n':
            ziel += "\\n";
            return;
        case '\0':
            ziel += "\\0";
            return;
        default:
            break;
        }
        if (nur_steuerzeichen ? steuerzeichen(c) : unsichtbar(c)) {
            ziel += "\\u{";
            hex_anhaengen(ziel, static_cast<std::uint32_t>(c), 0);
            ziel += '}';
        } else {
            ziel += bytes;
        }
    });
    ziel += '"';
}

void repr_anhaengen(std::string &ziel, std::string_view text, bool c1_maskieren) {
    // Double quotes are taken only when they save escaping: it's becomes "it's", while a text with
    // both kinds stays in single quotes and has its ' escaped.
    const bool doppelt = text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos;
    const char quote = doppelt ? '"' : '\'';
    ziel += quote;
    je_zeichen(text, [&](UChar32 c, std::string_view bytes) {
        if (c == '\\') {
            ziel += "\\\\";
        } else if (c == '\t') {
            ziel += "\\t";
        } else if (c == '\n') {
            ziel += "\\n";
        } else if (c == '\r') {
            ziel += "\\r";
        } else if (c == quote) {
            ziel += '\\';
            ziel += quote;
        } else if (c >= 0 && (c < 0x20 || c == 0x7F || (c1_maskieren && c >= 0x80 && c <= 0x9F))) {
            ziel += "\\x";
            hex_anhaengen(ziel, static_cast<std::uint32_t>(c), 2);
        } else {
            ziel += bytes;
        }
    });
    ziel += quote;
}

} // namespace

void html_anhaengen(std::string &ziel, std::string_view text) {
    // `start` is the first byte not yet copied, so unchanged runs go over in one piece. For a<b
    // the loop appends a, then &lt;, and sets `start` to 2; the append after the loop adds b.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view ersatz;
        switch (text[i]) {
        case '"':
            ersatz = "&#34;";
            break;
        case '&':
            ersatz = "&amp;";
            break;
        case '\'':
            ersatz = "&#39;";
            break;
        case '<':
            ersatz = "&lt;";
            break;
        case '>':
            ersatz = "&gt;";
            break;
        default:
            continue;
        }
        ziel.append(text.substr(start, i - start));
        ziel += ersatz;
        start = i + 1;
    }
    ziel.append(text.substr(start));
}

void json_text_anhaengen(std::string &ziel, std::string_view text, JsonForm form) {
    auto einheit_anhaengen = [&](std::uint32_t einheit) {
        ziel += "\\u";
        hex_anhaengen(ziel, einheit, 4);
    };
    ziel += '"';
    je_zeichen(text, [&](UChar32 c, std::string_view bytes) {
        // Only the ASCII form replaces invalid input. In the HTML form `c` stays negative, fails
        // both range tests below and reaches the branch that copies the bytes.
        if (form == JsonForm::Ascii && c < 0)
            c = 0xFFFD;
        switch (c) {
        case '"':
            ziel += "\\\"";
            return;
        case '\\':
            ziel += "\\\\";
            return;
        case 0x08:
            ziel += "\\b";
            return;
        case 0x09:
            ziel += "\\t";
            return;
        case 0x0A:
            ziel += "\\n";
            return;
        case 0x0C:
            ziel += "\\f";
            return;
        case 0x0D:
            ziel += "\\r";
            return;
        case '<':
        case '>':
        case '&':
        case '\'':
            if (form == JsonForm::Html) {
                einheit_anhaengen(static_cast<std::uint32_t>(c));
                return;
            }
            // In the ASCII form these four are ordinary printable characters and go on to the
            // range tests.
            break;
        default:
            break;
        }
        if (c >= 0 && c < 0x20) {
            einheit_anhaengen(static_cast<std::uint32_t>(c));
        } else if (c >= 0x20 && c < 0x7F) {
            ziel += static_cast<char>(c);
        } else if (form == JsonForm::Html) {
            ziel += bytes; // DEL, non-ASCII and invalid bytes as they came
        } else if (c > 0xFFFF) {
            einheit_anhaengen(U16_LEAD(c));
            einheit_anhaengen(U16_TRAIL(c));
        } else {
            einheit_anhaengen(static_cast<std::uint32_t>(c));
        }
    });
    ziel += '"';
}

void zitat_anhaengen(std::string &ziel, std::string_view text, Zitatform form) {
    switch (form) {
    case Zitatform::Debug:
        debug_anhaengen(ziel, text, true);
        return;
    case Zitatform::DebugUnicode:
        debug_anhaengen(ziel, text, false);
        return;
    case Zitatform::Repr:
        repr_anhaengen(ziel, text, true);
        return;
    case Zitatform::ReprNurC0:
        repr_anhaengen(ziel, text, false);
        return;
    }
}

std::string zitat(std::string_view text, Zitatform form) {
    std::string aus;
    zitat_anhaengen(aus, text, form);
    return aus;
}

} // namespace zuq::text
