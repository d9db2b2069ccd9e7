/*
 * Renders short templates to pin the filters, functions, value formatting and error texts of the
 * template environment, then builds environments from small template trees. The table cases share
 * one environment without trees, while the later tests build their own. A last check ties the
 * built-in templates to VORLAGEN_NAMEN.
 */
#include "server/darstellung/vorlagen_umgebung.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zuq::server {
namespace {

using vorlagen::Abbildung;
using vorlagen::Wert;

// Built on first use and then shared; being const, it cannot carry changes from one case to the
// next.
const vorlagen::Umgebung &env() {
    static const vorlagen::Umgebung u = *umgebung_bauen({});
    return u;
}

// The name t.html is what the expected messages quote as "(in t.html:1)". Failures come back as
// text so that they fit the same table as results.
std::string rendern(const std::string &q, const Wert &k = Wert(Abbildung{})) {
    auto r = env().text_rendern("t.html", q, k);
    return r ? *r : "FEHLER: " + r.error().text();
}

struct Vorlagenfall {
    const char *quelltext;
    const char *erwartet;
};

TEST(Umgebung, FilterUndFunktionen) {
    // Shortening works on characters, not bytes: the two-byte \xc3\x96 survives whole. A single
    // name keeps even its outer blanks. A date that does not exist, such as 2023-02-29, comes back
    // unchanged, whereas 2024-02-29 is trimmed and converted. Some literals are split after \x93
    // because a following digit would be read as part of the escape.
    const Vorlagenfall faelle[] = {
        {"{{ 'Lisa Marie Sophie'|kuerze_vornamen }}", "Lisa M. S."},
        {"{{ 'Rezo Zaza Marie'|kuerze_vornamen }}", "Rezo Z. M."},
        {"{{ 'Jan  Ole'|kuerze_vornamen }}|{{ 'Lisa'|kuerze_vornamen }}|{{ '  Lisa  '|kuerze_vornamen }}",
         "Jan O.|Lisa|  Lisa  "},
        {"{{ 'Lisa \xc3\x96rtel'|kuerze_vornamen }}|{{ 42|kuerze_vornamen }}|{{ none|kuerze_vornamen }}",
         "Lisa \xc3\x96.||"},
        {"{{ '2025-06-03'|deutsches_datum }} {{ '03.06.2025'|deutsches_datum }} {{ ' 2024-02-29 '|deutsches_datum }}",
         "03.06.2025 03.06.2025 29.02.2024"},
        {"{{ '2025-6-3'|deutsches_datum }}|{{ 'gestern'|deutsches_datum }}|{{ none|deutsches_datum }}|{{ "
         "'2023-02-29'|deutsches_datum }}",
         "2025-6-3|gestern||2023-02-29"},
        {"{{ 1234.5|komma }} {{ 2.5|komma }} {{ 3.0|komma }} {{ 12|komma }} {{ '1.5'|komma }} {{ none|komma }} {{ "
         "x|komma }}",
         "1234,5 2,5 3,0 12 1.5 None "},
        {"{{ 'sekunden'|einheit_name }} {{ 'meter'|einheit_name }} {{ 'SEKUNDEN'|einheit_name }} {{ 'km'|einheit_name "
         "}}|{{ x|einheit_name }}|",
         "Sekunden Meter SEKUNDEN km||"},
        {"{{ klassenangabe(5, 5) }} {{ klassenangabe(5, 6) }} {{ altersangabe(8, 99) }} {{ altersangabe(8, 9) }}",
         "Klasse 5 Klassen 5\xe2\x80\x93"
         "6 ab 8 Jahren 8\xe2\x80\x93"
         "9 Jahre"},
        {"{{ altersangabe(8, '9') }}", "FEHLER: invalid operation: string is not an integer (in t.html:1)"},
        {"{{ altersangabe(8) }}", "FEHLER: missing argument (in t.html:1)"},
        {"{{ klassenangabe(1, 2, 3) }}", "FEHLER: too many arguments (in t.html:1)"},
        {"{{ klassenangabe(none, 2) }}", "FEHLER: invalid operation: none is not an integer (in t.html:1)"},
        {"{{ 'a'|komma(1) }}", "FEHLER: too many arguments (in t.html:1)"},
        {"{{ 'a'|kuerze_vornamen(x=1) }}", "FEHLER: too many arguments (in t.html:1)"},
        // the formatter
        {"{{ none }}|{{ true }}|{{ false }}|{{ nix }}|{{ 2.0 }}", "None|True|False||2.0"},
        {"{{ '<>&\\'\"' }}|{{ 'a/b' }}|{{ '<i>'|safe }}", "&lt;&gt;&amp;&#39;&#34;|a/b|<i>"},
        {"{{ url_for('urkunden.urkunden_uebersicht', klasse='5a', urkundentyp='ehren') }}",
         "/urkunden?klasse=5a&amp;urkundentyp=ehren"},
        {"{% for k, v in {'a': 1}.items() %}{{ k }}{{ v }}{% endfor %}", "a1"},
    };
    // Only the startswith check below needs a context; the table rows use x and nix precisely
    // because they are undefined.
    Wert k(Abbildung{{"request", Wert(Abbildung{{"path", "/x"}})}});
    for (auto &f : faelle)
        EXPECT_EQ(rendern(f.quelltext), f.erwartet) << f.quelltext;
    EXPECT_EQ(rendern("{{ request.path.startswith('/') }}", k), "True");
}

TEST(Umgebung, VorlagenbaeumeUndNamen) {
    const VorlagenDatei erste[] = {{"base.html", "<main>{% block inhalt %}{% endblock %}</main>"}};
    // The registered name is the tree's prefix plus the path with slashes, here zusatz/a/b.html.
    // The parent is found under its full name base.html, although it lies in the other tree.
    const VorlagenDatei zweite[] = {
        {"a\\b.html", "{% extends 'base.html' %}{% block inhalt %}{{ 'b'|upper }}{% endblock %}"}};
    const Vorlagenbaum baeume[] = {{"", erste}, {"zusatz/", zweite}};
    auto u = umgebung_bauen(baeume);
    ASSERT_TRUE(u) << u.error();
    EXPECT_EQ(u->vorlagen_namen(), (std::vector<std::string>{"base.html", "zusatz/a/b.html"}));
    EXPECT_EQ(*u->rendern("zusatz/a/b.html", Wert(Abbildung{})), "<main>B</main>");

    // The fault sits after the line break, so the message must say k.html:2. One broken template
    // makes the whole build fail.
    const VorlagenDatei kaputt[] = {{"k.html", "a\n{% if %}"}};
    const Vorlagenbaum b2[] = {{"", kaputt}};
    auto f = umgebung_bauen(b2);
    ASSERT_FALSE(f);
    EXPECT_TRUE(f.error().starts_with(
        "Template k.html fehlerhaft: syntax error: unexpected end of block, expected expression (in k.html:2)"))
        << f.error();

    // The byte \xff never occurs in UTF-8. The message has the slash already turned but leaves out
    // the prefix zusatz/.
    const VorlagenDatei kein_utf8[] = {{"x\\y.html", "\xff"}};
    const Vorlagenbaum b3[] = {{"zusatz/", kein_utf8}};
    EXPECT_EQ(umgebung_bauen(b3).error(), "Template x/y.html ist kein UTF-8");
}

TEST(Umgebung, EingebauteVorlagenStehenInDerNamensliste) {
    // A new built-in template must be entered in VORLAGEN_NAMEN at its sorted place, or one of the
    // two checks here fails.
    EXPECT_TRUE(std::is_sorted(VORLAGEN_NAMEN.begin(), VORLAGEN_NAMEN.end()));
    auto u = umgebung();
    for (auto &n : u.vorlagen_namen()) {
        EXPECT_NE(std::find(VORLAGEN_NAMEN.begin(), VORLAGEN_NAMEN.end(), n), VORLAGEN_NAMEN.end()) << n;
    }
}

} // namespace
} // namespace zuq::server
