#include "text/ascii.hpp"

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

std::string_view ascii_ohne_leerraum(std::string_view text) {
    auto leer = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && leer(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && leer(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace zuq::text
