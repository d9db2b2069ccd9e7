#pragma once
// The template side of flash messages: the function that templates call as
// `get_flashed_messages`, and the conversions of message lists into template
// values.

#include "server/rahmen/sitzung.hpp"
#include "vorlagen/wert.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zuq::server {

// A one-shot fetch of the messages to show.
using FlashHolen = std::function<std::vector<FlashNachricht>()>;

// A template function over `holen`: the first call runs `holen` (at most once)
// and caches its list; every call returns the cached messages unconsumed: texts
// only, or [category, text] pairs when the keyword argument `with_categories`
// is true. Absent, none or undefined mean false; a positional argument, another
// keyword or a non-boolean value is a template error. Lock order: the cache,
// then the fetch slot, then (inside `holen`) the session store.
vorlagen::Wert flash_funktion(FlashHolen holen);

// The fetch for one page rendering: takes the session's pending messages out.
FlashHolen flash_aus_sitzung(Sitzung sitzung);

// [[first, second], …] in order.
vorlagen::Wert flash_liste_als_wert(const std::vector<std::pair<std::string, std::string>> &paare);

} // namespace zuq::server
