#pragma once
// A compiled PCRE2 pattern in UTF mode with Unicode properties (\d is any decimal digit) and
// DOLLAR_ENDONLY ($ only at the very end). Built-in patterns only: a pattern that does not compile
// is a programming error and throws. Matching is thread-safe (match data per call).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace zuq::daten {

class Pcre2Muster {
public:
    explicit Pcre2Muster(std::string_view muster);
    ~Pcre2Muster();
    Pcre2Muster(const Pcre2Muster &) = delete;
    Pcre2Muster &operator=(const Pcre2Muster &) = delete;

    // Whether the pattern matches somewhere in `text` (anchors decide whether it is the whole text).
    // Invalid UTF-8 never matches.
    bool passt(std::string_view text) const;

    // The groups 1..n of the first match (an unset group gives the empty text), or nothing.
    std::optional<std::vector<std::string>> gruppen(std::string_view text) const;

    // The group of that name in the first match, or nothing when there is no match or it is unset.
    std::optional<std::string> benannte_gruppe(std::string_view text, const char *name) const;

    // Every match replaced by `ersatz` (taken literally). Invalid UTF-8 comes back unchanged.
    std::string ersetze_alle(std::string_view text, std::string_view ersatz) const;

private:
    pcre2_real_code_8 *code_;
};

} // namespace zuq::daten
