#pragma once
// UTF-8 in and out, the one implementation every layer uses: checking, lossy repair and trimming of
// Unicode white space. All work on bytes, without a locale.

#include <string>
#include <string_view>

namespace zuq::text {

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF).
bool ist_utf8(std::string_view text);

// `text` with every invalid sequence replaced by U+FFFD: the longest start of a possible sequence counts as
// one unit, as the usual lossy decoders do it. Valid text passes unchanged.
std::string utf8_verlustbehaftet(std::string_view text);

// `text` without Unicode White_Space at both ends (among them space, tab, CR, LF, U+00A0, U+3000).
// Invalid UTF-8 stays as it is.
std::string_view ohne_leerraum(std::string_view text);

} // namespace zuq::text
