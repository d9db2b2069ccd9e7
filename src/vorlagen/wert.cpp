/*
 * Implements the dynamic value that templates compute with: its conversions, truth, display,
 * equality and ordering, together with the map, call arguments, object defaults and errors around
 * it. A value keeps one alternative in v_; lists, maps, texts and functions sit behind shared
 * pointers to const data, so copies share them and nobody changes them in place. Most operations
 * switch on art() and then read the matching alternative. Equality is the base for the rest: map
 * lookup uses it for keys that are not texts, and list ordering uses it to skip equal elements.
 */
#include "vorlagen/wert.hpp"
#include "text/maskieren.hpp"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace zuq::vorlagen {

std::string_view fehlerart_name(FehlerArt art) {
    switch (art) {
    case FehlerArt::Syntax:
        return "syntax error";
    case FehlerArt::VorlageUnbekannt:
        return "template not found";
    case FehlerArt::UngueltigeOperation:
        return "invalid operation";
    case FehlerArt::UnbekannteMethode:
        return "unknown method";
    case FehlerArt::UnbekannterFilter:
        return "unknown filter";
    case FehlerArt::UnbekannterTest:
        return "unknown test";
    case FehlerArt::ZuVieleArgumente:
        return "too many arguments";
    case FehlerArt::FehlendesArgument:
        return "missing argument";
    case FehlerArt::Undefiniert:
        return "undefined value";
    case FehlerArt::Rekursion:
        return "recursion limit exceeded";
    case FehlerArt::Schreibfehler:
        return "formatting failed";
    }
    return "error";
}

// Builds one line from the parts that are filled, for example "unknown filter: foo (in a.html:3)".
// A line of 0 means unknown and leaves only the template name.
std::string Fehler::text() const {
    std::string s(fehlerart_name(art));
    if (!detail.empty()) {
        s += ": ";
        s += detail;
    }
    if (!vorlage.empty()) {
        if (zeile > 0) {
            s += fmt::format(" (in {}:{})", vorlage, zeile);
        } else {
            s += fmt::format(" (in {})", vorlage);
        }
    }
    return s;
}

std::string Fehler::ausfuehrlich() const {
    std::string s = text();
    if (!auszug.empty()) {
        s += "\n";
        s += auszug;
    }
    return s;
}

Fehler fehler_ungueltig(std::string detail) {
    return {FehlerArt::UngueltigeOperation, std::move(detail)};
}

Fehler fehler_unbekannte_methode(const Wert &wert, std::string_view name) {
    return {FehlerArt::UnbekannteMethode, fmt::format("{} has no method named {}", wert.artname(), name)};
}

// ---------------------------------------------------------------------------------------------

Wert::Wert(Liste l) : v_(std::make_shared<const Liste>(std::move(l))) {}
Wert::Wert(Abbildung a) : v_(std::make_shared<const Abbildung>(std::move(a))) {}
Wert::Wert(Funktion f) : v_(std::make_shared<const Funktion>(std::move(f))) {}
Wert::Wert(std::shared_ptr<const Objekt> o) {
    // A null pointer becomes none, so a value built here with kind Objekt can be dereferenced
    // without a check.
    if (o)
        v_ = std::move(o);
    else
        v_ = Keiner{};
}

Wert Wert::sicher(std::string s) {
    Wert w;
    // The flag set here is what lets the standard formatter append the text without escaping.
    w.v_ = TextT{std::make_shared<const std::string>(std::move(s)), true};
    return w;
}

// Wraps an error as an ordinary value, so that it can be passed along; elemente_von turns it back
// into a failure.
Wert Wert::fehler(Fehler f) {
    Wert w;
    w.v_ = std::make_shared<const Fehler>(std::move(f));
    return w;
}

Wert Wert::makro(std::shared_ptr<const intern::MakroWert> m) {
    Wert w;
    w.v_ = std::move(m);
    return w;
}

bool Wert::ist_sicher() const {
    auto *t = std::get_if<TextT>(&v_);
    return t && t->sicher;
}

bool Wert::ist_zahl() const {
    auto a = art();
    return a == Art::Ganzzahl || a == Art::Natuerlich || a == Art::Gleitzahl;
}

// Converts without loss or not at all. A float gives nothing, even 2.0, and so does an unsigned
// value above INT64_MAX; zahlen_vergleichen relies on the latter to recognise such values.
std::optional<std::int64_t> Wert::als_ganzzahl() const {
    switch (art()) {
    case Art::Wahrheit:
        return *std::get_if<bool>(&v_) ? 1 : 0;
    case Art::Ganzzahl:
        return *std::get_if<std::int64_t>(&v_);
    case Art::Natuerlich: {
        auto u = *std::get_if<std::uint64_t>(&v_);
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    default:
        return std::nullopt;
    }
}

// Accepts every number kind and booleans. Integers beyond 2^53 may be rounded to the nearest
// double.
std::optional<double> Wert::als_gleitzahl() const {
    switch (art()) {
    case Art::Wahrheit:
        return *std::get_if<bool>(&v_) ? 1.0 : 0.0;
    case Art::Ganzzahl:
        return static_cast<double>(*std::get_if<std::int64_t>(&v_));
    case Art::Natuerlich:
        return static_cast<double>(*std::get_if<std::uint64_t>(&v_));
    case Art::Gleitzahl:
        return *std::get_if<double>(&v_);
    default:
        return std::nullopt;
    }
}

// This and the accessors below return null when the value holds another kind. The pointer refers
// to shared data and stays valid only while some value still holds that data.
const std::string *Wert::text() const {
    auto *t = std::get_if<TextT>(&v_);
    return t ? t->s.get() : nullptr;
}
const Liste *Wert::liste() const {
    auto *p = std::get_if<std::shared_ptr<const Liste>>(&v_);
    return p ? p->get() : nullptr;
}
const Abbildung *Wert::abbildung() const {
    auto *p = std::get_if<std::shared_ptr<const Abbildung>>(&v_);
    return p ? p->get() : nullptr;
}
const Funktion *Wert::funktion() const {
    auto *p = std::get_if<std::shared_ptr<const Funktion>>(&v_);
    return p ? p->get() : nullptr;
}
const Objekt *Wert::objekt() const {
    auto *p = std::get_if<std::shared_ptr<const Objekt>>(&v_);
    return p ? p->get() : nullptr;
}
const intern::MakroWert *Wert::makro_wert() const {
    auto *p = std::get_if<std::shared_ptr<const intern::MakroWert>>(&v_);
    return p ? p->get() : nullptr;
}
const Fehler *Wert::fehler_wert() const {
    auto *p = std::get_if<std::shared_ptr<const Fehler>>(&v_);
    return p ? p->get() : nullptr;
}

bool Wert::wahr() const {
    switch (art()) {
    case Art::Undefiniert:
    case Art::Keiner:
        return false;
    case Art::Wahrheit:
        return *std::get_if<bool>(&v_);
    case Art::Ganzzahl:
        return *std::get_if<std::int64_t>(&v_) != 0;
    case Art::Natuerlich:
        return *std::get_if<std::uint64_t>(&v_) != 0;
    case Art::Gleitzahl:
        // NaN differs from 0.0 and therefore counts as true.
        return *std::get_if<double>(&v_) != 0.0;
    case Art::Text:
        // Only the empty text is false; "0" and "False" are true.
        return !text()->empty();
    case Art::Liste:
        return !liste()->empty();
    case Art::Abbildung:
        return !abbildung()->empty();
    case Art::Objekt:
        return objekt()->wahr();
    // Functions, macros and error values are true.
    default:
        return true;
    }
}

void gleitzahl_anzeigen(double d, std::string &ziel) {
    // NaN and the infinities must leave early, because the ending added at the bottom would turn
    // "inf" into "inf.0".
    if (std::isnan(d)) {
        ziel += "NaN";
        return;
    }
    if (std::isinf(d)) {
        ziel += d < 0 ? "-inf" : "inf";
        return;
    }
    // Fixed notation with the shortest digits that read back as the same number.
    char puffer[400];
    // The buffer has to hold the longest fixed form: about 310 characters for the largest doubles
    // and somewhat under 330 for the smallest, including sign and leading zeros.
    auto [ende, ec] = std::to_chars(puffer, puffer + sizeof puffer, d, std::chars_format::fixed);
    std::string_view s(puffer, ec == std::errc{} ? static_cast<std::size_t>(ende - puffer) : 0);
    ziel += s;
    // Keeps a float recognisable as one: 3.0 is written by to_chars as "3" and leaves as "3.0".
    if (s.find('.') == std::string_view::npos)
        ziel += ".0";
}

// Appends the form a template prints. A text at the top level is written raw, while elements of
// lists and maps go through darstellen, which quotes texts; the two functions call each other for
// nested values.
void Wert::anzeigen(std::string &ziel) const {
    switch (art()) {
    case Art::Undefiniert:
        return;
    case Art::Keiner:
        ziel += "None";
        return;
    case Art::Wahrheit:
        ziel += *std::get_if<bool>(&v_) ? "True" : "False";
        return;
    case Art::Ganzzahl:
        fmt::format_to(std::back_inserter(ziel), "{}", *std::get_if<std::int64_t>(&v_));
        return;
    case Art::Natuerlich:
        fmt::format_to(std::back_inserter(ziel), "{}", *std::get_if<std::uint64_t>(&v_));
        return;
    case Art::Gleitzahl:
        gleitzahl_anzeigen(*std::get_if<double>(&v_), ziel);
        return;
    case Art::Text:
        ziel += *text();
        return;
    case Art::Liste: {
        ziel += '[';
        bool erst = true;
        for (auto &e : *liste()) {
            if (!erst)
                ziel += ", ";
            erst = false;
            e.darstellen(ziel);
        }
        ziel += ']';
        return;
    }
    case Art::Abbildung: {
        ziel += '{';
        bool erst = true;
        for (auto &[k, w] : *abbildung()) {
            if (!erst)
                ziel += ", ";
            erst = false;
            k.darstellen(ziel);
            ziel += ": ";
            w.darstellen(ziel);
        }
        ziel += '}';
        return;
    }
    case Art::Funktion:
        ziel += "<function>";
        return;
    case Art::Makro:
        ziel += "<macro>";
        return;
    case Art::Objekt:
        objekt()->anzeigen(ziel);
        return;
    case Art::Fehler:
        ziel += "<error>";
        return;
    }
}

std::string Wert::anzeige() const {
    std::string s;
    anzeigen(s);
    return s;
}

// The form used inside containers. Undefined is spelled out here, since anzeigen writes nothing
// for it and a list of undefined and 1 would read "[, 1]".
void Wert::darstellen(std::string &ziel) const {
    if (auto *t = text()) {
        zuq::text::zitat_anhaengen(ziel, *t, zuq::text::Zitatform::ReprNurC0);
    } else if (ist_undefiniert()) {
        ziel += "Undefined";
    } else {
        anzeigen(ziel);
    }
}

// These names end up in error messages, so the three number kinds share one name and macros pass
// as functions.
std::string_view Wert::artname() const {
    switch (art()) {
    case Art::Undefiniert:
        return "undefined";
    case Art::Keiner:
        return "none";
    case Art::Wahrheit:
        return "bool";
    case Art::Ganzzahl:
    case Art::Natuerlich:
    case Art::Gleitzahl:
        return "number";
    case Art::Text:
        return "string";
    case Art::Liste:
        return "sequence";
    case Art::Abbildung:
        return "map";
    case Art::Funktion:
    case Art::Makro:
        return "function";
    case Art::Objekt:
        return "object";
    case Art::Fehler:
        return "error";
    }
    return "value";
}

namespace {

// Exact comparison of two numbers of any kind (integers are not squeezed through double).
std::partial_ordering zahlen_vergleichen(const Wert &a, const Wert &b) {
    using A = Wert::Art;
    // Signed integers and booleans always fit std::int64_t, so als_ganzzahl can be dereferenced
    // unchecked for them. Both arguments must be numbers or booleans, as the callers ensure with
    // zahlartig.
    auto ganz = [](const Wert &w) { return w.art() == A::Ganzzahl || w.art() == A::Wahrheit; };
    if (a.art() != A::Gleitzahl && b.art() != A::Gleitzahl) {
        // both integral: compare via sign and magnitude
        if (ganz(a) && ganz(b))
            return *a.als_ganzzahl() <=> *b.als_ganzzahl();
        // An unsigned value takes part as signed if it fits; an empty result marks one above
        // INT64_MAX.
        auto ia = a.als_ganzzahl(), ib = b.als_ganzzahl();
        if (ia && ib)
            return *ia <=> *ib;
        // one of them is an unsigned above INT64_MAX
        if (!ia && !ib)
            return *a.als_gleitzahl() <=> *b.als_gleitzahl(); // both huge unsigned
        // Exactly one side is too large for the signed type, so it is the greater one: -1 against
        // 2^63 gives less, where a cast to unsigned would give the opposite.
        return ia ? std::partial_ordering::less : std::partial_ordering::greater;
    }
    // NaN makes the result unordered, which operator== reads as not equal.
    return *a.als_gleitzahl() <=> *b.als_gleitzahl();
}

// Booleans take part in arithmetic comparison, so true equals 1 and 1.0.
bool zahlartig(const Wert &w) {
    return w.ist_zahl() || w.art() == Wert::Art::Wahrheit;
}

} // namespace

// The order of the checks matters. Numbers come first so that different number kinds can be equal,
// and objects come before the kind test because an object may declare itself equal to a value of
// another kind. With two objects the left one decides.
bool operator==(const Wert &a, const Wert &b) {
    using A = Wert::Art;
    if (zahlartig(a) && zahlartig(b))
        return zahlen_vergleichen(a, b) == std::partial_ordering::equivalent;
    if (a.art() == A::Objekt)
        return a.objekt()->gleich(b);
    if (b.art() == A::Objekt)
        return b.objekt()->gleich(a);
    if (a.art() != b.art())
        return false;
    switch (a.art()) {
    case A::Undefiniert:
    case A::Keiner:
        return true;
    case A::Text:
        // The safe mark is not compared: a safe and a plain text with the same characters are
        // equal.
        return *a.text() == *b.text();
    case A::Liste:
        return *a.liste() == *b.liste();
    case A::Abbildung: {
        auto &x = *a.abbildung();
        auto &y = *b.abbildung();
        // Entry order does not matter. Since setzen keeps keys unique, equal sizes plus a match
        // for each key of x are enough.
        if (x.size() != y.size())
            return false;
        for (auto &[k, w] : x) {
            auto *andere = y.finden(k);
            if (!andere || !(*andere == w))
                return false;
        }
        return true;
    }
    case A::Funktion:
        // Functions and macros are equal only if both values share the same instance.
        return a.funktion() == b.funktion();
    case A::Makro:
        return a.makro_wert() == b.makro_wert();
    // Error values arrive here and are unequal to everything that is not an object, themselves
    // included.
    default:
        return false;
    }
}

// Returns nothing when the two values have no order, such as a text and a number or two maps;
// unordered is a different answer and comes from NaN.
std::optional<std::partial_ordering> vergleichen(const Wert &a, const Wert &b) {
    using A = Wert::Art;
    if (zahlartig(a) && zahlartig(b))
        return zahlen_vergleichen(a, b);
    if (a.art() == A::Objekt)
        return a.objekt()->vergleichen(b);
    if (b.art() == A::Objekt) {
        auto r = b.objekt()->vergleichen(a);
        if (!r)
            return r;
        // The object compared itself with a, so the result must be turned round: less becomes
        // greater, and equivalent and unordered stay.
        return 0 <=> *r;
    }
    if (a.art() == A::Text && b.art() == A::Text)
        return *a.text() <=> *b.text();
    if (a.art() == A::Liste && b.art() == A::Liste) {
        auto &x = *a.liste();
        auto &y = *b.liste();
        for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
            // Equal elements are skipped with == because they need not have an order: two none
            // values are equal, yet vergleichen gives nothing for them.
            if (x[i] == y[i])
                continue;
            // The first unequal pair decides, also when it has no order: [1, 2] is less than [1,
            // 3], but [1, "a"] against [1, 2] gives nothing.
            return vergleichen(x[i], y[i]);
        }
        // One list is the beginning of the other, so the shorter one is less.
        return x.size() <=> y.size();
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

Abbildung::Abbildung(std::initializer_list<std::pair<std::string_view, Wert>> paare) {
    // Each pair goes through setzen, so for a repeated key the last value wins at the position of
    // the first.
    eintraege_.reserve(paare.size());
    for (auto &[k, w] : paare)
        setzen(Wert(k), w);
}

// Searches linearly, which keeps entries in insertion order and makes filling n keys quadratic. On
// a match the old key stays and only the value changes: setting 1.0 in a map that holds the key 1
// leaves the key 1.
void Abbildung::setzen(Wert schluessel, Wert wert) {
    for (auto &[k, w] : eintraege_) {
        if (k == schluessel) {
            w = std::move(wert);
            return;
        }
    }
    eintraege_.emplace_back(std::move(schluessel), std::move(wert));
}

const Wert *Abbildung::finden(std::string_view schluessel) const {
    for (auto &[k, w] : eintraege_) {
        // Keys of other kinds are passed over, so the text "1" does not find the number 1.
        auto *t = k.text();
        if (t && *t == schluessel)
            return &w;
    }
    return nullptr;
}

const Wert *Abbildung::finden(const Wert &schluessel) const {
    // Text keys take the overload above, which compares characters directly. Other keys are
    // matched with ==, so 1 also finds an entry stored under 1.0 or true.
    if (auto *t = schluessel.text())
        return finden(std::string_view(*t));
    for (auto &[k, w] : eintraege_) {
        if (k == schluessel)
            return &w;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

const Wert *Aufruf::schluesselwort(std::string_view name) const {
    for (auto &b : benannt) {
        if (b.name == name)
            return &b.wert;
    }
    return nullptr;
}

std::expected<void, Fehler> Aufruf::nur_positionell(std::size_t min, std::size_t max) const {
    // Tested before the minimum, so a call with a keyword argument reports too many arguments even
    // if positional ones are missing.
    if (positionell.size() > max || !benannt.empty())
        return std::unexpected(Fehler{FehlerArt::ZuVieleArgumente, ""});
    if (positionell.size() < min)
        return std::unexpected(Fehler{FehlerArt::FehlendesArgument, ""});
    return {};
}

// ---------------------------------------------------------------------------------------------

void Objekt::anzeigen(std::string &ziel) const {
    ziel += diagnose();
}
// The defaults from here on describe an object without attributes, methods or order: undefined,
// unknown method and not comparable. A derived class overrides what it supports.
Wert Objekt::attribut(std::string_view) const {
    return {};
}
std::optional<Ergebnis> Objekt::methode(std::string_view, const Aufruf &) const {
    return std::nullopt;
}
std::optional<std::partial_ordering> Objekt::vergleichen(const Wert &) const {
    return std::nullopt;
}
bool Objekt::gleich(const Wert &anderer) const {
    // Identity by default. For a value that is no object, objekt() is null and never equals this.
    return anderer.objekt() == this;
}

} // namespace zuq::vorlagen
