#define PCRE2_CODE_UNIT_WIDTH 8
#include "kern/suchmuster.hpp"
#include "kern/programmfehler.hpp"

#include <pcre2.h>

#include <memory>
#include <string>

namespace zuq::kern {

Suchmuster::Suchmuster(std::string_view muster) : Suchmuster(muster, Grenzen{}) {}

Suchmuster::Suchmuster(std::string_view muster, Grenzen grenzen) {
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> uebersetzung(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    if (!uebersetzung)
        programmfehler("Muster: kein Speicher");
    pcre2_set_newline(uebersetzung.get(), PCRE2_NEWLINE_LF);
    int fehler = 0;
    PCRE2_SIZE stelle = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(muster.data()), muster.size(), PCRE2_UTF | PCRE2_UCP, &fehler,
                          &stelle, uebersetzung.get());
    if (!code_)
        programmfehler("eingebautes Muster uebersetzt nicht: " + std::string(muster));
    if (grenzen.jit)
        pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE); // on failure the interpreter runs the pattern
    kontext_ = pcre2_match_context_create(nullptr);
    if (!kontext_)
        programmfehler("Muster: kein Speicher");
    pcre2_set_match_limit(kontext_, grenzen.treffer);
    pcre2_set_depth_limit(kontext_, grenzen.tiefe);
    pcre2_set_heap_limit(kontext_, grenzen.halde_kib);
}

Suchmuster::~Suchmuster() {
    pcre2_match_context_free(kontext_);
    pcre2_code_free(code_);
}

int Suchmuster::gruppennummer(const char *name) const {
    int n = pcre2_substring_number_from_name(code_, reinterpret_cast<PCRE2_SPTR>(name));
    return n > 0 ? n : 0;
}

Suchmuster::Ausgang Suchmuster::suche(std::string_view text, std::size_t ab, int gruppe, Fund &fund) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> daten(
        pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    if (!daten)
        return Ausgang::grenze;
    int n = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), ab, PCRE2_NO_UTF_CHECK,
                        daten.get(), kontext_);
    if (n == PCRE2_ERROR_NOMATCH)
        return Ausgang::kein_treffer;
    if (n <= 0) // a limit, or any other failure of the engine inside this search
        return Ausgang::grenze;
    const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(daten.get());
    fund.anfang = ov[0];
    fund.ende = ov[1];
    fund.gruppe.reset();
    if (gruppe > 0 && gruppe < n && ov[2 * gruppe] != PCRE2_UNSET)
        fund.gruppe = std::pair{ov[2 * gruppe], ov[2 * gruppe + 1]};
    return Ausgang::treffer;
}

} // namespace zuq::kern
