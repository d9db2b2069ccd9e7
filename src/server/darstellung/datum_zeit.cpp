/*
 * Writes a date and time as text after a strftime pattern, and puts lengths of time into German
 * words. strftime_formatieren splits the value once through zerlegen and then walks the pattern:
 * it handles plain characters, fractions and padding modifiers itself and hands the remaining
 * letters to spezifizierer, which appends to the same output string. Day and month names come from
 * the English tables here, not from the process locale. A bad pattern yields no text at all, so
 * the two callers with built-in patterns depend on those being valid.
 */
#include "server/darstellung/datum_zeit.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace zuq::server {

namespace {

using namespace std::chrono;

// Indexed by Teile::wochentag, so Sunday has to stay first. The short forms are the first three
// letters of these names.
constexpr std::array<std::string_view, 7> WOCHENTAGE = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                        "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> MONATE = {"January",   "February", "March",    "April",
                                                     "May",       "June",     "July",     "August",
                                                     "September", "October",  "November", "December"};

struct Teile {
    int jahr;
    unsigned monat, tag;
    unsigned wochentag; // 0 = Sunday
    unsigned jahrestag; // 1-based
    long stunde, minute, sekunde;
    std::int64_t nanos;
    std::int64_t unix_sekunden;
    int iso_jahr;
    unsigned iso_woche;
};

Teile zerlegen(const DatumZeit &wert) {
    // Rounds down rather than towards zero, so a time before 1970 still falls on its own day and
    // the rest is never negative.
    auto tage = floor<days>(wert.zeit);
    year_month_day ymd{tage};
    auto rest = wert.zeit - tage;
    auto sek = floor<seconds>(rest);
    Teile t{};
    t.jahr = int(ymd.year());
    t.monat = unsigned(ymd.month());
    t.tag = unsigned(ymd.day());
    t.wochentag = weekday{tage}.c_encoding();
    // Days since 1 January plus one: 1 February gives 31 + 1 = 32.
    t.jahrestag = unsigned((tage - local_days{ymd.year() / January / 1}).count()) + 1;
    t.stunde = duration_cast<hours>(sek).count();
    t.minute = duration_cast<minutes>(sek).count() % 60;
    t.sekunde = sek.count() % 60;
    // Taken without a cast, so the value's tick has to be a nanosecond for the fractions to come
    // out right.
    t.nanos = (rest - sek).count();
    t.unix_sekunden = floor<seconds>(wert.zeit).time_since_epoch().count();
    // ISO week: the week belongs to the year of its Thursday.
    local_days donnerstag = tage - days{(weekday{tage}.iso_encoding() - 1)} + days{3};
    // Example: Friday 1 January 2021 goes back 4 days to Monday and on 3 to Thursday 31 December
    // 2020. That is 365 days after 1 January 2020, so 365 / 7 + 1 gives week 53 of 2020.
    year_month_day d{donnerstag};
    t.iso_jahr = int(d.year());
    t.iso_woche = unsigned((donnerstag - local_days{d.year() / January / 1}).count()) / 7 + 1;
    return t;
}

// Standard keeps the fill each specifier brings along; the others stand for the modifiers "-", "_"
// and "0".
enum class Polster : char { Standard, Keins, Leer, Null };

// The sign is written before the fill and counts towards the width: -5 at width 4 becomes "-005".
// A number longer than the width is written in full.
void zahl(std::string &ziel, std::int64_t n, int breite, Polster polster, char standard_fuellung) {
    char fuellung = standard_fuellung;
    if (polster == Polster::Keins)
        breite = 0;
    if (polster == Polster::Leer)
        fuellung = ' ';
    if (polster == Polster::Null)
        fuellung = '0';
    std::string ziffern = fmt::format("{}", n < 0 ? -n : n);
    if (n < 0)
        ziel += '-';
    for (int i = int(ziffern.size()) + (n < 0 ? 1 : 0); i < breite; ++i)
        ziel += fuellung;
    ziel += ziffern;
}

// Cuts off, never rounds. The nine-digit zero padding keeps leading zeros: 5000000 ns with 3
// digits gives "005". `stellen` may be at most 9 to have an effect.
void bruchteil(std::string &ziel, std::int64_t nanos, int stellen) {
    std::string neun = fmt::format("{:09}", nanos);
    ziel.append(neun, 0, std::size_t(stellen));
}

// One specifier at `muster[i]` (after "%" and a modifier); false when unknown.
bool spezifizierer(std::string &ziel, const Teile &t, std::string_view muster, std::size_t &i, Polster p) {
    char c = muster[i];
    // Years outside 0 to 9999 carry a sign, so 10000 becomes "+10000"; the minus of a negative
    // year comes from zahl.
    auto jahr = [&](std::int64_t j) {
        if (j >= 0 && j <= 9999)
            zahl(ziel, j, 4, p, '0');
        else {
            if (j > 9999)
                ziel += '+';
            zahl(ziel, j, 4, p, '0');
        }
    };
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    int stunde12 = int(t.stunde % 12 == 0 ? 12 : t.stunde % 12);
    switch (c) {
    case 'Y':
        jahr(t.jahr);
        return true;
    case 'C':
        zahl(ziel, t.jahr / 100, 2, p, '0');
        return true;
    case 'y':
        // The second modulo keeps the result in 0 to 99 for negative years too: -1 gives 99.
        zahl(ziel, ((t.jahr % 100) + 100) % 100, 2, p, '0');
        return true;
    case 'G':
        jahr(t.iso_jahr);
        return true;
    case 'g':
        zahl(ziel, ((t.iso_jahr % 100) + 100) % 100, 2, p, '0');
        return true;
    case 'm':
        zahl(ziel, t.monat, 2, p, '0');
        return true;
    case 'b':
    case 'h':
        ziel += MONATE[t.monat - 1].substr(0, 3);
        return true;
    case 'B':
        ziel += MONATE[t.monat - 1];
        return true;
    case 'd':
        zahl(ziel, t.tag, 2, p, '0');
        return true;
    case 'e':
        zahl(ziel, t.tag, 2, p, ' ');
        return true;
    case 'a':
        ziel += WOCHENTAGE[t.wochentag].substr(0, 3);
        return true;
    case 'A':
        ziel += WOCHENTAGE[t.wochentag];
        return true;
    case 'w':
        zahl(ziel, t.wochentag, 1, p, '0');
        return true;
    case 'u':
        zahl(ziel, t.wochentag == 0 ? 7 : t.wochentag, 1, p, '0');
        return true;
    case 'U':
        // Counts the Sundays up to and including this day; days before the first one are week 0.
        // Adding 7 before subtracting keeps the unsigned value from wrapping. 1 January gives 7 /
        // 7 = 1 on a Sunday and 1 / 7 = 0 on a Saturday.
        zahl(ziel, (t.jahrestag - 1 + 7 - t.wochentag) / 7, 2, p, '0');
        return true;
    case 'W':
        // The same count for Mondays: (wochentag + 6) % 7 renumbers the days so that Monday is 0
        // and Sunday 6.
        zahl(ziel, (t.jahrestag - 1 + 7 - (t.wochentag + 6) % 7) / 7, 2, p, '0');
        return true;
    case 'V':
        zahl(ziel, t.iso_woche, 2, p, '0');
        return true;
    case 'j':
        zahl(ziel, t.jahrestag, 3, p, '0');
        return true;
    case 'H':
        zahl(ziel, t.stunde, 2, p, '0');
        return true;
    case 'k':
        zahl(ziel, t.stunde, 2, p, ' ');
        return true;
    case 'I':
        zahl(ziel, stunde12, 2, p, '0');
        return true;
    case 'l':
        zahl(ziel, stunde12, 2, p, ' ');
        return true;
    case 'P':
        ziel += t.stunde < 12 ? "am" : "pm";
        return true;
    case 'p':
        ziel += t.stunde < 12 ? "AM" : "PM";
        return true;
    case 'M':
        zahl(ziel, t.minute, 2, p, '0');
        return true;
    case 'S':
        zahl(ziel, t.sekunde, 2, p, '0');
        return true;
    case 'f':
        bruchteil(ziel, t.nanos, 9);
        return true;
    case 's':
        // Width 0 means there is nothing to fill, so the padding modifiers leave this number
        // unchanged.
        zahl(ziel, t.unix_sekunden, 0, p, '0');
        return true;
    case 't':
        ziel += '\t';
        return true;
    case 'n':
        ziel += '\n';
        return true;
    case '%':
        ziel += '%';
        return true;
    default:
        break;
    }
    // Composite forms of the C locale, written out here so they follow the same rules.
    std::string_view zusammen;
    switch (c) {
    case 'D':
        zusammen = "%m/%d/%y";
        break;
    case 'x':
        zusammen = "%m/%d/%y";
        break;
    case 'F':
        zusammen = "%Y-%m-%d";
        break;
    case 'v':
        zusammen = "%e-%b-%Y";
        break;
    case 'R':
        zusammen = "%H:%M";
        break;
    case 'T':
    case 'X':
        zusammen = "%H:%M:%S";
        break;
    case 'r':
        zusammen = "%I:%M:%S %p";
        break;
    case 'c':
        zusammen = "%a %b %e %H:%M:%S %Y";
        break;
    default:
        break;
    }
    // An unknown letter leaves `zusammen` empty and ends here.
    if (zusammen.empty() || p != Polster::Standard)
        return false;
    for (std::size_t k = 0; k < zusammen.size(); ++k) {
        if (zusammen[k] != '%') {
            ziel += zusammen[k];
            continue;
        }
        ++k;
        // The result can be ignored because the patterns above hold only simple specifiers, which
        // also keeps the recursion one level deep.
        spezifizierer(ziel, t, zusammen, k, Polster::Standard);
    }
    return true;
}

} // namespace

// Returns nothing as soon as one specifier is not understood; the text built so far is dropped. In
// each branch `i` ends on the last character used, and the loop steps past it.
std::optional<std::string> strftime_formatieren(const DatumZeit &wert, std::string_view muster) {
    const Teile t = zerlegen(wert);
    std::string ziel;
    ziel.reserve(muster.size() + 16);
    for (std::size_t i = 0; i < muster.size(); ++i) {
        if (muster[i] != '%') {
            ziel += muster[i];
            continue;
        }
        if (++i >= muster.size())
            return std::nullopt; // a lone "%" at the end
        // Fractions: %.f (as many digits as needed, in groups of three), %.3f %.6f %.9f, %3f %6f %9f.
        if (muster[i] == '.') {
            if (i + 1 < muster.size() && muster[i + 1] == 'f') {
                // A whole second writes neither point nor digits. Otherwise the shortest group
                // that loses nothing is taken: 500000000 ns gives ".500", 1500 ns gives
                // ".000001500".
                if (t.nanos != 0) {
                    int stellen = t.nanos % 1'000'000 == 0 ? 3 : t.nanos % 1000 == 0 ? 6 : 9;
                    ziel += '.';
                    bruchteil(ziel, t.nanos, stellen);
                }
                ++i;
                continue;
            }
            // With a fixed digit count the point and the digits are written even for a whole
            // second, as ".000".
            if (i + 2 < muster.size() && (muster[i + 1] == '3' || muster[i + 1] == '6' || muster[i + 1] == '9') &&
                muster[i + 2] == 'f') {
                ziel += '.';
                bruchteil(ziel, t.nanos, muster[i + 1] - '0');
                i += 2;
                continue;
            }
            return std::nullopt;
        }
        // The same digits without the point. A 3, 6 or 9 not followed by "f" falls through to
        // spezifizierer, which rejects it.
        if ((muster[i] == '3' || muster[i] == '6' || muster[i] == '9') && i + 1 < muster.size() &&
            muster[i + 1] == 'f') {
            bruchteil(ziel, t.nanos, muster[i] - '0');
            ++i;
            continue;
        }
        Polster p = Polster::Standard;
        if (muster[i] == '-' || muster[i] == '_' || muster[i] == '0') {
            // On the 7th, "%-d" gives "7", "%_d" gives " 7" and "%0e" gives "07".
            p = muster[i] == '-' ? Polster::Keins : muster[i] == '_' ? Polster::Leer : Polster::Null;
            if (++i >= muster.size())
                return std::nullopt;
            // Padding applies to numbers only.
            if (std::string_view("YCyGgmdewuUWVjHkIlMSs").find(muster[i]) == std::string_view::npos)
                return std::nullopt;
        }
        if (!spezifizierer(ziel, t, muster, i, p))
            return std::nullopt;
    }
    return ziel;
}

std::string datum_zeit_text(const DatumZeit &wert) {
    // The dereference is unchecked, so this pattern may only hold specifiers that
    // strftime_formatieren knows.
    return *strftime_formatieren(wert, "%Y-%m-%d %H:%M:%S");
}

std::string datum_zeit_diagnose(const DatumZeit &wert) {
    return fmt::format("DatumZeit({})", *strftime_formatieren(wert, "%Y-%m-%dT%H:%M:%S%.f"));
}

std::string dauer_text(std::uint32_t sekunden) {
    if (sekunden < 60)
        return sekunden == 1 ? "1 Sekunde" : fmt::format("{} Sekunden", sekunden);
    // Rounds up, so the text never names less time than is left: 60 gives "1 Minute", 61 gives "2
    // Minuten". Adding after the division cannot overflow, even for the largest value.
    const std::uint32_t minuten = sekunden / 60 + (sekunden % 60 != 0 ? 1 : 0);
    return minuten == 1 ? "1 Minute" : fmt::format("{} Minuten", minuten);
}

} // namespace zuq::server
