/*
 * Merges form fields of the certificate layout editor into a layout held as JSON and checks the
 * result, without a server. The tests hand name and value pairs to a function that changes the
 * layout in place and returns one sentence for each refused value; a second entry point takes a
 * whole multipart form and turns it down if it was cut off. Names have the shape
 * kind__field__property. Numbers change only the properties that were sent, while switches are
 * rewritten on each call, so a missing one means off. Most cases start from a fresh built-in
 * layout, which supplies the values expected after a refusal.
 */
#include "server/seiten/urkunden/urkunden_layout.hpp"

#include "vorlagen/wert.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuq::server::seiten {
namespace {

using Json = kern::UrkundenLayout;

// Returns the keys in the order the object holds them. Comparing objects alone would not show
// clearly where a key was appended or moved.
std::vector<std::string> schluessel(const Json &objekt) {
    std::vector<std::string> aus;
    for (const auto &[k, w] : objekt.items())
        aus.push_back(k);
    return aus;
}

// 14 is the stored value before each case, so an expected 14 mostly means that the input was
// refused. A comma or a point separates the decimals, but "1.000,5" with both is no number; an
// underscore between digits is accepted, and so is Unicode white space around the number.
TEST(LayoutFormular, ZahlenNachDerGrammatik) {
    struct Fall {
        const char *wert;
        const char *erwartet; // the property afterwards as JSON; 14 before
    } faelle[] = {
        {" 12,5 ", "12.5"},
        {"14,0", "14"},
        {"1_000", "1000"},
        {"1e3", "1000"},
        {"-0", "0"},
        {"5.", "5"},
        {".5", "0.5"},
        {"+7", "7"},
        {"9e18", "9e+18"},
        {"123456789", "123456789"},
        {"\u00a012\u3000", "12"},
        {"-2.5E-1", "-0.25"},
        {"1.000,5", "14"},
        {"", "14"},
        {"abc", "14"},
        {"1e400", "14"},
        {"inf", "14"},
        {"NaN", "14"},
        {"0x10", "14"},
        {"1e", "14"},
        {".", "14"},
        {"1..2", "14"},
        {"- 1", "14"},
        {"1e+", "14"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(std::string("Wert \"") + f.wert + "\"");
        // A property without a range, so that only the grammar decides.
        auto layout = kern::standard_urkunden_layout();
        // The built-in layout has no such property, so it is created here with the value that a
        // refused input must leave alone.
        layout["teilnahme"]["name"]["eigen"] = 14;
        layout_formular_uebernehmen(layout, {{"teilnahme__name__eigen", f.wert}});
        const auto &wert = layout["teilnahme"]["name"]["eigen"];
        EXPECT_EQ(wert, Json::parse(f.erwartet));
        // The JSON comparison treats 14 and 14.0 as equal, so the number type needs its own check.
        // Whole values are stored as integers, such as "14,0" as 14 and "1e3" as 1000, whereas
        // 9e18 stays a floating point number.
        EXPECT_EQ(wert.is_number_integer(), Json::parse(f.erwartet).is_number_integer());
    }
}

// A value outside its property's range keeps the stored one and says why; an empty input says nothing.
TEST(LayoutFormular, WerteAusserhalbIhresBereichsWerdenAbgelehnt) {
    // The limits belong to the range: 7, 200 and 50 are accepted, 6,5 and 200,5 and 49,9 are not.
    // Where a sentence is expected, the value in the table is the one from the built-in layout,
    // for instance 265.5 for ehren__jahr__x.
    struct Fall {
        const char *name, *wert;
        const char *erwartet; // the property afterwards as JSON
        const char *satz;     // empty: no refusal
    } faelle[] = {
        {"teilnahme__name__groesse", "200", "200", ""},
        {"teilnahme__name__groesse", "7", "7", ""},
        // A name of 0 pt, or below the smallest size the shrinking uses, would print nothing anybody reads.
        {"teilnahme__name__groesse", "0", "14",
         "Teilnehmerurkunde, Name, Größe: „0“ liegt nicht zwischen 7 und 200 pt; der bisherige Wert bleibt."},
        {"teilnahme__name__groesse", "6,5", "14", "Teilnehmerurkunde, Name, Größe: „6,5“ liegt nicht zwischen 7"},
        {"teilnahme__name__groesse", "200,5", "14",
         "Teilnehmerurkunde, Name, Größe: „200,5“ liegt nicht zwischen 7 und 200 pt; der bisherige Wert bleibt."},
        {"teilnahme__name__groesse", "-0,5", "14", "Teilnehmerurkunde, Name, Größe: „-0,5“ liegt nicht zwischen"},
        {"teilnahme__name__groesse", "", "14", ""},
        {"teilnahme__name__groesse", "  ", "14", ""},
        {"teilnahme__name__groesse", "abc", "14", "Teilnehmerurkunde, Name, Größe: „abc“ ist keine endliche Zahl"},
        {"teilnahme__name__groesse", "1e400", "14", "Teilnehmerurkunde, Name, Größe: „1e400“ ist keine endliche"},
        {"ehren__jahr__x", "-2000", "-2000", ""},
        {"ehren__jahr__x", "2000,01", "265.5",
         "Ehrenurkunde, Jahr, x: „2000,01“ liegt nicht zwischen -2000 und 2000 mm"},
        {"sieger__seite__hoehe_mm", "5000", "210", "Siegerurkunde, Papierformat, Höhe: „5000“ liegt nicht zwischen"},
        {"sieger__schulstempel__breite_mm", "-1", "40", "Siegerurkunde, Schulstempel, Breite: „-1“ liegt nicht"},
        {"sieger__schulstempel__breite_mm", "0", "40", "Siegerurkunde, Schulstempel, Breite: „0“ liegt nicht"},
        {"sieger__seite__breite_mm", "49,9", "145.25", "Siegerurkunde, Papierformat, Breite: „49,9“ liegt nicht"},
        {"sieger__seite__breite_mm", "50", "50", ""},
        // A property the drawing does not read has no range.
        {"teilnahme__name__farbe", "1e300", "1e300", ""},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(std::string(f.name) + " = \"" + f.wert + "\"");
        // A fresh layout for each case, so that an accepted value does not become the stored one
        // of the next.
        auto layout = kern::standard_urkunden_layout();
        const auto abgelehnt = layout_formular_uebernehmen(layout, {{f.name, f.wert}});
        auto teile = std::string(f.name);
        // Only a double underscore separates, so breite_mm stays whole. In
        // teilnahme__name__groesse a is 9 and b is 15, which gives "teilnahme", four characters
        // from 11 for "name", and the rest from 17 for "groesse".
        const auto a = teile.find("__"), b = teile.find("__", a + 2);
        EXPECT_EQ(layout[teile.substr(0, a)][teile.substr(a + 2, b - a - 2)][teile.substr(b + 2)],
                  Json::parse(f.erwartet));
        if (f.satz[0] == '\0') {
            EXPECT_TRUE(abgelehnt.empty());
        } else {
            // Must stop here if nothing was refused, since the next line reads element 0.
            ASSERT_EQ(abgelehnt.size(), 1u);
            // Only the beginning is compared, so the table can cut the long sentences short.
            EXPECT_TRUE(abgelehnt[0].starts_with(f.satz)) << abgelehnt[0];
        }
    }
}

// Sends good, repeated, unknown and malformed names in a single call, to show that the bad ones
// are skipped without keeping the good ones from being applied.
TEST(LayoutFormular, NamenUndReihenfolge) {
    const auto standard = kern::standard_urkunden_layout();
    auto layout = standard;
    layout_formular_uebernehmen(layout, {
                                            {"teilnahme__name__x", "50"},
                                            {"teilnahme__name__x", "60"},
                                            {"teilnahme__name__farbe", "3"},
                                            {"foo__name__x", "1"},
                                            {"teilnahme__bar__x", "1"},
                                            {"teilnahme__name__x__y", "1"},
                                            {"teilnahme__name", "1"},
                                            {"ehren__streichung_geraetturnen__x1", "230,5"},
                                            {"teilnahme__veranstalter_datum__x", "3"},
                                            {"teilnahme__klasse__aktiv", "7"},
                                            {"aktion", "speichern"},
                                        });
    // Of two fields with the same name the first counts: 50, not 60.
    EXPECT_EQ(layout["teilnahme"]["name"]["x"], 50);
    // A property the field lacked is appended at its end; kinds and fields are never made.
    EXPECT_EQ(schluessel(layout["teilnahme"]["name"]),
              (std::vector<std::string>{"x", "y", "breite_mm", "groesse", "zentriert", "farbe"}));
    EXPECT_EQ(layout["teilnahme"]["name"]["farbe"], 3);
    // Asks with contains, because the index operator on a layout that can be changed would create
    // the missing key.
    EXPECT_FALSE(layout.contains("foo"));
    EXPECT_FALSE(layout["teilnahme"].contains("bar"));
    EXPECT_EQ(layout["ehren"]["streichung_geraetturnen"]["x1"], 230.5);
    // Normalised at the end.
    EXPECT_EQ(layout["teilnahme"]["veranstalter_datum"]["x"].dump(), "10");
    // A switch is never a number: checked is true, whatever its value.
    EXPECT_EQ(layout["teilnahme"]["klasse"]["aktiv"], true);
    EXPECT_EQ(layout["sieger"]["klasse"]["aktiv"], false);
    // No pair named this kind. Its switches were written as false all the same, which equals the
    // default, so the whole object is unchanged.
    EXPECT_EQ(layout["sieger"], standard["sieger"]);
}

// Browsers send nothing for an unchecked box, so a missing field has to be read as off. The
// switches are set to true beforehand; otherwise a false afterwards would prove nothing.
TEST(LayoutFormular, SchalterAllerArtenWerdenNeuGeschrieben) {
    auto layout = kern::standard_urkunden_layout();
    for (auto &typ : {"teilnahme", "sieger", "ehren"})
        for (const auto &s : LAYOUT_SCHALTER)
            if (layout[typ].contains(std::string(s.feld)))
                layout[typ][std::string(s.feld)][std::string(s.eigenschaft)] = true;
    // A kind of its own with one proper field and one that is a number where an object is
    // expected. The first must be switched off, the second left as 4.
    layout["eigene"] = {{"klasse", {{"aktiv", true}}}, {"leistungen", 4}};

    // No checkbox at all: everything off, also in a kind the default lacks; a field that is no object stays.
    auto aus = layout;
    layout_formular_uebernehmen(aus, {});
    for (auto &typ : {"teilnahme", "sieger", "ehren", "eigene"})
        for (const auto &s : LAYOUT_SCHALTER) {
            // Looks the field up with find, since indexing would add the missing ones and spoil
            // the check after the loop.
            auto feld = aus[typ].find(std::string(s.feld));
            if (feld != aus[typ].end() && feld->is_object()) {
                EXPECT_EQ((*feld)[std::string(s.eigenschaft)], false) << typ << "." << s.feld << "." << s.eigenschaft;
            }
        }
    EXPECT_EQ(aus["eigene"]["leistungen"], 4);
    EXPECT_FALSE(aus["teilnahme"].contains("leistungen")); // the leistungen rows make nothing

    // Checked boxes send their field, even empty; the first field of a name does not limit switches.
    auto an = layout;
    layout_formular_uebernehmen(an, {{"ehren__leistungen__alle", ""},
                                     {"ehren__leistungen__alle", "x"},
                                     {"sieger__schulstempel__aktiv", "on"},
                                     {"teilnahme__leistungen__aktiv", "on"}});
    EXPECT_EQ(an["ehren"]["leistungen"]["alle"], true);
    // Only "alle" was sent for this field, so its other switch goes off: each switch is decided by
    // its own name.
    EXPECT_EQ(an["ehren"]["leistungen"]["aktiv"], false);
    EXPECT_EQ(an["sieger"]["schulstempel"]["aktiv"], true);
    EXPECT_EQ(an["teilnahme"]["schulstempel"]["aktiv"], false);
    // Even a checked box does not create a field that the kind lacks.
    EXPECT_FALSE(an["teilnahme"].contains("leistungen"));
}

// The built-in font, liberation-sans, is expressed by having no schriftart key at all, so choosing
// it removes the key. Other fonts must match a known name exactly, and a value that does not match
// leaves the layout as it was.
TEST(LayoutFormular, Schriftart) {
    struct Fall {
        const char *name;
        const char *vorher; // top-level keys before as JSON, null: the default
        Paare felder;
        std::vector<std::string> schluessel_danach;
        const char *schriftart; // nullptr: no member
    } faelle[] = {
        {"setzen haengt an",
         nullptr,
         {{"schriftart", "roboto"}},
         {"teilnahme", "sieger", "ehren", "schriftart"},
         "roboto"},
        {"ersetzen an der Stelle",
         R"({"schriftart":"roboto","teilnahme":{}})",
         {{"schriftart", "open-sans"}},
         {"schriftart", "teilnahme"},
         "open-sans"},
        {"Grossschreibung gilt nicht",
         R"({"schriftart":"noto-sans"})",
         {{"schriftart", "Roboto"}},
         {"schriftart"},
         "noto-sans"},
        {"Leerraum gilt nicht",
         R"({"schriftart":"noto-sans"})",
         {{"schriftart", " roboto"}},
         {"schriftart"},
         "noto-sans"},
        {"nur die erste zaehlt", R"({"a":1})", {{"schriftart", "unbekannt"}, {"schriftart", "roboto"}}, {"a"}, nullptr},
        {"Standard entfernt, der letzte ruckt nach",
         R"({"schriftart":"roboto","a":1,"b":2,"c":3})",
         {{"schriftart", "liberation-sans"}},
         {"c", "a", "b"},
         nullptr},
        {"Standard ohne Glied aendert nichts",
         R"({"a":1,"b":2})",
         {{"schriftart", "liberation-sans"}},
         {"a", "b"},
         nullptr},
        {"als letztes Glied entfernt",
         R"({"a":1,"schriftart":"roboto"})",
         {{"schriftart", "liberation-sans"}},
         {"a"},
         nullptr},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        auto layout = f.vorher ? Json::parse(f.vorher) : kern::standard_urkunden_layout();
        layout_formular_uebernehmen(layout, f.felder);
        // The order is part of the expectation. Removing schriftart from schriftart, a, b, c moves
        // the last key into the gap and gives c, a, b; replacing a font keeps its place.
        EXPECT_EQ(schluessel(layout), f.schluessel_danach);
        if (f.schriftart) {
            EXPECT_EQ(layout["schriftart"], f.schriftart);
        } else {
            EXPECT_FALSE(layout.contains("schriftart"));
        }
    }
}

// A form that was cut off may have lost fields, and a lost checkbox would read as off. It is
// therefore refused as a whole, including the fields that did arrive.
TEST(LayoutFormular, AbgeschnittenesFormularAendertNichts) {
    const auto standard = kern::standard_urkunden_layout();
    auto layout = standard;
    // Switched on, because the form below does not mention it: applying the form by mistake would
    // turn it off and show up in the comparison.
    layout["teilnahme"]["klasse"]["aktiv"] = true;
    const auto vorher = layout;
    MehrteilFormular formular;
    formular.felder = {{"teilnahme__name__x", "50"}, {"schriftart", "roboto"}};
    formular.abgeschnitten = true;
    EXPECT_FALSE(layout_formular_anwenden(layout, formular));
    EXPECT_EQ(layout, vorher);
    // The same fields with only the flag cleared are now applied, so the refusal came from the
    // flag and not from the content.
    formular.abgeschnitten = false;
    EXPECT_TRUE(layout_formular_anwenden(layout, formular));
    EXPECT_EQ(layout["teilnahme"]["name"]["x"], 50);
    EXPECT_EQ(layout["teilnahme"]["klasse"]["aktiv"], false);
}

// The templates get a list of pairs, key first and display name second, and the order of the kinds
// is fixed too.
TEST(Urkundentypen, ListeFuerVorlagen) {
    auto liste = urkundentypen_liste();
    const auto *eintraege = liste.liste();
    ASSERT_NE(eintraege, nullptr);
    ASSERT_EQ(eintraege->size(), 3u);
    const char *erwartet[][2] = {
        {"teilnahme", "Teilnehmerurkunde"}, {"sieger", "Siegerurkunde"}, {"ehren", "Ehrenurkunde"}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto *paar = (*eintraege)[i].liste();
        ASSERT_NE(paar, nullptr);
        ASSERT_EQ(paar->size(), 2u);
        // Both values must be texts before the pointers are dereferenced below.
        ASSERT_TRUE((*paar)[0].text() && (*paar)[1].text());
        EXPECT_EQ(*(*paar)[0].text(), erwartet[i][0]);
        EXPECT_EQ(*(*paar)[1].text(), erwartet[i][1]);
    }
}

} // namespace
} // namespace zuq::server::seiten
