// Wraps one compiled PCRE2 pattern: the constructor compiles it once, the const methods run it
// over a text, and the destructor frees it. Each method creates its own match data, lets
// pcre2_match fill in the offsets, and copies results out before that data is freed. Negative
// results cover both no match and errors; only ersetze_alle tells them apart. The width has to be
// defined before pcre2.h is included, since it maps the plain pcre2_ names to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "daten/formate/pcre2_muster.hpp"
#include "kern/programmfehler.hpp"

#include <pcre2.h>

#include <memory>
#include <stdexcept>

namespace zuq::daten {

namespace {

// Frees the match data on every way out, also when building a result string throws.
struct MatchDatenLoeschen {
    void operator()(pcre2_match_data *d) const { pcre2_match_data_free(d); }
};
using MatchDaten = std::unique_ptr<pcre2_match_data, MatchDatenLoeschen>;

PCRE2_SPTR zeiger(std::string_view text) {
    return reinterpret_cast<PCRE2_SPTR>(text.data());
}

} // namespace

Pcre2Muster::Pcre2Muster(std::string_view muster) {
    int fehler = 0;
    PCRE2_SIZE stelle = 0;
    code_ = pcre2_compile(zeiger(muster), muster.size(), PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &fehler, &stelle,
                          nullptr);
    if (!code_)
        kern::programmfehler("eingebautes Muster uebersetzt nicht: " + std::string(muster));
}

Pcre2Muster::~Pcre2Muster() {
    pcre2_code_free(code_);
}

bool Pcre2Muster::passt(std::string_view text) const {
    MatchDaten daten(pcre2_match_data_create_from_pattern(code_, nullptr));
    // PCRE2_NO_UTF_CHECK is not set, so PCRE2 validates the text itself and reports bad UTF-8 as a
    // negative code, which reads here as no match.
    return pcre2_match(code_, zeiger(text), text.size(), 0, 0, daten.get(), nullptr) >= 0;
}

std::optional<std::vector<std::string>> Pcre2Muster::gruppen(std::string_view text) const {
    MatchDaten daten(pcre2_match_data_create_from_pattern(code_, nullptr));
    int n = pcre2_match(code_, zeiger(text), text.size(), 0, 0, daten.get(), nullptr);
    if (n < 0)
        return std::nullopt;
    uint32_t anzahl = 0;
    pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &anzahl);
    PCRE2_SIZE *ov = pcre2_get_ovector_pointer(daten.get());
    std::vector<std::string> ergebnis;
    for (uint32_t i = 1; i <= anzahl; ++i) {
        // n is one more than the highest group that took part, so later groups must not be read
        // from the offsets, while skipped groups below it are PCRE2_UNSET. With (a)|(b)|(c) on
        // "b", n is 3 and the result is "", "b", "".
        if (static_cast<int>(i) >= n || ov[2 * i] == PCRE2_UNSET)
            ergebnis.emplace_back();
        else
            ergebnis.emplace_back(text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]));
    }
    return ergebnis;
}

std::optional<std::string> Pcre2Muster::benannte_gruppe(std::string_view text, const char *name) const {
    MatchDaten daten(pcre2_match_data_create_from_pattern(code_, nullptr));
    if (pcre2_match(code_, zeiger(text), text.size(), 0, 0, daten.get(), nullptr) < 0)
        return std::nullopt;
    PCRE2_UCHAR *wert = nullptr;
    PCRE2_SIZE laenge = 0;
    // Fails for an unset group as well as for a name the pattern does not have. On success PCRE2
    // allocates the buffer, which is why it is copied and then released with pcre2_substring_free.
    if (pcre2_substring_get_byname(daten.get(), reinterpret_cast<PCRE2_SPTR>(name), &wert, &laenge) != 0)
        return std::nullopt;
    std::string ergebnis(reinterpret_cast<const char *>(wert), laenge);
    pcre2_substring_free(wert);
    return ergebnis;
}

std::string Pcre2Muster::ersetze_alle(std::string_view text, std::string_view ersatz) const {
    MatchDaten daten(pcre2_match_data_create_from_pattern(code_, nullptr));
    std::string ergebnis;
    PCRE2_SIZE start = 0;
    while (start <= text.size()) {
        // The whole text is passed with an offset, not a cut-off rest, so lookbehind, \b and ^
        // still see what stands before `start`.
        int n = pcre2_match(code_, zeiger(text), text.size(), start, 0, daten.get(), nullptr);
        if (n == PCRE2_ERROR_NOMATCH)
            break;
        // An error drops the replacements made so far, so the caller never gets a half-replaced
        // text.
        if (n < 0)
            return std::string(text);
        PCRE2_SIZE *ov = pcre2_get_ovector_pointer(daten.get());
        ergebnis.append(text.substr(start, ov[0] - start));
        ergebnis.append(ersatz);
        if (ov[1] == ov[0]) {
            // An empty match must still advance, by one whole UTF-8 character.
            if (ov[1] >= text.size()) {
                // Past the end, so that the append after the loop adds nothing. Replacing $ in
                // "ab" has already copied "ab"; with `start` still 0 it would be copied twice.
                start = text.size() + 1;
                break;
            }
            // Bytes of the form 10xxxxxx continue a character and are stepped over. With x* and
            // "-", "aé" becomes "-a-é-", the two bytes of é staying together.
            PCRE2_SIZE weiter = ov[1] + 1;
            while (weiter < text.size() && (static_cast<unsigned char>(text[weiter]) & 0xC0) == 0x80)
                ++weiter;
            ergebnis.append(text.substr(ov[1], weiter - ov[1]));
            start = weiter;
        } else {
            // An empty match directly after this one is still found and replaced: x* with "-"
            // turns "xa" into "--a-".
            start = ov[1];
        }
    }
    if (start < text.size())
        ergebnis.append(text.substr(start));
    return ergebnis;
}

} // namespace zuq::daten
