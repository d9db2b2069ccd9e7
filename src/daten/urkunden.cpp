#include "daten/urkunden.hpp"

#include "daten/dateien.hpp"

namespace zuq::daten {

nlohmann::ordered_json lade_urkunden_layout(const std::filesystem::path &pfad) {
    auto layout = lies_json_datei(pfad);
    if (!layout || !layout->is_object())
        return nlohmann::ordered_json::object();
    return std::move(*layout);
}

} // namespace zuq::daten
