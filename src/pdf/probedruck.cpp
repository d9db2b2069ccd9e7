#include "pdf/probedruck.hpp"

namespace zuq::pdf {

std::expected<std::string, std::string> selbsttest_probedruck(const nlohmann::ordered_json &, const Uhr &) {
    return std::unexpected(std::string(PDF_NICHT_EINGEBAUT));
}

} // namespace zuq::pdf
