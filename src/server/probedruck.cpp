/*
 * Gives callers a JSON object as certificate layout even when the file cannot be read or holds
 * something else, and answers each test print with a fixed failure text.
 */
#include "server/probedruck.hpp"

#include "daten/dateien.hpp"

namespace zuq::server {

nlohmann::ordered_json lade_urkunden_layout(const std::filesystem::path &pfad) {
    auto layout = daten::lies_json_datei(pfad);
    if (!layout || !layout->is_object())
        return nlohmann::ordered_json::object();
    return std::move(*layout);
}

std::expected<std::string, std::string> selbsttest_probedruck(const nlohmann::ordered_json &, const daten::Uhr &) {
    return std::unexpected(std::string(PDF_NICHT_EINGEBAUT));
}

} // namespace zuq::server
