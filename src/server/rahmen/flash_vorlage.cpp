/*
 * Provides the template function that hands out pending flash messages. A callback fetches them on
 * the first valid call, and later calls on the same function object read the cached list. Messages
 * of a page that does not ask for them are therefore not fetched.
 */
#include "server/rahmen/flash_vorlage.hpp"

#include <memory>
#include <mutex>
#include <optional>

namespace zuq::server {

namespace {

// Shared by all copies of the function object, so they see one cache. cache_sperre is taken before
// holen_sperre; keep that order.
struct FlashZustand {
    std::mutex cache_sperre;
    std::optional<std::vector<FlashNachricht>> cache; // guarded by cache_sperre
    std::mutex holen_sperre;
    std::optional<FlashHolen> holen; // guarded by holen_sperre; taken on the first call
};

} // namespace

vorlagen::Wert flash_funktion(FlashHolen holen) {
    auto zustand = std::make_shared<FlashZustand>();
    zustand->holen = std::move(holen);
    return vorlagen::Wert(vorlagen::Funktion([zustand](const vorlagen::Aufruf &aufruf) -> vorlagen::Ergebnis {
        using vorlagen::Fehler;
        using vorlagen::FehlerArt;
        if (!aufruf.positionell.empty())
            return std::unexpected(Fehler(FehlerArt::ZuVieleArgumente,
                                          "get_flashed_messages nimmt nur das Schluesselwort with_categories"));
        bool mit_kategorien = false;
        // Arguments are checked before anything is fetched, so a faulty call does not use up the
        // messages. None and undefined leave the setting unchanged.
        for (const auto &b : aufruf.benannt) {
            if (b.name != "with_categories")
                return std::unexpected(Fehler(FehlerArt::ZuVieleArgumente,
                                              "get_flashed_messages kennt kein Argument " + std::string(b.name)));
            if (b.wert.ist_undefiniert() || b.wert.ist_keiner())
                continue;
            const bool *w = b.wert.wahrheit();
            if (!w)
                return std::unexpected(
                    Fehler(FehlerArt::UngueltigeOperation,
                           "with_categories muss wahr oder falsch sein, nicht " + std::string(b.wert.artname())));
            mit_kategorien = *w;
        }
        // Held until the result is built, so a second thread waits for the filled cache.
        std::lock_guard cache_sperre(zustand->cache_sperre);
        if (!zustand->cache) {
            std::optional<FlashHolen> holen;
            {
                std::lock_guard holen_sperre(zustand->holen_sperre);
                // Emptied before the call, so the callback runs at most once; if it throws, later
                // calls get an empty list.
                holen = std::exchange(zustand->holen, std::nullopt);
                zustand->cache = holen ? (*holen)() : std::vector<FlashNachricht>{};
            }
        }
        if (mit_kategorien)
            return flash_liste_als_wert(*zustand->cache);
        vorlagen::Liste texte;
        for (const auto &[kategorie, text] : *zustand->cache)
            texte.emplace_back(text);
        return vorlagen::Wert(std::move(texte));
    }));
}

// The callback owns its session object and can outlive the caller's.
FlashHolen flash_aus_sitzung(Sitzung sitzung) {
    return [sitzung = std::move(sitzung)] { return flash_nachrichten_nehmen(sitzung); };
}

// The pair ("error", "X") becomes the two-element list ["error", "X"].
vorlagen::Wert flash_liste_als_wert(const std::vector<std::pair<std::string, std::string>> &paare) {
    vorlagen::Liste liste;
    for (const auto &[a, b] : paare)
        liste.emplace_back(vorlagen::Liste{vorlagen::Wert(a), vorlagen::Wert(b)});
    return vorlagen::Wert(std::move(liste));
}

} // namespace zuq::server
