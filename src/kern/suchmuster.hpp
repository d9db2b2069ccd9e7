// A built-in PCRE2 pattern for outside text: compiled once, searched within explicit limits.
//
// A backtracking engine can be driven into exponential work by the text it searches. Every search here
// runs with a match limit, a depth limit and a heap limit, and reaching one is its own outcome, told
// apart from "no match": the caller decides what it means, it is never a crash or a hang.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct pcre2_real_code_8;
struct pcre2_real_match_context_8;

namespace zuq::kern {

class Suchmuster {
public:
    struct Grenzen {
        std::uint32_t treffer = 1'000'000; // backtracking steps per start position
        std::uint32_t tiefe = 10'000;      // nesting of backtracking points
        std::uint32_t halde_kib = 20'480;  // memory for backtracking frames
        // Compiled to machine code where PCRE2 can: then the JIT's own fixed stack (32 KiB) stands in
        // for the depth limit, and reaching it is a limit as well.
        bool jit = true;
    };

    enum class Ausgang { treffer, kein_treffer, grenze };

    // Where "$" (outside multi-line mode) matches: also before a "\n" that ends the text, or only at the
    // very end of it.
    enum class Dollar { auch_vor_letztem_zeilenende, nur_am_ende };

    // The pattern in UTF mode with Unicode classes (\w, \d are Unicode), lines ending at "\n". A
    // pattern that does not compile is a programming error and ends the program.
    explicit Suchmuster(std::string_view muster, Dollar dollar = Dollar::auch_vor_letztem_zeilenende);
    Suchmuster(std::string_view muster, Grenzen grenzen, Dollar dollar = Dollar::auch_vor_letztem_zeilenende);
    ~Suchmuster();
    Suchmuster(const Suchmuster &) = delete;
    Suchmuster &operator=(const Suchmuster &) = delete;

    struct Fund {
        std::size_t anfang = 0, ende = 0;                          // byte offsets of the whole match
        std::optional<std::pair<std::size_t, std::size_t>> gruppe; // the asked group, when it took part
    };

    // One search from byte offset `ab`. `text` must be valid UTF-8 (the caller checks it once for many
    // searches). `gruppe` is a group number from `gruppennummer`, or 0 for none. Thread-safe.
    Ausgang suche(std::string_view text, std::size_t ab, int gruppe, Fund &fund) const;

    // The number of the named group, or 0 when the pattern has none of that name.
    int gruppennummer(const char *name) const;

    // The shorter forms below take any text and check its UTF-8 themselves; invalid UTF-8 and a reached
    // limit both count as no match.

    // Whether the pattern matches somewhere in `text` (anchors decide whether it is the whole text).
    bool passt(std::string_view text) const;

    // The groups 1..n of the first match (an unset group gives the empty text), or nothing.
    std::optional<std::vector<std::string>> gruppen(std::string_view text) const;

    // Every match replaced by `ersatz` (taken literally); an empty match still advances by one whole
    // character. Without any match, and on invalid UTF-8 or a reached limit, the text comes back unchanged.
    std::string ersetze_alle(std::string_view text, std::string_view ersatz) const;

private:
    pcre2_real_code_8 *code_ = nullptr;
    pcre2_real_match_context_8 *kontext_ = nullptr;
};

} // namespace zuq::kern
