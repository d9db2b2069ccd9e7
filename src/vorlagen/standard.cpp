// The standard filters, tests and functions of the environment, with Jinja's meaning.
#include "text/maskieren.hpp"
#include "text/utf8.hpp"
#include "vorlagen/unicode_text.hpp"
#include "vorlagen/vorlage.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zuq::vorlagen::intern {

namespace {

// Upper limit on the length of a range() result. The check in bereich runs before each append, so
// range(100000) succeeds and range(100001) fails.
constexpr std::int64_t MAX_BEREICH = 100000;

// Compares ASCII codes directly, so the result depends neither on the locale nor on the sign of
// char, as std::isdigit would for bytes above 127.
bool ist_ziffer_zeichen(char c) {
    return c >= '0' && c <= '9';
}

Fehler ungueltig(std::string d) {
    return {FehlerArt::UngueltigeOperation, std::move(d)};
}

// Positional argument i, else the keyword `name`, else nullptr.
const Wert *arg(const Aufruf &a, std::size_t i, std::string_view name) {
    if (i < a.positionell.size())
        return &a.positionell[i];
    return a.schluesselwort(name);
}

// Checks a call before its arguments are read: at most n positional ones, and no keyword outside
// `namen`. Without it a misspelt keyword would be ignored, since arg only reports a missing
// argument as nullptr.
std::expected<void, Fehler> hoechstens(const Aufruf &a, std::size_t n, std::initializer_list<std::string_view> namen) {
    if (a.positionell.size() > n)
        return std::unexpected(Fehler{FehlerArt::ZuVieleArgumente, ""});
    for (auto &b : a.benannt) {
        if (std::find(namen.begin(), namen.end(), b.name) == namen.end()) {
            return std::unexpected(
                Fehler{FehlerArt::ZuVieleArgumente, fmt::format("unknown keyword argument {}", b.name)});
        }
    }
    return {};
}

// A filter of the value alone, its text kept safe when it was safe.
Filter textfilter(std::string (*f)(std::string_view)) {
    return [f](const Wert &w, const Aufruf &a) -> Ergebnis {
        if (auto r = a.nur_positionell(0, 0); !r)
            return std::unexpected(r.error());
        std::string s = f(w.anzeige());
        return w.ist_sicher() ? Wert::sicher(std::move(s)) : Wert(std::move(s));
    };
}

// Follows a dotted attribute path ("a.b"; digits index lists).
Wert pfad_folgen(const Wert &w, std::string_view pfad) {
    Wert x = w;
    while (!pfad.empty()) {
        auto p = pfad.find('.');
        auto teil = pfad.substr(0, p);
        // The rest must be cut off before the next round. When no dot is left it becomes empty,
        // which ends the loop; npos + 1 would wrap to 0 and repeat the same segment.
        pfad = p == std::string_view::npos ? std::string_view{} : pfad.substr(p + 1);
        if (!teil.empty() && teil.find_first_not_of("0123456789") == std::string_view::npos && x.liste()) {
            x = element_von(x, Wert(static_cast<std::int64_t>(std::atoll(std::string(teil).c_str()))));
        } else {
            x = attribut_von(x, teil);
        }
    }
    return x;
}

// Runs the test named at position `ab` on x, with the positional arguments behind it as the test's
// own. With no name at `ab` the truth value of x decides. Keyword arguments are not passed on. The
// result is an error if the name is not text, the test is unknown or the test itself fails.
std::expected<bool, Fehler> test_anwenden(const Aufruf &a, std::size_t ab, const Wert &x) {
    if (a.positionell.size() <= ab)
        return x.wahr();
    auto *name = a.positionell[ab].text();
    if (!name)
        return std::unexpected(ungueltig("test name must be a string"));
    const Test *t = a.umgebung ? a.umgebung->test_finden(*name) : nullptr;
    if (!t)
        return std::unexpected(Fehler{FehlerArt::UnbekannterTest, fmt::format("test {} is unknown", *name)});
    Aufruf rest;
    // A view of the caller's arguments without the name: for select("gt", 3) and ab = 0 the test
    // sees just 3. `rest` must therefore not outlive `a`.
    rest.positionell = a.positionell.subspan(ab + 1);
    rest.umgebung = a.umgebung;
    return (*t)(x, rest);
}

// Builds the four filters select, reject, selectattr and rejectattr from two flags. `mit_attribut`
// says that argument 0 is a path and moves the test name to position 1; `behalten` is the test
// result that keeps an element. So selectattr("x", "gt", 3) tests x > 3 for each element, while
// rejectattr with the same arguments keeps the others.
Filter auswahl(bool mit_attribut, bool behalten) {
    return [mit_attribut, behalten](const Wert &w, const Aufruf &a) -> Ergebnis {
        auto e = elemente_von(w);
        if (!e)
            return std::unexpected(e.error());
        std::string pfad;
        if (mit_attribut) {
            if (a.positionell.empty() || !a.positionell[0].text())
                return std::unexpected(Fehler{FehlerArt::FehlendesArgument, "attribute name"});
            pfad = *a.positionell[0].text();
        }
        Liste aus;
        for (auto &x : *e) {
            // Only the tested value follows the path. The list receives the whole element x, not
            // its attribute.
            Wert pruefling = mit_attribut ? pfad_folgen(x, pfad) : x;
            auto r = test_anwenden(a, mit_attribut ? 1 : 0, pruefling);
            if (!r)
                return std::unexpected(r.error());
            if (*r == behalten)
                aus.push_back(x);
        }
        return Wert(std::move(aus));
    };
}

// Refuses floats before als_ganzzahl is asked, so that 2.0 is an error and not quietly taken as 2.
// `wozu` names the argument in the message.
std::expected<std::int64_t, Fehler> ganz_arg(const Wert &w, std::string_view wozu) {
    if (w.art() != Wert::Art::Gleitzahl) {
        if (auto i = w.als_ganzzahl())
            return *i;
    }
    return std::unexpected(ungueltig(fmt::format("{} must be an integer", wozu)));
}

// Python's int(text, base): white space around, optional sign, the prefix 0x/0o/0b that fits the
// base (base 0 takes it from the prefix), digits of the base with single underscores between them.
std::optional<std::int64_t> text_als_ganzzahl(std::string_view s, std::int64_t basis = 10) {
    if (basis != 0 && (basis < 2 || basis > 36))
        return std::nullopt;
    s = zuq::text::ohne_leerraum(s);
    bool negativ = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negativ = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.size() >= 2 && s[0] == '0') {
        // Setting bit 0x20 turns an ASCII capital into its small letter, so 0X, 0O and 0B count
        // too.
        char p = static_cast<char>(s[1] | 0x20);
        std::int64_t b = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 0;
        // A prefix is dropped only if it agrees with the base. In base 16 the text "0b1" keeps its
        // characters, because b is a hexadecimal digit there, and gives 11 * 16 + 1 = 177.
        if (b != 0 && (basis == 0 || basis == b)) {
            basis = b;
            s.remove_prefix(2);
            // One underscore may follow the prefix, as in "0x_ff". It has to go here, since the
            // check below refuses a leading one.
            if (!s.empty() && s.front() == '_')
                s.remove_prefix(1);
        }
    }
    if (basis == 0) {
        // Without a prefix base 0 is decimal, and a decimal number other than zero has no leading 0.
        basis = 10;
        // Text such as "010" is refused under base 0, while "0", "00" and "0_0" pass because they
        // hold nothing but zeros and underscores.
        if (s.size() > 1 && s[0] == '0' && s.find_first_not_of("0_") != std::string_view::npos)
            return std::nullopt;
    }
    // Also catches a lone sign or a bare prefix such as "0x", which leave nothing to read. Once
    // the underscore rules are checked here, the loop can skip each underscore without looking at
    // its neighbours.
    if (s.empty() || s.front() == '_' || s.back() == '_' || s.find("__") != std::string_view::npos)
        return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c == '_')
            continue;
        char k = static_cast<char>(c | 0x20);
        // Letters count from 10 whatever their case; any other character becomes 99, which is
        // above the largest base, 36, and so fails the next check.
        std::int64_t ziffer = c >= '0' && c <= '9' ? c - '0' : k >= 'a' && k <= 'z' ? k - 'a' + 10 : 99;
        if (ziffer >= basis)
            return std::nullopt;
        // The value is built without its sign, so the final negation cannot overflow.
        if (__builtin_mul_overflow(v, basis, &v) || __builtin_add_overflow(v, ziffer, &v))
            return std::nullopt;
    }
    return negativ ? -v : v;
}

// Python's float() of a text: decimal digits with single underscores between them, a point, an
// exponent, or inf, infinity, nan; no hexadecimal form.
std::optional<double> text_als_gleitzahl(std::string_view s) {
    std::string_view t = zuq::text::ohne_leerraum(s);
    std::string_view ohne_vorzeichen = t;
    if (!ohne_vorzeichen.empty() && (ohne_vorzeichen[0] == '+' || ohne_vorzeichen[0] == '-'))
        ohne_vorzeichen.remove_prefix(1);
    std::string wort = text::klein(ohne_vorzeichen);
    std::string ziffern;
    // The words are matched whole, after the sign and in small letters, since the character filter
    // below would refuse their letters. The sign is kept in the text given to strtod.
    if (wort == "inf" || wort == "infinity" || wort == "nan") {
        ziffern = t;
    } else {
        for (std::size_t i = 0; i < t.size(); ++i) {
            char c = t[i];
            if (c == '_') {
                bool zwischen =
                    i > 0 && i + 1 < t.size() && ist_ziffer_zeichen(t[i - 1]) && ist_ziffer_zeichen(t[i + 1]);
                if (!zwischen)
                    return std::nullopt;
                continue;
            }
            if (!ist_ziffer_zeichen(c) && std::strchr(".eE+-", c) == nullptr)
                return std::nullopt;
            ziffern += c;
        }
    }
    // strtod on an empty text returns 0 and leaves `ende` at the start, which the end check below
    // would take for a complete number.
    if (ziffern.empty())
        return std::nullopt;
    char *ende = nullptr;
    double d = std::strtod(ziffern.c_str(), &ende);
    // The whole text must be used up. "1e" or "1.2.3" is made of allowed characters, but strtod
    // stops early and the result is nullopt.
    if (ende != ziffern.c_str() + ziffern.size())
        return std::nullopt;
    return d;
}

// Takes one of two routes: "common" with a precision of 0 or more goes through decimal text,
// everything else through scaling by a power of ten. Booleans are refused, and whole numbers come
// back unchanged where rounding could not alter them.
Ergebnis runden(const Wert &w, const Aufruf &a) {
    if (auto r = hoechstens(a, 2, {"precision", "method"}); !r)
        return std::unexpected(r.error());
    std::int64_t stellen = 0;
    if (auto *p = arg(a, 0, "precision")) {
        auto i = ganz_arg(*p, "precision");
        if (!i)
            return std::unexpected(i.error());
        // The clamp keeps the value within int for the format call and keeps 10 to that power
        // finite.
        stellen = std::clamp<std::int64_t>(*i, -300, 300);
    }
    std::string methode = "common";
    // A method that is not text is ignored and leaves "common" in force; an unknown name in text
    // is an error.
    if (auto *m = arg(a, 1, "method"); m && m->text())
        methode = *m->text();
    if (methode != "common" && methode != "floor" && methode != "ceil") {
        return std::unexpected(ungueltig("method must be common, floor or ceil"));
    }
    auto d = w.als_gleitzahl();
    if (!d || w.art() == Wert::Art::Wahrheit)
        return std::unexpected(ungueltig(fmt::format("cannot round {}", w.artname())));
    // Returning w itself keeps a whole number whole, so that 7 rounded to 2 places does not turn
    // into a float.
    if (w.art() != Wert::Art::Gleitzahl && methode == "common" && stellen >= 0)
        return w;
    // Infinity and NaN have no digits to round and are returned before any formatting or scaling.
    if (!std::isfinite(*d))
        return Wert(*d);
    if (methode == "common" && stellen >= 0) {
        // Correctly rounded decimal text (ties to even on the exact binary value), as Python's round().
        char puffer[512];
        // For example, 0.125 with precision 2 is an exact tie and gives "0.12". snprintf stops at
        // the end of the buffer; that happens only for values with over 200 digits before the
        // point, which have no fraction, so only zeros are lost.
        std::snprintf(puffer, sizeof puffer, "%.*f", static_cast<int>(stellen), *d);
        return Wert(std::strtod(puffer, nullptr));
    }
    // Moves the wanted digit to the units place, rounds and scales back: 2.75 with precision 1 and
    // "floor" gives 27.5, 27 and 2.7. A negative precision rounds before the point, so 1234 with
    // -2 becomes 12.34, 12 and 1200. std::round sends halves away from zero, unlike the text route
    // above.
    double f = std::pow(10.0, static_cast<double>(stellen));
    double x = *d * f;
    x = methode == "floor" ? std::floor(x) : methode == "ceil" ? std::ceil(x) : std::round(x);
    return Wert(x / f);
}

// Converts by kind of value and falls back to `standard` where no whole number can be had. The
// fallback is returned as given, so its type need not be a number. Wrong arguments, such as a
// float as base, are still errors. The base matters only for text.
Ergebnis ganzzahl(const Wert &w, const Aufruf &a) {
    if (auto r = hoechstens(a, 2, {"default", "base"}); !r)
        return std::unexpected(r.error());
    Wert standard = std::int64_t{0};
    if (auto *d = arg(a, 0, "default"))
        standard = *d;
    std::int64_t basis = 10;
    if (auto *b = arg(a, 1, "base")) {
        auto i = ganz_arg(*b, "base");
        if (!i)
            return std::unexpected(i.error());
        basis = *i;
    }
    switch (w.art()) {
    case Wert::Art::Wahrheit:
    case Wert::Art::Ganzzahl:
    case Wert::Art::Natuerlich:
        // A boolean becomes 0 or 1; the other two kinds are returned untouched, so an unsigned
        // value need not pass through a signed one.
        return w.art() == Wert::Art::Wahrheit ? Wert(*w.als_ganzzahl()) : w;
    case Wert::Art::Gleitzahl: {
        double d = *w.als_gleitzahl();
        // Casting a double outside the range of int64 is undefined. The bound lies a little under
        // 2^63, about 9.22e18, and NaN and infinity are refused first. The cast then cuts toward
        // zero: -2.7 gives -2.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
            return standard;
        return Wert(static_cast<std::int64_t>(d));
    }
    case Wert::Art::Text: {
        // The whole number reading comes first because it is exact for large values and knows the
        // base. "1e3" gives 483 in base 16, where e is a digit. In base 10 it fails here and gives
        // 1000 through the float reading below, which does not look at the base. "3.9" gives 3,
        // "12abc" the default.
        if (auto i = text_als_ganzzahl(*w.text(), basis))
            return Wert(*i);
        if (auto d = text_als_gleitzahl(*w.text()); d && std::isfinite(*d) && std::fabs(*d) < 9.2e18) {
            return Wert(static_cast<std::int64_t>(*d));
        }
        return standard;
    }
    default:
        return standard;
    }
}

// Text goes through text_als_gleitzahl and other kinds through als_gleitzahl; where neither yields
// a number the default is returned, not an error. Unlike ganzzahl, this lets infinity and NaN from
// text through.
Ergebnis gleitzahl(const Wert &w, const Aufruf &a) {
    if (auto r = hoechstens(a, 1, {"default"}); !r)
        return std::unexpected(r.error());
    Wert standard = 0.0;
    if (auto *d = arg(a, 0, "default"))
        standard = *d;
    if (auto *t = w.text()) {
        if (auto d = text_als_gleitzahl(*t))
            return Wert(*d);
        return standard;
    }
    if (auto d = w.als_gleitzahl())
        return Wert(*d);
    return standard;
}

// An undefined value counts as empty, while a value without a length is an error. For text the
// count comes from text::laenge, not from the size of the string.
Ergebnis laenge(const Wert &w, const Aufruf &a) {
    if (auto r = a.nur_positionell(0, 0); !r)
        return std::unexpected(r.error());
    switch (w.art()) {
    case Wert::Art::Undefiniert:
        return Wert(std::int64_t{0});
    case Wert::Art::Text:
        return Wert(static_cast<std::int64_t>(text::laenge(*w.text())));
    case Wert::Art::Liste:
        return Wert(static_cast<std::int64_t>(w.liste()->size()));
    case Wert::Art::Abbildung:
        return Wert(static_cast<std::int64_t>(w.abbildung()->size()));
    case Wert::Art::Objekt:
        // An object has a length only if it offers elements. Otherwise control falls into the
        // default branch and reports the same error as for a number.
        if (auto e = w.objekt()->elemente())
            return Wert(static_cast<std::int64_t>(e->size()));
        [[fallthrough]];
    default:
        return std::unexpected(ungueltig(fmt::format("{} has no length", w.artname())));
    }
}

// Replaces only undefined values unless `boolean` is true, which extends it to everything that
// counts as false. So 0 with default 5 stays 0, and becomes 5 with the flag set.
Ergebnis standardwert(const Wert &w, const Aufruf &a) {
    if (auto r = hoechstens(a, 2, {"default_value", "boolean"}); !r)
        return std::unexpected(r.error());
    Wert ersatz = std::string();
    if (auto *d = arg(a, 0, "default_value"))
        ersatz = *d;
    bool boolesch = false;
    if (auto *b = arg(a, 1, "boolean"))
        boolesch = b->wahr();
    if (w.ist_undefiniert() || (boolesch && !w.wahr()))
        return ersatz;
    return w;
}

// Has two modes. With the keyword `attribute` it collects what the path finds in each element;
// without it, argument 0 names a filter that is run on each element. The result has one entry per
// input element, in the same order.
Ergebnis abbilden(const Wert &w, const Aufruf &a) {
    auto e = elemente_von(w);
    if (!e)
        return std::unexpected(e.error());
    Liste aus;
    aus.reserve(e->size());
    if (auto *attr = a.schluesselwort("attribute")) {
        auto *pfad = attr->text();
        if (!pfad)
            return std::unexpected(ungueltig("attribute must be a string"));
        const Wert *standard = a.schluesselwort("default");
        for (auto &x : *e) {
            Wert r = pfad_folgen(x, *pfad);
            // The default stands in only for undefined results; a path that leads to a defined
            // value keeps it, even if that value counts as false.
            aus.push_back(r.ist_undefiniert() && standard ? *standard : r);
        }
        return Wert(std::move(aus));
    }
    if (a.positionell.empty() || !a.positionell[0].text())
        return std::unexpected(Fehler{FehlerArt::FehlendesArgument, "filter name"});
    // The name is looked up once, before the loop, so an unknown filter is an error even for an
    // empty list.
    const Filter *f = a.umgebung ? a.umgebung->filter_finden(*a.positionell[0].text()) : nullptr;
    if (!f)
        return std::unexpected(
            Fehler{FehlerArt::UnbekannterFilter, fmt::format("filter {} is unknown", *a.positionell[0].text())});
    Aufruf rest;
    // The inner filter gets the arguments without its own name: map("round", 1) calls round with
    // the single argument 1. Keywords are passed on unchanged, so the inner filter checks them.
    rest.positionell = a.positionell.subspan(1);
    rest.benannt = a.benannt;
    rest.umgebung = a.umgebung;
    for (auto &x : *e) {
        auto r = (*f)(x, rest);
        // The first failing element ends the whole call with that filter's error; results gathered
        // so far are dropped.
        if (!r)
            return r;
        aus.push_back(std::move(*r));
    }
    return Wert(std::move(aus));
}

// Shared by sort, dictsort, min and max. Each key is worked out once and stored beside its
// element, so the comparisons neither follow paths nor change case again. On an error l keeps its
// old order, since it is written only after the sort has succeeded.
std::expected<void, Fehler> sortieren(Liste &l, bool umgekehrt, bool gross_klein, const Wert *attribut) {
    std::optional<Fehler> fehler;
    auto schluessel = [&](const Wert &w) {
        // A path that is not text is ignored and the element itself serves as key. Text keys are
        // put in small letters unless case matters; the elements keep their spelling.
        Wert k = attribut && attribut->text() ? pfad_folgen(w, *attribut->text()) : w;
        if (!gross_klein && k.text())
            return Wert(text::klein(*k.text()));
        return k;
    };
    std::vector<std::pair<Wert, Wert>> paare;
    paare.reserve(l.size());
    for (auto &w : l)
        paare.emplace_back(schluessel(w), w);
    // The comparator cannot return an error, so it notes the first failed comparison in `fehler`,
    // treats the pair as equal and lets the sort finish.
    std::stable_sort(paare.begin(), paare.end(), [&](auto &x, auto &y) {
        auto o = vergleichen(x.first, y.first);
        if (!o) {
            if (!fehler)
                fehler = ungueltig(fmt::format("cannot compare {} and {}", x.first.artname(), y.first.artname()));
            return false;
        }
        // Turning the comparison round, instead of reversing the sorted list, keeps equal elements
        // in their input order both ways. "b", "A", "a" in reverse without regard to case gives
        // "b", "A", "a".
        return umgekehrt ? *o > 0 : *o < 0;
    });
    if (fehler)
        return std::unexpected(*fehler);
    for (std::size_t i = 0; i < l.size(); ++i)
        l[i] = std::move(paare[i].second);
    return {};
}

// Builds the whole list at once; the end is not included. range(2, 8, 3) gives 2 and 5, and
// range(5, 0, -2) gives 5, 3 and 1. A step that leads away from the end gives an empty list.
Ergebnis bereich(const Aufruf &a) {
    if (auto r = a.nur_positionell(1, 3); !r)
        return std::unexpected(r.error());
    std::int64_t z[3] = {0, 0, 1};
    for (std::size_t i = 0; i < a.positionell.size(); ++i) {
        auto v = ganz_arg(a.positionell[i], "range argument");
        if (!v)
            return std::unexpected(v.error());
        z[i] = *v;
    }
    // A single argument is the end, not the start, so z[0] changes its meaning as soon as a second
    // argument is present.
    std::int64_t start = 0, stop = z[0], schritt = 1;
    if (a.positionell.size() >= 2) {
        start = z[0];
        stop = z[1];
    }
    if (a.positionell.size() == 3)
        schritt = z[2];
    if (schritt == 0)
        return std::unexpected(ungueltig("range() step must not be zero"));
    Liste l;
    for (std::int64_t i = start; schritt > 0 ? i < stop : i > stop;) {
        if (static_cast<std::int64_t>(l.size()) >= MAX_BEREICH) {
            return std::unexpected(ungueltig(fmt::format("range has more than {} elements", MAX_BEREICH)));
        }
        l.emplace_back(i);
        // Near the limits of int64 the next value may not exist. The builtin then stores a wrapped
        // number in i, which could meet the loop condition again, so the loop must end here.
        if (__builtin_add_overflow(i, schritt, &i))
            break;
    }
    return Wert(std::move(l));
}

using TestF = std::expected<bool, Fehler> (*)(const Wert &, const Aufruf &);

// Adds the check for no arguments to a plain predicate, so the tests below need only state their
// condition.
Test einfach(bool (*p)(const Wert &)) {
    return [p](const Wert &w, const Aufruf &a) -> std::expected<bool, Fehler> {
        if (auto r = a.nur_positionell(0, 0); !r)
            return std::unexpected(r.error());
        return p(w);
    };
}

// One body for six comparisons, chosen at compile time: 0 equal, 1 not equal, 2 greater, 3 greater
// or equal, 4 less, and 5 less or equal through the default branch. Each instance is a function of
// its own that can be registered directly.
template <int Art> std::expected<bool, Fehler> vergleichstest(const Wert &w, const Aufruf &a) {
    if (auto r = a.nur_positionell(1, 1); !r)
        return std::unexpected(r.error());
    const Wert &x = a.positionell[0];
    // Equality is settled before vergleichen is called, so values without an order between them
    // can still be tested for it; only the other four comparisons report an error.
    if (Art == 0)
        return w == x;
    if (Art == 1)
        return !(w == x);
    auto o = vergleichen(w, x);
    if (!o)
        return std::unexpected(ungueltig(fmt::format("cannot compare {} and {}", w.artname(), x.artname())));
    switch (Art) {
    case 2:
        return *o > 0;
    case 3:
        return *o >= 0;
    case 4:
        return *o < 0;
    default:
        return *o <= 0;
    }
}

} // namespace

// Registers everything in u by name, some of it under several names. map and the select family
// look their filter or test up when they run, through the environment in the call, so they also
// find names registered elsewhere in that environment.
void standard_einrichten(Umgebung &u) {
    // -- filters --
    u.filter_setzen("safe", [](const Wert &w, const Aufruf &a) -> Ergebnis {
        if (auto r = a.nur_positionell(0, 0); !r)
            return std::unexpected(r.error());
        // Marks the display text without escaping it. A value already marked is returned as it is.
        return w.ist_sicher() ? w : Wert::sicher(w.anzeige());
    });
    Filter maskieren = [](const Wert &w, const Aufruf &a) -> Ergebnis {
        if (auto r = a.nur_positionell(0, 0); !r)
            return std::unexpected(r.error());
        // Prevents double escaping: running the filter twice would otherwise turn "&lt;" into
        // "&amp;lt;".
        if (w.ist_sicher())
            return w;
        std::string s;
        zuq::text::html_anhaengen(s, w.anzeige());
        return Wert::sicher(std::move(s));
    };
    u.filter_setzen("escape", maskieren);
    u.filter_setzen("e", maskieren);
    u.filter_setzen("tojson", [](const Wert &w, const Aufruf &a) -> Ergebnis {
        if (auto r = hoechstens(a, 1, {"indent"}); !r)
            return std::unexpected(r.error());
        int einruecken = 0;
        // A none value for the indent means the same as leaving it out. Numbers are held between 0
        // and 16.
        if (auto *i = arg(a, 0, "indent"); i && !i->ist_keiner()) {
            auto n = ganz_arg(*i, "indent");
            if (!n)
                return std::unexpected(n.error());
            einruecken = static_cast<int>(std::clamp<std::int64_t>(*n, 0, 16));
        }
        auto j = als_json(w, einruecken);
        if (!j)
            return std::unexpected(j.error());
        // The mark makes a following escape leave the JSON quotes alone.
        return Wert::sicher(std::move(*j));
    });
    u.filter_setzen("length", laenge);
    u.filter_setzen("count", laenge);
    u.filter_setzen("lower", textfilter(text::klein));
    u.filter_setzen("upper", textfilter(text::gross));
    u.filter_setzen("capitalize", textfilter(text::kapital));
    u.filter_setzen("title", textfilter(text::wortanfaenge_gross));
    // The lambda captures nothing, so it converts to the function pointer textfilter expects. It
    // makes a std::string because that pointer type returns one.
    u.filter_setzen("trim", textfilter([](std::string_view s) { return std::string(zuq::text::ohne_leerraum(s)); }));
    u.filter_setzen("string", [](const Wert &w, const Aufruf &a) -> Ergebnis {
        if (auto r = a.nur_positionell(0, 0); !r)
            return std::unexpected(r.error());
        // Text is returned as it is, which keeps its safe mark; a new Wert made from the display
        // text would lose it.
        if (w.text())
            return w;
        return Wert(w.anzeige());
    });
    u.filter_setzen("int", ganzzahl);
    u.filter_setzen("float", gleitzahl);
    u.filter_setzen("round", runden);
    u.filter_setzen("default", standardwert);
    u.filter_setzen("d", standardwert);
    u.filter_setzen("list", [](const Wert &w, const Aufruf &a) -> Ergebnis {
        if (auto r = a.nur_positionell(0, 0); !r)
            return std::unexpected(r.error());
        auto e = elemente_von(w);
        if (!e)
            return std::unexpected(e.error());
        return Wert(std::move(*e));
    });
    // The first flag says whether an attribute path comes before the test name, the second whether
    // elements that pass are kept or dropped.
    u.filter_setzen("selectattr", auswahl(true, true));
    u.filter_setzen("rejectattr", auswahl(true, false));
    u.filter_setzen("select", auswahl(false, true));
    u.filter_setzen("reject", auswahl(false, false));
    u.filter_setzen("map", abbilden);
    u.filter_setzen("join", [](const Wert &w, const Aufruf &a) -> Ergebnis {
        if (auto r = hoechstens(a, 2, {"d", "attribute"}); !r)
            return std::unexpected(r.error());
        auto e = elemente_von(w);
        if (!e)
            return std::unexpected(e.error());
        std::string trenner;
        if (auto *d = arg(a, 0, "d"))
            trenner = d->anzeige();
        const Wert *attr = arg(a, 1, "attribute");
        std::string s;
        for (std::size_t i = 0; i < e->size(); ++i) {
            // The separator goes before every element but the first, so there is none at the end,
            // and an empty list gives an empty text.
            if (i)
                s += trenner;
            if (attr && attr->text())
                pfad_folgen((*e)[i], *attr->text()).anzeigen(s);
            else
                (*e)[i].anzeigen(s);
        }
        return Wert(std::move(s));
    });
    u.filter_setzen("first", [](const Wert &w, const Aufruf &a) -> Ergebnis {
        if (auto r = a.nur_positionell(0, 0); !r)
            return std::unexpected(r.error());
        auto e = elemente_von(w);
        if (!e)
            return std::unexpected(e.error());
        // An empty input yields a default-made Wert instead of an error, because front() must not
        // be called on an empty list.
        return e->empty() ? Wert() : e->front();
    });
    u.filter_setzen("last", [](const Wert &w, const Aufruf &a) -> Ergebnis {
        if (auto r = a.nur_positionell(0, 0); !r)
            return std::unexpected(r.error());
        auto e = elemente_von(w);
        if (!e)
            return std::unexpected(e.error());
        return e->empty() ? Wert() : e->back();
    });
    u.filter_setzen("reverse", [](const Wert &w, const Aufruf &a) -> Ergebnis {
        if (auto r = a.nur_positionell(0, 0); !r)
            return std::unexpected(r.error());
        auto e = elemente_von(w);
        if (!e)
            return std::unexpected(e.error());
        std::reverse(e->begin(), e->end());
        // Text was split into pieces, each of them text again, so the reversed pieces are joined
        // and the result is text and not a list.
        if (w.text()) {
            std::string s;
            for (auto &z : *e)
                s += *z.text();
            return Wert(std::move(s));
        }
        return Wert(std::move(*e));
    });
    u.filter_setzen("sort", [](const Wert &w, const Aufruf &a) -> Ergebnis {
        if (auto r = hoechstens(a, 3, {"reverse", "case_sensitive", "attribute"}); !r)
            return std::unexpected(r.error());
        auto e = elemente_von(w);
        if (!e)
            return std::unexpected(e.error());
        auto *rev = arg(a, 0, "reverse");
        auto *cs = arg(a, 1, "case_sensitive");
        if (auto r = sortieren(*e, rev && rev->wahr(), cs && cs->wahr(), arg(a, 2, "attribute")); !r) {
            return std::unexpected(r.error());
        }
        return Wert(std::move(*e));
    });
    // Keeps the first element for each key, in input order: "a", "A", "b" gives "a" and "b". The
    // search goes through all earlier keys and needs only equality, so values that sort could not
    // compare are accepted. The time grows with the square of the length when most elements
    // differ.
    u.filter_setzen("unique", [](const Wert &w, const Aufruf &a) -> Ergebnis {
        if (auto r = hoechstens(a, 2, {"case_sensitive", "attribute"}); !r)
            return std::unexpected(r.error());
        auto e = elemente_von(w);
        if (!e)
            return std::unexpected(e.error());
        auto *cs = arg(a, 0, "case_sensitive");
        bool gross_klein = cs && cs->wahr();
        const Wert *attr = arg(a, 1, "attribute");
        Liste aus, gesehen;
        for (auto &x : *e) {
            Wert k = attr && attr->text() ? pfad_folgen(x, *attr->text()) : x;
            if (!gross_klein && k.text())
                k = Wert(text::klein(*k.text()));
            if (std::find(gesehen.begin(), gesehen.end(), k) == gesehen.end()) {
                gesehen.push_back(std::move(k));
                aus.push_back(x);
            }
        }
        return Wert(std::move(aus));
    });
    // Adds in integers as long as it can, so that a list of whole numbers gives a whole number.
    // `ganz` says which of the two totals is current: gs while it is true, ds afterwards. An empty
    // list gives the start value.
    u.filter_setzen("sum", [](const Wert &w, const Aufruf &a) -> Ergebnis {
        auto e = elemente_von(w);
        if (!e)
            return std::unexpected(e.error());
        const Wert *attr = arg(a, 0, "attribute");
        bool ganz = true;
        std::int64_t gs = 0;
        double ds = 0;
        if (auto *s = arg(a, 1, "start")) {
            if (s->art() == Wert::Art::Gleitzahl)
                ganz = false, ds = *s->als_gleitzahl();
            else if (auto i = s->als_ganzzahl())
                gs = *i;
        }
        for (auto &x : *e) {
            Wert v = attr && attr->text() ? pfad_folgen(x, *attr->text()) : x;
            if (!v.ist_zahl() && v.art() != Wert::Art::Wahrheit)
                return std::unexpected(ungueltig("sum of non-numbers"));
            if (ganz && v.art() != Wert::Art::Gleitzahl && v.als_ganzzahl() &&
                !__builtin_add_overflow(gs, *v.als_ganzzahl(), &gs)) {
                continue;
            }
            // Carries the integer total over once, at the first value that is a float or has no
            // signed 64-bit form. For 1, 2 and 0.5, gs reaches 3, ds starts at 3.0 and ends at
            // 3.5.
            if (ganz)
                ds = static_cast<double>(gs), ganz = false;
            ds += *v.als_gleitzahl();
        }
        return ganz ? Wert(gs) : Wert(ds + (ganz ? 0 : 0));
    });
    u.filter_setzen("abs", [](const Wert &w, const Aufruf &a) -> Ergebnis {
        if (auto r = a.nur_positionell(0, 0); !r)
            return std::unexpected(r.error());
        if (w.art() == Wert::Art::Gleitzahl)
            return Wert(std::fabs(*w.als_gleitzahl()));
        // INT64_MIN is left out because its negation does not fit into the type.
        if (auto i = w.als_ganzzahl(); i && *i != INT64_MIN)
            return Wert(*i < 0 ? -*i : *i);
        // Reached by unsigned values without a signed form; they are never negative.
        if (w.art() == Wert::Art::Natuerlich)
            return w;
        return std::unexpected(ungueltig(fmt::format("bad operand type for abs(): {}", w.artname())));
    });
    // Sorts the list and takes its first element, in descending order for max: 3, 7, 5 becomes 7,
    // 5, 3. As the sort is stable, the earliest of several equal elements wins for min and max
    // alike. Both options are read only as keywords.
    auto extrem = [](bool groesstes) {
        return [groesstes](const Wert &w, const Aufruf &a) -> Ergebnis {
            auto e = elemente_von(w);
            if (!e)
                return std::unexpected(e.error());
            auto *cs = a.schluesselwort("case_sensitive");
            if (auto r = sortieren(*e, groesstes, cs && cs->wahr(), a.schluesselwort("attribute")); !r) {
                return std::unexpected(r.error());
            }
            return e->empty() ? Wert() : e->front();
        };
    };
    u.filter_setzen("min", extrem(false));
    u.filter_setzen("max", extrem(true));
    u.filter_setzen("items", [](const Wert &w, const Aufruf &a) -> Ergebnis {
        Liste l;
        if (auto *m = w.abbildung()) {
            for (auto &[k, v] : *m)
                l.emplace_back(Liste{k, v});
        } else if (!w.ist_undefiniert()) {
            // An undefined value passes as an empty list, so a loop over its items does nothing;
            // other values that are not maps are errors.
            return std::unexpected(ungueltig("items() needs a map"));
        }
        return Wert(std::move(l));
    });
    u.filter_setzen("dictsort", [](const Wert &w, const Aufruf &a) -> Ergebnis {
        auto *m = w.abbildung();
        if (!m)
            return std::unexpected(ungueltig("dictsort needs a map"));
        if (auto r = hoechstens(a, 3, {"case_sensitive", "by", "reverse"}); !r)
            return std::unexpected(r.error());
        auto *cs = arg(a, 0, "case_sensitive");
        auto *nach = arg(a, 1, "by");
        auto *rev = arg(a, 2, "reverse");
        // Anything but text for `by` counts as "key". The view points into the argument, which
        // lives as long as the call.
        std::string_view wonach = nach && nach->text() ? std::string_view(*nach->text()) : "key";
        if (wonach != "key" && wonach != "value")
            return std::unexpected(ungueltig("dictsort can only sort by key or value"));
        Liste l;
        for (auto &[k, v] : *m)
            l.emplace_back(Liste{k, v});
        // The path "0" or "1" picks the key or the value out of each pair.
        Wert pfad(wonach == "key" ? "0" : "1");
        // The pairs are sorted as lists, so case folding applies to whichever half was picked, and
        // equal values keep the order of the map.
        if (auto r = sortieren(l, rev && rev->wahr(), cs && cs->wahr(), &pfad); !r)
            return std::unexpected(r.error());
        return Wert(std::move(l));
    });
    u.filter_setzen("attr", [](const Wert &w, const Aufruf &a) -> Ergebnis {
        if (auto r = a.nur_positionell(1, 1); !r)
            return std::unexpected(r.error());
        auto *n = a.positionell[0].text();
        if (!n)
            return std::unexpected(ungueltig("attribute name must be a string"));
        // The name is used whole: "a.b" asks for one attribute of that name, unlike the
        // `attribute` options of other filters, which split it at the dot.
        return attribut_von(w, *n);
    });
    u.filter_setzen("replace", [](const Wert &w, const Aufruf &a) -> Ergebnis {
        // Taking the display text lets the filter work on numbers too. The new value does not
        // carry over a safe mark.
        Wert s = w.anzeige();
        auto r = kompatible_methode(s, "replace", a);
        if (!r)
            return std::unexpected(ungueltig("replace failed"));
        return *r;
    });

    // -- tests --
    u.test_setzen("defined", einfach([](const Wert &w) { return !w.ist_undefiniert(); }));
    u.test_setzen("undefined", einfach([](const Wert &w) { return w.ist_undefiniert(); }));
    u.test_setzen("none", einfach([](const Wert &w) { return w.ist_keiner(); }));
    u.test_setzen("boolean", einfach([](const Wert &w) { return w.art() == Wert::Art::Wahrheit; }));
    // Reads a stored boolean and not the general truth value, so a value for which wahrheit()
    // gives nothing is neither true nor false for this test and the next.
    u.test_setzen("true", einfach([](const Wert &w) { return w.wahrheit() && *w.wahrheit(); }));
    u.test_setzen("false", einfach([](const Wert &w) { return w.wahrheit() && !*w.wahrheit(); }));
    // Python counts booleans among the numbers (but not among the integers).
    u.test_setzen("number", einfach([](const Wert &w) { return w.ist_zahl() || w.art() == Wert::Art::Wahrheit; }));
    u.test_setzen("integer", einfach([](const Wert &w) {
                      return w.art() == Wert::Art::Ganzzahl || w.art() == Wert::Art::Natuerlich;
                  }));
    u.test_setzen("float", einfach([](const Wert &w) { return w.art() == Wert::Art::Gleitzahl; }));
    u.test_setzen("string", einfach([](const Wert &w) { return w.ist_text(); }));
    u.test_setzen("mapping", einfach([](const Wert &w) { return w.abbildung() != nullptr; }));
    // Jinja asks for a length and item access, which maps have too.
    u.test_setzen("sequence", einfach([](const Wert &w) { return w.liste() || w.text() || w.abbildung(); }));
    u.test_setzen("iterable", einfach([](const Wert &w) { return w.liste() || w.text() || w.abbildung(); }));
    u.test_setzen("callable", einfach([](const Wert &w) { return w.ist_aufrufbar(); }));
    u.test_setzen("escaped", einfach([](const Wert &w) { return w.ist_sicher(); }));
    // Python's islower/isupper of the display text: at least one cased letter, none of the other case.
    auto fall_test = [](std::string_view methode) {
        return [methode](const Wert &w, const Aufruf &a) -> std::expected<bool, Fehler> {
            if (auto r = a.nur_positionell(0, 0); !r)
                return std::unexpected(r.error());
            // The caller's arguments were checked to be empty, so the method gets an empty call.
            // If it gives no result, the test answers false and not an error.
            auto r = kompatible_methode(Wert(w.anzeige()), methode, Aufruf{});
            return r && *r && (*r)->wahr();
        };
    };
    u.test_setzen("lower", fall_test("islower"));
    u.test_setzen("upper", fall_test("isupper"));
    auto gerade = [](bool g) {
        return [g](const Wert &w, const Aufruf &a) -> std::expected<bool, Fehler> {
            if (auto r = a.nur_positionell(0, 0); !r)
                return std::unexpected(r.error());
            auto i = ganz_arg(w, "value");
            if (!i)
                return std::unexpected(i.error());
            // Compares the remainder with 0 and never with 1, because in C++ -3 % 2 is -1. An odd
            // negative number is thus recognised as odd.
            return ((*i % 2) == 0) == g;
        };
    };
    u.test_setzen("even", gerade(true));
    u.test_setzen("odd", gerade(false));
    u.test_setzen("divisibleby", [](const Wert &w, const Aufruf &a) -> std::expected<bool, Fehler> {
        if (auto r = a.nur_positionell(1, 1); !r)
            return std::unexpected(r.error());
        auto i = ganz_arg(w, "value");
        auto n = ganz_arg(a.positionell[0], "divisor");
        if (!i || !n)
            return std::unexpected(ungueltig("divisibleby needs integers"));
        if (*n == 0)
            return std::unexpected(ungueltig("division by zero"));
        // INT64_MIN % -1 overflows in C++, and every integer is divisible by -1, so the answer is
        // given without dividing.
        if (*n == -1)
            return true;
        return *i % *n == 0;
    });
    // The operator spellings are ordinary test names, which lets select("==", 3) find them.
    for (auto n : {"eq", "equalto", "=="})
        u.test_setzen(n, vergleichstest<0>);
    for (auto n : {"ne", "!="})
        u.test_setzen(n, vergleichstest<1>);
    for (auto n : {"gt", "greaterthan", ">"})
        u.test_setzen(n, vergleichstest<2>);
    for (auto n : {"ge", ">="})
        u.test_setzen(n, vergleichstest<3>);
    for (auto n : {"lt", "lessthan", "<"})
        u.test_setzen(n, vergleichstest<4>);
    for (auto n : {"le", "<="})
        u.test_setzen(n, vergleichstest<5>);
    u.test_setzen("in", [](const Wert &w, const Aufruf &a) -> std::expected<bool, Fehler> {
        if (auto r = a.nur_positionell(1, 1); !r)
            return std::unexpected(r.error());
        const Wert &b = a.positionell[0];
        // In a text the test looks for a substring, and only text can be contained in it: 5 in
        // "15" is false, not an error. In a map it looks at the keys, elsewhere for an equal
        // element.
        if (auto *t = b.text())
            return w.text() && t->find(*w.text()) != std::string::npos;
        if (auto *m = b.abbildung())
            return m->finden(w) != nullptr;
        auto e = elemente_von(b);
        if (!e)
            return std::unexpected(e.error());
        return std::find(e->begin(), e->end(), w) != e->end();
    });
    u.test_setzen("sameas", [](const Wert &w, const Aufruf &a) -> std::expected<bool, Fehler> {
        if (auto r = a.nur_positionell(1, 1); !r)
            return std::unexpected(r.error());
        const Wert &x = a.positionell[0];
        // Different kinds are never the same, so 1 and 1.0 differ here whatever == says of them.
        if (w.art() != x.art())
            return false;
        // Lists, maps and objects are compared by address: two lists built apart with equal
        // contents are not the same. Other kinds have no such identity and are compared by value.
        if (w.liste())
            return w.liste() == x.liste();
        if (w.abbildung())
            return w.abbildung() == x.abbildung();
        if (w.objekt())
            return w.objekt() == x.objekt();
        return w == x;
    });

    // -- functions --
    u.funktion_setzen("range", bereich);
    u.funktion_setzen("namespace", namensraum_anlegen);
    u.funktion_setzen("dict", [](const Aufruf &a) -> Ergebnis {
        Abbildung m;
        for (auto &p : a.positionell) {
            if (auto *x = p.abbildung()) {
                for (auto &[k, w] : *x)
                    m.setzen(k, w);
            }
        }
        // Keywords are set after the positional maps, so for a key given in both, the keyword is
        // written last.
        for (auto &b : a.benannt)
            m.setzen(Wert(b.name), b.wert);
        return Wert(std::move(m));
    });
}

} // namespace zuq::vorlagen::intern
