/*
 * Turns table cells and CSV records of loosely typed input into checked pupil records. Headers are
 * first matched to field names, the cells of a row are then fetched by field, gender and birth
 * year are recognised from them, and zeile_pruefen decides whether the row stands. A good row
 * becomes an ImportSchueler, a bad one a ProblemZeile with its reasons in the ImportErgebnis.
 * Typed cells go through tabelle_importieren, plain text through zeile_umwandeln; accepted pupils
 * can then pass doppelte_aussortieren, which filters and counts them. State lives in the objects
 * the caller passes in: the result, the set of identities and the CSV reader.
 */
#include "kern/schueler_import.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>

namespace zuq::kern {

namespace {

// Besides White_Space this takes the control characters 0x1C to 0x1F, so import_trimmen removes
// slightly more than klassenstufe skips, which asks ICU directly.
bool ist_trimmzeichen(UChar32 c) {
    // ASCII without asking ICU: White_Space there is tab to carriage return and the space.
    if (c < 0x80)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
    // The rest of Latin-1 too, where names end in "é" or "ë": only U+0085 and U+00A0 are White_Space there.
    if (c < 0x100)
        return c == 0x85 || c == 0xA0;
    return u_isUWhiteSpace(c);
}

// The cast matters where char is signed: a byte of 0x80 or more would be negative there and pass
// for ASCII.
bool ist_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Pure ASCII is converted in place without ICU. `klein` steers that path alone, so it has to agree
// with the direction of `abbildung`, or ASCII and other text would be mapped in opposite ways.
template <typename Abbildung> std::string fall_abbilden(std::string_view text, Abbildung abbildung, bool klein) {
    if (ist_ascii(text)) {
        std::string aus(text);
        for (char &c : aus) {
            if (klein && c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            else if (!klein && c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        return aus;
    }
    std::string aus;
    icu::StringByteSink<std::string> senke(&aus);
    UErrorCode fehler = U_ZERO_ERROR;
    abbildung("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), senke, nullptr, fehler);
    // If ICU reports an error the text comes back unchanged, so callers compare the original
    // spelling and not a half-written result.
    if (U_FAILURE(fehler))
        return std::string(text);
    return aus;
}

// "Wert" inside the German quotation marks of the messages.
std::string wert_meldung(std::string_view anfang, const Zellwert &zelle, std::string_view fehlt) {
    // A cell that ist_gefuellt rejects, such as the number 0 or false, gets the `fehlt` message
    // just as blank text does. The string needs a name of its own because `wert` is a view into
    // it.
    const std::string gefuellt = gefuellter_text(zelle);
    const std::string_view wert = import_trimmen(gefuellt);
    if (wert.empty())
        return std::string(fehlt);
    return fmt::format("{} nicht erkannt (Wert: \u201E{}\u201C)", anfang, wert);
}

std::string verbinden(const std::vector<std::string> &meldungen) {
    return fmt::format("{}", fmt::join(meldungen, "; "));
}

// Shortest round-trip decimal: fixed with at least one digit after the point, scientific with a plain
// exponent from 1e16 up and below 1e-4.
std::string kommazahl_text(double x) {
    if (std::isnan(x))
        return "nan";
    if (std::isinf(x))
        return x > 0 ? "inf" : "-inf";
    // The scientific form supplies the shortest digits and the exponent; the code below collects
    // the digits without their point and places the point itself.
    char puffer[64];
    auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, x, std::chars_format::scientific);
    std::string_view s(puffer, static_cast<std::size_t>(ende - puffer));
    std::string aus;
    if (s.front() == '-') {
        aus.push_back('-');
        s.remove_prefix(1);
    }
    const std::size_t e = s.find('e');
    std::string ziffern;
    for (char c : s.substr(0, e)) {
        if (c != '.')
            ziffern.push_back(c);
    }
    int exponent = 0;
    std::string_view exp_text = s.substr(e + 1);
    if (!exp_text.empty() && exp_text.front() == '+')
        exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    // 1e16 stays "1e16" and 0.000015 becomes "1.5e-5", while 0.0001 has exponent -4 and is still
    // written out.
    if (x != 0 && (exponent >= 16 || exponent < -4)) {
        aus += ziffern.substr(0, 1);
        if (ziffern.size() > 1) {
            aus += '.';
            aus += ziffern.substr(1);
        }
        aus += fmt::format("e{}", exponent);
        return aus;
    }
    if (exponent >= 0) {
        const auto ganz = static_cast<std::size_t>(exponent) + 1;
        // 100.0 arrives as digit "1" with exponent 2, so two zeros and ".0" are added: "100.0".
        // 12.5 has three digits for two integer places and is split into "12" and "5".
        if (ziffern.size() <= ganz) {
            aus += ziffern;
            aus.append(ganz - ziffern.size(), '0');
            aus += ".0";
        } else {
            aus += ziffern.substr(0, ganz);
            aus += '.';
            aus += ziffern.substr(ganz);
        }
    } else {
        // 0.05 has exponent -2, so one zero follows the point before the digit 5.
        aus += "0.";
        aus.append(static_cast<std::size_t>(-exponent - 1), '0');
        aus += ziffern;
    }
    return aus;
}

// The calendar year of a spreadsheet serial date (days since 1899-12-30) in the proleptic Gregorian
// calendar, when it lies in 1950 to 2100 (the serial numbers 18264 to 73415).
std::optional<std::int64_t> seriendatum_jahr(std::int64_t v) {
    // The bounds also keep the day count below positive, far from any overflow.
    if (v < 18264 || v > 73415)
        return std::nullopt;
    // Days since 1970-01-01 to the civil year (Howard Hinnant's algorithm).
    std::int64_t z = v - 25569 + 719468;
    // Serial 18264 gives z = 712163, era 4 and day 127775 of that era; yoe is 349, doy 306 and mp
    // 10, which is January. The result is 349 + 1600 + 1 = 1950.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t monat = mp < 10 ? mp + 3 : mp - 9;
    // The years of this calculation begin in March, so January and February still belong to the
    // year before and need the extra one.
    return yoe + era * 400 + (monat <= 2 ? 1 : 0);
}

bool ascii_ziffer(char c) {
    return c >= '0' && c <= '9';
}

// Looks for a four-digit year first and tries the short date form only when none is found.
// "12.03.2011" gives 2011 from the first search, "12.03.11" gives 2011 from the second, and text
// that fits neither gives nothing.
std::optional<std::int64_t> jahr_aus_text(std::string_view roh) {
    std::string_view s = import_trimmen(roh);
    if (s.empty())
        return std::nullopt;
    // Groups of four digits as a left-to-right search for four digits in a row finds them.
    for (std::size_t i = 0; i < s.size();) {
        if (!ascii_ziffer(s[i])) {
            ++i;
            continue;
        }
        std::size_t lauf = i;
        while (lauf < s.size() && ascii_ziffer(s[lauf]))
            ++lauf;
        // Groups are cut from the start of the run without overlap: "12032011" is read as 1203,
        // which is out of range, and then 2011. "12011" yields just 1201, so the 2011 inside it is
        // not found.
        for (std::size_t g = i; g + 4 <= lauf; g += 4) {
            const std::int64_t wert =
                (s[g] - '0') * 1000 + (s[g + 1] - '0') * 100 + (s[g + 2] - '0') * 10 + (s[g + 3] - '0');
            if (wert >= 1900 && wert <= 2100)
                return wert;
        }
        // Continue behind the whole run, so leftover digits are not regrouped from another start.
        i = lauf;
    }
    // Day, month and a two-digit year: d[d] sep m[m] sep yy with sep one of "-", ".", "/".
    auto trenner = [](char c) { return c == '-' || c == '.' || c == '/'; };
    std::size_t i = 0;
    // First pass day, second pass month: one or two digits and then a separator. The two
    // separators need not be the same.
    for (int teil = 0; teil < 2; ++teil) {
        std::size_t anfang = i;
        while (i < s.size() && i - anfang < 2 && ascii_ziffer(s[i]))
            ++i;
        if (i == anfang || i >= s.size() || !trenner(s[i]))
            return std::nullopt;
        ++i;
    }
    // Exactly two digits must remain, so "1.2.345" or text after the year gives nothing.
    if (s.size() - i != 2 || !ascii_ziffer(s[i]) || !ascii_ziffer(s[i + 1]))
        return std::nullopt;
    const std::int64_t jj = (s[i] - '0') * 10 + (s[i + 1] - '0');
    // The century turns at 31: "30" becomes 2030 and "31" becomes 1931.
    return jj < 31 ? 2000 + jj : 1900 + jj;
}

// The age a pupil of that birth year can have at a sports day.
bool alter_plausibel(std::int64_t geburtsjahr, std::int64_t aktuelles_jahr) {
    // Calendar years are subtracted, without regard to the birthday. Both ends count: for 2024 the
    // birth years 2004 to 2019 pass.
    const std::int64_t alter = aktuelles_jahr - geburtsjahr;
    return alter >= 5 && alter <= 20;
}

// Plain years and serial dates cannot be confused, because the serials accepted start at 18264. So
// 2011 is taken as it is, and 41000 is read as a day in 2012.
std::optional<std::int64_t> jahr_aus_zahl(std::int64_t v) {
    if (v >= 1900 && v <= 2100)
        return v;
    return seriendatum_jahr(v);
}

// The comparison is exact, so both callers remove whitespace and convert to upper case first.
std::optional<Behinderungsklasse> behinderungsklasse_aus_code(std::string_view code) {
    static constexpr std::array<std::pair<std::string_view, Behinderungsklasse>, 12> CODES{{
        {"A1", Behinderungsklasse::A1},
        {"A2", Behinderungsklasse::A2},
        {"A3", Behinderungsklasse::A3},
        {"A4", Behinderungsklasse::A4},
        {"A5", Behinderungsklasse::A5},
        {"A6", Behinderungsklasse::A6},
        {"B1", Behinderungsklasse::B1},
        {"B2", Behinderungsklasse::B2},
        {"C1", Behinderungsklasse::C1},
        {"C2", Behinderungsklasse::C2},
        {"D", Behinderungsklasse::D},
        {"E", Behinderungsklasse::E},
    }};
    for (const auto &[text, klasse] : CODES) {
        if (text == code)
            return klasse;
    }
    return std::nullopt;
}

// Every trimming character removed, wherever it stands.
std::string ohne_trimmzeichen(std::string_view text) {
    std::string aus;
    const auto *s = reinterpret_cast<const uint8_t *>(text.data());
    const auto n = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < n;) {
        const int32_t anfang = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        // Bytes that are not valid UTF-8 give a negative c and are copied as they stand; "a 1"
        // becomes "a1".
        if (c < 0 || !ist_trimmzeichen(c))
            aus.append(text.substr(static_cast<std::size_t>(anfang), static_cast<std::size_t>(i - anfang)));
    }
    return aus;
}

} // namespace

// The result is a view into the argument, so the text behind it must outlive the result. Callers
// that pass a temporary string copy the view within the same expression.
std::string_view import_trimmen(std::string_view text) {
    // Most cells begin and end with an ASCII character that is no space: nothing to look at.
    const auto ascii_ohne_trimmzeichen = [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && !ist_trimmzeichen(static_cast<unsigned char>(c));
    };
    // This shortcut needs both ends to be ASCII; a name ending in "é" takes the longer way below
    // and comes out unchanged.
    if (text.empty() || (ascii_ohne_trimmzeichen(text.front()) && ascii_ohne_trimmzeichen(text.back())))
        return text;
    const auto *s = reinterpret_cast<const uint8_t *>(text.data());
    auto n = static_cast<int32_t>(text.size());
    int32_t anfang = 0;
    while (anfang < n) {
        int32_t weiter = anfang;
        UChar32 c;
        U8_NEXT(s, weiter, n, c);
        // An invalid byte sequence ends the trimming and stays in the text.
        if (c < 0 || !ist_trimmzeichen(c))
            break;
        anfang = weiter;
    }
    int32_t ende = n;
    // The search from the back stops at `anfang`; for text made up of trimming characters alone
    // that is already the end, and the result is empty.
    while (ende > anfang) {
        int32_t zurueck = ende;
        UChar32 c;
        U8_PREV(s, anfang, zurueck, c);
        if (c < 0 || !ist_trimmzeichen(c))
            break;
        ende = zurueck;
    }
    return text.substr(static_cast<std::size_t>(anfang), static_cast<std::size_t>(ende - anfang));
}

std::string import_klein(std::string_view text) {
    return fall_abbilden(
        text,
        [](const char *l, uint32_t o, icu::StringPiece s, icu::ByteSink &b, icu::Edits *e, UErrorCode &f) {
            icu::CaseMap::utf8ToLower(l, o, s, b, e, f);
        },
        true);
}

// Outside ASCII the result can differ in length from the input: "ß" becomes "SS".
std::string import_gross(std::string_view text) {
    return fall_abbilden(
        text,
        [](const char *l, uint32_t o, icu::StringPiece s, icu::ByteSink &b, icu::Edits *e, UErrorCode &f) {
            icu::CaseMap::utf8ToUpper(l, o, s, b, e, f);
        },
        false);
}

// An empty cell becomes the word "None" here, not empty text. Callers that want blank for an empty
// cell use gefuellter_text, or fetch the cell with zelle_holen, which replaces Leer by an empty
// Text.
std::string lese_zelle_als_text(const Zellwert &zelle) {
    struct Besucher {
        std::string operator()(const Leer &) const { return "None"; }
        std::string operator()(const Text &t) const { return t.wert; }
        std::string operator()(const Ganzzahl &g) const { return fmt::format("{}", g.wert); }
        std::string operator()(const Kommazahl &k) const { return kommazahl_text(k.wert); }
        std::string operator()(const Wahrheitswert &w) const { return w.wert ? "True" : "False"; }
        std::string operator()(const Datum &d) const { return d.text; }
    };
    return std::visit(Besucher{}, zelle);
}

// The numbers 0 and 0.0 and the value false count as not filled. Text of nothing but spaces does
// count as filled, so callers trim before they test for blank.
bool ist_gefuellt(const Zellwert &zelle) {
    struct Besucher {
        bool operator()(const Leer &) const { return false; }
        bool operator()(const Text &t) const { return !t.wert.empty(); }
        bool operator()(const Ganzzahl &g) const { return g.wert != 0; }
        bool operator()(const Kommazahl &k) const { return k.wert != 0.0; } // NaN counts as filled
        bool operator()(const Wahrheitswert &w) const { return w.wert; }
        bool operator()(const Datum &) const { return true; }
    };
    return std::visit(Besucher{}, zelle);
}

std::string gefuellter_text(const Zellwert &zelle) {
    return ist_gefuellt(zelle) ? lese_zelle_als_text(zelle) : std::string();
}

// Works on its own copy of the table and rewrites Text cells alone. The spelling matters later:
// geschlecht_erkennen compares with a precomposed "ä", and identitaet_hash works on the bytes of
// the names.
Tabelle zellen_normalisieren(Tabelle tabelle) {
    for (auto &zeile : tabelle) {
        for (auto &zelle : zeile) {
            if (auto *t = std::get_if<Text>(&zelle))
                t->wert = in_nfc(t->wert);
        }
    }
    return tabelle;
}

// The whole header must match an entry once it is trimmed, lowercased and freed of its prefixes:
// "Schueler_Vorname" gives FELD_VORNAME, "Vorname des Kindes" gives nothing. A bare "name" counts
// as the first name.
std::optional<std::string> spalte_erkennen(std::string_view kopf) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 21> NAMEN{{
        {"vn", FELD_VORNAME},
        {"name", FELD_VORNAME},
        {"vorname", FELD_VORNAME},
        {"nn", FELD_NACHNAME},
        {"nachname", FELD_NACHNAME},
        {"kl", FELD_KLASSE},
        {"klasse", FELD_KLASSE},
        {"klassenbezeichnung", FELD_KLASSE},
        {"sex", FELD_GESCHLECHT},
        {"geschl", FELD_GESCHLECHT},
        {"geschlecht", FELD_GESCHLECHT},
        {"jg", FELD_GEBURTSJAHR},
        {"jahrgang", FELD_GEBURTSJAHR},
        {"geburtsjahr", FELD_GEBURTSJAHR},
        {"geb", FELD_GEBURTSDATUM},
        {"geburtstag", FELD_GEBURTSDATUM},
        {"geburtsdatum", FELD_GEBURTSDATUM},
        {"beh", FELD_BEHINDERUNGSKLASSE},
        {"behinderung", FELD_BEHINDERUNGSKLASSE},
        {"startklasse", FELD_BEHINDERUNGSKLASSE},
        {"behinderungsklasse", FELD_BEHINDERUNGSKLASSE},
    }};
    std::string klein = import_klein(import_trimmen(kopf));
    std::string_view rest = klein;
    // 9 and 8 are the lengths of the two prefixes. They are removed in this order, so
    // "schueler_klassen_kl" loses both and becomes "kl".
    if (rest.starts_with("schueler_"))
        rest.remove_prefix(9);
    if (rest.starts_with("klassen_"))
        rest.remove_prefix(8);
    for (const auto &[name, feld] : NAMEN) {
        if (name == rest)
            return std::string(feld);
    }
    return std::nullopt;
}

// Unlike spalte_erkennen this looks for a keyword anywhere in the header. The order of the table
// decides when several fit: "Behinderungsklasse" contains "beh" and "klasse" and goes to the first
// of them. "Geburtsjahr" and "Geburtsdatum" both fall under "geburts".
Spaltenzuordnung spalten_nach_stichworten(const Tabellenzeile &kopfzeile) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> STICHWORTE{{
        {"vorname", FELD_VORNAME},
        {"nachname", FELD_NACHNAME},
        {"geschl", FELD_GESCHLECHT},
        {"geburts", FELD_GEBURTSDATUM},
        {"beh", FELD_BEHINDERUNGSKLASSE},
        {"klasse", FELD_KLASSE},
    }};
    std::array<bool, STICHWORTE.size()> vergeben{};
    Spaltenzuordnung zuordnung;
    for (std::size_t spalte = 0; spalte < kopfzeile.size(); ++spalte) {
        const std::string kopf = import_klein(import_trimmen(gefuellter_text(kopfzeile[spalte])));
        for (std::size_t i = 0; i < STICHWORTE.size(); ++i) {
            // A keyword is given out once, to the leftmost column that reaches it, and the break
            // gives a column at most one field. If its keyword is taken, a column can still match
            // a later one.
            if (!vergeben[i] && kopf.find(STICHWORTE[i].first) != std::string::npos) {
                vergeben[i] = true;
                zuordnung.emplace_back(spalte, std::string(STICHWORTE[i].second));
                break;
            }
        }
    }
    return zuordnung;
}

// The result keeps the order of the list below. Neither birth field is in it, so an empty result
// says nothing about a birth column, although zeile_pruefen refuses a row without a birth year.
std::vector<std::string> fehlende_pflichtfelder(const std::vector<std::string> &felder) {
    std::vector<std::string> fehlend;
    for (std::string_view pflicht : {FELD_VORNAME, FELD_NACHNAME, FELD_KLASSE, FELD_GESCHLECHT}) {
        if (std::find(felder.begin(), felder.end(), pflicht) == felder.end())
            fehlend.emplace_back(pflicht);
    }
    return fehlend;
}

// Reads the number at the start of the class name: "10b" gives 10, " 7a" gives 7 and "05c" gives
// 5. "Q1", blank text and a missing class give nothing.
std::optional<std::uint32_t> klassenstufe(std::optional<std::string_view> klasse) {
    if (!klasse) {
        return std::nullopt;
    }
    const auto *s = reinterpret_cast<const uint8_t *>(klasse->data());
    const auto laenge = static_cast<int32_t>(klasse->size());
    int32_t i = 0;
    while (i < laenge) {
        int32_t naechstes = i;
        UChar32 c;
        U8_NEXT(s, naechstes, laenge, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        i = naechstes;
    }
    if (i >= laenge || s[i] < '0' || s[i] > '9') {
        return std::nullopt;
    }
    std::uint64_t wert = 0;
    for (; i < laenge && s[i] >= '0' && s[i] <= '9'; ++i) {
        wert = wert * 10 + static_cast<std::uint64_t>(s[i] - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the number
        // is; 4294967295 is the largest value the return type holds.
        if (wert > 4294967295u) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(wert);
}

// The result has four forms: a gender alone, a gender with `divers`, `divers` with `unklar` when
// no gender is named, and nothing set for blank or unknown text. Text beginning with "d" is taken
// as divers without looking at the rest of the word.
Geschlechtsangabe geschlecht_erkennen(std::string_view roh) {
    const std::string text = import_klein(import_trimmen(roh));
    Geschlechtsangabe angabe;
    if (text.empty())
        return angabe;
    if (text.front() == 'd') {
        angabe.divers = true;
        // "(m)" and "(w)" are ASCII, so a byte search finds them where a character search would.
        for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
            // "divers (w)" sets both `divers` and W.
            if (text[i] == '(' && text[i + 2] == ')' && (text[i + 1] == 'm' || text[i + 1] == 'w')) {
                angabe.geschlecht = text[i + 1] == 'm' ? Geschlecht::M : Geschlecht::W;
                return angabe;
            }
        }
        // Without a gender the row fails in zeile_pruefen, unless tabelle_importieren finds a
        // choice for it.
        angabe.unklar = true;
        return angabe;
    }
    std::string_view kern = text;
    // Whatever follows a parenthesis is cut off, and the second trim removes the space before it:
    // "m (x)" becomes "m". Without a parenthesis find returns npos and the whole text stays.
    kern = import_trimmen(kern.substr(0, kern.find('(')));
    if (kern == "m" || kern == "junge" || kern == "m\u00E4nnlich")
        angabe.geschlecht = Geschlecht::M;
    else if (kern == "w" || kern == "weiblich" || kern == "m\u00E4dchen")
        angabe.geschlecht = Geschlecht::W;
    return angabe;
}

std::optional<std::int64_t> geburtsjahr_erkennen(const Zellwert &zelle) {
    struct Besucher {
        std::optional<std::int64_t> operator()(const Leer &) const { return std::nullopt; }
        std::optional<std::int64_t> operator()(const Wahrheitswert &) const { return std::nullopt; }
        std::optional<std::int64_t> operator()(const Text &t) const { return jahr_aus_text(t.wert); }
        std::optional<std::int64_t> operator()(const Ganzzahl &g) const { return jahr_aus_zahl(g.wert); }
        std::optional<std::int64_t> operator()(const Kommazahl &k) const {
            // Converting NaN, infinity or a number beyond int64 to an integer is undefined, so
            // these are turned away before the cast.
            if (!std::isfinite(k.wert) || std::fabs(k.wert) >= 9e18)
                return std::nullopt;
            // The fraction of a serial date is the time of day and is dropped: 40909.75 counts as
            // 40909, a day in 2012.
            return jahr_aus_zahl(static_cast<std::int64_t>(std::trunc(k.wert)));
        }
        std::optional<std::int64_t> operator()(const Datum &d) const {
            if (d.jahr >= 1900 && d.jahr <= 2100)
                return d.jahr;
            return std::nullopt;
        }
    };
    return std::visit(Besucher{}, zelle);
}

std::optional<std::int64_t> geburtsjahr_aus_text(std::string_view text) {
    return jahr_aus_text(text);
}

// Applies the same conditions as zeile_pruefen without building messages; a rule changed in one
// must be changed in the other. The birth year is read only after the test that it exists.
bool zeile_gueltig(bool hat_vorname, bool hat_nachname, bool hat_klasse, std::optional<Geschlecht> geschlecht,
                   std::optional<std::int64_t> geburtsjahr, std::int64_t aktuelles_jahr) {
    return hat_vorname && hat_nachname && hat_klasse && geschlecht && geburtsjahr &&
           alter_plausibel(*geburtsjahr, aktuelles_jahr);
}

// Gathers the complaints of the whole row and does not stop at the first. An empty list means that
// gender and birth year are present, and the callers rely on this when they dereference both.
std::vector<std::string> zeile_pruefen(bool hat_vorname, bool hat_nachname, bool hat_klasse,
                                       std::optional<Geschlecht> geschlecht, std::optional<std::int64_t> geburtsjahr,
                                       const Zellwert &geschlecht_zelle, const Zellwert &geburt_zelle,
                                       std::int64_t aktuelles_jahr) {
    std::vector<std::string> meldungen;
    if (!hat_vorname)
        meldungen.emplace_back("Vorname fehlt");
    if (!hat_nachname)
        meldungen.emplace_back("Nachname fehlt");
    if (!hat_klasse)
        meldungen.emplace_back("Klasse fehlt");
    if (!geschlecht)
        meldungen.push_back(wert_meldung("Geschlecht", geschlecht_zelle, "Geschlecht fehlt"));
    if (!geburtsjahr) {
        meldungen.push_back(wert_meldung("Geburtsjahr/-datum", geburt_zelle, "Geburtsjahr/-datum fehlt"));
    } else if (!alter_plausibel(*geburtsjahr, aktuelles_jahr)) {
        // The message names the year recognised, not the cell text: 1990 in the year 2024 is
        // reported with age 34.
        meldungen.push_back(
            fmt::format("Geburtsjahr unplausibel (Wert: \u201E{}\u201C, ergibt Alter {}) - bitte pr\u00FCfen",
                        *geburtsjahr, aktuelles_jahr - *geburtsjahr));
    }
    return meldungen;
}

// Gives an empty Text, not Leer, for a field without a column, a row too short or an empty cell.
// Otherwise lese_zelle_als_text would turn the gap into the word "None" and a missing name would
// look present.
Zellwert zelle_holen(const Tabellenzeile &zeile, const Spaltenzuordnung &zuordnung, std::string_view feld) {
    for (const auto &[spalte, name] : zuordnung) {
        if (name != feld)
            continue;
        if (spalte < zeile.size() && !std::holds_alternative<Leer>(zeile[spalte]))
            return zeile[spalte];
        // The first column assigned to the field decides; a second one is not consulted even if
        // the first is empty.
        break;
    }
    return Text{};
}

// A numeric 0 comes out as "0" here, whereas feldtext_zelle below gives empty text for it.
std::string text_holen(const Tabellenzeile &zeile, const Spaltenzuordnung &zuordnung, std::string_view feld) {
    return std::string(import_trimmen(lese_zelle_als_text(zelle_holen(zeile, zuordnung, feld))));
}

std::string feldtext_zelle(const std::vector<std::pair<std::string, Zellwert>> &zeile, std::string_view feld) {
    for (const auto &[name, zelle] : zeile) {
        if (name == feld)
            return std::string(import_trimmen(gefuellter_text(zelle)));
    }
    return {};
}

// Renames the headers of a record to field names; values whose header has no assignment are
// dropped. If a header is listed twice in the assignment, its first entry applies.
Datensatz datensatz_zuordnen(const Datensatz &datensatz, const Kopfzuordnung &zuordnung) {
    Datensatz zugeordnet;
    for (const auto &[kopf, wert] : datensatz) {
        const std::string *feld = nullptr;
        for (const auto &[k, f] : zuordnung) {
            if (k == kopf) {
                feld = &f;
                break;
            }
        }
        if (!feld)
            continue;
        auto vorhanden =
            std::find_if(zugeordnet.begin(), zugeordnet.end(), [&](const auto &p) { return p.first == *feld; });
        // When two headers lead to the same field the later value replaces the earlier one, even
        // if it is empty, while the field keeps its first position.
        if (vorhanden != zugeordnet.end())
            vorhanden->second = wert;
        else
            zugeordnet.emplace_back(*feld, wert);
    }
    return zugeordnet;
}

// An unknown field, a missing value and a blank one all give empty text, so the caller cannot tell
// them apart.
std::string feldtext(const Datensatz &zugeordnet, std::string_view feld) {
    for (const auto &[name, wert] : zugeordnet) {
        if (name == feld)
            return wert ? std::string(import_trimmen(*wert)) : std::string();
    }
    return {};
}

// A non-empty birth year wins over a birth date wherever it stands, which is why the loop does not
// stop at the date. Without one, the first date field is used. The text is handed on untrimmed;
// jahr_aus_text trims it.
Zellwert geburtsfeld(const Datensatz &zugeordnet) {
    const std::optional<std::string> *datum = nullptr;
    bool datum_gesehen = false;
    for (const auto &[name, wert] : zugeordnet) {
        if (name == FELD_GEBURTSJAHR && wert && !wert->empty())
            return Text{*wert};
        if (name == FELD_GEBURTSDATUM && !datum_gesehen) {
            datum = &wert;
            datum_gesehen = true;
        }
    }
    if (datum && *datum)
        return Text{**datum};
    return Leer{};
}

// Three outcomes: an error from the reader, an empty optional at the end of the input, or the next
// record. Records without fields are skipped, so they do not look like the end.
std::expected<std::optional<Datensatz>, std::string> naechster_datensatz(const std::vector<std::string> &kopf,
                                                                         CsvLeser &leser) {
    for (;;) {
        auto satz = lese_csv_datensaetze(leser);
        if (!satz)
            return std::unexpected(std::move(satz.error()));
        if (!*satz)
            return std::optional<Datensatz>();
        auto &felder = **satz;
        if (felder.empty())
            continue;
        Datensatz paare;
        paare.reserve(kopf.size());
        for (std::size_t i = 0; i < kopf.size(); ++i) {
            std::optional<std::string> wert;
            // A short record leaves the remaining headers without a value, which differs from
            // empty text. Fields beyond the last header are ignored.
            if (i < felder.size())
                wert = std::move(felder[i]);
            std::size_t erstes = 0;
            while (erstes < i && kopf[erstes] != kopf[i])
                ++erstes;
            // With the headers a, b, a and the fields 1, 2, 3 the record becomes a = 3, b = 2.
            if (erstes < i) {
                // A repeated header keeps its first place; find that pair among those made so far.
                for (auto &paar : paare) {
                    if (paar.first == kopf[i]) {
                        paar.second = std::move(wert);
                        break;
                    }
                }
            } else {
                paare.emplace_back(kopf[i], std::move(wert));
            }
        }
        return std::optional<Datensatz>(std::move(paare));
    }
}

// A value of spaces is not empty here, since nothing is trimmed. A record without pairs counts as
// empty.
bool datensatz_leer(const Datensatz &datensatz) {
    return std::all_of(datensatz.begin(), datensatz.end(),
                       [](const auto &paar) { return !paar.second || paar.second->empty(); });
}

// The list stops growing at HOECHSTE_PROBLEMZEILEN and further rows are merely counted, which
// bounds the memory a bad file can take. The return value says whether the row was kept.
bool problemzeile_merken(std::vector<ProblemZeile> &liste, std::uint64_t &weitere, ProblemZeile zeile) {
    if (liste.size() >= HOECHSTE_PROBLEMZEILEN) {
        ++weitere;
        return false;
    }
    liste.push_back(std::move(zeile));
    return true;
}

// Equal identities must give equal hashes, so a field may be mixed in here only if the comparison
// of identities uses it too.
std::size_t identitaet_hash(const Schueleridentitaet &i) {
    std::size_t h = std::hash<std::string>{}(i.vorname);
    // The running hash feeds into each step, so the order of the fields counts and swapping first
    // and last name generally gives another value.
    auto mischen = [&h](std::size_t wert) { h ^= wert + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mischen(std::hash<std::string>{}(i.nachname));
    mischen(std::hash<std::string>{}(i.klasse));
    mischen(std::hash<std::int64_t>{}(i.geburtsjahr));
    return h;
}

// Gender and birth are stored as the trimmed cell text and not as what was recognised, so the
// reason can be compared with the input.
ProblemZeile problemzeile_bilden(std::uint64_t zeile, std::string vorname, std::string nachname, std::string klasse,
                                 const Zellwert &geschlecht_zelle, const Zellwert &geburt_zelle, std::string grund) {
    return ProblemZeile{
        .zeile = zeile,
        .vorname = std::move(vorname),
        .nachname = std::move(nachname),
        .klasse = std::move(klasse),
        .geschlecht_roh = std::string(import_trimmen(gefuellter_text(geschlecht_zelle))),
        .geburtsdatum_roh = std::string(import_trimmen(gefuellter_text(geburt_zelle))),
        .grund = std::move(grund),
    };
}

// Blank and unknown codes both give nothing. tabelle_importieren repeats these steps itself
// because it has to report the unknown ones.
std::optional<Behinderungsklasse> behinderungsklasse_der_zelle(const Zellwert &zelle) {
    const std::string text(import_trimmen(gefuellter_text(zelle)));
    if (text.empty())
        return std::nullopt;
    return behinderungsklasse_aus_code(import_gross(ohne_trimmzeichen(text)));
}

// Judges one row and returns the pupil, or records the row as failed and returns nothing. It
// leaves the counters for imported and skipped pupils alone; doppelte_aussortieren raises those.
std::optional<ImportSchueler> tabelle_importieren(ImportErgebnis &ergebnis, std::uint64_t zeile,
                                                  const std::string &vorname, const std::string &nachname,
                                                  const std::string &klasse, const Zellwert &geschlecht_zelle,
                                                  const Zellwert &geburt_zelle, const Zellwert &behinderung_zelle,
                                                  const Geschlechterwahl &geschlechter, std::int64_t aktuelles_jahr) {
    // An empty cell is read as "None", which matches no gender. The message still says "Geschlecht
    // fehlt", because wert_meldung looks at the cell through gefuellter_text.
    Geschlechtsangabe angabe = geschlecht_erkennen(lese_zelle_als_text(geschlecht_zelle));
    if (angabe.unklar) {
        // Choices are looked up by row number, and only for unclear rows, so a choice cannot
        // override a gender that was recognised.
        if (auto wahl = geschlechter.find(zeile); wahl != geschlechter.end()) {
            // A choice other than "m" or "w" leaves the gender empty, and the row fails the check
            // below.
            angabe.geschlecht = wahl->second == "m"   ? std::optional(Geschlecht::M)
                                : wahl->second == "w" ? std::optional(Geschlecht::W)
                                                      : std::nullopt;
            angabe.divers = false;
            angabe.unklar = false;
        }
    }
    const std::optional<std::int64_t> jahr = geburtsjahr_erkennen(geburt_zelle);
    std::optional<Behinderungsklasse> behinderung;
    const std::string behinderung_text(import_trimmen(gefuellter_text(behinderung_zelle)));
    if (!behinderung_text.empty()) {
        behinderung = behinderungsklasse_aus_code(import_gross(ohne_trimmzeichen(behinderung_text)));
        // An unknown code does not reject the row; the pupil goes on without a class. The note is
        // added before the check, so it also appears for a row that then fails.
        if (!behinderung)
            ergebnis.behinderungsklasse_unklar.push_back(
                fmt::format("Zeile {} ({} {}): \u201E{}\u201C nicht erkannt, keine Behinderungsklasse zugeordnet - "
                            "bitte ggf. in der Teilnehmerverwaltung nachtragen.",
                            zeile, vorname, nachname, behinderung_text));
    }
    auto meldungen = zeile_pruefen(!vorname.empty(), !nachname.empty(), !klasse.empty(), angabe.geschlecht, jahr,
                                   geschlecht_zelle, geburt_zelle, aktuelles_jahr);
    if (!meldungen.empty()) {
        problemzeile_merken(ergebnis.fehlgeschlagene_zeilen, ergebnis.weitere_fehlzeilen,
                            problemzeile_bilden(zeile, vorname, nachname, klasse, geschlecht_zelle, geburt_zelle,
                                                verbinden(meldungen)));
        return std::nullopt;
    }
    // Both dereferences rest on the empty message list: zeile_pruefen reports a missing year or
    // gender.
    return ImportSchueler{vorname, nachname, klasse, *jahr, *angabe.geschlecht, angabe.divers, behinderung};
}

// The text-only counterpart of tabelle_importieren, which changes no result object. It knows no
// choices, so a bare "d" ends as a gender not recognised, and the disability class stays empty.
std::expected<ImportSchueler, std::vector<std::string>>
zeile_auswerten(std::string_view vorname, std::string_view nachname, std::string_view klasse,
                std::string_view geschlecht, std::string_view geburtsdatum, std::int64_t aktuelles_jahr) {
    const std::string_view v = import_trimmen(vorname), n = import_trimmen(nachname), k = import_trimmen(klasse);
    const Geschlechtsangabe angabe = geschlecht_erkennen(geschlecht);
    const Zellwert geschlecht_zelle = Text{std::string(geschlecht)};
    const Zellwert geburt_zelle = Text{std::string(geburtsdatum)};
    const auto jahr = geburtsjahr_erkennen(geburt_zelle);
    auto meldungen = zeile_pruefen(!v.empty(), !n.empty(), !k.empty(), angabe.geschlecht, jahr, geschlecht_zelle,
                                   geburt_zelle, aktuelles_jahr);
    if (!meldungen.empty())
        return std::unexpected(std::move(meldungen));
    return ImportSchueler{std::string(v),     std::string(n), std::string(k), *jahr,
                          *angabe.geschlecht, angabe.divers,  std::nullopt};
}

// Wraps zeile_auswerten and files a failure in the result. The error carries just the messages, so
// the fields are trimmed again here for the problem row.
std::optional<ImportSchueler> zeile_umwandeln(ImportErgebnis &ergebnis, std::uint64_t zeile, std::string_view vorname,
                                              std::string_view nachname, std::string_view klasse,
                                              std::string_view geschlecht, std::string_view geburtsdatum,
                                              std::int64_t aktuelles_jahr) {
    auto ausgewertet = zeile_auswerten(vorname, nachname, klasse, geschlecht, geburtsdatum, aktuelles_jahr);
    if (ausgewertet)
        return std::move(*ausgewertet);
    problemzeile_merken(ergebnis.fehlgeschlagene_zeilen, ergebnis.weitere_fehlzeilen,
                        ProblemZeile{
                            .zeile = zeile,
                            .vorname = std::string(import_trimmen(vorname)),
                            .nachname = std::string(import_trimmen(nachname)),
                            .klasse = std::string(import_trimmen(klasse)),
                            .geschlecht_roh = std::string(import_trimmen(geschlecht)),
                            .geburtsdatum_roh = std::string(import_trimmen(geburtsdatum)),
                            .grund = verbinden(ausgewertet.error()),
                        });
    return std::nullopt;
}

void doppelte_aussortieren(ImportErgebnis &ergebnis, std::vector<ImportSchueler> &einzufuegen,
                           Identitaetsmenge &identitaeten, ImportSchueler schueler) {
    // Gender and disability class are not part of the identity: two rows that differ only there
    // count as the same pupil, and the first one stays.
    Schueleridentitaet identitaet{schueler.vorname, schueler.nachname, schueler.klasse, schueler.geburtsjahr};
    // The insert tests and records in one step. Identities already in the set before the first row
    // cause a skip as well. The names are copied into the identity because `schueler` is still
    // needed below.
    if (!identitaeten.insert(std::move(identitaet)).second) {
        ++ergebnis.uebersprungen;
        return;
    }
    ++ergebnis.importiert;
    einzufuegen.push_back(std::move(schueler));
}

} // namespace zuq::kern
