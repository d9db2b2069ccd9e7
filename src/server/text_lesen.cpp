/*
 * Reads integers and dates from text by code points instead of bytes, so that digits of several
 * scripts and Unicode white space count. Both readers decode and trim the text first. The integer
 * path then folds the digits into a value; the date path matches the whole text against two fixed
 * patterns and gives each digit group to the same integer routine. Text that does not fit comes
 * back as an empty optional.
 */
#include "server/text_lesen.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>
#include <vector>

namespace zuq::server::lokal {

namespace {

std::vector<char32_t> zeichen(std::string_view s) {
    std::vector<char32_t> z;
    std::int32_t i = 0, n = static_cast<std::int32_t>(s.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(s.data(), i, n, c);
        // An ill-formed sequence becomes U+FFFD, which is neither a digit nor white space, so it
        // makes the later reading fail instead of vanishing.
        z.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
    }
    return z;
}

std::vector<char32_t> getrimmt(std::string_view text) {
    auto z = zeichen(text);
    std::size_t a = 0, e = z.size();
    while (a < e && u_isUWhiteSpace(static_cast<UChar32>(z[a])))
        ++a;
    while (e > a && u_isUWhiteSpace(static_cast<UChar32>(z[e - 1])))
        --e;
    return {z.begin() + static_cast<std::ptrdiff_t>(a), z.begin() + static_cast<std::ptrdiff_t>(e)};
}

std::optional<std::int64_t> ganzzahl_aus(const std::vector<char32_t> &z) {
    if (z.empty())
        return std::nullopt;
    std::size_t i = 0;
    bool negativ = false;
    if (z[0] == U'+' || z[0] == U'-') {
        negativ = z[0] == U'-';
        i = 1;
    }
    if (i >= z.size())
        return std::nullopt;
    // With "_" excluded at both ends, the look back at z[k - 1] below stays within the digits.
    // "1_000" gives 1000, "1__0" nothing.
    if (z[i] == U'_' || z.back() == U'_')
        return std::nullopt;
    std::int64_t wert = 0;
    for (std::size_t k = i; k < z.size(); ++k) {
        if (z[k] == U'_') {
            if (z[k - 1] == U'_')
                return std::nullopt;
            continue;
        }
        auto d = ziffernwert(z[k]);
        if (!d)
            return std::nullopt;
        if (__builtin_mul_overflow(wert, 10, &wert) || __builtin_add_overflow(wert, *d, &wert))
            return std::nullopt;
    }
    // `wert` is never negative here, so the negation cannot overflow.
    return negativ ? -wert : wert;
}

} // namespace

std::optional<int> ziffernwert(char32_t c) {
    static constexpr char32_t nullen[] = {0x0030, 0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6,
                                          0x0B66, 0x0BE6, 0x0C66, 0x0CE6, 0x0D66, 0x0DE6, 0x0E50, 0x0ED0,
                                          0x0F20, 0x1040, 0x1090, 0x17E0, 0x1810, 0xFF10};
    for (char32_t n : nullen) {
        // Each entry is the zero of ten consecutive digits: U+0663 lies in the run from U+0660 and
        // gives 3.
        if (c >= n && c < n + 10)
            return static_cast<int>(c - n);
    }
    return std::nullopt;
}

std::optional<std::int64_t> lies_ganzzahl(std::string_view text) {
    return ganzzahl_aus(getrimmt(text));
}

std::optional<Datum> lies_datum(std::string_view text) {
    auto z = getrimmt(text);
    auto ziffer = [](char32_t c) { return u_isdigit(static_cast<UChar32>(c)); };
    // Pattern: each char of `muster` is 'd' (a decimal digit) or a literal separator.
    auto passt = [&](std::string_view muster) {
        // Equal lengths keep z[i] in bounds and rule out text after the date.
        if (z.size() != muster.size())
            return false;
        for (std::size_t i = 0; i < muster.size(); ++i) {
            if (muster[i] == 'd' ? !ziffer(z[i]) : z[i] != static_cast<char32_t>(muster[i]))
                return false;
        }
        return true;
    };
    auto gruppe = [&](std::size_t von, std::size_t laenge) {
        return ganzzahl_aus(std::vector<char32_t>(z.begin() + static_cast<std::ptrdiff_t>(von),
                                                  z.begin() + static_cast<std::ptrdiff_t>(von + laenge)));
    };
    std::optional<std::int64_t> j, m, t;
    if (passt("dddd-dd-dd")) {
        j = gruppe(0, 4), m = gruppe(5, 2), t = gruppe(8, 2);
    } else if (passt("dd.dd.dddd")) {
        t = gruppe(0, 2), m = gruppe(3, 2), j = gruppe(6, 4);
    } else {
        return std::nullopt;
    }
    // `ziffer` may accept a digit of a script that `ziffernwert` does not know, so a group can be
    // empty even after a pattern has matched. The month must be checked before it indexes `tage`.
    if (!j || !m || !t || *j < 1 || *j > 262142 || *m < 1 || *m > 12 || *t < 1)
        return std::nullopt;
    static constexpr int tage[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool schalt = (*j % 4 == 0 && *j % 100 != 0) || *j % 400 == 0;
    // February 2024 gives 28 + 1 = 29; 1900 divides by 100 but not by 400 and stays at 28.
    int max = tage[*m - 1] + (*m == 2 && schalt ? 1 : 0);
    if (*t > max)
        return std::nullopt;
    return Datum{static_cast<int>(*j), static_cast<int>(*m), static_cast<int>(*t)};
}

} // namespace zuq::server::lokal
