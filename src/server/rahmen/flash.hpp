#pragma once
// Flash messages: (category, text) pairs a handler stores in the session (`flash`, `flash_mit_text` in
// sitzung.hpp) and the next rendered page shows once. Categories first, everywhere.

#include <array>
#include <string_view>

#include "server/rahmen/sitzung.hpp"

namespace zuq::server::flash_kategorie {

// Shown by the page layout, style class "flash-" + category.
inline constexpr std::string_view FEHLER = "error";
inline constexpr std::string_view ERFOLG = "success";
inline constexpr std::string_view INFO = "info";

// Shown only in their section of the event page, never by the layout.
inline constexpr std::array<std::string_view, 13> ABSCHNITTE = {
    "import-ergebnis",
    "import-fehler",
    "import-hinweis",
    "import-hinweis-warnung",
    "import-weiter",
    "riegen-ergebnis",
    "riegen-fehler",
    "riegen-hinweis",
    "riegen-hinweis-warnung",
    "erweitert-ergebnis",
    "erweitert-fehler",
    "erweitert-hinweis",
    "erweitert-hinweis-warnung",
};

constexpr bool ist_abschnitt(std::string_view kategorie) {
    for (auto k : ABSCHNITTE)
        if (k == kategorie)
            return true;
    return false;
}

} // namespace zuq::server::flash_kategorie
