#pragma once
// A local date and time of day without time zone, as pages hand it to templates (backup times), and the
// strftime formatting templates call on it.
//
// The formatting is our own on purpose: the C library copies an unknown specifier through unchanged,
// while a template must learn that its pattern is wrong. Names of weekdays and months are the English
// ones of the C locale, whatever locale the process runs in.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zuq::server {

struct DatumZeit {
    std::chrono::local_time<std::chrono::nanoseconds> zeit;

    // Chronological: date, then second of the day, then fraction.
    friend auto operator<=>(const DatumZeit &, const DatumZeit &) = default;
};

// `muster` in strftime notation applied to `zeit`; nothing when the pattern holds an unknown or
// incomplete specifier, or one that needs a time zone (%z, %Z, %+), which a local time has not.
//
// Specifiers: %Y %C %y %G %g %m %b %h %B %d %e %a %A %w %u %U %W %V %j %D %x %F %v %H %k %I %l %P %p
// %M %S %f %.f %.3f %.6f %.9f %3f %6f %9f %R %T %X %r %c %s %t %n %%; the numeric ones take the
// padding modifiers "-" (none), "_" (blanks) and "0" (zeros).
std::optional<std::string> strftime_formatieren(const DatumZeit &wert, std::string_view muster);

// The printed form "%Y-%m-%d %H:%M:%S" (no fraction): 2024-06-21 09:05:07.
std::string datum_zeit_text(const DatumZeit &wert);

// "DatumZeit(2024-06-21T09:05:07)", with ".500" and the like when there is a fraction.
std::string datum_zeit_diagnose(const DatumZeit &wert);

// "1 Sekunde", "{} Sekunden" below 60 s; from 60 s whole minutes rounded up: "1 Minute", "{} Minuten".
std::string dauer_text(std::uint32_t sekunden);

} // namespace zuq::server
