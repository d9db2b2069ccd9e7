// Touches no file, so the fuzz target can take this file alone.
#include "daten/speicher/texte_lesen.hpp"

#include "kern/json_lesen.hpp"
#include "kern/suchmuster.hpp"
#include "text/utf8.hpp"

namespace zuq::daten {

namespace {

// Decodes strict UTF-8; nothing for an invalid sequence.
std::optional<std::u32string> utf8_zeichen(std::string_view text) {
    std::u32string ergebnis;
    for (size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        char32_t c;
        size_t laenge;
        // The lead byte fixes the length. 0xC0 and 0xC1 could only begin overlong forms and 0xF5
        // upward would pass U+10FFFF, so they are refused like a stray continuation byte.
        if (b < 0x80) {
            c = b;
            laenge = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            c = b & 0x1F;
            laenge = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c = b & 0x0F;
            laenge = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            c = b & 0x07;
            laenge = 4;
        } else
            return std::nullopt;
        // A sequence cut off at the end is invalid; the test also keeps the loop below inside the
        // text.
        if (i + laenge > text.size())
            return std::nullopt;
        for (size_t k = 1; k < laenge; ++k) {
            auto f = static_cast<unsigned char>(text[i + k]);
            if ((f & 0xC0) != 0x80)
                return std::nullopt;
            // Each continuation byte adds six bits: C3 A4 starts with 3 and gives 3 * 64 + 0x24 =
            // 0xE4, the letter ä.
            c = (c << 6) | (f & 0x3F);
        }
        // Refuses code points written longer than needed, surrogates and values above U+10FFFF.
        // Two-byte forms need no test here, since a lead byte from 0xC2 on gives at least 0x80.
        if ((laenge == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
            (laenge == 4 && (c < 0x10000 || c > 0x10FFFF)))
            return std::nullopt;
        ergebnis.push_back(c);
        i += laenge;
    }
    return ergebnis;
}

} // namespace

std::optional<Json> lies_json_text(std::string_view bytes) {
    // The reader would skip a byte-order mark; the file format does not allow one.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    return kern::lies_json(bytes);
}

std::string json_schreibform(const Json &wert) {
    std::string text;
    text.reserve(128);
    // With `replace`, invalid UTF-8 in a string is written as U+FFFD; the default handler would
    // throw.
    text = wert.dump(2, ' ', false, Json::error_handler_t::replace);
    return text;
}

std::string json_als_text(const Json &wert) {
    switch (wert.type()) {
    case Json::value_t::null:
        return "None";
    case Json::value_t::boolean:
        return wert.get<bool>() ? "True" : "False";
    case Json::value_t::string:
        return wert.get<std::string>();
    default:
        return wert.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

std::string trimme_leerraum(std::string_view text) {
    return std::string(text::ohne_leerraum(text));
}

std::optional<int> ziffernwert(char32_t zeichen) {
    static constexpr char32_t nullen[] = {0x0030, 0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6,
                                          0x0B66, 0x0BE6, 0x0C66, 0x0CE6, 0x0D66, 0x0DE6, 0x0E50, 0x0ED0,
                                          0x0F20, 0x1040, 0x1090, 0x17E0, 0x1810, 0xFF10};
    // Each entry is the zero of ten consecutive digits, so the distance to it is the value: U+0663
    // - U+0660 = 3.
    for (char32_t null : nullen)
        if (zeichen >= null && zeichen < null + 10)
            return static_cast<int>(zeichen - null);
    return std::nullopt;
}

std::optional<std::int64_t> lies_ganzzahl_wie_int(std::string_view text) {
    auto zeichen = utf8_zeichen(trimme_leerraum(text));
    if (!zeichen || zeichen->empty())
        return std::nullopt;
    std::u32string_view rest = *zeichen;
    bool negativ = false;
    if (rest.front() == U'+' || rest.front() == U'-') {
        negativ = rest.front() == U'-';
        rest.remove_prefix(1);
        if (rest.empty())
            return std::nullopt;
    }
    // Underscores may stand only singly between digits: 1_000 is read as 1000, while _1, 1_ and
    // 1__0 are refused.
    if (rest.front() == U'_' || rest.back() == U'_' || rest.find(U"__") != std::u32string_view::npos)
        return std::nullopt;
    std::int64_t wert = 0;
    for (char32_t c : rest) {
        if (c == U'_')
            continue;
        auto ziffer = ziffernwert(c);
        if (!ziffer)
            return std::nullopt;
        // The magnitude is built before the sign is applied, so the lowest result is
        // -9223372036854775807 and the negation at the end cannot overflow.
        if (__builtin_mul_overflow(wert, 10, &wert) || __builtin_add_overflow(wert, *ziffer, &wert))
            return std::nullopt;
    }
    return negativ ? -wert : wert;
}

std::optional<std::chrono::year_month_day> lies_datum(std::string_view text) {
    static const kern::Suchmuster iso(R"(^(\d{4})-(\d{2})-(\d{2})$)", kern::Suchmuster::Dollar::nur_am_ende);
    static const kern::Suchmuster deutsch(R"(^(\d{2})\.(\d{2})\.(\d{4})$)", kern::Suchmuster::Dollar::nur_am_ende);
    std::string rest = trimme_leerraum(text);
    std::optional<std::int64_t> jahr, monat, tag;
    if (auto g = iso.gruppen(rest)) {
        jahr = lies_ganzzahl_wie_int((*g)[0]), monat = lies_ganzzahl_wie_int((*g)[1]),
        tag = lies_ganzzahl_wie_int((*g)[2]);
    } else if (auto g = deutsch.gruppen(rest)) {
        tag = lies_ganzzahl_wie_int((*g)[0]), monat = lies_ganzzahl_wie_int((*g)[1]),
        jahr = lies_ganzzahl_wie_int((*g)[2]);
    } else {
        return std::nullopt;
    }
    // The ranges are tested before the casts to the narrower chrono types. The patterns admit four
    // digits for the year, so at most 9999 arrives here.
    if (!jahr || !monat || !tag || *jahr < 1 || *jahr > 262142 || *monat < 1 || *monat > 12 || *tag < 1 || *tag > 31)
        return std::nullopt;
    std::chrono::year_month_day datum{std::chrono::year{static_cast<int>(*jahr)},
                                      std::chrono::month{static_cast<unsigned>(*monat)},
                                      std::chrono::day{static_cast<unsigned>(*tag)}};
    // Catches days the month lacks: 2023-02-29 passes the ranges above but is no date.
    if (!datum.ok())
        return std::nullopt;
    return datum;
}

} // namespace zuq::daten
