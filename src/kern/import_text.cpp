#include "kern/import_text.hpp"
#include "kern/programmfehler.hpp"
#include "kern/suchmuster.hpp"
#include "text/utf8.hpp"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstring>
#include <memory>

namespace zuq::kern {

namespace {

// ---------------------------------------------------------------------------------------------------------
// Single-byte code pages

// Windows-1252 above 0x7F; 0 marks the five bytes the code page leaves undefined.
constexpr std::array<char32_t, 32> WINDOWS_1252_80{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Mac Roman above 0x7F as the WHATWG "macintosh" index has it (ICU's "macintosh" agrees; a test
// compares the two).
constexpr std::array<char32_t, 128> MAC_ROMAN_80{
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

enum class Codepage { windows_1252, mac_roman, latin_1 };

// The code point of a byte, or 0 where the code page has none.
char32_t zeichen(Codepage seite, unsigned char b) {
    if (b < 0x80)
        return b;
    switch (seite) {
    case Codepage::windows_1252:
        return b < 0xA0 ? WINDOWS_1252_80[b - 0x80] : b;
    case Codepage::mac_roman:
        return MAC_ROMAN_80[b - 0x80];
    case Codepage::latin_1:
        return b;
    }
    return 0;
}

// The letters whose share among the non-ASCII characters tells the right code page: German and the
// other Western European letters that pupil names carry, the Danish and Norwegian ones included (without
// them a Windows-1252 list of Nordic names scores higher as Mac Roman, where their bytes are "Ê" and "¯").
// All lie in U+0080 to U+00FF.
const std::bitset<256> &bewertungsbuchstaben() {
    static const std::bitset<256> menge = [] {
        std::bitset<256> m;
        constexpr std::string_view buchstaben = "äöüÄÖÜßàáâãåçèéêëìíîïñòóôõùúûýÿÀÁÂÃÅÇÈÉÊËÌÍÎÏÑÒÓÔÕÙÚÛÝæøÆØ";
        const auto *s = reinterpret_cast<const uint8_t *>(buchstaben.data());
        int32_t i = 0;
        const auto n = static_cast<int32_t>(buchstaben.size());
        while (i < n) {
            UChar32 c;
            U8_NEXT(s, i, n, c);
            m.set(static_cast<std::size_t>(c));
        }
        return m;
    }();
    return menge;
}

// The score of a decoding from the byte counts of the upload, or nothing when a byte has no character in
// the code page.
std::optional<double> bewertung(Codepage seite, const std::array<std::size_t, 256> &anzahl) {
    const auto &buchstaben = bewertungsbuchstaben();
    std::size_t nicht_ascii = 0, treffer = 0;
    for (unsigned b = 0x80; b < 256; ++b) {
        if (anzahl[b] == 0)
            continue;
        char32_t c = zeichen(seite, static_cast<unsigned char>(b));
        if (c == 0)
            return std::nullopt;
        nicht_ascii += anzahl[b];
        if (c < 256 && buchstaben.test(c))
            treffer += anzahl[b];
    }
    if (nicht_ascii == 0)
        return 1.0;
    return static_cast<double>(treffer) / static_cast<double>(nicht_ascii);
}

std::string dekodieren(Codepage seite, std::string_view bytes) {
    // The UTF-8 form of every byte above 0x7F, made once per call.
    std::array<std::array<char, 4>, 128> form{};
    std::array<std::uint8_t, 128> laenge{};
    for (unsigned b = 0x80; b < 256; ++b) {
        uint8_t puffer[4];
        int32_t n = 0;
        U8_APPEND_UNSAFE(puffer, n, zeichen(seite, static_cast<unsigned char>(b)));
        std::copy(puffer, puffer + n, form[b - 0x80].begin());
        laenge[b - 0x80] = static_cast<std::uint8_t>(n);
    }
    std::string aus;
    aus.reserve(bytes.size() + bytes.size() / 8);
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t j = i;
        while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80)
            ++j;
        aus.append(bytes.substr(i, j - i));
        if (j == bytes.size())
            break;
        const unsigned b = static_cast<unsigned char>(bytes[j]) - 0x80u;
        aus.append(form[b].data(), laenge[b]);
        i = j + 1;
    }
    return aus;
}

const icu::Normalizer2 &nfc_normalisierer() {
    static const icu::Normalizer2 *n = [] {
        UErrorCode fehler = U_ZERO_ERROR;
        const icu::Normalizer2 *gefunden = icu::Normalizer2::getNFCInstance(fehler);
        if (U_FAILURE(fehler) || !gefunden)
            programmfehler("ICU-Daten fuer NFC fehlen");
        return gefunden;
    }();
    return *n;
}

// ---------------------------------------------------------------------------------------------------------
// UTF-16 and UTF-32

// What spreadsheet programs save as "Unicode-Text" is UTF-16, mostly little-endian with a byte-order mark;
// some tools write it without the mark, or UTF-32.
struct Unicodeform {
    const char *icu_name;
    std::string_view name; // for the teacher
    std::size_t bom;       // bytes of the byte-order mark at the start
};

constexpr Unicodeform UTF16LE{"UTF-16LE", "UTF-16", 2}, UTF16BE{"UTF-16BE", "UTF-16", 2},
    UTF32LE{"UTF-32LE", "UTF-32", 4}, UTF32BE{"UTF-32BE", "UTF-32", 4};

// The form of `bytes` by its byte-order mark or, without one, by where its NUL bytes stand: text in
// UTF-16 has a NUL in the high byte of every character below U+0100 and hardly ever in the low one, so
// one side of the byte pairs is full of them and the other nearly free. Text in any other encoding holds
// no NUL at all. The first 4 KiB decide.
std::optional<Unicodeform> unicodeform(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (bytes.starts_with("\xFF\xFE\0\0"sv))
        return Unicodeform{UTF32LE};
    if (bytes.starts_with("\0\0\xFE\xFF"sv))
        return Unicodeform{UTF32BE};
    if (bytes.starts_with("\xFF\xFE"sv))
        return Unicodeform{UTF16LE};
    if (bytes.starts_with("\xFE\xFF"sv))
        return Unicodeform{UTF16BE};
    const std::string_view probe = bytes.substr(0, 4096);
    if (probe.find('\0') == std::string_view::npos)
        return std::nullopt;
    std::array<std::size_t, 4> nullen{}, stellen{};
    for (std::size_t i = 0; i < probe.size(); ++i) {
        ++stellen[i % 4];
        nullen[i % 4] += probe[i] == '\0';
    }
    if (probe.size() >= 4) {
        // UTF-32: the highest byte of every character zero, the next nearly always (it is not only beyond
        // U+FFFF), the lowest hardly ever.
        if (nullen[3] == stellen[3] && nullen[2] * 4 >= stellen[2] * 3 && nullen[0] * 8 <= stellen[0])
            return Unicodeform{UTF32LE.icu_name, UTF32LE.name, 0};
        if (nullen[0] == stellen[0] && nullen[1] * 4 >= stellen[1] * 3 && nullen[3] * 8 <= stellen[3])
            return Unicodeform{UTF32BE.icu_name, UTF32BE.name, 0};
    }
    const std::size_t gerade = nullen[0] + nullen[2], ungerade = nullen[1] + nullen[3];
    const std::size_t paare = probe.size() / 2;
    if (ungerade * 4 >= paare && gerade * 16 <= ungerade)
        return Unicodeform{UTF16LE.icu_name, UTF16LE.name, 0};
    if (gerade * 4 >= paare && ungerade * 16 <= gerade)
        return Unicodeform{UTF16BE.icu_name, UTF16BE.name, 0};
    return std::nullopt;
}

struct KonverterSchliesser {
    void operator()(UConverter *k) const { ucnv_close(k); }
};
using Konverter = std::unique_ptr<UConverter, KonverterSchliesser>;

Konverter konverter(const char *name) {
    UErrorCode fehler = U_ZERO_ERROR;
    Konverter k(ucnv_open(name, &fehler));
    if (U_FAILURE(fehler) || !k)
        programmfehler("ICU-Konverter fehlt");
    return k;
}

// The text after the byte-order mark as UTF-8, or nothing when it does not read whole in that form (an odd
// number of bytes, half a surrogate pair, a code point beyond U+10FFFF): such a file is refused rather than
// read with characters replaced.
std::optional<std::string> unicode_lesen(std::string_view bytes, const Unicodeform &form) {
    const std::string_view rest = bytes.substr(form.bom);
    Konverter quelle = konverter(form.icu_name), ziel = konverter("UTF-8");
    UErrorCode fehler = U_ZERO_ERROR;
    ucnv_setToUCallBack(quelle.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &fehler);
    // Two bytes of UTF-16 give at most three of UTF-8, four bytes (a pair, or UTF-32) at most four.
    std::string aus(rest.size() / 2 * 3 + 4, '\0');
    char *schreiben = aus.data();
    const char *lesen = rest.data();
    ucnv_convertEx(ziel.get(), quelle.get(), &schreiben, aus.data() + aus.size(), &lesen, rest.data() + rest.size(),
                   nullptr, nullptr, nullptr, nullptr, true, true, &fehler);
    if (U_FAILURE(fehler))
        return std::nullopt;
    aus.resize(static_cast<std::size_t>(schreiben - aus.data()));
    return aus;
}

std::string unicode_fehler(const Unicodeform &form) {
    return "Die Datei ist als Unicode-Text (" + std::string(form.name) +
           ") gespeichert, aber unvollständig oder beschädigt; so kann sie nicht gelesen werden. Bitte die Liste im "
           "Tabellenprogramm als \u201ECSV UTF-8\u201C speichern und diese Datei hochladen.";
}

// ---------------------------------------------------------------------------------------------------------
// Delimiter patterns on PCRE2

// Four quote patterns, tried in this order: a quoted field between two equal delimiters, at a line
// start before a delimiter, after a delimiter at a line end, and alone on a line.
const std::array<std::unique_ptr<Suchmuster>, 4> &trennmuster() {
    static const std::array<std::unique_ptr<Suchmuster>, 4> muster{
        std::make_unique<Suchmuster>(R"((?sm)(?P<delim>[^\w\n"'])(?P<space> ?)(?P<quote>["']).*?\k<quote>\k<delim>)"),
        std::make_unique<Suchmuster>(R"((?sm)(?:^|\n)(?P<quote>["']).*?\k<quote>(?P<delim>[^\w\n"'])(?P<space> ?))"),
        std::make_unique<Suchmuster>(R"((?sm)(?P<delim>[^\w\n"'])(?P<space> ?)(?P<quote>["']).*?\k<quote>(?:$|\n))"),
        std::make_unique<Suchmuster>(R"((?sm)(?:^|\n)(?P<quote>["']).*?\k<quote>(?:$|\n))"),
    };
    return muster;
}

// The characters of the group "delim" of all non-overlapping matches from left to right (0 where the
// pattern has no such group). A search that reaches a limit ends the list there: what was found
// before counts.
std::vector<char32_t> alle_trenner(const Suchmuster &muster, std::string_view text) {
    std::vector<char32_t> trenner;
    const int gruppe = muster.gruppennummer("delim");
    Suchmuster::Fund fund;
    for (std::size_t ab = 0; ab <= text.size();) {
        if (muster.suche(text, ab, gruppe, fund) != Suchmuster::Ausgang::treffer)
            break;
        char32_t c = 0;
        if (fund.gruppe) {
            auto von = static_cast<int32_t>(fund.gruppe->first);
            UChar32 z;
            U8_NEXT(reinterpret_cast<const uint8_t *>(text.data()), von, static_cast<int32_t>(text.size()), z);
            c = z < 0 ? 0 : static_cast<char32_t>(z);
        }
        trenner.push_back(c);
        // Every pattern consumes at least two characters, so the search always moves on.
        ab = fund.ende > fund.anfang ? fund.ende : fund.anfang + 1;
    }
    return trenner;
}

// The first 2000 characters (code points) of a valid UTF-8 text.
std::string_view probe(std::string_view text) {
    std::size_t zeichen = 0, i = 0;
    for (; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && zeichen++ == 2000)
            break;
    }
    return text.substr(0, i);
}

std::optional<char> nach_anfuehrungszeichen(std::string_view probe) {
    for (const auto &muster : trennmuster()) {
        auto trenner = alle_trenner(*muster, probe);
        if (trenner.empty())
            continue;
        std::size_t komma = 0, semikolon = 0;
        char erstes = 0;
        for (char32_t c : trenner) {
            if (c == ',')
                ++komma;
            else if (c == ';')
                ++semikolon;
            else
                continue;
            if (!erstes)
                erstes = static_cast<char>(c);
        }
        if (!erstes)
            return std::nullopt;
        if (komma == semikolon)
            return erstes;
        return komma > semikolon ? ',' : ';';
    }
    return std::nullopt;
}

// How many lines held a character exactly k times, for each k in the order first seen.
using Haeufigkeiten = std::vector<std::pair<std::size_t, std::size_t>>;

void zaehlen(Haeufigkeiten &tabelle, std::size_t k) {
    for (auto &[wert, zeilen] : tabelle) {
        if (wert == k) {
            ++zeilen;
            return;
        }
    }
    tabelle.emplace_back(k, 1);
}

struct Modus {
    std::size_t k = 0;
    long long gewicht = 0;
};

std::optional<Modus> modus(const Haeufigkeiten &tabelle) {
    if (tabelle.size() == 1 && tabelle[0].first == 0)
        return std::nullopt;
    std::size_t beste = 0;
    for (std::size_t i = 1; i < tabelle.size(); ++i) {
        if (tabelle[i].second > tabelle[beste].second)
            beste = i;
    }
    long long gewicht = static_cast<long long>(tabelle[beste].second);
    for (std::size_t i = 0; i < tabelle.size(); ++i) {
        if (i != beste)
            gewicht -= static_cast<long long>(tabelle[i].second);
    }
    return Modus{tabelle[beste].first, gewicht};
}

// The frequency test: a delimiter occurs the same number of times in (nearly) every line. Only "," and
// ";" may become candidates, so only their tables are kept.
std::optional<char> nach_haeufigkeit(std::string_view probe) {
    std::vector<std::string_view> zeilen;
    for (std::size_t ab = 0; ab <= probe.size();) {
        std::size_t ende = probe.find('\n', ab);
        if (ende == std::string_view::npos)
            ende = probe.size();
        if (ende > ab)
            zeilen.push_back(probe.substr(ab, ende - ab));
        ab = ende + 1;
    }
    const std::size_t n = zeilen.size();
    if (n == 0)
        return std::nullopt;
    const std::size_t stueck = std::min<std::size_t>(10, n);
    constexpr std::array<char, 2> ZEICHEN{',', ';'}; // in code-point order
    std::array<Haeufigkeiten, 2> tabellen;
    std::array<bool, 2> kandidat{false, false};
    std::size_t runden = 0;
    for (std::size_t anfang = 0; anfang < n; anfang += stueck) {
        ++runden;
        for (std::size_t z = anfang; z < std::min(anfang + stueck, n); ++z) {
            std::size_t komma = 0, semikolon = 0;
            for (char c : zeilen[z]) {
                komma += c == ',';
                semikolon += c == ';';
            }
            zaehlen(tabellen[0], komma);
            zaehlen(tabellen[1], semikolon);
        }
        if (!kandidat[0] && !kandidat[1]) {
            const auto gesamt = static_cast<double>(std::min(stueck * runden, n));
            for (double schwelle = 1.0; schwelle >= 0.9 && !kandidat[0] && !kandidat[1]; schwelle -= 0.01) {
                for (std::size_t i = 0; i < ZEICHEN.size(); ++i) {
                    auto m = modus(tabellen[i]);
                    if (m && m->k > 0 && m->gewicht > 0 && static_cast<double>(m->gewicht) / gesamt >= schwelle)
                        kandidat[i] = true;
                }
            }
        }
        if (kandidat[0] != kandidat[1])
            return kandidat[0] ? ',' : ';';
    }
    if (kandidat[0]) // both: the comma is preferred
        return ',';
    return std::nullopt;
}

} // namespace

namespace {

// Whether `text` (valid UTF-8) is already in NFC.
bool schon_nfc(std::string_view text) {
    // Below U+0300 nothing combines or decomposes under NFC; such text, whose bytes all lie below 0xCC, needs no
    // look by ICU. Sixteen bytes at a time, compared as a vector.
    using Block = unsigned char __attribute__((vector_size(16)));
    constexpr unsigned char GRENZE = 0xCB;
    const Block grenze{GRENZE, GRENZE, GRENZE, GRENZE, GRENZE, GRENZE, GRENZE, GRENZE,
                       GRENZE, GRENZE, GRENZE, GRENZE, GRENZE, GRENZE, GRENZE, GRENZE};
    Block darueber{};
    std::size_t i = 0;
    for (; i + 16 <= text.size(); i += 16) {
        Block b;
        std::memcpy(&b, text.data() + i, 16);
        darueber |= reinterpret_cast<Block>(b > grenze);
    }
    std::uint64_t haelften[2];
    std::memcpy(haelften, &darueber, 16);
    if (!(haelften[0] | haelften[1]) && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                                                    [](char c) { return static_cast<unsigned char>(c) <= GRENZE; }))
        return true;
    UErrorCode fehler = U_ZERO_ERROR;
    return nfc_normalisierer().isNormalizedUTF8(text, fehler) && U_SUCCESS(fehler);
}

} // namespace

std::string in_nfc(std::string_view text) {
    if (schon_nfc(text))
        return std::string(text);
    const auto &nfc = nfc_normalisierer();
    UErrorCode fehler = U_ZERO_ERROR;
    std::string aus;
    aus.reserve(text.size());
    icu::StringByteSink<std::string> senke(&aus);
    fehler = U_ZERO_ERROR;
    nfc.normalizeUTF8(0, text, senke, nullptr, fehler);
    if (U_FAILURE(fehler))
        return std::string(text);
    return aus;
}

std::expected<std::string, std::string> erkenne_kodierung(std::string_view bytes) {
    if (bytes.empty())
        return std::unexpected(std::string("Datei ist leer"));
    if (const auto form = unicodeform(bytes)) {
        auto text = unicode_lesen(bytes, *form);
        if (!text)
            return std::unexpected(unicode_fehler(*form));
        return in_nfc(*text);
    }
    std::string_view ohne_bom = bytes;
    if (ohne_bom.starts_with("\xEF\xBB\xBF"))
        ohne_bom.remove_prefix(3);
    if (zuq::text::ist_utf8(ohne_bom))
        return in_nfc(ohne_bom);
    std::array<std::size_t, 256> anzahl{};
    for (char b : bytes)
        ++anzahl[static_cast<unsigned char>(b)];
    std::optional<Codepage> gewaehlt;
    double beste = 0;
    for (Codepage seite : {Codepage::windows_1252, Codepage::mac_roman, Codepage::latin_1}) {
        auto wert = bewertung(seite, anzahl);
        if (wert && (!gewaehlt || *wert > beste)) {
            gewaehlt = seite;
            beste = *wert;
        }
    }
    if (!gewaehlt)
        return std::unexpected(std::string("Encoding nicht erkennbar"));
    std::string text = dekodieren(*gewaehlt, bytes);
    if (schon_nfc(text))
        return text;
    return in_nfc(text);
}

std::expected<std::string, std::string> erkenne_kodierung_aus(std::string bytes) {
    if (!bytes.empty() && !bytes.starts_with("\xEF\xBB\xBF") && !unicodeform(bytes) && zuq::text::ist_utf8(bytes) &&
        schon_nfc(bytes))
        return bytes;
    return erkenne_kodierung(bytes);
}

std::optional<char> trennzeichen_erkennen(std::string_view text) {
    std::string_view stichprobe = probe(text);
    // Every quote pattern needs a quote character: without one the searches are spared.
    if (stichprobe.find_first_of("\"'") != std::string_view::npos && zuq::text::ist_utf8(stichprobe)) {
        if (auto c = nach_anfuehrungszeichen(stichprobe))
            return c;
    }
    return nach_haeufigkeit(stichprobe);
}

namespace {

// The place of the first of `a`, `b`, `c` in text[von, bis), or `bis`. Eight bytes at a time: a byte equal to `a`
// is a zero byte of the word XOR eight times `a`, and the lowest byte the zero-byte test marks is always a true one.
std::size_t naechstes_von_dreien(std::string_view text, std::size_t von, std::size_t bis, char a, char b, char c) {
    constexpr std::uint64_t EINSEN = 0x0101010101010101u, HOECHSTE = 0x8080808080808080u;
    const auto nullbytes = [](std::uint64_t w) { return (w - EINSEN) & ~w & HOECHSTE; };
    const std::uint64_t wa = EINSEN * static_cast<unsigned char>(a), wb = EINSEN * static_cast<unsigned char>(b),
                        wc = EINSEN * static_cast<unsigned char>(c);
    std::size_t j = von;
    for (; j + 8 <= bis; j += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + j, 8);
        if (const std::uint64_t treffer = nullbytes(w ^ wa) | nullbytes(w ^ wb) | nullbytes(w ^ wc))
            return j + static_cast<std::size_t>(std::countr_zero(treffer)) / 8;
    }
    while (j < bis && text[j] != a && text[j] != b && text[j] != c)
        ++j;
    return j;
}

// The usual record in one pass: a line without quotes whose only carriage return, if it has one, stands just
// before its "\n" or at the end of the text. Its fields go into `felder` (none for an empty line), and the start
// of the next line comes back; `std::string_view::npos` for any other line, which the general reader then takes
// from its start. Sixteen bytes at a time, compared as a vector with the bytes that end the fast way and with the
// separator; the compare gives 0xFF at exactly the equal bytes, read as two words, lowest byte first.
std::size_t einfache_zeile(std::string_view text, std::size_t von, char trenner,
                           std::vector<std::string_view> &felder) {
    static_assert(std::endian::native == std::endian::little, "the lowest byte of a loaded word comes first");
    using Block = char __attribute__((vector_size(16)));
    const auto alle = [](char c) { return Block{c, c, c, c, c, c, c, c, c, c, c, c, c, c, c, c}; };
    const Block bt = alle(trenner), bn = alle('\n'), br = alle('\r'), bq = alle('"');
    const std::size_t n = text.size();
    constexpr std::uint64_t HOCH = 0x8080808080808080u;
    std::size_t feld = von, j = von;
    bool gehalten = false;
    while (!gehalten && j + 16 <= n) {
        Block b;
        std::memcpy(&b, text.data() + j, 16);
        const auto halt_block = (b == bn) | (b == br) | (b == bq), trenner_block = b == bt;
        std::uint64_t halt[2], trenner_hier[2];
        std::memcpy(halt, &halt_block, 16);
        std::memcpy(trenner_hier, &trenner_block, 16);
        for (std::size_t h = 0; h < 2; ++h) {
            const std::uint64_t stopp = halt[h] & HOCH;
            std::uint64_t t = trenner_hier[h] & HOCH;
            if (stopp)
                t &= (stopp & (~stopp + 1)) - 1; // those before the first stop
            for (; t; t &= t - 1) {
                const std::size_t p = j + static_cast<std::size_t>(std::countr_zero(t)) / 8;
                felder.push_back(text.substr(feld, p - feld));
                feld = p + 1;
            }
            if (stopp) {
                j += static_cast<std::size_t>(std::countr_zero(stopp)) / 8;
                gehalten = true;
                break;
            }
            j += 8;
        }
    }
    for (; j < n; ++j) {
        const char c = text[j];
        if (c == '\n' || c == '\r' || c == '"')
            break;
        if (c == trenner) {
            felder.push_back(text.substr(feld, j - feld));
            feld = j + 1;
        }
    }
    std::size_t weiter = n;
    if (j < n) {
        if (text[j] == '\n')
            weiter = j + 1;
        else if (text[j] == '\r' && (j + 1 == n || text[j + 1] == '\n'))
            weiter = std::min(j + 2, n);
        else
            return std::string_view::npos;
    }
    if (j > von)
        felder.push_back(text.substr(feld, j - feld));
    return weiter;
}

} // namespace

// The usual line goes the fast way of `einfache_zeile`; any other is read by this state machine in one pass over
// the bytes from the start of the record, without splitting the text into lines first: a line break outside
// quotes is handed to `nach_zeilenumbruch` unread, which ends the record at the "\n" and takes any carriage
// returns before it. The field being read is the span [von, von + laenge) of the text as long as its characters
// stand there side by side; the first character that does not (after an opening quote, a doubled one or a
// closing one) moves it into `satz.zusammengesetzt`.
std::expected<bool, std::string> lese_csv_felder(CsvLeser &leser, CsvSatz &satz) {
    enum class Zustand { satzanfang, feldanfang, unquotiert, quotiert, quote_in_quotiert, nach_zeilenumbruch };
    satz.felder.clear();
    satz.zusammengesetzt.clear();
    satz.nachzutragen.clear();
    if (leser.fertig)
        return false;
    const std::string_view text = leser.text;
    const std::size_t n = text.size();
    const char trenner = leser.trennzeichen;
    std::size_t i = leser.position;
    if (i >= n) {
        leser.fertig = true;
        return false;
    }
    if (trenner != '"' && trenner != '\n' && trenner != '\r') {
        if (const std::size_t weiter = einfache_zeile(text, i, trenner, satz.felder);
            weiter != std::string_view::npos) {
            leser.position = weiter;
            leser.breite = satz.felder.size();
            return true;
        }
        satz.felder.clear();
    }
    std::size_t zeilenanfang = i; // where the line of `i` begins: there the reader stands after an error
    std::size_t von = 0, laenge = 0, zusammen_ab = 0;
    bool zusammen = false;
    const auto anhaengen = [&](std::size_t ab, std::size_t zahl) {
        if (zahl == 0)
            return;
        if (!zusammen) {
            if (laenge == 0) {
                von = ab;
                laenge = zahl;
                return;
            }
            if (von + laenge == ab) {
                laenge += zahl;
                return;
            }
            zusammen = true;
            zusammen_ab = satz.zusammengesetzt.size();
            satz.zusammengesetzt.append(text.substr(von, laenge));
        }
        satz.zusammengesetzt.append(text.substr(ab, zahl));
        laenge += zahl;
    };
    const auto speichern = [&] {
        if (zusammen) {
            // Its view is made when the record is whole: until then `zusammengesetzt` may grow and move.
            satz.nachzutragen.emplace_back(satz.felder.size(), zusammen_ab);
            satz.felder.emplace_back(text.data(), laenge);
        } else {
            satz.felder.push_back(laenge == 0 ? std::string_view() : text.substr(von, laenge));
        }
        laenge = 0;
        zusammen = false;
    };
    const auto abschliessen = [&](std::size_t position) {
        for (const auto &[feld, ab] : satz.nachzutragen)
            satz.felder[feld] = std::string_view(satz.zusammengesetzt).substr(ab, satz.felder[feld].size());
        leser.position = position;
        leser.breite = satz.felder.size();
        return true;
    };
    Zustand z = Zustand::satzanfang;
    // A field ends at the separator, after which the next one begins, or before a line break, left to
    // `nach_zeilenumbruch`.
    const auto am_trenner = [&] {
        speichern();
        z = Zustand::feldanfang;
        ++i;
    };
    const auto vor_umbruch = [&] {
        speichern();
        z = Zustand::nach_zeilenumbruch;
    };
    while (i < n) {
        const char c = text[i];
        const bool umbruch = c == '\n' || c == '\r';
        switch (z) {
        case Zustand::satzanfang:
            if (umbruch) {
                z = Zustand::nach_zeilenumbruch;
                break;
            }
            [[fallthrough]];
        case Zustand::feldanfang:
            if (umbruch) {
                vor_umbruch();
            } else if (c == '"') {
                z = Zustand::quotiert;
                ++i;
            } else if (c == trenner) {
                am_trenner();
            } else {
                z = Zustand::unquotiert;
            }
            break;
        case Zustand::unquotiert: {
            // The run of ordinary characters in one piece, up to the separator or a line break.
            const std::size_t j = naechstes_von_dreien(text, i, n, trenner, '\n', '\r');
            anhaengen(i, j - i);
            i = j;
            if (i == n)
                break;
            if (text[i] == '\n' || text[i] == '\r')
                vor_umbruch();
            else
                am_trenner();
            break;
        }
        case Zustand::quotiert: {
            const void *quote = std::memchr(text.data() + i, '"', n - i);
            const std::size_t j = quote ? static_cast<std::size_t>(static_cast<const char *>(quote) - text.data()) : n;
            anhaengen(i, j - i);
            if (const void *zeile = memrchr(text.data() + i, '\n', j - i))
                zeilenanfang = static_cast<std::size_t>(static_cast<const char *>(zeile) - text.data()) + 1;
            i = j;
            if (i < n) {
                z = Zustand::quote_in_quotiert;
                ++i;
            }
            break;
        }
        case Zustand::quote_in_quotiert:
            if (c == '"') {
                anhaengen(i, 1);
                z = Zustand::quotiert;
                ++i;
            } else if (c == trenner) {
                am_trenner();
            } else if (umbruch) {
                vor_umbruch();
            } else {
                anhaengen(i, 1);
                z = Zustand::unquotiert;
                ++i;
            }
            break;
        case Zustand::nach_zeilenumbruch:
            if (c == '\n')
                return abschliessen(i + 1);
            if (!umbruch) {
                leser.position = zeilenanfang;
                leser.fertig = true;
                satz.felder.clear();
                return std::unexpected(std::string(ZEILENENDE_FEHLER));
            }
            ++i;
            break;
        }
    }
    // The end of the text ends the last line as a line break would; an open quote runs to it.
    switch (z) {
    case Zustand::satzanfang:
    case Zustand::nach_zeilenumbruch:
        break;
    case Zustand::quotiert:
        leser.fertig = true;
        speichern();
        break;
    case Zustand::feldanfang:
    case Zustand::unquotiert:
    case Zustand::quote_in_quotiert:
        speichern();
        break;
    }
    return abschliessen(n);
}

std::expected<std::optional<std::vector<std::string>>, std::string> lese_csv_datensaetze(CsvLeser &leser) {
    CsvSatz satz;
    satz.felder.reserve(leser.breite + 1);
    auto gelesen = lese_csv_felder(leser, satz);
    if (!gelesen)
        return std::unexpected(std::move(gelesen.error()));
    if (!*gelesen)
        return std::nullopt;
    return std::vector<std::string>(satz.felder.begin(), satz.felder.end());
}

} // namespace zuq::kern
