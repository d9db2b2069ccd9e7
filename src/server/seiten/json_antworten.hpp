#pragma once
// What the JSON endpoints of the pages share: the check that a request really is JSON, its body as one value,
// the two forms of a refusal and the refusal sentences every entry page uses.

#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/antworten.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace zuq::server::seiten {

// True when the Content-Type (visible ASCII and tab only) names JSON before its first ";": "application/json"
// or "application/...+json", ASCII case aside. Requiring it keeps cross-site pages out: such a request is
// never a "simple" one, so a browser asks before it sends it.
bool json_inhaltstyp(std::optional<std::string_view> inhaltstyp);

// The body as one JSON value when the type is JSON and the body parses within the nesting limit; else none.
std::optional<nlohmann::ordered_json> json_koerper_pruefen(Anfrage &anfrage);

// {"ok": false, "fehler": text} with that status.
Antwort json_fehler_antwort(unsigned status, std::string_view text);

// {"ok": false, "fehler": text, "grund": grund}: a 409 the page script tells apart ("veranstaltung": another
// event is active, "daten": the event's data were replaced, "teilnehmer": the row belongs to another pupil now,
// "konflikt": the row changed since the page's base).
Antwort json_ablehnung(unsigned status, std::string_view text, std::string_view grund);

// The refusal of a row that is gone or belongs elsewhere, on every entry page.
inline constexpr std::string_view TEILNAHME_NICHT_GEFUNDEN = "Teilnahme nicht gefunden.";
inline constexpr std::string_view UNGUELTIGE_ANFRAGE = "Ungültige Anfrage.";

} // namespace zuq::server::seiten
