/*
 * Turns an endpoint name and its values into a URL, or into a redirect to it. A failure to build
 * travels as a finished text, prefixed once in url_erzeugen, and umleiten_zu makes the error
 * answer from it.
 */
#include "server/rahmen/url_erzeugen.hpp"

#include "server/rahmen/fehlerseite.hpp"

namespace zuq::server {

std::string url_for_fehlertext(const UrlFehler &fehler) {
    return "url_for: " + fehler.text();
}

std::expected<std::string, std::string> url_erzeugen(std::string_view endpunkt,
                                                     const std::vector<std::pair<std::string, std::string>> &paare) {
    std::vector<UrlArgument> argumente;
    argumente.reserve(paare.size());
    for (const auto &[name, wert] : paare)
        argumente.push_back({name, wert});
    auto url = url_bauen(endpunkt, argumente);
    if (!url)
        return std::unexpected(url_for_fehlertext(url.error()));
    return std::move(*url);
}

Antwort umleiten_zu(std::string_view endpunkt, const std::vector<std::pair<std::string, std::string>> &paare,
                    std::string_view anker) {
    auto url = url_erzeugen(endpunkt, paare);
    if (!url)
        return fehler_antwort(std::move(url.error()));
    // The anchor is appended unchanged, so the caller passes it with its "#"; an empty one adds
    // nothing.
    return umleiten(*url + std::string(anker));
}

} // namespace zuq::server
