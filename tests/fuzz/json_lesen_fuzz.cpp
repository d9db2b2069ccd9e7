// quellen: src/kern/json_lesen.cpp src/kern/json_streng.cpp
// bibliotheken: fmt::fmt nlohmann_json::nlohmann_json
// The reader of JSON from outside on arbitrary bytes, alone and nested just short of its limit: it reads or
// refuses, never builds a tree deeper than the limit, agrees with the strict reader on what is a JSON text
// within the limit, and what it reads comes back unchanged from its own written form.
#include "kern/json_lesen.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// Walks the tree with a stack of its own: a recursion here would be the fault this target looks for.
std::size_t tiefe(const Json &wurzel) {
    std::size_t hoechste = 0;
    std::vector<std::pair<const Json *, std::size_t>> offen{{&wurzel, 0}};
    while (!offen.empty()) {
        auto [wert, ebene] = offen.back();
        offen.pop_back();
        if (!wert->is_structured())
            continue;
        hoechste = std::max(hoechste, ebene + 1);
        for (const auto &kind : *wert)
            offen.emplace_back(&kind, ebene + 1);
    }
    return hoechste;
}

void pruefen(std::string_view text) {
    auto wert = zuq::kern::lies_json(text);
    // The strict reader refuses a byte-order mark that this one skips; otherwise both take the same texts.
    if (!text.starts_with("\xEF\xBB\xBF") && wert.has_value() != zuq::kern::lies_json_streng(text).has_value())
        __builtin_trap();
    if (!wert)
        return;
    if (tiefe(*wert) > zuq::kern::JSON_HOECHSTE_TIEFE)
        __builtin_trap();
    auto wieder = zuq::kern::lies_json(wert->dump());
    if (!wieder || *wieder != *wert)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *daten, std::size_t groesse) {
    const std::string_view text(reinterpret_cast<const char *>(daten), groesse);
    pruefen(text);
    // Inside arrays four levels short of the limit, the input itself decides whether the limit is crossed.
    constexpr std::size_t RAND = zuq::kern::JSON_HOECHSTE_TIEFE - 4;
    pruefen(std::string(RAND, '[') + std::string(text) + std::string(RAND, ']'));
    return 0;
}
