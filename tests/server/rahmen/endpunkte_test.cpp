/*
 * Tests the endpoint table and the way from an endpoint name to a URL. A rule is split into
 * literal and variable parts, the arguments fill the variables, and what is left over goes into
 * the query string. url_for is tested by rendering a small template, so HTML escaping and template
 * error texts are part of the expected results; url_bauen, prozent_kodieren and wert_als_text are
 * also called directly.
 */
#include "server/rahmen/endpunkte.hpp"

#include "server/darstellung/vorlagen_umgebung.hpp"

#include <gtest/gtest.h>

namespace zuq::server {
namespace {

std::expected<std::string, std::string> quelltext_rendern(const std::string &quelltext) {
    // Built on the first call and shared by all later ones.
    static const vorlagen::Umgebung u = *umgebung_bauen({});
    // The name t.html and the single line of source return in error texts as "(in t.html:1)".
    auto r = u.text_rendern("t.html", quelltext, vorlagen::Wert(vorlagen::Abbildung{}));
    if (!r)
        return std::unexpected(r.error().text());
    return *r;
}

TEST(Endpunkte, TabelleVollstaendig) {
    auto &t = endpunkte();
    // The ASSERT stops the test before the fixed indexes below could read past a shorter table. A
    // new endpoint changes this number and may shift those positions.
    ASSERT_EQ(t.size(), 72u);
    EXPECT_EQ(t.front().endpunkt, "static");
    EXPECT_EQ(t[59].endpunkt, "veranstaltungen.veranstaltung_netzwerk_pin_entfernen");
    EXPECT_EQ(t[70].endpunkt, "selbsttest.selbsttest_seite");
    EXPECT_EQ(t[70].methoden, (std::vector<std::string>{"GET", "HEAD", "POST"}));
    EXPECT_EQ(t[71].endpunkt, "lizenz.update_pruefen");
    EXPECT_EQ(t[71].regel, "/lizenz/update-pruefen");
}

TEST(Endpunkte, RegelUebersetzen) {
    auto r = regel_uebersetzen({"x", "/schueler/<int:schueler_id>/teilnahme/<int:teilnahme_id>/entfernen", {"POST"}});
    // Literal parts carry Konverter::String as well; the leading bool tells literal from variable.
    std::vector<RegelTeil> erwartet = {{false, "/schueler/", Konverter::String},
                                       {true, "schueler_id", Konverter::Int},
                                       {false, "/teilnahme/", Konverter::String},
                                       {true, "teilnahme_id", Konverter::Int},
                                       {false, "/entfernen", Konverter::String}};
    EXPECT_EQ(r.teile, erwartet);
    auto p = regel_uebersetzen({"y", "/static/<path:filename>", {"GET"}});
    ASSERT_EQ(p.teile.size(), 2u);
    EXPECT_EQ(p.teile[1].konverter, Konverter::Path);
    // A variable without a converter prefix is a string.
    EXPECT_EQ(regel_uebersetzen({"z", "/a/<typ>", {}}).teile[1].konverter, Konverter::String);
}

struct Fall {
    const char *aufruf;
    const char *erwartet; // URL, or the error text after "!"
};

TEST(Endpunkte, UrlFor) {
    // Undefined and none arguments are left out, but an empty string stays as "klasse=". An
    // integer variable is parsed and written anew, so '007' gives 7 and ' -3 ' gives -3, while 2.0
    // is refused. A space becomes %20 in the path and + in the query. _anchor becomes the
    // fragment, and an empty one still leaves the #.
    const Fall faelle[] = {
        {"url_for('static', filename='css/base.css')", "/static/css/base.css"},
        {"url_for('schueler.schueler_bearbeiten', schueler_id=12, von='urkunden')",
         "/schueler/12/bearbeiten?von=urkunden"},
        {"url_for('urkunden.urkunden_uebersicht', klasse='', urkundentyp='')", "/urkunden?klasse=&amp;urkundentyp="},
        {"url_for('dashboard.dashboard_uebersicht', a=none)", "/dashboard"},
        {"url_for('dashboard.dashboard_uebersicht', a=nix, b=true, c=2.0)", "/dashboard?b=True&amp;c=2.0"},
        {"url_for('erfassung.erfassung_riege', nummer='007')", "/erfassung/7"},
        {"url_for('erfassung.erfassung_riege', nummer=' -3 ')", "/erfassung/-3"},
        {"url_for('erfassung.erfassung_riege', nummer='7a')",
         "!invalid operation: nummer muss eine Ganzzahl sein, nicht 7a"},
        {"url_for('erfassung.erfassung_riege', nummer=2.0)",
         "!invalid operation: nummer muss eine Ganzzahl sein, nicht 2.0"},
        {"url_for('erfassung.erfassung_riege')",
         "!invalid operation: zu wenig Werte fuer Endpunkt erfassung.erfassung_riege"},
        {"url_for('erfassung.erfassung_riege', nummer=none)",
         "!invalid operation: zu wenig Werte fuer Endpunkt erfassung.erfassung_riege"},
        {"url_for('gibt.es_nicht')", "!invalid operation: unbekannter Endpunkt gibt.es_nicht"},
        {"url_for()", "!missing argument: url_for needs an endpoint"},
        {"url_for('static', 'x')", "!too many arguments"},
        {"url_for('veranstaltungen.veranstaltung_export', veranstaltungs_id='Sportfest 2025/26')",
         "/veranstaltungen/Sportfest%202025/26/export"},
        {"url_for('veranstaltungen.veranstaltung_export', veranstaltungs_id='J\xc3\xbcrgen?#')",
         "/veranstaltungen/J%C3%BCrgen%3F%23/export"},
        {"url_for('schueler.schueler_uebersicht', q='a b&c=d+e', n='J\xc3\xbcrgen', x='?/#%')",
         "/schueler?q=a+b%26c%3Dd%2Be&amp;n=J%C3%BCrgen&amp;x=?/%23%25"},
        {"url_for('riegen.riegen_druckansicht', _anchor='riege-3', k=1)", "/riegen?k=1#riege-3"},
        {"url_for('riegen.riegen_druckansicht', _anchor='')", "/riegen#"},
        {"url_for('riegen.riegen_druckansicht', _anchor=none)", "/riegen"},
        {"url_for('veranstaltungen.veranstaltung_verwalten')", "/veranstaltung"},
        {"url_for('lizenz.update_pruefen')", "/lizenz/update-pruefen"},
    };
    for (auto &f : faelle) {
        std::string erwartet = f.erwartet;
        auto r = quelltext_rendern(std::string("{{ ") + f.aufruf + " }}");
        // The "!" only marks an expected error and is cut off before the comparison.
        if (erwartet.starts_with("!")) {
            ASSERT_FALSE(r) << f.aufruf;
            EXPECT_EQ(r.error(), erwartet.substr(1) + " (in t.html:1)") << f.aufruf;
        } else {
            ASSERT_TRUE(r) << f.aufruf << ": " << r.error();
            EXPECT_EQ(*r, erwartet) << f.aufruf;
        }
    }
}

TEST(Endpunkte, UrlBauenMitMehrfachenNamen) {
    // The first value of a repeated path variable wins: schueler_id gives 3, and the 9 does not
    // move into the query. The argument without a value disappears.
    std::vector<UrlArgument> a = {
        {"schueler_id", "3"}, {"teilnahme_id", "4"}, {"schueler_id", "9"}, {"x", std::nullopt}};
    EXPECT_EQ(*url_bauen("schueler.schueler_teilnahme_entfernen", a), "/schueler/3/teilnahme/4/entfernen");
    std::vector<UrlArgument> b = {{"k", "1"}, {"k", "2"}};
    // Repeated query names are all kept. The & is bare here because url_bauen does no HTML
    // escaping; the &amp; in the url_for cases comes from the template.
    EXPECT_EQ(*url_bauen("riegen.riegen_druckansicht", b), "/riegen?k=1&k=2");
    auto f = url_bauen("erfassung.erfassung_riege", std::vector<UrlArgument>{{"nummer", "x"}});
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().art, UrlFehler::Art::KeineGanzzahl);
}

TEST(Endpunkte, ProzentKodieren) {
    // The second argument lists characters to leave as they are, and the flag turns a space into +
    // instead of %20. & is not in this list and becomes %26, while in the next call it is listed
    // and stays.
    EXPECT_EQ(prozent_kodieren("a b&c=d+e", "!$'()*,/:;?@", true), "a+b%26c%3Dd%2Be");
    EXPECT_EQ(prozent_kodieren("a b&+=?", "!$&'()*+,/:;=@", false), "a%20b&+=%3F");
    EXPECT_EQ(prozent_kodieren("\"<>[]{}\\^`|", "", false), "%22%3C%3E%5B%5D%7B%7D%5C%5E%60%7C");
    // Letters aside, these four marks stay unencoded even with an empty list.
    EXPECT_EQ(prozent_kodieren("-._~", "", false), "-._~");
}

TEST(Endpunkte, WertAlsText) {
    using vorlagen::Wert;
    // An undefined value has no text, whereas none has the text "None"; url_for leaves out both.
    EXPECT_FALSE(wert_als_text(Wert()));
    EXPECT_EQ(*wert_als_text(Wert(nullptr)), "None");
    EXPECT_EQ(*wert_als_text(Wert(false)), "False");
    EXPECT_EQ(*wert_als_text(Wert(2.0)), "2.0");
    EXPECT_EQ(*wert_als_text(Wert(0.1)), "0.1");
    // The product exceeds the range of double and becomes infinity.
    EXPECT_EQ(*wert_als_text(Wert(1e300 * 1e10)), "inf");
    EXPECT_EQ(*wert_als_text(Wert(-5)), "-5");
    EXPECT_EQ(*wert_als_text(Wert::sicher("<b>")), "<b>");
}

} // namespace
} // namespace zuq::server
