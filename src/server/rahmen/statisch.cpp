/*
 * Serves the program's built-in files by name. The handler takes the name from the route
 * parameter, the finder checks it piece by piece and then looks either among the fonts or in the
 * resource tree, and the content type follows from the extension alone. A name that fails at any
 * step ends in the same not-found page.
 */
#include "server/rahmen/statisch.hpp"

#include "pdf/schriften.hpp"
#include "statische_dateien.hpp"

#include <array>
#include <stdexcept>

namespace zuq::server {

namespace {

struct Typ {
    std::string_view endung;
    std::string_view inhaltstyp;
};

// Extensions stand here without the dot and in lower case; an extension missing from the table is
// sent as plain bytes.
constexpr std::array TYPEN = std::to_array<Typ>({
    {"js", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"png", "image/png"},
    {"ico", "image/vnd.microsoft.icon"},
    {"ttf", "font/ttf"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"json", "application/json"},
    {"webmanifest", "application/manifest+json"},
});

} // namespace

std::string_view inhaltstyp_fuer(std::string_view name) {
    // The last dot counts: "a.min.js" gives "js". A name ending in a dot gives an empty extension,
    // which matches no row.
    auto punkt = name.rfind('.');
    if (punkt != std::string_view::npos) {
        auto endung = name.substr(punkt + 1);
        for (const auto &t : TYPEN)
            if (t.endung == endung)
                return t.inhaltstyp;
    }
    return "application/octet-stream";
}

std::optional<std::string_view> statische_datei_finden(std::string_view filename) {
    // Against path tricks: no empty piece (leading, doubled, trailing slash) and no "..".
    std::size_t anfang = 0;
    for (;;) {
        auto ende = filename.find('/', anfang);
        // For "css/" the second round starts at the end of the text and yields an empty piece, so
        // a trailing slash is refused; an empty name fails the same way in the first round.
        auto stueck = filename.substr(anfang, ende == std::string_view::npos ? std::string_view::npos : ende - anfang);
        if (stueck.empty() || stueck == "..")
            return std::nullopt;
        if (ende == std::string_view::npos)
            break;
        anfang = ende + 1;
    }
    constexpr std::string_view SCHRIFTEN = "schriften/";
    if (filename.starts_with(SCHRIFTEN)) {
        auto rest = filename.substr(SCHRIFTEN.size());
        if (!rest.ends_with(".ttf"))
            return std::nullopt;
        // The suffix lengths are cut by number: 4 for ".ttf", 8 for "-regular", 5 for "-bold". So
        // "x-bold.ttf" becomes "x-bold", then "x" with fett true. Changing a suffix means changing
        // its number too.
        rest.remove_suffix(4);
        bool fett;
        if (rest.ends_with("-regular")) {
            fett = false;
            rest.remove_suffix(8);
        } else if (rest.ends_with("-bold")) {
            fett = true;
            rest.remove_suffix(5);
        } else {
            return std::nullopt;
        }
        // The check comes before the lookup, so schriftart_finden is asked only for names known to
        // the font table.
        if (!pdf::ist_bekannte_schriftart(rest))
            return std::nullopt;
        const auto &schrift = pdf::schriftart_finden(rest);
        return fett ? schrift.fett() : schrift.regulaer();
    }
    // The tree holds files only below css/, images/ and js/; a folder name is never a file name.
    if (!filename.starts_with("css/") && !filename.starts_with("images/") && !filename.starts_with("js/"))
        return std::nullopt;
    return ressourcen::statische_dateien_finden(filename);
}

Antwort statische_datei(Zustand &, Anfrage &anfrage) {
    // A missing parameter becomes the empty name, which the finder refuses.
    auto name = anfrage.parameter_wert("filename").value_or("");
    auto datei = statische_datei_finden(name);
    if (!datei)
        return seite_nicht_gefunden();
    Antwort a;
    a.kopf_setzen("content-type", std::string(inhaltstyp_fuer(name)));
    a.koerper = *datei;
    return a;
}

} // namespace zuq::server
