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
    const bool geaendert = zustand.gemerkte_filter.mit([&](auto &filter) {
        auto &gemerkt = filter[std::string(seite)];
        if (gemerkt == text)
            return false;
        gemerkt = std::move(text);
        return true;
    });
    // A page without a filter of its own answers by the remembered one: the kept answers may no longer hold.
    if (geaendert)
        zustand.sofortseiten.geaendert();
    return std::nullopt;
}

} // namespace zuq::server::seiten
