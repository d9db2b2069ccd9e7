#pragma once
// Network access: the PIN page that admits other devices, with its per-device lockout, and the settings
// of the event page's network section (PIN, access switch, address refresh).
//
// Lockout: the lock check and the failure count of a device happen together under the table's mutex
// before the key derivation, each attempt counted as wrong in advance (a correct PIN removes the record
// afterwards). Parallel attempts of one device therefore cannot all pass the check: from the fifth on
// they meet the lock. At most PIN_PRUEFUNGEN_HOECHSTENS derivations run at once over all devices; beyond
// that an attempt gets 429 without being counted. The table holds at most PIN_GERAETE_HOECHSTENS
// devices; a new one pushes out the oldest unlocked entry (or, with every entry locked, the one whose
// lock ends first).
//
// The PIN itself is never logged, flashed or shown; only its salted hash is stored.

#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/router.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuq::server::seiten {

inline constexpr unsigned PIN_PRUEFUNGEN_HOECHSTENS = 20;
inline constexpr std::size_t PIN_GERAETE_HOECHSTENS = 4096;

// The route rows of the PIN page and of the network settings.
std::vector<Routenzeile> netzwerk_routen();

// The PIN page's target: the first `naechste` of the query, else (only when the query has none) of the
// form; "/" when missing, empty, not starting with exactly one "/" (neither "//" nor "/\"), not UTF-8,
// or holding a control character (below U+0020, U+007F to U+009F).
std::string pin_ziel(const Paare &abfrage, const std::optional<Paare> &formular);

// The lock time after the `fehlversuche`-th wrong PIN: none for 1 to 4, then 30, 60, 300 and 900 s.
std::uint32_t sperrzeit(std::uint32_t fehlversuche);

} // namespace zuq::server::seiten
