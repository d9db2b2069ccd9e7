#pragma once
// ASCII helpers for protocol text (header names, media types, hex digits): bytes outside ASCII pass unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zuq::text {

constexpr char ascii_klein(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII letters lower-cased, every other byte unchanged.
std::string ascii_klein(std::string_view text);

// True when `a` and `b` are equal but for the case of ASCII letters.
bool ascii_gleich(std::string_view a, std::string_view b);

// `text` without ASCII white space (space, tab, LF, VT, FF, CR) at both ends.
std::string_view ascii_ohne_leerraum(std::string_view text);

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1.
constexpr int hexwert(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A form value as an integer: an optional "+" or "-", then ASCII digits only (no blanks, no underscores), within
// the signed 64-bit range; none for anything else, the empty text and a lone sign. Path parameters take no sign
// (server::pfad_zahl_lesen).
std::optional<std::int64_t> ganzzahl_lesen(std::string_view text);

} // namespace zuq::text
