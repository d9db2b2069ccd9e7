/*
 * Converts clock readings to local wall-clock time, formats them as text and builds the data
 * context from them. A system time point passes through localtime_r and lokale_zeit to become a
 * LokaleZeit, and zerlege splits that again for the text forms. The context's defaults come from a
 * single clock reading, so their year and date agree even at the turn of the year.
 */
#include "daten/speicher/datenkontext.hpp"

#include <fmt/format.h>

#include <ctime>

namespace zuq::daten {

namespace chr = std::chrono;

LokaleZeit als_lokale_zeit(chr::system_clock::time_point zeit) {
    // Rounding down keeps the fraction non-negative before 1970 too: -0.25 s becomes -1 s plus
    // 0.75 s.
    auto sekunden = chr::floor<chr::seconds>(zeit);
    auto bruchteil = chr::duration_cast<chr::nanoseconds>(zeit - sekunden);
    std::time_t t = chr::system_clock::to_time_t(sekunden);
    std::tm tm{};
    // Fills a buffer of this call; std::localtime would share one between threads.
    localtime_r(&t, &tm);
    return lokale_zeit(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday),
                       tm.tm_hour, tm.tm_min, tm.tm_sec, bruchteil);
}

LokaleZeit systemzeit_lokal() {
    return als_lokale_zeit(chr::system_clock::now());
}

LokaleZeit lokale_zeit(int jahr, unsigned monat, unsigned tag, int stunde, int minute, int sekunde,
                       chr::nanoseconds bruchteil) {
    chr::local_days tage{chr::year{jahr} / chr::month{monat} / chr::day{tag}};
    // The time of day is not range-checked: hour 24 gives midnight of the next day.
    return LokaleZeit{tage} + chr::hours{stunde} + chr::minutes{minute} + chr::seconds{sekunde} + bruchteil;
}

chr::year_month_day datum_von(LokaleZeit zeit) {
    return chr::year_month_day{chr::floor<chr::days>(zeit)};
}

namespace {

struct Teile {
    int jahr;
    unsigned monat, tag;
    long stunde, minute, sekunde;
};

Teile zerlege(LokaleZeit zeit) {
    auto tage = chr::floor<chr::days>(zeit);
    chr::year_month_day ymd{tage};
    // Fractions of a second are cut, not rounded: 12:00:59.9 yields second 59.
    chr::hh_mm_ss<chr::nanoseconds> uhrzeit{zeit - tage};
    return {static_cast<int>(ymd.year()),
            static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day()),
            static_cast<long>(uhrzeit.hours().count()),
            static_cast<long>(uhrzeit.minutes().count()),
            static_cast<long>(uhrzeit.seconds().count())};
}

} // namespace

std::string zeit_iso(LokaleZeit zeit) {
    auto t = zerlege(zeit);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.jahr, t.monat, t.tag, t.stunde, t.minute, t.sekunde);
}

std::string zeit_dateiname(LokaleZeit zeit) {
    auto t = zerlege(zeit);
    return fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", t.jahr, t.monat, t.tag, t.stunde, t.minute, t.sekunde);
}

std::string datum_deutsch(LokaleZeit zeit) {
    auto t = zerlege(zeit);
    return fmt::format("{:02}.{:02}.{:04}", t.tag, t.monat, t.jahr);
}

Standardwerte standardwerte_fuer(LokaleZeit zeit) {
    return {fmt::format("Quarzfest {}", zerlege(zeit).jahr), "Quarzrat für Sport", datum_deutsch(zeit), "Quarzfest"};
}

Datenkontext datenkontext_anlegen(std::filesystem::path datenordner, std::string schluessel, Uhr uhr) {
    // The clock must be read before `uhr` is moved into the result. The process state is not
    // listed there, so its member initializer makes a new one.
    Standardwerte werte = standardwerte_fuer(uhr());
    return {std::move(datenordner), std::move(schluessel), std::move(werte), std::move(uhr)};
}

} // namespace zuq::daten
