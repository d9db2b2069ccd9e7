#pragma once
// The certificate test print that the self-test runs to prove that PDF output works.
//
// This build has no certificate output yet: the test print fails with a plain sentence saying so. The
// certificate output replaces it with its real form behind the same interface.

#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace zuq::pdf {

// The clock of the data context (local wall-clock time); the print dates itself with it.
using Uhr = std::function<std::chrono::local_time<std::chrono::nanoseconds>()>;

// The PDF bytes of a test print of a participation certificate with `layout` (its `schriftart` selects the
// font), or a complete German sentence.
std::expected<std::string, std::string> selbsttest_probedruck(const nlohmann::ordered_json &layout, const Uhr &jetzt);

inline constexpr std::string_view PDF_NICHT_EINGEBAUT =
    "Die PDF-Ausgabe ist in dieser Programmversion noch nicht eingebaut.";

} // namespace zuq::pdf
