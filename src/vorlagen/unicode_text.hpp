// Unicode text helpers of the engine (UTF-8 in, UTF-8 out), on ICU.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zuq::vorlagen::text {

std::string klein(std::string_view s);
std::string gross(std::string_view s);
std::string kapital(std::string_view s); // first character upper, the rest lower
std::string titel(std::string_view s);   // each word's first letter upper, the rest lower
bool ist_leerzeichen(char32_t c);        // Unicode White_Space
std::vector<char32_t> zeichen(std::string_view s);
// The text cut into its UTF-8 sequences, each as a view (a broken lead byte stands alone).
std::vector<std::string_view> zeichenfolgen(std::string_view s);
void anhaengen(std::string &z, char32_t c);
std::size_t laenge(std::string_view s); // code points

} // namespace zuq::vorlagen::text
