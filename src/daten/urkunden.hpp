#pragma once
// The certificate data of an event as stored in its folder.

#include <nlohmann/json.hpp>

#include <filesystem>

namespace zuq::daten {

// The certificate layout of an event's urkunden_layout.json; an empty object when the file is missing,
// unreadable or not an object (the certificate output then uses its defaults). Never fails.
nlohmann::ordered_json lade_urkunden_layout(const std::filesystem::path &pfad);

} // namespace zuq::daten
