/*
 * Tests that a request is JSON before its body is read, and gives refusals one common shape. A
 * wrong type and an unreadable body both end as none, so callers handle one case.
 */
#include "server/seiten/json_antworten.hpp"

#include "kern/json_lesen.hpp"
#include "text/ascii.hpp"

#include <string>

namespace zuq::server::seiten {

using Json = nlohmann::ordered_json;

bool json_inhaltstyp(std::optional<std::string_view> inhaltstyp) {
    if (!inhaltstyp)
        return false;
    // Unsigned, so that bytes from 0x80 up compare as large values and are refused.
    for (unsigned char c : *inhaltstyp)
        if (c != '\t' && (c < 0x20 || c > 0x7E))
            return false;
    // Parameters are cut off first: "Application/JSON; charset=utf-8" becomes "application/json".
    // Without a ";" the whole text is kept.
    auto typ = zuq::text::ascii_klein(zuq::text::ascii_ohne_leerraum(inhaltstyp->substr(0, inhaltstyp->find(';'))));
    return typ == "application/json" || (typ.starts_with("application/") && typ.ends_with("+json"));
}

std::optional<Json> json_koerper_pruefen(Anfrage &anfrage) {
    if (!json_inhaltstyp(anfrage.kopf("content-type")))
        return std::nullopt;
    auto koerper = anfrage.koerper_lesen();
    if (!koerper)
        return std::nullopt;
    return kern::lies_json(*koerper);
}

Antwort json_fehler_antwort(unsigned status, std::string_view text) {
    Json antwort = Json::object();
    antwort["ok"] = false;
    antwort["fehler"] = std::string(text);
    return json_antwort(status, antwort);
}

Antwort json_ablehnung(unsigned status, std::string_view text, std::string_view grund) {
    Json antwort = Json::object();
    antwort["ok"] = false;
    antwort["fehler"] = std::string(text);
    antwort["grund"] = std::string(grund);
    return json_antwort(status, antwort);
}

} // namespace zuq::server::seiten
