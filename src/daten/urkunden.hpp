#pragma once
// The certificate data of an event as stored in its folder.

#include "kern/urkunden_layout.hpp"

#include <filesystem>

namespace zuq::daten {

// The layout of the event's urkunden_layout.json at `pfad`, completed from the built-in default and
// normalised. Never fails: a missing, unreadable or broken file, or one whose top level is not an object,
// gives the default; nothing is reported and the file is left as it is. Not cached, so a saved change
// applies to the next print at once.
kern::UrkundenLayout lade_urkunden_layout(const std::filesystem::path &pfad);

} // namespace zuq::daten
