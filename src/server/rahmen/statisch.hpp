#pragma once
// Static files under "/static/": the built-in tree (css, images, js) and the six fonts of the certificates'
// font table (pdf::SCHRIFTARTEN) under the virtual folder "schriften/". Everything is compiled into the program; answers
// refer to the built-in bytes without copying them.

#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/rahmen/zustand.hpp"

#include <optional>
#include <string_view>

namespace zuq::server {

// The content type for the extension of `name` (text after its last "."), compared exactly;
// "application/octet-stream" for any other or none.
std::string_view inhaltstyp_fuer(std::string_view name);

// The bytes of the file that the decoded `filename` names, or nothing (404): empty or ".." pieces,
// folders, unknown names or fonts, wrong case.
std::optional<std::string_view> statische_datei_finden(std::string_view filename);

// Handler of the endpoint `static`: 200 with the file and its content type, no caching headers;
// otherwise the not-found page.
Antwort statische_datei(Zustand &zustand, Anfrage &anfrage);

} // namespace zuq::server
