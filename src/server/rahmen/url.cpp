/*
 * Takes request targets and form texts apart. A target is only cut into views, while form pairs
 * are decoded into strings of their own, each name and value passing through the percent decoder
 * and then the UTF-8 repair. No input is rejected: malformed escapes stay as text.
 */
#include "server/rahmen/url.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace zuq::server {

// Both parts are views into `ziel`, whose text must outlive them. "/a?" gives a present but empty
// query, "/a" none.
Ziel ziel_zerlegen(std::string_view ziel) {
    Ziel z;
    auto frage = ziel.find('?');
    z.pfad = ziel.substr(0, frage);
    if (frage != std::string_view::npos)
        z.abfrage = ziel.substr(frage + 1);
    if (z.pfad.empty())
        z.pfad = "/";
    return z;
}

std::string prozent_dekodieren(std::string_view text) {
    std::string aus;
    aus.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int h = text::hexwert(text[i + 1]), l = text::hexwert(text[i + 2]);
            if (h >= 0 && l >= 0) {
                aus += static_cast<char>(h * 16 + l);
                i += 2;
                // Decoded output is not scanned again: "%2541" becomes "%41", not "A".
                continue;
            }
        }
        aus += text[i];
    }
    return aus;
}

Paare formular_zerlegen(std::string_view text) {
    auto teil = [](std::string_view s) {
        // Plus signs are replaced before decoding, so "%2B" still yields a real plus.
        std::string mit_leer(s);
        for (auto &c : mit_leer)
            if (c == '+')
                c = ' ';
        return text::utf8_verlustbehaftet(prozent_dekodieren(mit_leer));
    };
    Paare paare;
    std::size_t anfang = 0;
    while (anfang <= text.size()) {
        auto ende = text.find('&', anfang);
        if (ende == std::string_view::npos)
            ende = text.size();
        auto stueck = text.substr(anfang, ende - anfang);
        if (!stueck.empty()) {
            auto gleich = stueck.find('=');
            if (gleich == std::string_view::npos)
                paare.emplace_back(teil(stueck), std::string());
            else
                paare.emplace_back(teil(stueck.substr(0, gleich)), teil(stueck.substr(gleich + 1)));
        }
        // After the last piece this passes the text's size, which ends the loop.
        anfang = ende + 1;
    }
    return paare;
}

// The returned view points into `paare` and is valid only as long as that value is unchanged.
std::optional<std::string_view> erstes_feld(const Paare &paare, std::string_view name) {
    for (const auto &[n, w] : paare)
        if (n == name)
            return std::string_view(w);
    return std::nullopt;
}

} // namespace zuq::server
