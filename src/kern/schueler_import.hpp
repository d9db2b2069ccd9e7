// Lesen von Feldern aus importierten Schuelerlisten.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zuq::kern {

// Die Klassenstufe eines Klassentexts: nach fuehrendem Unicode-White_Space die folgende Folge von
// ASCII-Ziffern als Dezimalzahl ("10b" -> 10, " 07" -> 7). Nichts ohne Text, ohne Ziffer an dieser
// Stelle ("Klasse 5") oder ueber 4294967295. Was nach den Ziffern steht, zaehlt nicht.
std::optional<std::uint32_t> klassenstufe(std::optional<std::string_view> klasse);

} // namespace zuq::kern
