#pragma once
// Small text helpers of the desktop shell.

#include <string>
#include <string_view>

namespace zuq::app {

// The bytes as UTF-8 text: every invalid sequence becomes U+FFFD, valid text passes unchanged.
std::string utf8_ersetzen(std::string_view bytes);

// True when the bytes are valid UTF-8.
bool ist_utf8(std::string_view bytes);

// ASCII white space removed at both ends.
std::string_view trimmen(std::string_view text);

// ASCII letters lower-cased, every other byte unchanged.
std::string ascii_klein(std::string_view text);

} // namespace zuq::app
