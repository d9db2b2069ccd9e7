// The template environment: a set of compiled templates with their filters, tests, functions,
// output formatter and method handler.
//
// Contract: an environment is filled on one thread (filters, functions, then templates) and is
// afterwards only read; `rendern` may then run on any number of threads at once without a lock.
// Templates are compiled when they are added, never at render time.
#pragma once

#include "vorlagen/wert.hpp"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace zuq::vorlagen {

// Escaping of output expressions, chosen per template by its name and switched by
// `{% autoescape %}` blocks.
enum class Maskierung : std::uint8_t { Aus, Html, Json };

// The name rule: ".j2", ".jinja2" or ".jinja" removed once; then "html", "htm", "xml" give Html;
// "json", "json5", "js", "yaml", "yml" give Json; anything else Aus.
Maskierung maskierung_fuer_name(std::string_view name);

// Writes the value of one output expression. Fails only when writing itself fails.
using Formatierer = std::function<std::expected<void, Fehler>(std::string &ziel, Maskierung modus, const Wert &wert)>;
// Answers a method call that the value itself does not answer; nullopt means "unknown method".
using MethodenBehandler =
    std::function<std::optional<Ergebnis>(const Wert &wert, std::string_view name, const Aufruf &aufruf)>;
using Filter = std::function<Ergebnis(const Wert &wert, const Aufruf &aufruf)>;
using Test = std::function<std::expected<bool, Fehler>(const Wert &wert, const Aufruf &aufruf)>;

namespace intern {
struct Vorlage;
}

// The standard formatter: display text, nothing for undefined; texts marked safe and mode Aus
// unescaped; every other mode HTML-escaped.
std::expected<void, Fehler> standard_formatierer(std::string &ziel, Maskierung modus, const Wert &wert);

// The compatibility methods on strings, maps and lists (Python's meaning): upper, lower, strip,
// split, startswith, isdigit, format, join ...; items, keys, values, get; count.
std::optional<Ergebnis> kompatible_methode(const Wert &wert, std::string_view name, const Aufruf &aufruf);

// Serialises a value as JSON; texts and keys escaped so that the result is safe inside HTML and
// a <script> block (< > & ' as \u003c \u003e \u0026 \u0027). `einruecken` > 0 pretty-prints.
std::expected<std::string, Fehler> als_json(const Wert &wert, int einruecken = 0);

// Limits of one render; 0 means no limit. For untrusted template texts (the fuzzer); the
// built-in templates need none.
struct Grenzen {
    std::uint64_t schritte = 0;      // evaluated statements and expressions
    std::uint64_t ausgabe_bytes = 0; // bytes written, all nested buffers together
};

class Umgebung {
public:
    // The standard environment: the standard filters, tests and functions (range, namespace,
    // dict), the standard formatter and no method handler.
    Umgebung();
    ~Umgebung();
    Umgebung(Umgebung &&) noexcept;
    Umgebung &operator=(Umgebung &&) noexcept;
    Umgebung(const Umgebung &) = delete;
    Umgebung &operator=(const Umgebung &) = delete;

    // Registration; a later registration of the same name replaces the earlier one. Filters and
    // tests must be registered before the templates that use them are added.
    void filter_setzen(std::string name, Filter filter);
    void test_setzen(std::string name, Test test);
    void funktion_setzen(std::string name, Funktion funktion);
    void formatierer_setzen(Formatierer formatierer);
    void methoden_setzen(MethodenBehandler behandler);
    void grenzen_setzen(Grenzen grenzen) { grenzen_ = grenzen; }
    const Grenzen &grenzen() const { return grenzen_; }

    // Compiles `quelltext` as the template `name` (replacing one of the same name). A compile
    // error carries the template name and line.
    std::expected<void, Fehler> vorlage_hinzufuegen(std::string name, std::string quelltext);
    std::vector<std::string> vorlagen_namen() const; // ascending

    // Renders the template `name`. A name is looked up in the template's own variables, then in
    // the layers from the last to the first (the first that yields a value other than undefined
    // wins; layers that are not maps are skipped), then among the globals.
    std::expected<std::string, Fehler> rendern(std::string_view name, std::span<const Wert> schichten) const;
    std::expected<std::string, Fehler> rendern(std::string_view name, const Wert &kontext) const;
    // Compiles and renders a text once, for tests and one-off texts.
    std::expected<std::string, Fehler> text_rendern(std::string_view name, std::string_view quelltext,
                                                    const Wert &kontext) const;

    // For filters and the renderer.
    const Filter *filter_finden(std::string_view name) const;
    const Test *test_finden(std::string_view name) const;
    const Wert *global_finden(std::string_view name) const;
    const intern::Vorlage *vorlage_finden(std::string_view name) const;
    const Formatierer &formatierer() const { return formatierer_; }
    const MethodenBehandler &methoden() const { return methoden_; }

private:
    std::map<std::string, Filter, std::less<>> filter_;
    std::map<std::string, Test, std::less<>> tests_;
    std::map<std::string, Wert, std::less<>> globale_;
    std::map<std::string, std::shared_ptr<const intern::Vorlage>, std::less<>> vorlagen_;
    Formatierer formatierer_;
    MethodenBehandler methoden_;
    Grenzen grenzen_;
};

// Attribute lookup as `obj.name` does it: a map's entry, an object's attribute; undefined otherwise.
Wert attribut_von(const Wert &wert, std::string_view name);
// Item lookup as `obj[schluessel]` does it (negative list indices count from the end).
Wert element_von(const Wert &wert, const Wert &schluessel);
// The elements a for loop visits: list elements, map keys, characters of a text, an object's
// elements; undefined gives none; other values give an error.
std::expected<Liste, Fehler> elemente_von(const Wert &wert);

} // namespace zuq::vorlagen
