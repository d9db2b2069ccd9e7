// The compiled form of a template: a tree of statements and expressions, built once by the
// compiler and then only read by renders on any thread. Internal to the engine.
#pragma once

#include "vorlagen/umgebung.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace zuq::vorlagen::intern {

enum class AusdruckArt : std::uint8_t {
    Literal,    // wert
    Name,       // name
    Attribut,   // kinder[0].name
    Element,    // kinder[0][kinder[1]]
    Ausschnitt, // kinder[0][kinder[1]:kinder[2]]; missing bounds are null
    Aufruf,     // kinder[0](kinder[1..1+anzahl_pos], keywords...)
    Filter,     // kinder[0] | name(args)
    Test,       // kinder[0] is [not] name(args)
    Nicht,
    Minus,
    Plus,
    Binaer, // op
    Und,
    Oder,
    Vergleich, // op, chained: kinder[0] op kinder[1] ...; ops in `ops`
    Bedingt,   // kinder[1] if kinder[0] else kinder[2] (kinder[2] may be null)
    ListeLit,
    AbbLit, // kinder: key, value, key, value ...
};

enum class Op : std::uint8_t {
    Add,
    Sub,
    Mul,
    Div,
    FloorDiv,
    Mod,
    Pow,
    Concat,
    Gleich,
    Ungleich,
    Kleiner,
    KleinerGleich,
    Groesser,
    GroesserGleich,
    In,
    NichtIn,
};

struct Ausdruck {
    AusdruckArt art;
    Op op = Op::Add;
    bool negiert = false; // `is not`
    std::uint32_t zeile = 0;
    std::uint32_t anzahl_pos = 0; // positional arguments of a call/filter/test
    Wert wert;
    std::string name;
    std::vector<std::unique_ptr<Ausdruck>> kinder;
    std::vector<std::string> schluessel; // keyword names of a call, in order, after the positionals
    std::vector<Op> ops;                 // chained comparison operators
    const Filter *filter = nullptr;      // resolved at compile time
    const Test *test = nullptr;
};

struct Anweisung;
using Rumpf = std::vector<Anweisung>;

enum class AnweisungArt : std::uint8_t {
    Text,
    Ausgabe,
    Wenn,
    Fuer,
    Block,
    Erweitert,
    Setzen,
    SetzenBlock,
    Makro,
    Mit,
    Einbinden,
    Maskieren,
};

struct Vorlage;

struct MakroWert {
    const Anweisung *definition;
    const Vorlage *vorlage;
};

struct Anweisung {
    AnweisungArt art;
    std::uint32_t zeile = 0;
    std::string text;                        // Text; Block/Makro name
    std::unique_ptr<Ausdruck> a;             // Ausgabe, Fuer iterable, Setzen value, Erweitert/Einbinden name
    std::unique_ptr<Ausdruck> b;             // Fuer filter
    std::vector<std::string> ziele;          // Fuer/Setzen targets; Setzen on attribute: {obj, attr}
    bool attribut_ziel = false;              // {% set ns.attr = ... %}
    bool fehlend_erlaubt = false;            // include ... ignore missing
    bool ohne_kontext = false;               // include ... without context
    Maskierung maskierung = Maskierung::Aus; // Maskieren
    std::vector<std::pair<std::unique_ptr<Ausdruck>, Rumpf>> zweige; // Wenn
    Rumpf rumpf;
    Rumpf sonst;
    std::vector<std::pair<std::string, std::unique_ptr<Ausdruck>>> parameter; // Makro; Mit bindings
    std::shared_ptr<const MakroWert> makro;                                   // Makro
};

struct Vorlage {
    std::string name;
    std::string quelltext;
    Maskierung maskierung = Maskierung::Aus;
    Rumpf rumpf;
    bool erweitert = false; // holds an `extends`
    // Size of the last output, as the reservation for the next render (a hint; relaxed order).
    mutable std::atomic<std::size_t> letzte_groesse{0};
    std::vector<std::pair<std::string, const Anweisung *>> bloecke; // every block, any depth
};

// Compiles a template; the environment supplies filters and tests.
std::expected<std::shared_ptr<Vorlage>, Fehler> kompilieren(const Umgebung &umgebung, std::string name,
                                                            std::string quelltext);

std::expected<std::string, Fehler> rendern(const Umgebung &u, const Vorlage &v, std::span<const Wert> schichten);

// The value of `namespace(...)`: an object whose attributes templates may assign.
Wert namensraum_anlegen(const Aufruf &a);

// The standard filters, tests and functions.
void standard_einrichten(Umgebung &u);

// The source lines around `zeile`, the line itself marked, for detailed error texts.
std::string auszug(std::string_view quelltext, std::uint32_t zeile);

} // namespace zuq::vorlagen::intern
