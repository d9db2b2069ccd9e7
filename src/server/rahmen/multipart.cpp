/*
 * Splits a multipart body that arrives in arbitrary pieces into its parts and turns these into
 * text fields and files. MultipartParser keeps its phase and the unconsumed bytes between calls of
 * fuettern and reports each part in the order teil_anfang, daten (not at all, once or several
 * times), teil_ende. FormularSammler takes those three calls, gathers a part's bytes and stores
 * them as a file or as decoded text when the part ends. After the last piece, ende tells a
 * complete body from one that broke off. The header helpers at the top serve both the part heads
 * and the media types.
 */
#include "server/rahmen/multipart.hpp"

#include "server/rahmen/url.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>

namespace zuq::server {

namespace {

bool ist_leer(char c) {
    return c == ' ' || c == '\t';
}

// Unlike ist_leer alone, this also strips CR and LF at both ends. The result is a view into the
// caller's bytes.
std::string_view trimmen(std::string_view s) {
    while (!s.empty() && (ist_leer(s.front()) || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (ist_leer(s.back()) || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Refuses control characters, space, DEL, every byte from 0x80 up and the listed separators. The
// cast comes first because a plain char may be negative for bytes from 0x80 up.
bool ist_token(char c) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F)
        return false;
    return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

// Parameters after the first ";" of a header value: name=token or name="quoted \" string".
// Malformed pieces are skipped up to the next ";". Values keep their bytes (browsers send UTF-8).
std::vector<std::pair<std::string, std::string>> parameter_lesen(std::string_view s) {
    // Worked example: `; name="a\"b"; filename=x y` yields ("name", `a"b`) and ("filename", "x
    // y"). Names are lowercased, values are not; duplicates are all kept, in order.
    std::vector<std::pair<std::string, std::string>> aus;
    std::size_t i = 0;
    auto leer_ueberspringen = [&] {
        while (i < s.size() && ist_leer(s[i]))
            ++i;
    };
    while (i < s.size()) {
        // Also skips whatever stands between a closing quote and the next ";".
        if (s[i] != ';') {
            ++i;
            continue;
        }
        ++i;
        leer_ueberspringen();
        std::size_t anfang = i;
        while (i < s.size() && ist_token(s[i]))
            ++i;
        std::string name = text::ascii_klein(s.substr(anfang, i - anfang));
        leer_ueberspringen();
        // i stays where it is, so a ";" found here starts the next parameter: in `;;a=1` only the
        // empty piece is lost.
        if (name.empty() || i >= s.size() || s[i] != '=')
            continue;
        ++i;
        leer_ueberspringen();
        std::string wert;
        if (i < s.size() && s[i] == '"') {
            ++i;
            bool geschlossen = false;
            while (i < s.size()) {
                char c = s[i++];
                // The character after a backslash is taken as it is, so an escaped quote does not
                // end the value, and a ";" inside quotes does not separate.
                if (c == '\\' && i < s.size()) {
                    wert += s[i++];
                } else if (c == '"') {
                    geschlossen = true;
                    break;
                } else {
                    wert += c;
                }
            }
            // Without a closing quote the value's end is unknown: this parameter is dropped, while
            // those read before it are kept.
            if (!geschlossen)
                break;
        } else {
            std::size_t w = i;
            // An unquoted value runs to the next ";" and is not held to token characters, so inner
            // spaces survive; only its ends are trimmed.
            while (i < s.size() && s[i] != ';')
                ++i;
            wert = std::string(trimmen(s.substr(w, i - w)));
        }
        aus.emplace_back(std::move(name), std::move(wert));
    }
    return aus;
}

// ---------------------------------------------------------------------------------------------
// WHATWG encoding labels (the encodings a browser form may plausibly send) to ICU converter names.
// windows-1252 is decoded here directly: WHATWG maps its five unassigned bytes to C1 controls.

struct Etikett {
    std::string_view etikett;
    std::string_view kodierung;
};

// Labels must be in lower case, because text_dekodieren lowercases what it looks up. "utf-8" and
// "windows-1252" on the right are compared literally there; every other name on the right is
// handed to ICU.
constexpr std::array ETIKETTEN = std::to_array<Etikett>({
    {"unicode-1-1-utf-8", "utf-8"},
    {"unicode11utf8", "utf-8"},
    {"unicode20utf8", "utf-8"},
    {"utf-8", "utf-8"},
    {"utf8", "utf-8"},
    {"x-unicode20utf8", "utf-8"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"ascii", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"},
    {"csisolatin1", "windows-1252"},
    {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso-ir-100", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"},
    {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"csisolatin2", "ISO-8859-2"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso88592", "ISO-8859-2"},
    {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"csisolatin9", "ISO-8859-15"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"},
    {"iso_8859-15", "ISO-8859-15"},
    {"l9", "ISO-8859-15"},
    {"cp1250", "windows-1250"},
    {"windows-1250", "windows-1250"},
    {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"windows-1251", "windows-1251"},
    {"x-cp1251", "windows-1251"},
    {"cp1254", "windows-1254"},
    {"csisolatin5", "windows-1254"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"},
    {"iso8859-9", "windows-1254"},
    {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"l5", "windows-1254"},
    {"latin5", "windows-1254"},
    {"windows-1254", "windows-1254"},
    {"x-cp1254", "windows-1254"},
    {"cskoi8r", "KOI8-R"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-r", "KOI8-R"},
    {"koi8_r", "KOI8-R"},
    {"csmacintosh", "macintosh"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"x-mac-roman", "macintosh"},
    {"866", "ibm-866"},
    {"cp866", "ibm-866"},
    {"csibm866", "ibm-866"},
    {"ibm866", "ibm-866"},
    {"csunicode", "UTF-16LE"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"},
    {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
    {"unicodefffe", "UTF-16BE"},
    {"utf-16be", "UTF-16BE"},
});

// Indexed by byte minus 0x80, for 0x80 to 0x9F only: byte 0x80 gives entry 0, U+20AC. From 0xA0
// on, byte and code point are equal and need no table.
constexpr std::array<char16_t, 32> CP1252_80 = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes one to three bytes, enough for code points up to U+FFFF; the largest one passed in here
// is U+2122. U+00E4 becomes C3 A4, U+20AC becomes E2 82 AC.
void utf8_anhaengen(std::string &aus, unsigned cp) {
    if (cp < 0x80) {
        aus += static_cast<char>(cp);
    } else if (cp < 0x800) {
        aus += static_cast<char>(0xC0 | (cp >> 6));
        aus += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        aus += static_cast<char>(0xE0 | (cp >> 12));
        aus += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        aus += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string cp1252_dekodieren(std::string_view bytes) {
    std::string aus;
    aus.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            aus += c;
        else if (b < 0xA0)
            utf8_anhaengen(aus, CP1252_80[b - 0x80]);
        else
            utf8_anhaengen(aus, b);
    }
    return aus;
}

// Every unmappable or malformed input becomes exactly one U+FFFD.
void ersatzzeichen(const void *, UConverterToUnicodeArgs *args, const char *, int32_t, UConverterCallbackReason grund,
                   UErrorCode *fehler) {
    // Larger reasons (reset, close, clone) are notices about the converter, not bad input, and
    // must not write a character. For real input errors the error code is cleared first, otherwise
    // ICU would stop the conversion.
    if (grund > UCNV_IRREGULAR)
        return;
    *fehler = U_ZERO_ERROR;
    static const UChar ersatz[] = {0xFFFD};
    ucnv_cbToUWriteUChars(args, ersatz, 1, 0, fehler);
}

// Falls back to lossy UTF-8 when the converter cannot be opened or the conversion fails, so the
// caller gets a text in either case. The unique_ptr closes the converter on every way out.
std::string icu_dekodieren(std::string_view bytes, const char *name) {
    UErrorCode fehler = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> wandler(ucnv_open(name, &fehler), &ucnv_close);
    if (U_FAILURE(fehler))
        return text::utf8_verlustbehaftet(bytes);
    // Installed before the conversion, which runs inside the UnicodeString constructor below. A
    // failure here is left in fehler and caught by the check after it.
    ucnv_setToUCallBack(wandler.get(), ersatzzeichen, nullptr, nullptr, nullptr, &fehler);
    icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), wandler.get(), fehler);
    if (U_FAILURE(fehler))
        return text::utf8_verlustbehaftet(bytes);
    std::string aus;
    text.toUTF8String(aus);
    return aus;
}

} // namespace

// Returns the first match. Names were lowercased when read, so `name` must be given in lower case.
std::optional<std::string> Medientyp::parameter_wert(std::string_view name) const {
    for (const auto &[n, w] : parameter)
        if (n == name)
            return w;
    return std::nullopt;
}

// "Text/Plain; charset=Latin1" gives text, plain and charset "Latin1"; the value keeps its case.
// Parameters that cannot be read are skipped and do not make the type invalid.
std::optional<Medientyp> medientyp_lesen(std::string_view wert) {
    auto semikolon = wert.find(';');
    // Without a ";" the position is npos, and substr then takes the whole value.
    auto wesen = trimmen(wert.substr(0, semikolon));
    auto strich = wesen.find('/');
    if (strich == std::string_view::npos)
        return std::nullopt;
    auto typ = wesen.substr(0, strich), untertyp = wesen.substr(strich + 1);
    if (typ.empty() || untertyp.empty())
        return std::nullopt;
    // Also refuses a second slash: "a/b/c" leaves the subtype "b/c", and "/" is no token
    // character.
    if (!std::all_of(typ.begin(), typ.end(), ist_token) || !std::all_of(untertyp.begin(), untertyp.end(), ist_token))
        return std::nullopt;
    Medientyp m{text::ascii_klein(typ), text::ascii_klein(untertyp), {}};
    // The slice keeps its leading ";", since parameter_lesen starts a parameter only at one.
    if (semikolon != std::string_view::npos)
        m.parameter = parameter_lesen(wert.substr(semikolon));
    return m;
}

// A byte order mark decides before the given charset and is removed from the text. Without one the
// label counts, and a missing or unknown label means UTF-8.
std::string text_dekodieren(std::string_view bytes, std::optional<std::string_view> zeichensatz) {
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return text::utf8_verlustbehaftet(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE"))
        return icu_dekodieren(bytes.substr(2), "UTF-16LE");
    if (bytes.starts_with("\xFE\xFF"))
        return icu_dekodieren(bytes.substr(2), "UTF-16BE");
    std::string_view kodierung = "utf-8";
    if (zeichensatz) {
        auto etikett = text::ascii_klein(trimmen(*zeichensatz));
        // The search does not stop at a match, so if a label were listed twice, the later entry
        // would count.
        for (const auto &e : ETIKETTEN)
            if (e.etikett == etikett)
                kodierung = e.kodierung;
    }
    if (kodierung == "utf-8")
        return text::utf8_verlustbehaftet(bytes);
    if (kodierung == "windows-1252")
        return cp1252_dekodieren(bytes);
    // Copied into a string because ICU needs a terminated name, which a string_view does not
    // promise.
    return icu_dekodieren(bytes, std::string(kodierung).c_str());
}

// ---------------------------------------------------------------------------------------------

std::optional<std::string_view> MehrteilFormular::feld(std::string_view name) const {
    for (const auto &[n, w] : felder)
        if (n == name)
            return std::string_view(w);
    return std::nullopt;
}

// The pointer leads into dateien and is valid only while that element stays in place; null when no
// file has this name.
const HochgeladeneDatei *MehrteilFormular::datei(std::string_view name) const {
    for (const auto &d : dateien)
        if (d.name == name)
            return &d;
    return nullptr;
}

// Copies the head, because the parser's own one is gone once its call returns.
void FormularSammler::teil_anfang(const TeilKopf &kopf) {
    kopf_ = kopf;
    puffer_.clear();
}

// Must copy: the view points into the parser's buffer, which changes after the call. One part may
// arrive in several pieces.
void FormularSammler::daten(std::string_view stueck) {
    puffer_.append(stueck);
}

void FormularSammler::teil_ende() {
    // The presence of a filename decides, not its content: filename="" still makes a file. File
    // bytes are stored undecoded.
    if (kopf_.dateiname) {
        formular.dateien.push_back({std::move(kopf_.name), std::move(*kopf_.dateiname), std::move(puffer_)});
    } else {
        // Decoding waits for the part's end, because a multibyte character may be split between
        // two pieces. A content type that is missing or unreadable leaves the charset open.
        std::optional<std::string> zeichensatz;
        if (kopf_.inhaltstyp)
            if (auto m = medientyp_lesen(*kopf_.inhaltstyp))
                zeichensatz = m->parameter_wert("charset");
        formular.felder.emplace_back(std::move(kopf_.name), text_dekodieren(puffer_, zeichensatz));
    }
    // Both were moved from or used up; resetting them keeps a filename or content type from
    // reaching the next part.
    kopf_ = {};
    puffer_ = {};
}

// ---------------------------------------------------------------------------------------------

MultipartParser::MultipartParser(std::string_view grenze) : trenner_("\r\n--") {
    trenner_.append(grenze);
    // An empty boundary would let every line beginning with "--" pass as a delimiter. The error
    // state set here makes fuettern refuse all input.
    if (grenze.empty() || grenze.size() > 200)
        stand_ = Stand::Fehler;
    // The delimiter includes the line break before it, but the first one may stand at the very
    // start of the body. This seeded CRLF lets it match there too.
    puffer_ = "\r\n"; // invariant 1
}

MultipartParser::Stand MultipartParser::fuettern(std::string_view stueck, MultipartEmpfaenger &empfaenger) {
    // Once finished or failed, the state is final: bytes after the closing delimiter are ignored
    // and the receiver is not called again.
    if (stand_ != Stand::Weiter)
        return stand_;
    puffer_.append(stueck);
    return verarbeiten(empfaenger);
}

// To be called when the input is over. A body still waiting for more at that point lacks its
// closing delimiter and counts as an error.
MultipartParser::Stand MultipartParser::ende() {
    if (stand_ == Stand::Weiter)
        stand_ = Stand::Fehler;
    return stand_;
}

MultipartParser::Stand MultipartParser::verarbeiten(MultipartEmpfaenger &empfaenger) {
    std::size_t pos = 0; // consumed prefix of puffer_
    // Every return goes through here. The consumed bytes are erased only now, because that
    // invalidates rest and all views taken from it; pos alone moves until then.
    auto fertig = [&](Stand s) {
        puffer_.erase(0, pos);
        stand_ = s;
        if (s != Stand::Weiter)
            puffer_.clear();
        return s;
    };
    // Each pass either moves to the next phase or returns, so one piece can carry several parts.
    // rest is taken anew because pos has moved.
    for (;;) {
        std::string_view rest = std::string_view(puffer_).substr(pos);
        switch (phase_) {
        case Phase::Praeambel: {
            auto t = rest.find(trenner_);
            if (t == std::string_view::npos) {
                // Keep only what could still be the start of a delimiter.
                if (rest.size() >= trenner_.size())
                    pos += rest.size() - (trenner_.size() - 1);
                return fertig(Stand::Weiter);
            }
            pos += t + trenner_.size();
            phase_ = Phase::NachTrenner;
            break;
        }
        case Phase::NachTrenner: {
            // Two bytes are needed to tell the closing "--" from a line end.
            if (rest.size() < 2)
                return fertig(Stand::Weiter);
            if (rest.starts_with("--"))
                return fertig(Stand::Fertig);
            // Blanks may follow the boundary before the line break. Their number is limited so
            // that endless padding is refused instead of buffered.
            std::size_t i = 0;
            while (i < rest.size() && ist_leer(rest[i]))
                ++i;
            if (i > 64)
                return fertig(Stand::Fehler);
            // The line break may be cut in two: with "  \r" i is 2 and 4 > 3, so the next piece is
            // awaited. pos has not moved, and the blanks are counted again then.
            if (i + 2 > rest.size())
                return fertig(Stand::Weiter);
            if (rest.substr(i, 2) != "\r\n")
                return fertig(Stand::Fehler);
            pos += i + 2;
            phase_ = Phase::Kopf;
            break;
        }
        case Phase::Kopf: {
            std::size_t ende;
            std::size_t laenge;
            // A part without header lines has only the blank line. Searching for the double line
            // break would run on into its content.
            if (rest.starts_with("\r\n")) {
                ende = 0;
                laenge = 2;
            } else {
                ende = rest.find("\r\n\r\n");
                laenge = 4;
            }
            if (ende == std::string_view::npos) {
                // Bounds the buffer while the end of the head does not arrive; the check after it
                // catches an overlong head that came in complete.
                if (rest.size() > KOPF_GRENZE)
                    return fertig(Stand::Fehler);
                return fertig(Stand::Weiter);
            }
            if (ende > KOPF_GRENZE)
                return fertig(Stand::Fehler);
            TeilKopf kopf;
            auto block = rest.substr(0, ende);
            std::size_t z = 0;
            while (z < block.size()) {
                auto zeilenende = block.find("\r\n", z);
                // The last line has no CRLF of its own, as block ends before it. z then lands
                // beyond the block and ends the loop.
                if (zeilenende == std::string_view::npos)
                    zeilenende = block.size();
                auto zeile = block.substr(z, zeilenende - z);
                z = zeilenende + 2;
                auto doppelpunkt = zeile.find(':');
                if (doppelpunkt == std::string_view::npos) {
                    if (!zeile.empty() && ist_leer(zeile.front()))
                        continue; // folded line: ignored
                    return fertig(Stand::Fehler);
                }
                auto name = text::ascii_klein(trimmen(zeile.substr(0, doppelpunkt)));
                auto wert = trimmen(zeile.substr(doppelpunkt + 1));
                if (name == "content-disposition") {
                    auto semikolon = wert.find(';');
                    auto params = parameter_lesen(semikolon == std::string_view::npos ? std::string_view()
                                                                                      : wert.substr(semikolon));
                    // If a parameter is repeated, the last one counts. A name such as "filename*"
                    // is a different one and is ignored.
                    for (auto &[n, w] : params) {
                        if (n == "name")
                            kopf.name = text::utf8_verlustbehaftet(w);
                        else if (n == "filename")
                            kopf.dateiname = text::utf8_verlustbehaftet(w);
                    }
                } else if (name == "content-type") {
                    // Kept as raw text; FormularSammler reads the charset from it at the part's
                    // end.
                    kopf.inhaltstyp = std::string(wert);
                }
            }
            // Skips the head and its blank line, so the content starts at pos.
            pos += ende + laenge;
            phase_ = Phase::Inhalt;
            empfaenger.teil_anfang(kopf);
            break;
        }
        case Phase::Inhalt: {
            auto t = rest.find(trenner_);
            if (t == std::string_view::npos) {
                // The last bytes may be the start of a delimiter, so one byte less than its length
                // is held back. With boundary "abc" the delimiter has 7 bytes: of 10 bytes without
                // a match, 4 are passed on and 6 wait.
                if (rest.size() >= trenner_.size()) {
                    std::size_t sicher = rest.size() - (trenner_.size() - 1);
                    empfaenger.daten(rest.substr(0, sicher));
                    pos += sicher;
                }
                return fertig(Stand::Weiter);
            }
            // An empty part, or one whose content has already been passed on, gets no empty daten
            // call.
            if (t > 0)
                empfaenger.daten(rest.substr(0, t));
            // Everything before the delimiter has been delivered, and the CRLF in front of the
            // boundary belongs to the delimiter, not to the content.
            empfaenger.teil_ende();
            pos += t + trenner_.size();
            phase_ = Phase::NachTrenner;
            break;
        }
        }
    }
}

} // namespace zuq::server
