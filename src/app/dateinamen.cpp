/*
 * Turns the header of a server answer into a file name and finds a place on disk for it. The name
 * is cut from the first Content-Disposition line, decoded if it is percent-encoded, and only then
 * cleaned, so that encoded separators are caught as well. The functions share no state; callers
 * combine the cleaned name with the folder and look for a path that is not yet taken.
 */
#include "app/dateinamen.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

#include <cstdlib>
#include <fmt/core.h>
#include <system_error>

namespace zuq::app {
namespace {

std::string_view bis_semikolon(std::string_view s) {
    auto ende = s.find(';');
    return text::ascii_ohne_leerraum(s.substr(0, ende));
}

// "%C3%BC" gives 12*16+3 = 195 and 11*16+12 = 188, the two UTF-8 bytes of "ü". A "%" with fewer
// than two characters after it is kept as it is, while one followed by non-hex characters, or a
// result that is not UTF-8, makes the whole name unusable.
std::optional<std::string> prozent_dekodieren(std::string_view wert) {
    std::string aus;
    for (size_t i = 0; i < wert.size(); ++i) {
        if (wert[i] == '%' && i + 2 < wert.size()) {
            int hoch = text::hexwert(wert[i + 1]);
            int tief = text::hexwert(wert[i + 2]);
            if (hoch < 0 || tief < 0)
                return std::nullopt;
            aus.push_back(static_cast<char>(hoch * 16 + tief));
            i += 2;
        } else {
            aus.push_back(wert[i]);
        }
    }
    if (!text::ist_utf8(aus))
        return std::nullopt;
    return aus;
}

bool existiert(const std::filesystem::path &p) {
    std::error_code fehler;
    // symlink_status does not follow links, so a link with a missing target still counts as taken
    // and is not written through.
    return std::filesystem::exists(std::filesystem::symlink_status(p, fehler)) && !fehler;
}

} // namespace

std::optional<std::string> dateiname_aus_header(std::string_view header) {
    std::optional<std::string_view> zeile;
    size_t anfang = 0;
    while (anfang <= header.size()) {
        auto ende = header.find('\n', anfang);
        auto z = header.substr(anfang, ende == std::string_view::npos ? std::string_view::npos : ende - anfang);
        if (!z.empty() && z.back() == '\r')
            z.remove_suffix(1);
        // 20 is the length of "content-disposition:"; the size test comes first so that shorter
        // lines are skipped without lowercasing them.
        if (z.size() >= 20 && text::ascii_klein(z.substr(0, 20)) == "content-disposition:") {
            zeile = z;
            break;
        }
        if (ende == std::string_view::npos)
            break;
        anfang = ende + 1;
    }
    if (!zeile)
        return std::nullopt;

    std::string wert;
    constexpr std::string_view utf8_form = "filename*=UTF-8''";
    // Once this form is present it decides alone: if it cannot be decoded, the result is none,
    // even when a plain filename= follows.
    if (auto p = zeile->find(utf8_form); p != std::string_view::npos) {
        auto dekodiert = prozent_dekodieren(bis_semikolon(zeile->substr(p + utf8_form.size())));
        if (!dekodiert)
            return std::nullopt;
        wert = std::move(*dekodiert);
    } else if (auto q = zeile->find("filename="); q != std::string_view::npos) {
        auto w = bis_semikolon(zeile->substr(q + 9));
        while (!w.empty() && w.front() == '"')
            w.remove_prefix(1);
        while (!w.empty() && w.back() == '"')
            w.remove_suffix(1);
        wert = std::string(w);
    } else {
        return std::nullopt;
    }
    // Separators go before leading dots do: "../a:b.pdf" becomes ".._a_b.pdf" and then "_a_b.pdf".
    // A name made of dots alone ends up empty and gives none.
    for (char &c : wert) {
        if (c == '/' || c == ':' || c == '\\' || c == '\0')
            c = '_';
    }
    std::string_view rest = text::ascii_ohne_leerraum(wert);
    while (!rest.empty() && rest.front() == '.')
        rest.remove_prefix(1);
    if (rest.empty())
        return std::nullopt;
    return std::string(rest);
}

std::filesystem::path downloads_ordner() {
    const char *heim = std::getenv("HOME");
    if (!heim)
        heim = std::getenv("USERPROFILE");
    if (heim) {
        std::filesystem::path ordner = std::filesystem::path(heim) / "Downloads";
        // The overload with an error code answers false instead of throwing when the folder cannot
        // be examined.
        std::error_code fehler;
        if (std::filesystem::is_directory(ordner, fehler))
            return ordner;
    }
    std::error_code fehler;
    auto temp = std::filesystem::temp_directory_path(fehler);
    return fehler ? std::filesystem::path("/tmp") : temp;
}

std::filesystem::path freier_dateiname(const std::filesystem::path &ordner, std::string_view dateiname) {
    auto direkt = ordner / std::string(dateiname);
    if (!existiert(direkt))
        return direkt;
    // Only the last dot splits the name, so "a.tar.gz" is followed by "a.tar (2).gz".
    auto punkt = dateiname.rfind('.');
    auto stamm = dateiname.substr(0, punkt);
    auto endung = punkt == std::string_view::npos ? std::string_view() : dateiname.substr(punkt + 1);
    for (int n = 2; n <= 99999; ++n) {
        auto kandidat = ordner / fmt::format("{} ({}).{}", stamm, n, endung);
        if (!existiert(kandidat))
            return kandidat;
    }
    return direkt;
}

} // namespace zuq::app
