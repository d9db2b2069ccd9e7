#pragma once
// The event pages: the event list, a new event, switching and deleting events, the guide switch and
// the self-test page. Creating, switching and deleting are for the main computer only; every other
// device sees the list without those actions and is refused by nur_hauptrechner, which changes nothing.

#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/rahmen/router.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::server::seiten {

// The route rows of this family.
std::vector<Routenzeile> veranstaltungen_routen();

// The refusal of the event pages: an "error" flash with `text` and 302 to the event list.
Antwort zur_uebersicht_mit_fehler(const Anfrage &anfrage, std::string_view text);

// The guide switch's way back: the Referer when it is "http://" followed by exactly the Host value
// and then nothing or "/", "?" or "#"; else none. Headers with bytes outside visible ASCII and tab
// count as absent.
std::optional<std::string> rueckweg_aus_referer(std::optional<std::string_view> referer,
                                                std::optional<std::string_view> host);

} // namespace zuq::server::seiten
