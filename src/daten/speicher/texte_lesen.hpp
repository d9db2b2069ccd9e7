#pragma once
// The pure readers and writers of texts that files, forms, URLs and settings share: the JSON text forms, white
// space, integers and dates. They touch no file.
//
// Written JSON form: two spaces of indentation, one member or element per line, "{}" and "[]" for empty
// containers, keys in the value's order, UTF-8 unescaped, no line break at the end.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zuq::daten {

using Json = nlohmann::ordered_json;

// One JSON value parsed from bytes by the same rules as `json_datei_lesen`: nothing for a byte-order mark, a
// second value or 128 nested levels.
std::optional<Json> lies_json_text(std::string_view bytes);

// The written-file form of a value (see above).
std::string json_schreibform(const Json &wert);

// A settings value as text: a string bare, null "None", booleans "True"/"False", numbers as written,
// arrays and objects as compact JSON.
std::string json_als_text(const Json &wert);

// The text with Unicode White_Space removed at both ends.
std::string trimme_leerraum(std::string_view text);

// An integer as a scripting language's int() reads it: surrounding white space, an optional sign, any
// decimal digit that `ziffernwert` knows, single "_" between digits; signed 64-bit range.
std::optional<std::int64_t> lies_ganzzahl_wie_int(std::string_view text);

// The value of a decimal digit of the 22 digit blocks the system knows, else nothing.
std::optional<int> ziffernwert(char32_t zeichen);

// A date "YYYY-MM-DD" or "DD.MM.YYYY" (any decimal digits, surrounding white space allowed), year 1 to
// 262142, a real day of the proleptic Gregorian calendar; else nothing.
std::optional<std::chrono::year_month_day> lies_datum(std::string_view text);

} // namespace zuq::daten
