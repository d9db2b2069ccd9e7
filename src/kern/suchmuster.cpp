// Wraps one compiled PCRE2 pattern and runs four kinds of work on it: a search from an offset, a
// yes-or-no test, reading the groups, and replacing every match. The constructor compiles the
// pattern and stores the limits in a match context; after that the methods only read these two
// handles and make their own match data for each call, so calls share no changing state. The width
// macro must stand before `pcre2.h`, which uses it to map the plain names to the `_8` types that
// the header declares.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "kern/suchmuster.hpp"
#include "kern/programmfehler.hpp"

#include <pcre2.h>

#include <memory>
#include <string>

namespace zuq::kern {

namespace {

using Trefferdaten = std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)>;

// The result need not end in a zero byte, so the length has to be handed over beside it.
PCRE2_SPTR zeiger(std::string_view text) {
    return reinterpret_cast<PCRE2_SPTR>(text.data());
}

} // namespace

Suchmuster::Suchmuster(std::string_view muster, Dollar dollar) : Suchmuster(muster, Grenzen{}, dollar) {}

Suchmuster::Suchmuster(std::string_view muster, Grenzen grenzen, Dollar dollar) {
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> uebersetzung(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    if (!uebersetzung)
        programmfehler("Muster: kein Speicher");
    // PCRE2's own default depends on how the library was built; fixing it here keeps `.` and `$`
    // the same everywhere.
    pcre2_set_newline(uebersetzung.get(), PCRE2_NEWLINE_LF);
    int fehler = 0;
    PCRE2_SIZE stelle = 0;
    // With `nur_am_ende`, `a$` does not match "a\n"; without it, it does.
    const std::uint32_t optionen =
        PCRE2_UTF | PCRE2_UCP | (dollar == Dollar::nur_am_ende ? PCRE2_DOLLAR_ENDONLY : std::uint32_t{0});
    code_ = pcre2_compile(zeiger(muster), muster.size(), optionen, &fehler, &stelle, uebersetzung.get());
    if (!code_)
        programmfehler("eingebautes Muster uebersetzt nicht: " + std::string(muster));
    if (grenzen.jit)
        pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE); // on failure the interpreter runs the pattern
    kontext_ = pcre2_match_context_create(nullptr);
    if (!kontext_)
        programmfehler("Muster: kein Speicher");
    // JIT code heeds only the match limit. The depth and heap limits bind when the interpreter
    // runs, which is the case without `jit` or after a failed JIT compilation.
    pcre2_set_match_limit(kontext_, grenzen.treffer);
    pcre2_set_depth_limit(kontext_, grenzen.tiefe);
    pcre2_set_heap_limit(kontext_, grenzen.halde_kib);
}

// Freeing the code also frees its machine code. Both handles belong to this object alone, which is
// why copying is deleted: a copy would free them a second time.
Suchmuster::~Suchmuster() {
    pcre2_match_context_free(kontext_);
    pcre2_code_free(code_);
}

// PCRE2 answers an unknown name with a negative code. It becomes 0, which `suche` takes as "no
// group asked", so a wrong name leaves `fund.gruppe` empty.
int Suchmuster::gruppennummer(const char *name) const {
    int n = pcre2_substring_number_from_name(code_, reinterpret_cast<PCRE2_SPTR>(name));
    return n > 0 ? n : 0;
}

// `fund` is written only on a hit. An offset behind the end of the text is an error to PCRE2 and
// comes back as `grenze`, as does a failed allocation.
Suchmuster::Ausgang Suchmuster::suche(std::string_view text, std::size_t ab, int gruppe, Fund &fund) const {
    Trefferdaten daten(pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    if (!daten)
        return Ausgang::grenze;
    // Passing `ab` instead of cutting the text lets lookbehind, `\b` and `^` see what stands
    // before it.
    int n = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), ab, PCRE2_NO_UTF_CHECK,
                        daten.get(), kontext_);
    if (n == PCRE2_ERROR_NOMATCH)
        return Ausgang::kein_treffer;
    if (n <= 0) // a limit, or any other failure of the engine inside this search
        return Ausgang::grenze;
    const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(daten.get());
    fund.anfang = ov[0];
    fund.ende = ov[1];
    // The caller may reuse `fund`, and a group from an earlier hit must not survive.
    fund.gruppe.reset();
    // `n` is one more than the highest group that took part. For `(a)|(b)`, "a" gives n = 2, so
    // group 2 has no valid entry, while "b" gives n = 3 with group 1 unset.
    if (gruppe > 0 && gruppe < n && ov[2 * gruppe] != PCRE2_UNSET)
        fund.gruppe = std::pair{ov[2 * gruppe], ov[2 * gruppe + 1]};
    return Ausgang::treffer;
}

bool Suchmuster::passt(std::string_view text) const {
    Trefferdaten daten(pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    return daten && pcre2_match(code_, zeiger(text), text.size(), 0, 0, daten.get(), kontext_) >= 0;
}

std::optional<std::vector<std::string>> Suchmuster::gruppen(std::string_view text) const {
    Trefferdaten daten(pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    if (!daten)
        return std::nullopt;
    int n = pcre2_match(code_, zeiger(text), text.size(), 0, 0, daten.get(), kontext_);
    if (n < 0)
        return std::nullopt;
    // The count comes from the pattern and not from `n`, so the list has the same length for every
    // match: `(a)|(b)` on "a" gives "a" and an empty text.
    std::uint32_t anzahl = 0;
    pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &anzahl);
    const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(daten.get());
    std::vector<std::string> ergebnis;
    for (std::uint32_t i = 1; i <= anzahl; ++i) {
        if (static_cast<int>(i) >= n || ov[2 * i] == PCRE2_UNSET)
            ergebnis.emplace_back();
        else
            ergebnis.emplace_back(text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]));
    }
    return ergebnis;
}

// The result grows in its own string, so an error halfway still returns the untouched text.
// Replacing `x*` by "-" in "axb" gives "-a--b-": empty at 0, "x" at 1, empty at 2 and at the end.
std::string Suchmuster::ersetze_alle(std::string_view text, std::string_view ersatz) const {
    Trefferdaten daten(pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    if (!daten)
        return std::string(text);
    std::string ergebnis;
    PCRE2_SIZE start = 0;
    // The end itself is searched too, since a pattern may match empty there or in an empty text.
    while (start <= text.size()) {
        int n = pcre2_match(code_, zeiger(text), text.size(), start, 0, daten.get(), kontext_);
        if (n == PCRE2_ERROR_NOMATCH)
            break;
        if (n < 0)
            return std::string(text);
        const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(daten.get());
        ergebnis.append(text.substr(start, ov[0] - start));
        ergebnis.append(ersatz);
        // An empty match would be found again at the same place for ever, so one character is
        // copied over and the search goes on behind it.
        if (ov[1] == ov[0]) {
            if (ov[1] >= text.size()) {
                start = text.size() + 1;
                break;
            }
            PCRE2_SIZE weiter = ov[1] + 1;
            // Continuation bytes are 0x80 to 0xBF. For "ä" (C3 A4) `weiter` goes from 1 to 2; a
            // start inside the character would make PCRE2's UTF check fail.
            while (weiter < text.size() && (static_cast<unsigned char>(text[weiter]) & 0xC0) == 0x80)
                ++weiter;
            ergebnis.append(text.substr(ov[1], weiter - ov[1]));
            start = weiter;
        } else {
            start = ov[1];
        }
    }
    // The rest behind the last match; with no match at all, `start` is still 0 and this is the
    // whole text.
    if (start < text.size())
        ergebnis.append(text.substr(start));
    return ergebnis;
}

} // namespace zuq::kern
