#include "server/seiten/gemerkte_filter.hpp"

#include "server/rahmen/endpunkte.hpp"

namespace zuq::server::seiten {

std::optional<std::string> merke_filter(Zustand &zustand, std::string_view seite, const Paare &paare) {
    if (paare.empty())
        return zustand.gemerkte_filter.mit([&](auto &filter) -> std::optional<std::string> {
            auto it = filter.find(std::string(seite));
            if (it == filter.end())
                return std::nullopt;
            return it->second;
        });
    std::string text;
    for (const auto &[name, wert] : paare) {
        if (!text.empty())
            text += '&';
        text += prozent_kodieren(name, "", true);
        text += '=';
        text += prozent_kodieren(wert, "", true);
    }
    zustand.gemerkte_filter.mit([&](auto &filter) { filter[std::string(seite)] = std::move(text); });
    return std::nullopt;
}

} // namespace zuq::server::seiten
