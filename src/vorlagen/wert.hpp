// Values of the template engine.
//
// A `Wert` is small (one pointer or number plus a tag) and cheap to copy: texts, lists, maps,
// functions and objects are shared, immutable after construction, and may be read by any number
// of threads at once. The only mutable value kind is the namespace object a template creates for
// itself during one render, which never leaves that render.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace zuq::vorlagen {

// Kinds of engine errors; each has a fixed English name that heads its text.
enum class FehlerArt : std::uint8_t {
    Syntax,              // the template text does not compile
    VorlageUnbekannt,    // extends/include/render of a name the environment does not hold
    UngueltigeOperation, // an operation that is not defined for its values
    UnbekannteMethode,   // a method call no one answers
    UnbekannterFilter,
    UnbekannterTest,
    ZuVieleArgumente,
    FehlendesArgument,
    Undefiniert,   // an undefined value used where a value is needed
    Rekursion,     // nesting deeper than the limit
    Schreibfehler, // the formatter could not write
};

// The kind's own name, for instance "unknown method".
std::string_view fehlerart_name(FehlerArt art);

// An engine error. Functions and filters fill `art` and `detail`; the engine adds where it happened.
struct Fehler {
    FehlerArt art = FehlerArt::UngueltigeOperation;
    std::string detail;
    std::string vorlage;     // template name, empty when not known
    std::uint32_t zeile = 0; // 1-based line, 0 when not known
    std::string auszug;      // source lines around `zeile`, when the engine has them

    Fehler() = default;
    Fehler(FehlerArt a, std::string d) : art(a), detail(std::move(d)) {}

    // "unknown method: string has no method named foo (in seite.html:3)"
    std::string text() const;
    // text() and, when known, the source excerpt with the line marked.
    std::string ausfuehrlich() const;
};

class Wert;
class Objekt;
class Umgebung;
class Abbildung;
struct Aufruf;

using Liste = std::vector<Wert>;
using Ergebnis = std::expected<Wert, Fehler>;
using Funktion = std::function<Ergebnis(const Aufruf &)>;

namespace intern {
struct MakroWert; // a macro bound to its template; only the renderer knows its inside
}

struct Keiner {
    bool operator==(const Keiner &) const = default;
};

class Wert {
public:
    enum class Art : std::uint8_t {
        Undefiniert,
        Keiner,
        Wahrheit,
        Ganzzahl,
        Natuerlich,
        Gleitzahl,
        Text,
        Liste,
        Abbildung,
        Funktion,
        Objekt,
        Makro,
        Fehler,
    };

    Wert() = default; // undefined
    Wert(Keiner) : v_(Keiner{}) {}
    Wert(std::nullptr_t) : v_(Keiner{}) {}
    Wert(bool b) : v_(b) {}
    Wert(int i) : v_(std::int64_t{i}) {}
    Wert(long i) : v_(std::int64_t{i}) {}
    Wert(long long i) : v_(std::int64_t{i}) {}
    Wert(unsigned i) : v_(std::uint64_t{i}) {}
    Wert(unsigned long i) : v_(std::uint64_t{i}) {}
    Wert(unsigned long long i) : v_(std::uint64_t{i}) {}
    Wert(double d) : v_(d) {}
    Wert(const char *s) : Wert(std::string(s)) {}
    Wert(std::string_view s) : Wert(std::string(s)) {}
    Wert(std::string s) : v_(TextT{std::make_shared<const std::string>(std::move(s)), false}) {}
    Wert(Liste l);
    Wert(Abbildung a);
    Wert(Funktion f);
    Wert(std::shared_ptr<const Objekt> o);
    // Any value object of the program: Wert(std::make_shared<DatumZeit>(...)).
    template <class T>
    requires(!std::is_same_v<std::remove_const_t<T>, Objekt>) Wert(std::shared_ptr<T> o)
        : Wert(std::shared_ptr<const Objekt>(std::move(o))) {}

    // A text marked safe: the formatter writes it without escaping.
    static Wert sicher(std::string s);
    // An error value: a render fails where a template touches it.
    static Wert fehler(Fehler f);
    static Wert makro(std::shared_ptr<const intern::MakroWert> m);

    Art art() const { return static_cast<Art>(v_.index()); }
    bool ist_undefiniert() const { return art() == Art::Undefiniert; }
    bool ist_keiner() const { return art() == Art::Keiner; }
    bool ist_text() const { return art() == Art::Text; }
    bool ist_sicher() const; // a text marked safe
    bool ist_zahl() const;   // integer, unsigned, float (not boolean)
    bool ist_aufrufbar() const { return art() == Art::Funktion || art() == Art::Makro; }

    // Accessors return nullptr / nullopt when the value is of another kind.
    const bool *wahrheit() const { return std::get_if<bool>(&v_); }
    std::optional<std::int64_t> als_ganzzahl() const; // booleans, integers, unsigned within range; floats never
    std::optional<double> als_gleitzahl() const;      // booleans and all numbers
    const std::string *text() const;
    const Liste *liste() const;
    const Abbildung *abbildung() const;
    const Funktion *funktion() const;
    const Objekt *objekt() const;
    const intern::MakroWert *makro_wert() const;
    const Fehler *fehler_wert() const;

    // Truth as in Jinja: undefined, none, false, 0, 0.0, "", [] and {} are false.
    bool wahr() const;
    // The display text (Python's str()): None, True, 2.0, [1, 'a'], {'k': 1}; undefined gives "".
    void anzeigen(std::string &ziel) const;
    std::string anzeige() const;
    // Python's repr(): texts quoted, everything else as anzeigen.
    void darstellen(std::string &ziel) const;
    // Kind name for error texts: "string", "number", "map", "undefined" ...
    std::string_view artname() const;

    // Equality as in Python: 1 == 1.0 == true; lists and maps compare element-wise.
    friend bool operator==(const Wert &a, const Wert &b);
    // Order of numbers, texts and lists; nullopt when the two have no order.
    friend std::optional<std::partial_ordering> vergleichen(const Wert &a, const Wert &b);

private:
    struct TextT {
        std::shared_ptr<const std::string> s;
        bool sicher;
    };
    using V = std::variant<std::monostate, Keiner, bool, std::int64_t, std::uint64_t, double, TextT,
                           std::shared_ptr<const Liste>, std::shared_ptr<const Abbildung>,
                           std::shared_ptr<const Funktion>, std::shared_ptr<const Objekt>,
                           std::shared_ptr<const intern::MakroWert>, std::shared_ptr<const Fehler>>;
    V v_;
};

// An ordered map. Keys are values (normally texts); setting an existing key keeps its place.
class Abbildung {
public:
    Abbildung() = default;
    Abbildung(std::initializer_list<std::pair<std::string_view, Wert>> paare);

    void setzen(Wert schluessel, Wert wert);
    const Wert *finden(std::string_view schluessel) const;
    const Wert *finden(const std::string &schluessel) const { return finden(std::string_view(schluessel)); }
    const Wert *finden(const char *schluessel) const { return finden(std::string_view(schluessel)); }
    const Wert *finden(const Wert &schluessel) const;
    std::size_t size() const { return eintraege_.size(); }
    bool empty() const { return eintraege_.empty(); }
    void reserve(std::size_t n) { eintraege_.reserve(n); }
    auto begin() const { return eintraege_.begin(); }
    auto end() const { return eintraege_.end(); }

private:
    std::vector<std::pair<Wert, Wert>> eintraege_;
};

// A keyword argument of a call.
struct Benannt {
    std::string_view name;
    Wert wert;
};

// The arguments of a function, filter, test or method call.
struct Aufruf {
    std::span<const Wert> positionell;
    std::span<const Benannt> benannt;
    const Umgebung *umgebung = nullptr; // set by the renderer for filters that need tests or filters

    // The keyword argument of this name, or nullptr.
    const Wert *schluesselwort(std::string_view name) const;
    // Errors "too many arguments" / "missing argument" unless the count of positional arguments
    // lies in [min, max] and no keyword argument is given.
    std::expected<void, Fehler> nur_positionell(std::size_t min, std::size_t max) const;
};

// A value object of the program: its own text, attributes, methods and order.
class Objekt {
public:
    virtual ~Objekt() = default;
    // The printed form; default: the diagnostic form.
    virtual void anzeigen(std::string &ziel) const;
    // Form for debugging output, such as "DatumZeit(2024-06-21T09:05:07)".
    virtual std::string diagnose() const = 0;
    // Attribute lookup; undefined (the default) when the object has no such attribute.
    virtual Wert attribut(std::string_view name) const;
    // A method call; the default answers none, and the engine then reports an unknown method.
    virtual std::optional<Ergebnis> methode(std::string_view name, const Aufruf &aufruf) const;
    // Order against another value; nullopt (the default) when there is none.
    virtual std::optional<std::partial_ordering> vergleichen(const Wert &anderer) const;
    // Equality; the default is identity.
    virtual bool gleich(const Wert &anderer) const;
    virtual bool wahr() const { return true; }
    // Objects a template may iterate over give their elements here.
    virtual std::optional<Liste> elemente() const { return std::nullopt; }
    // Assignment of an attribute by `{% set obj.name = ... %}`; only namespaces allow it.
    virtual bool attribut_setzen(std::string_view name, Wert wert) const { return false; }
};

// The text form of a float as the engine prints it: shortest round-trip text, never in
// exponent form, ".0" added to whole values; "NaN", "inf", "-inf".
void gleitzahl_anzeigen(double d, std::string &ziel);

// Error helpers for functions and filters.
Fehler fehler_ungueltig(std::string detail);
Fehler fehler_unbekannte_methode(const Wert &wert, std::string_view name);

} // namespace zuq::vorlagen
