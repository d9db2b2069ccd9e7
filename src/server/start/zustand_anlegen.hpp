#pragma once
// The assembly of the shared state at start (the state itself: rahmen/zustand.hpp).

#include "daten/speicher/datenkontext.hpp"
#include "server/rahmen/zustand.hpp"
#include "server/start/schluesselstand.hpp"

#include <memory>
#include <optional>
#include <string>

namespace zuq::server {

// Builds the state and runs the start-up checks, in this order: open (and upgrade) the active event, with
// one fallback to another event; the self-test when the active event opened at once; the network switch;
// the cloud check; the two start lines of the log; a "Programmstart" report when there is a start-up
// message; the LAN address; the template environment; the key hint. Never fails: every problem ends in
// `startmeldung`, `datenbank_problem` or on standard error.
// `vorab_meldung`: a notice of the steps before the state (a broken settings file); it opens the start-up
// message and is reported with it.
std::shared_ptr<Zustand> zustand_anlegen(const daten::Datenkontext &kontext, const Schluesselstand &schluesselstand,
                                         std::optional<std::string> vorab_meldung = std::nullopt);

} // namespace zuq::server
