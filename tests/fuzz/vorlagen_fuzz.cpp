// bibliotheken: zuq_vorlagen
// Compiles and renders arbitrary template text: no input may crash, hang or exhaust memory; every
// failure must come back as an error value.
#include "vorlagen/umgebung.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorlagen_fuzz {

using namespace zuq::vorlagen;

namespace {

// Each input is rendered twice, under two template names, with one shared environment and one
// shared set of values. Both are built on the first input and kept in function statics for the
// later ones. The environment also holds two small named templates and a function that an input
// can refer to.
const Umgebung &umgebung() {
    static const Umgebung u = [] {
        Umgebung x;
        x.methoden_setzen(kompatible_methode);
        // Loops and recursion may multiply work; the limits keep each input short.
        x.grenzen_setzen(Grenzen{200000, 1u << 20});
        // Any count but one positional argument comes back as an error value; a single one gives
        // its display text behind a slash.
        x.funktion_setzen("url_for", [](const Aufruf &a) -> Ergebnis {
            if (a.positionell.size() != 1)
                return std::unexpected(Fehler{FehlerArt::ZuVieleArgumente, ""});
            return Wert("/" + a.positionell[0].anzeige());
        });
        (void)x.vorlage_hinzufuegen("basis.html",
                                    "<t>{% block titel %}B{% endblock %}</t>{% block inhalt %}{% endblock %}");
        (void)x.vorlage_hinzufuegen("teil.html", "{{ name }}|{{ zahl + 1 }}");
        return x;
    }();
    return u;
}

Wert kontext() {
    Liste zeilen;
    for (int i = 0; i < 4; ++i) {
        zeilen.emplace_back(
            Abbildung{{"id", i}, {"name", i % 2 ? "Ö<&>'\"" : "Lisa Marie"}, {"wert", i * 1.5}, {"leer", nullptr}});
    }
    // The largest unsigned and the smallest signed 64-bit value are among the numbers; the latter
    // is a subtraction because 9223372036854775808 does not fit long long.
    return Wert(Abbildung{{"zeilen", Wert(std::move(zeilen))},
                          {"name", "x y"},
                          {"zahl", 7},
                          {"gross", 18446744073709551615ull},
                          {"klein", -9223372036854775807LL - 1},
                          {"nichts", nullptr},
                          {"ja", true},
                          {"abb", Wert(Abbildung{{"k", "v"}})}});
}

} // namespace
} // namespace vorlagen_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *daten, std::size_t groesse) {
    using namespace vorlagen_fuzz;
    static const Wert k = kontext();
    std::string quelltext(reinterpret_cast<const char *>(daten), groesse);
    auto &u = umgebung();
    for (const char *name : {"f.html", "f.txt"}) {
        auto r = u.text_rendern(name, quelltext, k);
        // Building the long error text is exercised too.
        if (!r)
            (void)r.error().ausfuehrlich();
    }
    return 0;
}
