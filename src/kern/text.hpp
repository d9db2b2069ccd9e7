// Texthilfen des Kerns fuer UTF-8, ohne Locale.
#pragma once

#include <string_view>

namespace zuq::kern {

// `text` ohne Unicode-White_Space an beiden Enden (darunter Leerzeichen, Tab, CR, LF, U+00A0, U+3000).
// Ungueltiges UTF-8 bleibt stehen, wie es ist.
std::string_view ohne_leerraum(std::string_view text);

} // namespace zuq::kern
