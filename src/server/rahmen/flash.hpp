#pragma once
// Flash messages: (category, text) pairs a handler stores in the session (`flash`, `flash_mit_text` in
// sitzung.hpp) and the next rendered page shows once. Categories first, everywhere.

#include <string_view>

#include "server/rahmen/sitzung.hpp"

namespace zuq::server::flash_kategorie {

// Shown by the page layout, style class "flash-" + category.
inline constexpr std::string_view FEHLER = "error";
inline constexpr std::string_view ERFOLG = "success";
inline constexpr std::string_view INFO = "info";

} // namespace zuq::server::flash_kategorie
