#include "server/rahmen/url.hpp"

namespace zuq::server {

namespace {

int hexwert(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Length of the well-formed UTF-8 sequence at the start of s, or 0 when it is ill-formed; in that
// case *ungueltig gets the length of the maximal ill-formed prefix to replace by one U+FFFD.
std::size_t utf8_folge(std::string_view s, std::size_t &ungueltig) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(0);
    ungueltig = 1;
    if (c < 0x80)
        return 1;
    std::size_t laenge;
    unsigned char unten = 0x80, oben = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        laenge = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        laenge = 3;
        if (c == 0xE0)
            unten = 0xA0;
        if (c == 0xED)
            oben = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        laenge = 4;
        if (c == 0xF0)
            unten = 0x90;
        if (c == 0xF4)
            oben = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < laenge; ++i) {
        if (i >= s.size())
            return 0;
        unsigned char f = b(i);
        if (f < unten || f > oben)
            return 0;
        unten = 0x80;
        oben = 0xBF;
        ungueltig = i + 1;
    }
    return laenge;
}

} // namespace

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
            int h = hexwert(text[i + 1]), l = hexwert(text[i + 2]);
            if (h >= 0 && l >= 0) {
                aus += static_cast<char>(h * 16 + l);
                i += 2;
                continue;
            }
        }
        aus += text[i];
    }
    return aus;
}

bool ist_utf8(std::string_view bytes) {
    std::size_t i = 0, ungueltig = 0;
    while (i < bytes.size()) {
        auto n = utf8_folge(bytes.substr(i), ungueltig);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string utf8_ersetzen(std::string_view bytes) {
    if (ist_utf8(bytes))
        return std::string(bytes);
    std::string aus;
    aus.reserve(bytes.size() + 8);
    std::size_t i = 0, ungueltig = 0;
    while (i < bytes.size()) {
        auto n = utf8_folge(bytes.substr(i), ungueltig);
        if (n == 0) {
            aus += "\xEF\xBF\xBD";
            i += ungueltig;
        } else {
            aus.append(bytes.substr(i, n));
            i += n;
        }
    }
    return aus;
}

Paare formular_zerlegen(std::string_view text) {
    auto teil = [](std::string_view s) {
        std::string mit_leer(s);
        for (auto &c : mit_leer)
            if (c == '+')
                c = ' ';
        return utf8_ersetzen(prozent_dekodieren(mit_leer));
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
        anfang = ende + 1;
    }
    return paare;
}

} // namespace zuq::server
