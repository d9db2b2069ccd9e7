#pragma once
// The certificate test print of the self-test and the layout it prints with.
//
// This build has no certificate output yet: the test print fails with a plain sentence saying so, and the
// layout is the event's file as it stands (an empty object when it is missing or not an object). The
// certificate output replaces both with their real forms behind the same interface.

#include "daten/datenkontext.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <string>

namespace zuq::server {

// The certificate layout of an event's urkunden_layout.json; never fails.
nlohmann::ordered_json lade_urkunden_layout(const std::filesystem::path &pfad);

// The PDF bytes of a test print of a participation certificate with `layout` (its `schriftart` selects the
// font), or a complete German sentence.
std::expected<std::string, std::string> selbsttest_probedruck(const nlohmann::ordered_json &layout,
                                                              const daten::Uhr &jetzt);

inline constexpr std::string_view PDF_NICHT_EINGEBAUT =
    "Die PDF-Ausgabe ist in dieser Programmversion noch nicht eingebaut.";

} // namespace zuq::server
