/*
 * Locale-free, byte-wise helpers that lower-case, compare and trim ASCII text and read signed
 * integers.
 */
#include "text/ascii.hpp"

#include <limits>

namespace zuq::text {

std::string ascii_klein(std::string_view text) {
    std::string aus(text);
    for (char &c : aus)
        c = ascii_klein(c);
    return aus;
}

bool ascii_gleich(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_klein(a[i]) != ascii_klein(b[i]))
            return false;
    return true;
}

// The result views the same memory as `text`, so it is valid only as long as that memory is.
std::string_view ascii_ohne_leerraum(std::string_view text) {
    auto leer = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && leer(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && leer(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<std::int64_t> ganzzahl_lesen(std::string_view text) {
    bool negativ = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negativ = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Counted towards the negative end, which holds one more value than the positive one.
    std::int64_t wert = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int ziffer = c - '0';
        // The bound is tested before the step, so the step cannot overflow. At -922337203685477580
        // a digit 8 still fits and gives exactly the minimum; for 9 the bound is
        // -922337203685477579 and the text is refused.
        if (wert < (std::numeric_limits<std::int64_t>::min() + ziffer) / 10)
            return std::nullopt;
        wert = wert * 10 - ziffer;
    }
    if (!negativ) {
        // The minimum has no positive counterpart: its digits are accepted only with a "-".
        if (wert == std::numeric_limits<std::int64_t>::min())
            return std::nullopt;
        wert = -wert;
    }
    return wert;
}

} // namespace zuq::text
