// Readers of integer and date texts for URL building and the date filter.
// They stand in for the data layer's readers of the same names until those exist there; the
// rules are the same (see the data layer's dateien module once it lands).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zuq::server::lokal {

// The value of a decimal digit of the 22 scripts the program reads, or nullopt.
std::optional<int> ziffernwert(char32_t zeichen);

// An integer as a scripting language's int() reads it: white space around, one sign, digits of
// the known scripts with single inner "_"; nullopt on anything else or on overflow.
std::optional<std::int64_t> lies_ganzzahl(std::string_view text);

struct Datum {
    int jahr;
    int monat;
    int tag;
};

// "2025-06-03" or "03.06.2025" (white space around allowed, two-digit day and month, four-digit
// year, any script's decimal digits), a real date with the year in 1..262142; else nullopt.
std::optional<Datum> lies_datum(std::string_view text);

} // namespace zuq::server::lokal
