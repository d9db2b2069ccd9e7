#include "kern/json_lesen.hpp"

#include <cstddef>
#include <string>

namespace zuq::kern {
namespace {

using Json = nlohmann::ordered_json;

// nlohmann's tree builder with a count of the open arrays and objects: the event that would open one too
// many ends the parse, so no deeper tree is ever built. The parser calls these members directly (a template
// parameter, no virtual calls), so the count costs next to nothing.
class BegrenzterBaumbauer {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    BegrenzterBaumbauer(Json &wurzel, std::size_t max_tiefe) : bauer_(wurzel, false), max_tiefe_(max_tiefe) {}

    bool null() { return bauer_.null(); }
    bool boolean(bool wert) { return bauer_.boolean(wert); }
    bool number_integer(number_integer_t wert) { return bauer_.number_integer(wert); }
    bool number_unsigned(number_unsigned_t wert) { return bauer_.number_unsigned(wert); }
    bool number_float(number_float_t wert, const string_t &geschrieben) {
        return bauer_.number_float(wert, geschrieben);
    }
    bool string(string_t &wert) { return bauer_.string(wert); }
    bool binary(binary_t &) { return false; } // never reported for a JSON text
    bool key(string_t &schluessel) { return bauer_.key(schluessel); }

    bool start_object(std::size_t anzahl) { return oeffnen() && bauer_.start_object(anzahl); }
    bool start_array(std::size_t anzahl) { return oeffnen() && bauer_.start_array(anzahl); }
    bool end_object() {
        --tiefe_;
        return bauer_.end_object();
    }
    bool end_array() {
        --tiefe_;
        return bauer_.end_array();
    }

    bool parse_error(std::size_t stelle, const std::string &zeichen, const nlohmann::detail::exception &fehler) {
        return bauer_.parse_error(stelle, zeichen, fehler);
    }

private:
    bool oeffnen() { return ++tiefe_ <= max_tiefe_; }

    nlohmann::detail::json_sax_dom_parser<Json> bauer_;
    std::size_t max_tiefe_;
    std::size_t tiefe_ = 0;
};

} // namespace

std::optional<Json> lies_json(std::string_view text, std::size_t max_tiefe) {
    Json wert;
    BegrenzterBaumbauer bauer(wert, max_tiefe);
    if (!Json::sax_parse(text, &bauer, nlohmann::detail::input_format_t::json, true, false))
        return std::nullopt;
    return wert;
}

} // namespace zuq::kern
