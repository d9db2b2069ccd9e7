#pragma once
// The remembered filter of a list page: a request with a query replaces it, a request without one is sent
// back to it. One store for the whole server (all browsers and devices), in memory only.

#include "server/rahmen/url.hpp"
#include "server/rahmen/zustand.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zuq::server::seiten {

// With pairs: stores them under `seite` and returns none. Without pairs: the stored query text, ready to follow
// a "?", or none. The text is built again with every name and value percent-encoded, so a "&", "#", "%", "+",
// a line break or a non-ASCII character in a value restores as itself and cannot split the query, end the
// URL, or reach the Location header raw.
std::optional<std::string> merke_filter(Zustand &zustand, std::string_view seite, const Paare &paare);

} // namespace zuq::server::seiten
