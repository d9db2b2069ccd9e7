#pragma once
// URLs of endpoints for handlers: redirect targets and links built from endpoint names, never by hand.

#include "server/rahmen/antworten.hpp"
#include "server/rahmen/endpunkte.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuq::server {

// "url_for: " followed by the error's display text.
std::string url_for_fehlertext(const UrlFehler &fehler);

// The URL of `endpunkt` filled from `paare` (name, value; the pairs are copied), for instance
// "/erfassung/3" for ("nummer", "3"); or the text of url_for_fehlertext.
std::expected<std::string, std::string>
url_erzeugen(std::string_view endpunkt, const std::vector<std::pair<std::string, std::string>> &paare = {});

// A redirect to that URL with `anker` appended ("#zeile-3"); the internal-error answer when the endpoint cannot
// be filled.
Antwort umleiten_zu(std::string_view endpunkt, const std::vector<std::pair<std::string, std::string>> &paare = {},
                    std::string_view anker = {});

} // namespace zuq::server
