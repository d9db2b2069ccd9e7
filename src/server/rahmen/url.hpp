#pragma once
// Decoding of request targets: path, query and URL-encoded form pairs. Pure functions on bytes,
// no state; every input is outside input and may be arbitrary bytes.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuq::server {

using Paare = std::vector<std::pair<std::string, std::string>>;

// The request target split at the first "?": the path as sent (an empty path reads "/") and the
// raw query text when a "?" is present. Nothing is decoded.
struct Ziel {
    std::string_view pfad;
    std::optional<std::string_view> abfrage;
};
Ziel ziel_zerlegen(std::string_view ziel);

// Percent-decodes every "%XY" with two hex digits; a "%" not followed by two hex digits stays as it
// is. "+" is not touched. The result may be any bytes (check with text::ist_utf8 where text is required).
std::string prozent_dekodieren(std::string_view text);

// application/x-www-form-urlencoded: pairs split at "&", name and value at the first "=", "+" read
// as a blank, then percent-decoded and made UTF-8 with U+FFFD. Empty pieces are skipped; a piece
// without "=" gives an empty value. Order and repeated names are kept.
Paare formular_zerlegen(std::string_view text);

// The value of the first pair named `name` (of a form or a query), as sent; none without such a pair.
std::optional<std::string_view> erstes_feld(const Paare &paare, std::string_view name);

} // namespace zuq::server
