/*
 * Renders small template sources through an Umgebung and compares the resulting text, or the error
 * text with its template name and line, with fixed strings. Many tests share one setup:
 * test_umgebung registers the compatibility methods, a function and a filter, and kontext builds
 * the data they read. Sources are either rendered directly with text_rendern or first added by
 * name and then rendered with rendern, which inheritance and includes need. Further tests cover
 * context layers, escaping by name, limits on nesting and size, error values, and rendering from
 * several threads at once.
 */
#include "vorlagen/umgebung.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace zuq::vorlagen {
namespace {

// A value object as the frame's date-time will be: own text, a method, an order.
class Tag final : public Objekt {
public:
    explicit Tag(int n) : n_(n) {}
    std::string diagnose() const override { return "Tag(" + std::to_string(n_) + ")"; }
    void anzeigen(std::string &z) const override { z += "Tag " + std::to_string(n_); }
    std::optional<Ergebnis> methode(std::string_view name, const Aufruf &a) const override {
        // The name, the argument count and the argument type must all match; anything else returns
        // nullopt, meaning not handled, which is distinct from a result that holds an error. The
        // object itself stays unchanged: with tag at 3, tag.plus(2) yields a new Tag of 5.
        if (name == "plus" && a.positionell.size() == 1 && a.positionell[0].als_ganzzahl()) {
            return Wert(std::shared_ptr<const Objekt>(
                std::make_shared<Tag>(n_ + static_cast<int>(*a.positionell[0].als_ganzzahl()))));
        }
        return std::nullopt;
    }
    std::optional<std::partial_ordering> vergleichen(const Wert &w) const override {
        // The cast gives null for an object of another class and for a null pointer alike, and
        // both then mean that no order exists.
        auto *t = dynamic_cast<const Tag *>(w.objekt());
        if (!t)
            return std::nullopt;
        return n_ <=> t->n_;
    }
    // Compares the number, not the address: tag.plus(2) and tag2 are separate objects, but both
    // hold 5 and must be equal.
    bool gleich(const Wert &w) const override {
        auto *t = dynamic_cast<const Tag *>(w.objekt());
        return t && t->n_ == n_;
    }

private:
    int n_;
};

// Each call builds a fresh environment, so what one test adds is not visible to another.
Umgebung test_umgebung() {
    Umgebung u;
    u.methoden_setzen(kompatible_methode);
    // The keyword mal replaces the default factor of 2: doppelt(4) gives 8 and doppelt(4, mal=3)
    // gives 12.
    u.funktion_setzen("doppelt", [](const Aufruf &a) -> Ergebnis {
        auto i = a.positionell.empty() ? std::nullopt : a.positionell[0].als_ganzzahl();
        const Wert *faktor = a.schluesselwort("mal");
        return Wert(*i * (faktor ? *faktor->als_ganzzahl() : 2));
    });
    u.filter_setzen("klammern",
                    [](const Wert &w, const Aufruf &) -> Ergebnis { return Wert("(" + w.anzeige() + ")"); });
    return u;
}

// The expected strings depend on these exact values. The points 12, 7 and 20 sum to 39, and a
// filter for more than 10 drops the middle entry, so a loop has to renumber and recount. zwei is a
// double in order to print as 2.0, and gross is the largest unsigned 64-bit number, which a signed
// one could not hold.
Wert kontext() {
    Liste schueler;
    schueler.emplace_back(Abbildung{{"name", "Lisa"}, {"punkte", 12}, {"klasse", "5a"}});
    schueler.emplace_back(Abbildung{{"name", "Ole"}, {"punkte", 7}, {"klasse", "5b"}});
    schueler.emplace_back(Abbildung{{"name", "Ada"}, {"punkte", 20}, {"klasse", "6a"}});
    return Wert(Abbildung{
        {"schueler", Wert(std::move(schueler))},
        {"leer", Wert(Liste{})},
        {"gefaehrlich", "<>&'\""},
        {"pfad", "a/b"},
        {"nichts", nullptr},
        {"ja", true},
        {"zwei", 2.0},
        {"zahl", 42},
        {"gross", std::uint64_t{18446744073709551615ull}},
        {"text", "  Hallo Welt  "},
        {"abb", Wert(Abbildung{{"a", 1}, {"b", 2}})},
        {"tag", Wert(std::make_shared<Tag>(3))},
        {"tag2", Wert(std::shared_ptr<const Objekt>(std::make_shared<Tag>(5)))},
    });
}

struct Fall {
    const char *quelltext;
    const char *erwartet;
};

// Every row renders under the name t.html, so HTML escaping is on unless the template turns it off
// or marks a value as safe. That is why even the quotes in a printed list appear as &#39;.
TEST(Vorlagen, RendernTabelle) {
    // Some rows pin rules that are easy to break. A loop's own filter runs before loop.length is
    // known, so two of three entries print Lisa2Ada2. A set inside a loop does not reach the outer
    // x, which stays 1, whereas an attribute of a namespace does carry the sum out. An undefined
    // value prints as nothing, but null prints as None.
    const Fall faelle[] = {
        // values and their text
        {"{{ nichts }}|{{ ja }}|{{ zwei }}|{{ unbekannt }}|{{ zahl }}|{{ gross }}",
         "None|True|2.0||42|18446744073709551615"},
        {"{{ [1, 'a', none] }} {{ {'k': 1.5} }}", "[1, &#39;a&#39;, None] {&#39;k&#39;: 1.5}"},
        {"{{ 0.1 }} {{ 1e20 }} {{ -3 }} {{ 7 / 2 }} {{ 7 // 2 }} {{ -7 % 3 }} {{ 2 ** 10 }}",
         "0.1 100000000000000000000.0 -3 3.5 3 2 1024"},
        // escaping
        {"{{ gefaehrlich }}|{{ pfad }}", "&lt;&gt;&amp;&#39;&#34;|a/b"},
        {"{{ gefaehrlich|safe }}", "<>&'\""},
        {"{{ '<b>'|safe ~ gefaehrlich }}", "<b>&lt;&gt;&amp;&#39;&#34;"},
        {"{% autoescape false %}{{ gefaehrlich }}{% endautoescape %}", "<>&'\""},
        {"<script>var d = {{ {'n': '</script><b>&\\'x'}|tojson }};</script>",
         "<script>var d = {\"n\":\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\\u0027x\"};</script>"},
        {"{{ schueler|map(attribute='punkte')|list|tojson }}", "[12,7,20]"},
        // loops
        {"{% for s in schueler %}{{ loop.index }}:{{ s.name }}{% if not loop.last %},{% endif %}{% endfor %}",
         "1:Lisa,2:Ole,3:Ada"},
        {"{% for s in leer %}x{% else %}keine{% endfor %}", "keine"},
        {"{% for s in schueler if s.punkte > 10 %}{{ s.name }}{{ loop.length }}{% else %}-{% endfor %}", "Lisa2Ada2"},
        {"{% for k, v in abb.items() %}{{ k }}={{ v }};{% endfor %}", "a=1;b=2;"},
        {"{% for k in abb %}{{ k }}{% endfor %}", "ab"},
        {"{% for i in range(3) %}{{ loop.cycle('a', 'b') }}{{ loop.revindex }}{% endfor %}", "a3b2a1"},
        {"{% set ns = namespace(summe=0) %}{% for s in schueler %}{% set ns.summe = ns.summe + s.punkte %}{% endfor %}"
         "{{ ns.summe }}",
         "39"},
        {"{% set x = 1 %}{% for s in schueler %}{% set x = 5 %}{% endfor %}{{ x }}", "1"},
        // whitespace control and comments
        {"a  {%- if true %} b {% endif -%}  c", "a b c"},
        {"a {#- comment -#} b\n", "ab"},
        {"{% raw %}{{ nicht }}{% endraw %}", "{{ nicht }}"},
        // conditions and operators
        {"{% if zahl > 40 and not nichts %}ja{% elif zahl %}x{% else %}nein{% endif %}", "ja"},
        {"{{ 'ja' if 'a' in abb else 'nein' }} {{ 3 in [1, 2] }} {{ 'ell' in 'Hello' }} {{ 1 < 2 < 3 }}",
         "ja False True True"},
        {"{{ nichts is none }} {{ unbekannt is defined }} {{ zahl is not none }} {{ zahl is divisibleby 7 }}",
         "True False True True"},
        {"{{ unbekannt.attr is defined }}", "False"},
        {"{{ 1 == 1.0 }} {{ 'a' ~ 1 ~ none }} {{ [1] + [2] }} {{ 'ab' * 2 }}", "True a1None [1, 2] abab"},
        // filters
        {"{{ schueler|length }} {{ 'ÄBC'|lower }} {{ 'über alles'|capitalize }} {{ 2.567|round(2) }} {{ 2.5|round }}",
         "3 äbc Über alles 2.57 2.0"},
        {"{{ '12'|int + 1 }} {{ 3.9|int }} {{ 'x'|int }} {{ 5|string ~ 'a' }} {{ unbekannt|default('d') }}",
         "13 3 0 5a d"},
        {"{{ schueler|selectattr('punkte', 'gt', 10)|map(attribute='name')|join(', ') }}", "Lisa, Ada"},
        {"{{ schueler|selectattr('klasse', 'equalto', '5b')|list|length }}", "1"},
        {"{{ zahl|klammern }}", "(42)"},
        // compatibility methods
        {"{{ text.strip() }}|{{ 'a,b,,c'.split(',') }}|{{ '5'.isdigit() }}|{{ 'x5'.isdigit() }}|{{ "
         "'abc'.startswith('ab') }}",
         "Hallo Welt|[&#39;a&#39;, &#39;b&#39;, &#39;&#39;, &#39;c&#39;]|True|False|True"},
        {"{{ abb.get('a') }} {{ abb.get('z', 9) }} {{ abb.keys()|list }} {{ '{} und {}'.format(1, 'zwei') }}",
         "1 9 [&#39;a&#39;, &#39;b&#39;] 1 und zwei"},
        {"{{ 'Hallo'.upper() }} {{ 'a-b'.replace('-', '+') }} {{ [1, 1, 2].count(1) }} {{ ', '.join(['x', 'y']) }}",
         "HALLO a+b 2 x, y"},
        // functions, keyword arguments, value objects
        {"{{ doppelt(4) }} {{ doppelt(4, mal=3) }}", "8 12"},
        {"{{ tag }} {{ tag.plus(2) }} {{ tag < tag2 }} {{ tag.plus(2) == tag2 }} {{ tag.jahr }}",
         "Tag 3 Tag 5 True True "},
        // macros and with
        {"{% macro feld(name, typ='text', wert='') %}<input name=\"{{ name }}\" type=\"{{ typ }}\" value=\"{{ wert "
         "}}\">"
         "{% endmacro %}{{ feld('a') }}{{ feld('b', wert='<x>', typ='zahl') }}",
         "<input name=\"a\" type=\"text\" value=\"\"><input name=\"b\" type=\"zahl\" value=\"&lt;x&gt;\">"},
        {"{% macro m(n) %}{% if n > 0 %}{{ n }}{{ m(n - 1) }}{% endif %}{% endmacro %}{{ m(3) }}", "321"},
        {"{% set titel = 'T' %}{% macro m() %}{{ titel }}{% endmacro %}{{ m() }}", "T"},
        {"{% with a = 1, b = zahl %}{{ a + b }}{% endwith %}{{ a }}", "43"},
        {"{% set block_text %}<{{ zahl }}>{% endset %}{{ block_text }}", "<42>"},
        {"{% set a, b = [1, 2] %}{{ b }}{{ a }}", "21"},
        {"{{ {'a': {'b': 1}}}}|{{ [[1]]}}", "{&#39;a&#39;: {&#39;b&#39;: 1}}|[[1]]"},
        {"{{ schueler[0].name }} {{ schueler[-1]['name'] }} {{ 'Hallo'[1:3] }} {{ schueler[9] }}", "Lisa Ada al "},
    };
    // The rows share one environment and reuse one template name for different sources, so a row
    // would also fail if an earlier source were still used for that name.
    Umgebung u = test_umgebung();
    Wert k = kontext();
    for (auto &f : faelle) {
        auto r = u.text_rendern("t.html", f.quelltext, k);
        // Stops the test at the first refused template, because the next line dereferences r; a
        // merely different text lets the remaining rows run.
        ASSERT_TRUE(r.has_value()) << f.quelltext << "\n" << r.error().ausfuehrlich();
        EXPECT_EQ(*r, f.erwartet) << f.quelltext;
    }
}

// Three levels of inheritance: each super() goes one level up, so the title grows from Basis to
// "Mitte - Basis" to "Seite | Mitte - Basis".
TEST(Vorlagen, VererbungMitSuperUndEinbinden) {
    Umgebung u = test_umgebung();
    // This is added before fuss.html exists and must still succeed, so an included name is looked
    // up at rendering and not when the template is added.
    ASSERT_TRUE(u.vorlage_hinzufuegen("base.html",
                                      "<title>{% block titel %}Basis{% endblock %}</title>"
                                      "{% block inhalt %}<p>leer</p>{% endblock %}{% include 'fuss.html' %}"));
    ASSERT_TRUE(u.vorlage_hinzufuegen("fuss.html", "<footer>{{ version }}</footer>"));
    ASSERT_TRUE(u.vorlage_hinzufuegen("mitte.html",
                                      "{% extends 'base.html' %}{% block titel %}Mitte - {{ super() }}{% endblock %}"));
    // In a template that extends another, text outside the blocks is dropped, hence no "ignoriert"
    // in the output. The macro defined out there must still be callable inside the block.
    ASSERT_TRUE(u.vorlage_hinzufuegen("seite.html",
                                      "{% extends \"mitte.html\" %}{% macro fett(t) %}<b>{{ t }}</b>{% endmacro %}"
                                      "ignoriert{% block titel %}Seite | {{ super() }}{% endblock %}"
                                      "{% block inhalt %}{{ fett(name) }}{% endblock %}"));
    // The ampersand passes through a macro and a block and must come out escaped exactly once, as
    // A&amp;B.
    Wert k(Abbildung{{"name", "A&B"}, {"version", "0.38.0"}});
    auto r = u.rendern("seite.html", k);
    ASSERT_TRUE(r) << r.error().ausfuehrlich();
    EXPECT_EQ(*r, "<title>Seite | Mitte - Basis</title><b>A&amp;B</b><footer>0.38.0</footer>");
}

TEST(Vorlagen, SchichtenVomLetztenZumErsten) {
    Umgebung u;
    ASSERT_TRUE(u.vorlage_hinzufuegen("s.html", "{{ a }}{{ b }}{{ c }}"));
    // A later layer hides an earlier one: a is found only in the first and gives 1, while b comes
    // from the second and gives 2. The null in the last layer counts as a value, so c prints None
    // instead of falling back to the 1 below it.
    Wert schichten[] = {Wert(Abbildung{{"a", 1}, {"b", 1}, {"c", 1}}), Wert(Abbildung{{"b", 2}, {"c", Wert()}}),
                        Wert(Abbildung{{"c", nullptr}})};
    auto r = u.rendern("s.html", std::span<const Wert>(schichten));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "12None");
}

TEST(Vorlagen, MaskierungNachName) {
    struct F {
        const char *name;
        Maskierung m;
    };
    // A trailing .j2 or .jinja is skipped and the extension before it decides, so a.htm.j2 counts
    // as HTML. A bare "html" without a dot has no extension and gets no escaping.
    const F faelle[] = {{"a.html", Maskierung::Html}, {"a.htm.j2", Maskierung::Html}, {"a.xml.jinja", Maskierung::Html},
                        {"x.js", Maskierung::Json},   {"a.txt", Maskierung::Aus},     {"html", Maskierung::Aus}};
    for (auto &f : faelle)
        EXPECT_EQ(maskierung_fuer_name(f.name), f.m) << f.name;
    // Checks that rendering really applies the choice made by name: under a.txt the < stays as it
    // is.
    Umgebung u;
    auto r = u.text_rendern("a.txt", "{{ x }}", Wert(Abbildung{{"x", "<"}}));
    EXPECT_EQ(*r, "<");
}

struct FehlerFall {
    const char *quelltext;
    const char *text;
};

// Compares the whole message, so the wording, the template name and the line, counted from 1, are
// all fixed by these rows.
TEST(Vorlagen, Fehler) {
    const FehlerFall faelle[] = {
        {"Zeile 1\n{{ 'abc'.gibtsnicht() }}", "unknown method: string has no method named gibtsnicht (in f.html:2)"},
        {"{{ abb.schalten() }}", "unknown method: map has no method named schalten (in f.html:1)"},
        {"eins\nzwei\n{% if x %}\noffen",
         "syntax error: unexpected end of input, expected end of block `elif` (in f.html:4)"},
        {"{{ 1 + }}", "syntax error: unexpected end of variable block, expected expression (in f.html:1)"},
        {"{% endfor %}", "syntax error: unexpected end of block `endfor` (in f.html:1)"},
        {"{% for x in y %}{% endif %}", "syntax error: unexpected `endif`, expected `else` (in f.html:1)"},
        {"\n{{ x|gibtsnicht }}", "unknown filter: filter gibtsnicht is unknown (in f.html:2)"},
        {"{{ (1 }}", "syntax error: unexpected `}` (in f.html:1)"},
        {"{% frobnicate %}", "syntax error: unknown statement `frobnicate` (in f.html:1)"},
        {"{{ x.y }}", "undefined value: undefined value has no attribute y (in f.html:1)"},
        {"{{ 1 / 0 }}", "invalid operation: division by zero (in f.html:1)"},
        {"{{ 'a' < 1 }}", "invalid operation: cannot compare string and number (in f.html:1)"},
        {"{% macro m(a) %}{% endmacro %}{{ m(1, 2) }}",
         "too many arguments: macro m takes at most 1 arguments (in f.html:1)"},
        {"{% macro m() %}{{ m() }}{% endmacro %}{{ m() }}",
         "recursion limit exceeded: nesting of more than 500 levels (in f.html:1)"},
        {"{% extends 'fehlt.html' %}", "template not found: template fehlt.html does not exist (in f.html:1)"},
        {"{{ super() }}", "invalid operation: super() used outside of a block (in f.html:1)"},
        {"{{ 'x' * 100000000 }}", "invalid operation: repetition too large (in f.html:1)"},
        {"{{ range(1000000)|length }}", "invalid operation: range has more than 100000 elements (in f.html:1)"},
    };
    Umgebung u = test_umgebung();
    Wert k = kontext();
    for (auto &f : faelle) {
        auto r = u.text_rendern("f.html", f.quelltext, k);
        // Has to come before the call to error(), which is undefined on a result that holds a
        // value.
        ASSERT_FALSE(r.has_value()) << f.quelltext;
        EXPECT_EQ(r.error().text(), f.text) << f.quelltext;
    }
}

TEST(Vorlagen, BasisBleibtGueltigWennArgumenteDenVariablenstapelWachsenLassen) {
    // The macro sets more variables than the stack holds at first, so evaluating the key or the
    // argument moves the stack while the base value is still in use.
    std::string makro = "{% macro m() %}";
    // Each set takes a further variable, a hundred in all, before the macro prints its only
    // output, k.
    for (int i = 0; i < 100; ++i)
        makro += "{% set v" + std::to_string(i) + " = " + std::to_string(i) + " %}";
    makro += "k{% endmacro %}";
    Umgebung u = test_umgebung();
    // Each m() yields "k", so the subscript, get and attr each print v. The two Trues come from x
    // still being a mapping and from "k" being found in it.
    auto r = u.text_rendern("t.txt",
                            "{% set x = {'k': 'v'} %}" + makro +
                                "{{ x[m()] }}{{ x.get(m()) }}{{ x|attr(m()) }}{{ x is mapping }}{{ m() in x }}",
                            Wert(Abbildung{}));
    ASSERT_TRUE(r) << r.error().ausfuehrlich();
    EXPECT_EQ(*r, "vvvTrueTrue");
}

TEST(Vorlagen, AusfuehrlicherFehlerZeigtDieZeile) {
    Umgebung u;
    auto r = u.vorlage_hinzufuegen("k.html", "a\nb\n{{ ( }}\nd");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().zeile, 3u);
    EXPECT_NE(r.error().ausfuehrlich().find(">   3 | {{ ( }}"), std::string::npos) << r.error().ausfuehrlich();
}

TEST(Vorlagen, TiefeVerschachtelungIstEinFehlerKeinAbsturz) {
    Umgebung u;
    std::string nicht;
    for (int i = 0; i < 3000; ++i)
        nicht += "not ";
    // Each input nests through a different construct: parentheses, minus signs, not, and list
    // brackets. The first three would be valid expressions if they were shallower, so only a depth
    // limit can refuse them. The brackets are never closed and would be an error anyway; with
    // those the point is that the parser returns at all.
    for (std::string s : {std::string(3000, '(') + "1" + std::string(3000, ')'), std::string(3000, '-') + "1",
                          nicht + "1", std::string(20000, '[')}) {
        auto r = u.text_rendern("t.html", "{{ " + s + " }}", Wert());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().art, FehlerArt::Syntax);
    }
    // The same for nested statements instead of expressions. The ifs are left open, so only a
    // failure is required here, not a particular kind.
    std::string ifs;
    for (int i = 0; i < 1000; ++i)
        ifs += "{% if true %}";
    EXPECT_FALSE(u.text_rendern("t.html", ifs, Wert()));
}

TEST(Vorlagen, FehlerwertSchlaegtErstBeimBeruehrenFehl) {
    Umgebung u;
    // An error can sit in the context like any other value. Rendering only gut gives 1 and never
    // notices it.
    Wert k(
        Abbildung{{"kaputt", Wert::fehler(Fehler{FehlerArt::UngueltigeOperation, "nicht umwandelbar"})}, {"gut", 1}});
    EXPECT_EQ(*u.text_rendern("t.html", "{{ gut }}", k), "1");
    // Printing kaputt turns the stored error into the result of the whole render, with template
    // name and line added; the 1 already written is not returned.
    auto r = u.text_rendern("t.html", "{{ gut }}{{ kaputt }}", k);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "invalid operation: nicht umwandelbar (in t.html:1)");
}

// Eight threads render 300 times each from one environment and one context without a lock, so
// rendering must not change either of them. The template is added before the first thread starts.
TEST(Vorlagen, GleichzeitigAusVielenThreads) {
    Umgebung u = test_umgebung();
    ASSERT_TRUE(u.vorlage_hinzufuegen("l.html",
                                      "{% for s in schueler %}{{ s.name|lower }}{{ doppelt(s.punkte) }}{% endfor %}"));
    Wert k = kontext();
    std::vector<std::thread> threads;
    // The threads only count mismatches, and the single check follows after they have ended. The
    // expected text is the lowercased name with doubled points: 12, 7 and 20 become 24, 14 and 40.
    std::atomic<int> fehler{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                auto r = u.rendern("l.html", k);
                if (!r || *r != "lisa24ole14ada40")
                    ++fehler;
            }
        });
    }
    // The threads hold u, k and fehler by reference, so they must be joined before the count is
    // read and before these locals are destroyed.
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(fehler.load(), 0);
}

} // namespace
} // namespace zuq::vorlagen
