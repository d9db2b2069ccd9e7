/*
 * Holds what templates are compiled and rendered against, and defines how output is escaped and
 * how attributes, items and loop elements are read from a value. Adding a template compiles it
 * against this environment and stores the finished tree under its name; a one-off text takes the
 * same path but is not stored. Named lookups return a null pointer for an unknown name, and
 * attribute and item access returns undefined, so the caller decides whether absence is an error.
 * Iteration reports a value it cannot walk as an error.
 */
#include "vorlagen/umgebung.hpp"
#include "text/maskieren.hpp"
#include "vorlagen/unicode_text.hpp"

#include "vorlagen/vorlage.hpp"

#include <fmt/format.h>

namespace zuq::vorlagen {

Maskierung maskierung_fuer_name(std::string_view name) {
    for (std::string_view endung : {".j2", ".jinja2", ".jinja"}) {
        // The break lets at most one template suffix go: "a.html.j2" becomes "a.html" and gives
        // Html, while "a.html.j2.j2" keeps the extension "j2" and gives Aus.
        if (name.ends_with(endung)) {
            name.remove_suffix(endung.size());
            break;
        }
    }
    auto punkt = name.rfind('.');
    if (punkt == std::string_view::npos)
        return Maskierung::Aus;
    // Only the part after the last dot counts, compared case-sensitively, so "x.json.txt" and
    // "x.HTML" both give Aus.
    auto e = name.substr(punkt + 1);
    if (e == "html" || e == "htm" || e == "xml")
        return Maskierung::Html;
    if (e == "json" || e == "json5" || e == "js" || e == "yaml" || e == "yml")
        return Maskierung::Json;
    return Maskierung::Aus;
}

std::expected<void, Fehler> standard_formatierer(std::string &ziel, Maskierung modus, const Wert &wert) {
    if (wert.ist_undefiniert())
        return {};
    if (auto *t = wert.text()) {
        if (modus == Maskierung::Aus || wert.ist_sicher())
            ziel += *t;
        else
            zuq::text::html_anhaengen(ziel, *t);
        return {};
    }
    // Numbers, booleans and none display without characters that HTML escaping would change, so
    // they skip the temporary string needed below.
    if (modus == Maskierung::Aus || wert.ist_zahl() || wert.art() == Wert::Art::Wahrheit || wert.ist_keiner()) {
        wert.anzeigen(ziel);
        return {};
    }
    // Lists, maps and objects are displayed first and escaped as one string. A text marked safe
    // inside a list is therefore escaped too.
    zuq::text::html_anhaengen(ziel, wert.anzeige());
    return {};
}

Umgebung::Umgebung() : formatierer_(standard_formatierer) {
    intern::standard_einrichten(*this);
}
Umgebung::~Umgebung() = default;
// Moving a std::map hands over its nodes, so pointers obtained from the lookups, such as the
// filters held in compiled expressions, stay valid in the target.
Umgebung::Umgebung(Umgebung &&) noexcept = default;
Umgebung &Umgebung::operator=(Umgebung &&) noexcept = default;

void Umgebung::filter_setzen(std::string name, Filter filter) {
    // Replacing assigns into the existing map node. Its address stays the same, so a pointer from
    // filter_finden then leads to the new filter.
    filter_[std::move(name)] = std::move(filter);
}
void Umgebung::test_setzen(std::string name, Test test) {
    tests_[std::move(name)] = std::move(test);
}
void Umgebung::funktion_setzen(std::string name, Funktion funktion) {
    globale_[std::move(name)] = Wert(std::move(funktion));
}
void Umgebung::formatierer_setzen(Formatierer formatierer) {
    formatierer_ = std::move(formatierer);
}
void Umgebung::methoden_setzen(MethodenBehandler behandler) {
    methoden_ = std::move(behandler);
}

std::expected<void, Fehler> Umgebung::vorlage_hinzufuegen(std::string name, std::string quelltext) {
    // The name is passed as a copy because it is still needed as the map key below. If compiling
    // fails, a template already stored under this name stays in place.
    auto v = intern::kompilieren(*this, name, std::move(quelltext));
    if (!v)
        return std::unexpected(std::move(v.error()));
    vorlagen_[std::move(name)] = std::move(*v);
    return {};
}

std::vector<std::string> Umgebung::vorlagen_namen() const {
    std::vector<std::string> n;
    for (auto &[k, _] : vorlagen_)
        n.push_back(k);
    return n;
}

std::expected<std::string, Fehler> Umgebung::text_rendern(std::string_view name, std::string_view quelltext,
                                                          const Wert &kontext) const {
    // The local pointer owns the compiled tree until the render has returned its string; the
    // environment is not changed.
    auto v = intern::kompilieren(*this, std::string(name), std::string(quelltext));
    if (!v)
        return std::unexpected(std::move(v.error()));
    return intern::rendern(*this, **v, std::span<const Wert>(&kontext, 1));
}

const Filter *Umgebung::filter_finden(std::string_view name) const {
    auto it = filter_.find(name);
    return it == filter_.end() ? nullptr : &it->second;
}
const Test *Umgebung::test_finden(std::string_view name) const {
    auto it = tests_.find(name);
    return it == tests_.end() ? nullptr : &it->second;
}
const Wert *Umgebung::global_finden(std::string_view name) const {
    auto it = globale_.find(name);
    return it == globale_.end() ? nullptr : &it->second;
}
const intern::Vorlage *Umgebung::vorlage_finden(std::string_view name) const {
    auto it = vorlagen_.find(name);
    return it == vorlagen_.end() ? nullptr : it->second.get();
}

// ---------------------------------------------------------------------------------------------

Wert attribut_von(const Wert &wert, std::string_view name) {
    if (auto *m = wert.abbildung()) {
        auto *w = m->finden(name);
        return w ? *w : Wert();
    }
    if (auto *o = wert.objekt())
        return o->attribut(name);
    return {};
}

namespace {} // namespace

Wert element_von(const Wert &wert, const Wert &schluessel) {
    if (auto *m = wert.abbildung()) {
        auto *w = m->finden(schluessel);
        return w ? *w : Wert();
    }
    // Turns a key into a position below n, or nothing. With n = 3, -1 becomes 2, while -4 becomes
    // -1 and is rejected, as is 3. A boolean counts as 0 or 1.
    auto index = [&](std::size_t n) -> std::optional<std::size_t> {
        if (schluessel.art() == Wert::Art::Gleitzahl)
            return std::nullopt;
        auto i = schluessel.als_ganzzahl();
        if (!i)
            return std::nullopt;
        std::int64_t k = *i < 0 ? *i + static_cast<std::int64_t>(n) : *i;
        if (k < 0 || k >= static_cast<std::int64_t>(n))
            return std::nullopt;
        return static_cast<std::size_t>(k);
    };
    if (auto *l = wert.liste()) {
        auto i = index(l->size());
        return i ? (*l)[*i] : Wert();
    }
    if (auto *t = wert.text()) {
        // Indexing counts UTF-8 sequences, not bytes, so item 1 of "äb" is "b". The whole text is
        // cut up for each access.
        auto z = text::zeichenfolgen(*t);
        auto i = index(z.size());
        return i ? Wert(z[*i]) : Wert();
    }
    if (auto *o = wert.objekt()) {
        if (auto *n = schluessel.text())
            return o->attribut(*n);
    }
    return {};
}

std::expected<Liste, Fehler> elemente_von(const Wert &wert) {
    switch (wert.art()) {
    case Wert::Art::Undefiniert:
        return Liste{};
    case Wert::Art::Liste:
        return *wert.liste();
    case Wert::Art::Abbildung: {
        Liste l;
        l.reserve(wert.abbildung()->size());
        for (auto &[k, _] : *wert.abbildung())
            l.push_back(k);
        return l;
    }
    case Wert::Art::Text: {
        Liste l;
        for (auto z : text::zeichenfolgen(*wert.text()))
            l.emplace_back(z);
        return l;
    }
    case Wert::Art::Objekt:
        // An object that offers no elements leaves the switch and gets the same "is not iterable"
        // error as a number.
        if (auto e = wert.objekt()->elemente())
            return std::move(*e);
        break;
    case Wert::Art::Fehler:
        // An error stored as a value surfaces here unchanged instead of being reported as not
        // iterable.
        return std::unexpected(*wert.fehler_wert());
    default:
        break;
    }
    return std::unexpected(Fehler{FehlerArt::UngueltigeOperation, fmt::format("{} is not iterable", wert.artname())});
}

} // namespace zuq::vorlagen
