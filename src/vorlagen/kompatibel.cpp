// Method calls on strings, maps and lists with the meaning they have in Python, the language
// Jinja templates are written for. Indices and lengths count characters, not bytes.
#include "vorlagen/umgebung.hpp"
#include "vorlagen/unicode_text.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

namespace zuq::vorlagen {

namespace {

using Pruefung = bool (*)(char32_t);

// An empty text yields false, as Python's `isdigit`, `isalpha` and their relatives do, although
// "every character passes" would hold for it trivially.
bool alle(std::string_view s, Pruefung p) {
    auto z = text::zeichen(s);
    if (z.empty())
        return false;
    for (char32_t c : z) {
        if (!p(c))
            return false;
    }
    return true;
}

// Accepts digits that are not decimal as well: the superscript two has numeric type digit and
// passes, while the fraction one half is merely numeric and fails.
bool ist_ziffer(char32_t c) {
    auto t = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
    return t == U_NT_DECIMAL || t == U_NT_DIGIT;
}
// Wider than `ist_ziffer`: whatever has a numeric value in Unicode counts, so one half and Roman
// numeral characters pass.
bool ist_numerisch(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool ist_buchstabe(char32_t c) {
    return u_isalpha(static_cast<UChar32>(c));
}
bool ist_alnum(char32_t c) {
    return ist_buchstabe(c) || ist_numerisch(c);
}

// Python's islower/isupper: at least one cased character, none of the other case.
bool fall(std::string_view s, bool klein) {
    bool gefunden = false;
    for (char32_t c : text::zeichen(s)) {
        auto u = static_cast<UChar32>(c);
        if (u_isupper(u) || u_istitle(u)) {
            if (klein)
                return false;
            gefunden = true;
        } else if (u_islower(u)) {
            if (!klein)
                return false;
            gefunden = true;
        }
    }
    return gefunden;
}

// Puts the method name in front of the complaint, giving for example "replace() argument must be a
// string".
Fehler argumentfehler(std::string_view methode, std::string_view was) {
    return {FehlerArt::UngueltigeOperation, fmt::format("{}() {}", methode, was)};
}

// Fetches the positional argument `i` as a string and tells a missing argument from one of the
// wrong type. The pointer refers to the caller's argument and is not a copy, so it must not be
// used after `a` is gone.
std::expected<const std::string *, Fehler> text_argument(const Aufruf &a, std::size_t i, std::string_view methode) {
    if (i >= a.positionell.size())
        return std::unexpected(Fehler{FehlerArt::FehlendesArgument, std::string(methode)});
    auto *t = a.positionell[i].text();
    if (!t)
        return std::unexpected(argumentfehler(methode, "argument must be a string"));
    return t;
}

// Turns a byte offset into a character index by counting the characters before it. In "äb" the "b"
// lies at byte 2, which gives index 1.
std::size_t zeichenindex(std::string_view s, std::size_t byte) {
    return text::laenge(s.substr(0, byte));
}

// strip/lstrip/rstrip with an optional set of characters.
std::string kuerzen(std::string_view s, const Aufruf &a, bool links, bool rechts) {
    auto z = text::zeichen(s);
    std::vector<char32_t> menge;
    // Both a missing argument and an explicit none select white space as the set to strip.
    bool leer = a.positionell.empty() || a.positionell[0].ist_keiner();
    if (!leer && a.positionell[0].text())
        menge = text::zeichen(*a.positionell[0].text());
    // The argument is a set of characters, not a prefix or suffix: stripping "xyxa" with "xy"
    // leaves "a", whatever the order of the letters.
    auto weg = [&](char32_t c) {
        if (leer)
            return text::ist_leerzeichen(c);
        return std::find(menge.begin(), menge.end(), c) != menge.end();
    };
    std::size_t b = 0, e = z.size();
    if (links) {
        while (b < e && weg(z[b]))
            ++b;
    }
    if (rechts) {
        // The bound is `b`, not 0: a text consisting entirely of strippable characters ends with
        // `b == e`, and the range cannot turn negative.
        while (e > b && weg(z[e - 1]))
            --e;
    }
    std::string aus;
    for (std::size_t i = b; i < e; ++i)
        text::anhaengen(aus, z[i]);
    return aus;
}

// Implements `split`. Separator and limit may each come by position or by keyword, and a negative
// limit means no limit. The two modes below differ in how they treat empty pieces.
Liste teilen(std::string_view s, const Aufruf &a) {
    const Wert *sep = a.positionell.size() > 0 ? &a.positionell[0] : a.schluesselwort("sep");
    const Wert *max = a.positionell.size() > 1 ? &a.positionell[1] : a.schluesselwort("maxsplit");
    std::int64_t grenze = -1;
    if (max) {
        if (auto i = max->als_ganzzahl())
            grenze = *i;
    }
    Liste teile;
    // Without a separator, a run of white space counts as one divider and no empty pieces arise: "
    // a  b" gives "a" and "b", and a blank text gives an empty list.
    if (!sep || sep->ist_keiner() || !sep->text()) {
        auto z = text::zeichen(s);
        std::size_t i = 0;
        while (true) {
            while (i < z.size() && text::ist_leerzeichen(z[i]))
                ++i;
            if (i >= z.size())
                break;
            std::string wort;
            // Once `grenze` pieces exist, what is left becomes one last piece with its inner white
            // space intact: "a b c" with limit 1 gives "a" and "b c".
            if (grenze >= 0 && static_cast<std::int64_t>(teile.size()) >= grenze) {
                std::size_t e = z.size();
                while (e > i && text::ist_leerzeichen(z[e - 1]))
                    --e;
                for (; i < e; ++i)
                    text::anhaengen(wort, z[i]);
                teile.emplace_back(std::move(wort));
                break;
            }
            while (i < z.size() && !text::ist_leerzeichen(z[i]))
                text::anhaengen(wort, z[i++]);
            teile.emplace_back(std::move(wort));
        }
        return teile;
    }
    const std::string &t = *sep->text();
    // An empty separator would match at `pos` again and again without moving forward, so it must
    // not reach the loop below.
    if (t.empty())
        return {Wert(std::string(s))};
    std::size_t pos = 0;
    while (true) {
        if (grenze >= 0 && static_cast<std::int64_t>(teile.size()) >= grenze)
            break;
        auto p = s.find(t, pos);
        if (p == std::string_view::npos)
            break;
        teile.emplace_back(s.substr(pos, p - pos));
        pos = p + t.size();
    }
    // The remainder is added even when it is empty, so "a," split at "," gives "a" and "", and an
    // empty text gives one empty piece. The result here therefore has at least one entry.
    teile.emplace_back(s.substr(pos));
    return teile;
}

// Splits at LF, CR or CR LF and leaves the line ends out. A break at the very end opens no further
// line: "a\n" gives one entry, while "a\n\nb" gives "a", "" and "b".
Liste zeilen(std::string_view s) {
    Liste z;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n' || s[i] == '\r') {
            z.emplace_back(s.substr(start, i - start));
            // CR LF is one line end; without this skip the LF would produce an extra empty line.
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < s.size())
        z.emplace_back(s.substr(start));
    return z;
}

// str.format with {} / {0} / {name} fields and {{ }} escapes; format specs are not supported.
Ergebnis formatieren(std::string_view s, const Aufruf &a) {
    std::string aus;
    // Counts the `{}` fields alone. Numbered and named fields do not move it, so "{1}{}" takes
    // argument 1 and then argument 0.
    std::size_t naechstes = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // The doubled braces have to be tested before the single ones, otherwise "{{" would be
        // read as the start of a field.
        if (c == '{' && i + 1 < s.size() && s[i + 1] == '{') {
            aus += '{';
            ++i;
        } else if (c == '}' && i + 1 < s.size() && s[i + 1] == '}') {
            aus += '}';
            ++i;
        } else if (c == '{') {
            auto e = s.find('}', i);
            if (e == std::string_view::npos)
                return std::unexpected(argumentfehler("format", "single '{' encountered"));
            std::string_view feld = s.substr(i + 1, e - i - 1);
            if (feld.find(':') != std::string_view::npos || feld.find('!') != std::string_view::npos) {
                return std::unexpected(argumentfehler("format", "format specifications are not supported"));
            }
            const Wert *w = nullptr;
            if (feld.empty()) {
                if (naechstes < a.positionell.size())
                    w = &a.positionell[naechstes++];
            } else if (feld.find_first_not_of("0123456789") == std::string_view::npos) {
                std::size_t k = 0;
                for (char d : feld)
                    k = k * 10 + static_cast<std::size_t>(d - '0');
                // More than seven digits are refused whatever `k` came out as, since a long number
                // could have wrapped around to a valid index. Such a field ends in the "no value"
                // error below.
                if (feld.size() < 8 && k < a.positionell.size())
                    w = &a.positionell[k];
            } else {
                w = a.schluesselwort(feld);
            }
            if (!w)
                return std::unexpected(argumentfehler("format", fmt::format("no value for field {}", feld)));
            w->anzeigen(aus);
            // `e` is the position of the closing brace; the loop's own increment then steps past
            // it.
            i = e;
        } else if (c == '}') {
            return std::unexpected(argumentfehler("format", "single '}' encountered"));
        } else {
            aus += c;
        }
    }
    return Wert(std::move(aus));
}

// Dispatches a string method by name. An empty optional means that the name is not handled here,
// whereas a known method called wrongly returns a filled optional that holds the error.
std::optional<Ergebnis> text_methode(const Wert &wert, const std::string &s, std::string_view n, const Aufruf &a) {
    // Wraps the methods without arguments: the argument check comes first, and `f` runs just when
    // it succeeds.
    auto ohne = [&](auto f) -> Ergebnis {
        if (auto r = a.nur_positionell(0, 0); !r)
            return std::unexpected(r.error());
        return f();
    };
    if (n == "upper")
        return ohne([&] { return Wert(text::gross(s)); });
    if (n == "lower")
        return ohne([&] { return Wert(text::klein(s)); });
    if (n == "title")
        return ohne([&] { return Wert(text::titel(s)); });
    if (n == "capitalize")
        return ohne([&] { return Wert(text::kapital(s)); });
    if (n == "islower")
        return ohne([&] { return Wert(fall(s, true)); });
    if (n == "isupper")
        return ohne([&] { return Wert(fall(s, false)); });
    if (n == "isspace")
        return ohne([&] { return Wert(alle(s, text::ist_leerzeichen)); });
    if (n == "isdigit")
        return ohne([&] { return Wert(alle(s, ist_ziffer)); });
    if (n == "isnumeric")
        return ohne([&] { return Wert(alle(s, ist_numerisch)); });
    if (n == "isalnum")
        return ohne([&] { return Wert(alle(s, ist_alnum)); });
    if (n == "isalpha")
        return ohne([&] { return Wert(alle(s, ist_buchstabe)); });
    if (n == "isascii")
        return ohne([&] {
            // In UTF-8 each byte of a character beyond ASCII is 0x80 or higher, so bytes can be
            // tested without decoding. An empty text counts as ASCII, as in Python.
            for (unsigned char c : s) {
                if (c >= 0x80)
                    return Wert(false);
            }
            return Wert(true);
        });
    if (n == "strip" || n == "lstrip" || n == "rstrip") {
        if (auto r = a.nur_positionell(0, 1); !r)
            return std::unexpected(r.error());
        // The two flags are left and right: "strip" sets both, "lstrip" just the left one,
        // "rstrip" just the right one.
        return Wert(kuerzen(s, a, n != "rstrip", n != "lstrip"));
    }
    if (n == "replace") {
        if (auto r = a.nur_positionell(2, 3); !r)
            return std::unexpected(r.error());
        auto alt = text_argument(a, 0, n);
        if (!alt)
            return std::unexpected(alt.error());
        auto neu = text_argument(a, 1, n);
        if (!neu)
            return std::unexpected(neu.error());
        // A negative count, which is also the default, replaces every occurrence.
        std::int64_t anzahl = -1;
        if (a.positionell.size() > 2) {
            auto i = a.positionell[2].als_ganzzahl();
            if (!i)
                return std::unexpected(argumentfehler(n, "count must be an integer"));
            anzahl = *i;
        }
        const std::string &x = **alt;
        std::string aus;
        if (x.empty()) {
            // Python inserts the replacement between all characters and at both ends.
            auto z = text::zeichen(s);
            std::int64_t k = 0;
            for (std::size_t i = 0; i <= z.size(); ++i) {
                // The count limits the insertions but the characters are still copied: "ab" with
                // "-" and count 2 gives "-a-b", without a count "-a-b-".
                if (anzahl < 0 || k < anzahl) {
                    aus += **neu;
                    ++k;
                }
                if (i < z.size())
                    text::anhaengen(aus, z[i]);
            }
            return Wert(std::move(aus));
        }
        std::size_t pos = 0;
        for (std::int64_t k = 0; anzahl < 0 || k < anzahl; ++k) {
            auto p = s.find(x, pos);
            if (p == std::string::npos)
                break;
            aus.append(s, pos, p - pos);
            aus += **neu;
            // Searching resumes behind the match in the old text, so matches do not overlap and
            // inserted text is not searched again: "aaa" with "aa" replaced by "b" gives "ba".
            pos = p + x.size();
        }
        aus.append(s, pos);
        return Wert(std::move(aus));
    }
    if (n == "split")
        return Wert(teilen(s, a));
    if (n == "splitlines")
        return ohne([&] { return Wert(zeilen(s)); });
    if (n == "count" || n == "find" || n == "rfind") {
        if (auto r = a.nur_positionell(1, 1); !r)
            return std::unexpected(r.error());
        auto t = text_argument(a, 0, n);
        if (!t)
            return std::unexpected(t.error());
        const std::string &x = **t;
        if (n == "find" || n == "rfind") {
            auto p = n == "find" ? s.find(x) : s.rfind(x);
            if (p == std::string::npos)
                return Wert(std::int64_t{-1});
            // The search itself works on bytes; just the result is converted, since templates see
            // character positions.
            return Wert(static_cast<std::int64_t>(zeichenindex(s, p)));
        }
        // An empty text occurs between all characters and at both ends, so "abc" gives 4. The loop
        // below would not terminate for it, because it advances by the length of `x`.
        if (x.empty())
            return Wert(static_cast<std::int64_t>(text::laenge(s) + 1));
        std::int64_t k = 0;
        for (auto p = s.find(x); p != std::string::npos; p = s.find(x, p + x.size()))
            ++k;
        return Wert(k);
    }
    if (n == "startswith" || n == "endswith") {
        if (auto r = a.nur_positionell(1, 1); !r)
            return std::unexpected(r.error());
        // An empty result means "not a string", which the callers below turn into their error, as
        // distinct from a plain mismatch.
        auto passt = [&](const Wert &w) -> std::optional<bool> {
            auto *t = w.text();
            if (!t)
                return std::nullopt;
            return n == "startswith" ? s.starts_with(*t) : s.ends_with(*t);
        };
        const Wert &arg = a.positionell[0];
        // A list takes the place of Python's tuple of candidates. The first match decides, so
        // entries after it are not checked for their type; an empty list gives false.
        if (auto *l = arg.liste()) {
            for (auto &w : *l) {
                auto p = passt(w);
                if (!p)
                    return std::unexpected(argumentfehler(n, "arguments must be strings"));
                if (*p)
                    return Wert(true);
            }
            return Wert(false);
        }
        auto p = passt(arg);
        if (!p)
            return std::unexpected(argumentfehler(n, "argument must be a string or a tuple of strings"));
        return Wert(*p);
    }
    if (n == "format")
        return formatieren(s, a);
    if (n == "join") {
        if (auto r = a.nur_positionell(1, 1); !r)
            return std::unexpected(r.error());
        // `s` is the separator and the argument supplies the items. Items that are not strings are
        // joined in their display form.
        auto e = elemente_von(a.positionell[0]);
        if (!e)
            return std::unexpected(e.error());
        std::string aus;
        for (std::size_t i = 0; i < e->size(); ++i) {
            if (i)
                aus += s;
            (*e)[i].anzeigen(aus);
        }
        return Wert(std::move(aus));
    }
    (void)wert;
    // No method of this name for strings; the caller can tell this from a failed call.
    return std::nullopt;
}

} // namespace

// Picks the method set by the type of the value. An empty optional covers both an unsupported type
// and a name unknown for that type.
std::optional<Ergebnis> kompatible_methode(const Wert &wert, std::string_view name, const Aufruf &aufruf) {
    if (auto *s = wert.text())
        return text_methode(wert, *s, name, aufruf);
    if (auto *m = wert.abbildung()) {
        if (name == "keys" || name == "values" || name == "items") {
            if (auto r = aufruf.nur_positionell(0, 0); !r)
                return std::unexpected(r.error());
            Liste l;
            l.reserve(m->size());
            for (auto &[k, w] : *m) {
                // All three return a list in the map's iteration order, so their entries
                // correspond by position; "items" yields two-element lists of key and value.
                if (name == "keys")
                    l.push_back(k);
                else if (name == "values")
                    l.push_back(w);
                else
                    l.emplace_back(Liste{k, w});
            }
            return Wert(std::move(l));
        }
        if (name == "get") {
            if (auto r = aufruf.nur_positionell(1, 2); !r)
                return std::unexpected(r.error());
            auto *w = m->finden(aufruf.positionell[0]);
            if (w)
                return *w;
            // A missing key is no error: the second argument is the fallback, or none if it was
            // left out.
            return aufruf.positionell.size() > 1 ? aufruf.positionell[1] : Wert(Keiner{});
        }
        return std::nullopt;
    }
    if (auto *l = wert.liste()) {
        if (name == "count") {
            if (auto r = aufruf.nur_positionell(1, 1); !r)
                return std::unexpected(r.error());
            std::int64_t k = 0;
            // The comparison adds 0 or 1 to the count.
            for (auto &w : *l)
                k += w == aufruf.positionell[0];
            return Wert(k);
        }
    }
    return std::nullopt;
}

} // namespace zuq::vorlagen
