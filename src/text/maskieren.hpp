#pragma once
// The one set of text escapers every layer uses: HTML, JSON strings and the quoted forms of error texts,
// log lines and the template engine's display. Each form is a fixed rule; where callers need different
// rules, the rule is a named form here, never a copy of the loop at the caller. All work on bytes,
// without a locale; every function is defined for every input, invalid UTF-8 included.

#include <string>
#include <string_view>

namespace zuq::text {

// Appends `text` with " & ' < > as &#34; &amp; &#39; &lt; &gt;; every other byte unchanged. Safe in element
// text and in quoted attribute values.
void html_anhaengen(std::string &ziel, std::string_view text);

enum class JsonForm {
    // ASCII only: quote, backslash, \b \t \n \f \r by their short escapes, every other control character,
    // DEL and every non-ASCII character as "\uXXXX" (a UTF-16 pair above U+FFFF); invalid UTF-8 as U+FFFD.
    Ascii,
    // Safe inside HTML text, attributes and a <script> block: < > & ' as \u003c \u003e \u0026 \u0027,
    // quote, backslash, \b \t \n \f \r by their short escapes, the other C0 controls as "\u00XX"; every
    // other byte (DEL, non-ASCII, invalid UTF-8) unchanged.
    Html,
};

// Appends `text` as a JSON string with its quotes, in `form`; hex digits in lower case.
void json_text_anhaengen(std::string &ziel, std::string_view text, JsonForm form);

enum class Zitatform {
    // "…" with \" \\ \t \r \n \0; the C0 controls, DEL and the C1 controls (U+0080 to U+009F) as \u{hex};
    // invalid UTF-8 as U+FFFD. The form of error texts and refusal lines.
    Debug,
    // As Debug, and also every character that shows nothing by itself as \u{hex}: format characters,
    // unassigned and private-use code points, line and paragraph separators, spaces other than U+0020 and
    // combining marks. Also a valid script string literal (the window's navigation).
    DebugUnicode,
    // Python's repr of a text: '…', or "…" when the text holds ' and no "; \\ \t \n \r and that quote
    // escaped; the C0 controls, DEL and the C1 controls as \xhh; every other byte unchanged.
    Repr,
    // As Repr, but the C1 controls unchanged: the template engine's display of texts inside lists and maps.
    ReprNurC0,
};

// `text` quoted in `form`; hex digits in lower case.
std::string zitat(std::string_view text, Zitatform form);
void zitat_anhaengen(std::string &ziel, std::string_view text, Zitatform form);

} // namespace zuq::text
