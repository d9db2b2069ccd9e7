/*
 * Takes the certificate layout, a JSON tree of kind, field and property, through its stages: the
 * built-in default, the merge that fills gaps in a stored layout, and the normalising step that
 * replaces unusable values and returns one German sentence per replacement. The editor's checks
 * use the same ranges but refuse a value instead of replacing it. Comparisons often go through
 * dump(), because member order and the difference between 210 and 210.0 are part of what must be
 * kept.
 */
#include "kern/urkunden_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zuq::kern {
namespace {

using Json = UrkundenLayout;

// Returns the member names in stored order, so comparing the result with a list checks order as
// well as presence. The JSON type keeps insertion order: the default starts with teilnahme, not
// with the alphabetically first ehren.
std::vector<std::string> schluessel(const Json &objekt) {
    std::vector<std::string> aus;
    for (const auto &[k, w] : objekt.items())
        aus.push_back(k);
    return aus;
}

TEST(Standardlayout, DreiArtenInIhrerReihenfolgeMitZahlenformen) {
    const auto layout = standard_urkunden_layout();
    EXPECT_EQ(schluessel(layout), (std::vector<std::string>{"teilnahme", "sieger", "ehren"}));
    EXPECT_EQ(schluessel(layout["teilnahme"]),
              (std::vector<std::string>{"seite", "jahr", "streichung_geraetturnen", "streichung_schwimmen", "punkte",
                                        "name", "veranstalter_datum", "schulstempel", "unterschrift", "klasse"}));
    EXPECT_EQ(schluessel(layout["ehren"]).back(), "leistungen");
    // Only the built-in ehren layout is expected to have this field, as its last one; the ten
    // names listed above for teilnahme do not include it.
    EXPECT_FALSE(layout["sieger"].contains("leistungen"));
    EXPECT_EQ(schluessel(layout["teilnahme"]["name"]),
              (std::vector<std::string>{"x", "y", "breite_mm", "groesse", "zentriert"}));
    // The file keeps the number form, so the default must have the one the paper was measured in.
    struct Fall {
        const char *typ, *feld, *eigenschaft;
        double wert;
        // Needed beside wert because get<double>() yields 210 for both 210 and 210.0, so the value
        // alone would not show a changed number form.
        bool ganzzahl;
    } faelle[] = {
        {"teilnahme", "seite", "breite_mm", 145.25, false},
        {"teilnahme", "seite", "hoehe_mm", 210, true},
        {"ehren", "seite", "breite_mm", 298.25, false},
        {"teilnahme", "jahr", "y", 62.5, false},
        {"sieger", "streichung_geraetturnen", "x1", 71, true},
        {"sieger", "streichung_schwimmen", "x1", 71, true},
        {"teilnahme", "streichung_schwimmen", "x1", 73, true},
        {"ehren", "streichung_schwimmen", "y", 93.5, false},
        {"ehren", "name", "breite_mm", 125, true},
        {"teilnahme", "klasse", "x", 135.25, false},
        {"ehren", "klasse", "x", 288.25, false},
        {"ehren", "unterschrift", "x", 250, true},
        {"ehren", "leistungen", "y", 180, true},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(std::string(f.typ) + "." + f.feld + "." + f.eigenschaft);
        const auto &wert = layout[f.typ][f.feld][f.eigenschaft];
        EXPECT_EQ(wert.get<double>(), f.wert);
        EXPECT_EQ(wert.is_number_integer(), f.ganzzahl);
    }
    EXPECT_EQ(layout["teilnahme"]["punkte"]["rechtsbuendig"], true);
    EXPECT_EQ(layout["ehren"]["leistungen"]["alle"], false);
    // The default names no font; that member appears only in layouts that bring it along.
    EXPECT_FALSE(layout.contains("schriftart"));
}

TEST(Standardlayout, NormalisierenAendertNichts) {
    auto layout = standard_urkunden_layout();
    layout_normalisieren(layout);
    // Comparing the text also fails when a member moves or 210 turns into 210.0, which a purely
    // numeric comparison would miss.
    EXPECT_EQ(layout.dump(), standard_urkunden_layout().dump());
}

TEST(LayoutErgaenzen, GespeichertesGewinntFehlendesFolgtInStandardfolge) {
    const auto standard = standard_urkunden_layout();
    // The stored layout has something odd on each level: an unknown top-level member, an unknown
    // field, a list in place of a field, a text in place of a number, and a number in place of a
    // whole kind.
    auto layout = Json::parse(R"({
        "schriftart": "roboto",
        "ehren": {"eigenes": {"a": 1}, "name": {"farbe": 3, "x": "mitte"}, "klasse": [1, 2]},
        "teilnahme": 5
    })");
    layout_ergaenzen(layout, standard);
    // Level 1: stored members stay where they are, `sieger` follows them.
    EXPECT_EQ(schluessel(layout), (std::vector<std::string>{"schriftart", "ehren", "teilnahme", "sieger"}));
    // Merging only adds what is missing and repairs nothing. Replacing the 5 by the built-in kind
    // is the work of layout_normalisieren, tested further down.
    EXPECT_EQ(layout["teilnahme"], 5);
    EXPECT_EQ(layout["sieger"], standard["sieger"]);
    // Level 2: a field the default lacks stays first, the missing ones follow in the default's order; a field
    // that is no object is left alone.
    auto felder = schluessel(layout["ehren"]);
    // Twelve is `eigenes` plus the eleven default fields, of which `name` and `klasse` were
    // already stored. The assertion also guards begin() + 5 below, which would run past the end of
    // a shorter list.
    ASSERT_EQ(felder.size(), 12u);
    EXPECT_EQ((std::vector<std::string>(felder.begin(), felder.begin() + 5)),
              (std::vector<std::string>{"eigenes", "name", "klasse", "seite", "jahr"}));
    EXPECT_EQ(felder.back(), "leistungen");
    EXPECT_EQ(layout["ehren"]["klasse"], Json::parse("[1, 2]"));
    // Level 3: a stored property keeps its value whatever its type; missing ones are appended.
    EXPECT_EQ(schluessel(layout["ehren"]["name"]),
              (std::vector<std::string>{"farbe", "x", "y", "breite_mm", "groesse", "zentriert"}));
    EXPECT_EQ(layout["ehren"]["name"]["x"], "mitte");
    // This number comes from the default, filled in beside the stored text in x.
    EXPECT_EQ(layout["ehren"]["name"]["y"], 131.5);
}

// The line must stay 10 mm away from every edge, so x lies in 10 to width - 10 and y in 10 to
// height - 10. On 145.25 by 210 paper the upper limits are 135.25 and 200; on paper 148 wide the
// limit for x is 138.
TEST(LayoutNormalisieren, VeranstalterDatumBleibtAufDemPapier) {
    // Repairs happen in a fixed order: first the paper size and any coordinate that is no number,
    // then the margins. With width 15 the paper goes back to 145.25, and only then is x = 200
    // pulled to 135.25; limits taken from the width of 15 would be 10 and 5, an empty range.
    struct Fall {
        const char *name;
        const char *seite;    // the kind's "seite" as JSON
        const char *feld;     // its "veranstalter_datum" as JSON
        // A value already inside the margins keeps its spelling, so 10.0 stays 10.0, while a limit
        // without a fraction is written as an integer, so 205 becomes 200 and not 200.0.
        const char *erwartet; // the field afterwards, as compact JSON
    } faelle[] = {
        {"links hinaus", R"({"breite_mm": 145.25, "hoehe_mm": 210})", R"({"x": 5, "y": 100})", R"({"x":10,"y":100})"},
        {"rechts hinaus, Dezimalgrenze", R"({"breite_mm": 145.25, "hoehe_mm": 210})", R"({"x": 200, "y": 100})",
         R"({"x":135.25,"y":100})"},
        {"unten hinaus, ganze Grenze", R"({"breite_mm": 145.25, "hoehe_mm": 210})", R"({"x": 50, "y": 205})",
         R"({"x":50,"y":200})"},
        {"genau auf den Grenzen", R"({"breite_mm": 145.25, "hoehe_mm": 210})", R"({"x": 10, "y": 200})",
         R"({"x":10,"y":200})"},
        {"Dezimalwert innen bleibt", R"({"breite_mm": 145.25, "hoehe_mm": 210})", R"({"x": 10.0, "y": 12.5})",
         R"({"x":10.0,"y":12.5})"},
        {"negativ", R"({"breite_mm": 145.25, "hoehe_mm": 210})", R"({"x": -3.5, "y": -1})", R"({"x":10,"y":10})"},
        // A paper no printer takes is the built-in one before the line is kept on it.
        {"schmales Papier", R"({"breite_mm": 15, "hoehe_mm": 210})", R"({"x": 200, "y": 100})",
         R"({"x":135.25,"y":100})"},
        {"ganze Breite ueber Grenze", R"({"breite_mm": 148, "hoehe_mm": 210})", R"({"x": 140.5, "y": 100})",
         R"({"x":138,"y":100})"},
        // A text where a number belongs is the built-in number first.
        {"Breite als Text", R"({"breite_mm": "145", "hoehe_mm": 210})", R"({"x": 500, "y": 500})",
         R"({"x":135.25,"y":200})"},
        {"Koordinate als Text", R"({"breite_mm": 145.25, "hoehe_mm": 210})", R"({"x": "5", "y": 205})",
         R"({"x":54.5,"y":200})"},
        {"fehlende Koordinate wird nicht angelegt", R"({"breite_mm": 145.25})", R"({"groesse": 12})",
         R"({"groesse":12})"},
        {"Reihenfolge bleibt", R"({"breite_mm": 145.25, "hoehe_mm": 210})", R"({"y": 300, "groesse": 9, "x": 1})",
         R"({"y":200,"groesse":9,"x":10})"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        Json layout = Json::object();
        // A member beside the kinds, there to show that normalising passes it by.
        layout["schriftart"] = "roboto";
        layout["teilnahme"]["seite"] = Json::parse(f.seite);
        layout["teilnahme"]["veranstalter_datum"] = Json::parse(f.feld);
        layout_normalisieren(layout);
        // The text comparison also shows that a missing coordinate is not created and that
        // replaced members keep their place.
        EXPECT_EQ(layout["teilnahme"]["veranstalter_datum"].dump(), f.erwartet);
        EXPECT_EQ(layout["schriftart"], "roboto");
    }
}

TEST(LayoutNormalisieren, LaesstFremdeFormenInRuhe) {
    // Only known names are judged. The 5 under "fremd" draws no sentence, whereas a 5 under
    // "teilnahme" would; likewise the text under "eigenes" stays because that is no known field.
    // The last layout is valid but sparse, and its gaps must stay gaps.
    for (const char *text : {R"([1, 2])", R"(42)", R"({"fremd": 5, "teilnahme": {"eigenes": "x"}})",
                             R"({"teilnahme": {"seite": {"breite_mm": 100}}})"}) {
        auto layout = Json::parse(text);
        EXPECT_TRUE(layout_normalisieren(layout).empty()) << text;
        EXPECT_EQ(layout, Json::parse(text)) << text;
    }
}

// What the drawing would read as 0 without a word (a text where a size belongs, a kind or field that is no object)
// prints as the built-in layout has it, and the editor says so.
TEST(LayoutNormalisieren, FalscheFormenWerdenZurVorgabeMitSatz) {
    struct Fall {
        const char *layout;
        const char *pfad; // typ/feld/eigenschaft looked at afterwards
        // Held as Json so that the number form is compared too: 14 must come back as 14, not as
        // 14.0.
        Json erwartet;
        const char *hinweis;
    } faelle[] = {
        {R"({"teilnahme": {"name": {"groesse": "14"}}})", "teilnahme/name/groesse", 14,
         "Teilnehmerurkunde, Name, Größe: der Text „14“ ist keine Zahl und wird als 14 gedruckt."},
        {R"({"teilnahme": {"name": {"groesse": null}}})", "teilnahme/name/groesse", 14,
         "Teilnehmerurkunde, Name, Größe: der leere Wert null ist keine Zahl und wird als 14 gedruckt."},
        {R"({"ehren": {"name": {"groesse": true}}})", "ehren/name/groesse", 14,
         "Ehrenurkunde, Name, Größe: der Wahrheitswert true ist keine Zahl und wird als 14 gedruckt."},
        {R"({"sieger": {"seite": {"breite_mm": [145]}}})", "sieger/seite/breite_mm", 145.25,
         "Siegerurkunde, Papierformat, Breite: eine Liste ist keine Zahl und wird als 145,25 gedruckt."},
        {R"({"teilnahme": {"name": 5}})", "teilnahme/name/breite_mm", 92,
         "Teilnehmerurkunde, Name: die Zahl 5 ist kein Feld und wird wie voreingestellt gedruckt."},
        {R"({"teilnahme": 5})", "teilnahme/seite/hoehe_mm", 210,
         "Teilnehmerurkunde: die Zahl 5 ist kein Layout und wird wie voreingestellt gedruckt."},
        // A field the kind's built-in layout lacks takes the values of the kind that has it.
        {R"({"teilnahme": {"leistungen": {"groesse": "12"}}})", "teilnahme/leistungen/groesse", 12,
         "Teilnehmerurkunde, Leistungen, Größe: der Text „12“ ist keine Zahl"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.layout);
        auto layout = Json::parse(f.layout);
        const auto hinweise = layout_normalisieren(layout);
        // One wrong value gives one sentence, even when a whole kind is replaced and all of its
        // properties change with it.
        ASSERT_EQ(hinweise.size(), 1u);
        // Some rows give only the beginning of the sentence, so a prefix is compared.
        EXPECT_TRUE(hinweise[0].starts_with(f.hinweis)) << hinweise[0];
        const std::string pfad = f.pfad;
        // Splits at the first and last slash. For "teilnahme/name/groesse" a is 9 and b is 14, so
        // the middle part starts at 10 and has 14 - 9 - 1 = 4 characters.
        const auto a = pfad.find('/'), b = pfad.rfind('/');
        // On a layout that is not const, [] adds a null for a missing member, so a value that was
        // not filled in shows up as a mismatch in the comparison below.
        const auto &wert = layout[pfad.substr(0, a)][pfad.substr(a + 1, b - a - 1)][pfad.substr(b + 1)];
        EXPECT_EQ(wert.dump(), f.erwartet.dump());
    }
}

TEST(LayoutNormalisieren, BegrenztJedeZahlAufIhrenBereichMitEinemSatz) {
    // JSON text has no spelling for infinity or NaN, so this test sets its values in code instead
    // of parsing them.
    const double unendlich = std::numeric_limits<double>::infinity();
    // The two sides are treated differently. Too large becomes the upper limit: a size of 1e20
    // turns into 200. Too small becomes the built-in value, not the lower limit: a size of 6.5
    // turns into 14, not 7, and y at minus infinity into 107, not -2000. NaN goes the way of too
    // large. Both limits belong to the range, so 200 and -2000 stay without a sentence.
    struct Fall {
        const char *feld, *eigenschaft;
        Json wert;
        Json erwartet;
        const char *hinweis; // empty: the value stays and nothing is said
    } faelle[] = {
        {"name", "groesse", 1e20, 200,
         "Teilnehmerurkunde, Name, Größe: 1e+20 lag nicht zwischen 7 und 200 pt und wird als 200 gedruckt."},
        // Too small: the built-in value, the nearest that prints something readable.
        {"name", "groesse", -1e20, 14,
         "Teilnehmerurkunde, Name, Größe: -1e+20 lag nicht zwischen 7 und 200 pt und wird als 14 gedruckt."},
        {"name", "groesse", 0, 14, "Teilnehmerurkunde, Name, Größe: 0 lag nicht zwischen 7 und 200 pt"},
        {"name", "groesse", 6.5, 14, "Teilnehmerurkunde, Name, Größe: 6,5 lag nicht"},
        {"name", "breite_mm", 0, 92, "Teilnehmerurkunde, Name, Breite: 0 lag nicht zwischen 10 und 2000 mm"},
        {"seite", "breite_mm", 5, 145.25,
         "Teilnehmerurkunde, Papierformat, Breite: 5 lag nicht zwischen 50 und 2000 mm und wird als 145,25 gedruckt."},
        {"seite", "breite_mm", 0, 145.25, "Teilnehmerurkunde, Papierformat, Breite: 0 lag"},
        {"jahr", "groesse", unendlich, 200, "Teilnehmerurkunde, Jahr, Größe: inf lag nicht"},
        {"jahr", "groesse", std::nan(""), 200, "Teilnehmerurkunde, Jahr, Größe: nan lag nicht"},
        {"punkte", "x", 1e20, 2000, "Teilnehmerurkunde, Punkte, x: 1e+20 lag nicht zwischen -2000 und 2000 mm"},
        {"punkte", "y", -unendlich, 107, "Teilnehmerurkunde, Punkte, y: -inf lag"},
        {"streichung_schwimmen", "x2", 1e300, 2000, "Teilnehmerurkunde, Streichung Schwimmen, x2: 1e+300 lag"},
        {"name", "breite_mm", -5, 92, "Teilnehmerurkunde, Name, Breite: -5 lag nicht zwischen 10 und 2000 mm"},
        {"schulstempel", "breite_mm", 2000.5, 2000, "Teilnehmerurkunde, Schulstempel, Breite: 2000,5 lag"},
        {"seite", "hoehe_mm", -5, 210, "Teilnehmerurkunde, Papierformat, Höhe: -5 lag nicht zwischen 50 und 2000 mm"},
        {"seite", "hoehe_mm", 1e20, 2000, "Teilnehmerurkunde, Papierformat, Höhe: 1e+20 lag"},
        // Within the range, a property the drawing does not read, and a value that is no number: untouched.
        {"name", "groesse", 12.5, 12.5, ""},
        {"name", "groesse", 200, 200, ""},
        {"punkte", "x", -2000, -2000, ""},
        {"name", "farbe", 1e20, 1e20, ""},
        {"name", "farbe", "1e20", "1e20", ""},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(std::string(f.feld) + "." + f.eigenschaft + " = " + f.wert.dump());
        auto layout = standard_urkunden_layout();
        // Exactly one value of an otherwise valid layout is changed, so any sentence returned must
        // be about it.
        layout["teilnahme"][f.feld][f.eigenschaft] = f.wert;
        const auto hinweise = layout_normalisieren(layout);
        const auto &wert = layout["teilnahme"][f.feld][f.eigenschaft];
        EXPECT_EQ(wert.dump(), f.erwartet.dump());
        if (f.erwartet.is_number_integer() && f.hinweis[0] != '\0')
            EXPECT_TRUE(wert.is_number_integer());
        // An empty hint demands silence as well as an unchanged value. That covers `farbe`, which
        // has no range and keeps even 1e20.
        if (f.hinweis[0] == '\0') {
            EXPECT_TRUE(hinweise.empty());
        } else {
            ASSERT_EQ(hinweise.size(), 1u);
            EXPECT_TRUE(hinweise[0].starts_with(f.hinweis)) << hinweise[0];
        }
    }
    // The paper comes first: a clamped width then bounds the organiser line as ever.
    auto layout = standard_urkunden_layout();
    // The width is cut to 2000 first, which puts the limit for x at 2000 - 10 = 1990. With the raw
    // width, x could have stayed at 2000, the end of its own range.
    layout["ehren"]["seite"]["breite_mm"] = 1e20;
    layout["ehren"]["veranstalter_datum"]["x"] = 1e20;
    EXPECT_EQ(layout_normalisieren(layout).size(), 2u);
    EXPECT_EQ(layout["ehren"]["veranstalter_datum"]["x"], 1990);
}

TEST(LayoutNormalisieren, EditorSaetzeNennenUrkundeFeldUndBereich) {
    // The editor's sentence says that the old value stays, while the normalising one says what is
    // printed instead. Without a fifth argument the number itself is formatted, with a decimal
    // comma as in 2000,5; with one, the typed text is quoted as it was entered.
    EXPECT_EQ(layoutwert_pruefen("teilnahme", "name", "groesse", 1e20),
              "Teilnehmerurkunde, Name, Größe: 1e+20 liegt nicht zwischen 7 und 200 pt; der bisherige Wert bleibt.");
    EXPECT_EQ(layoutwert_pruefen("ehren", "seite", "breite_mm", 2000.5),
              "Ehrenurkunde, Papierformat, Breite: 2000,5 liegt nicht zwischen 50 und 2000 mm; der bisherige Wert "
              "bleibt.");
    // What would print nothing readable: a paper no printer takes, a name below the smallest size, a box of 0.
    EXPECT_EQ(layoutwert_pruefen("ehren", "seite", "hoehe_mm", 5, "5"),
              "Ehrenurkunde, Papierformat, Höhe: „5“ liegt nicht zwischen 50 und 2000 mm; der bisherige Wert bleibt.");
    // A result means the value is refused and holds the sentence for it; an empty one means the
    // value is accepted.
    EXPECT_TRUE(layoutwert_pruefen("sieger", "name", "groesse", 0));
    EXPECT_TRUE(layoutwert_pruefen("sieger", "name", "groesse", 6.9));
    // The smallest size is itself allowed: 6.9 is refused and 7 passes.
    EXPECT_FALSE(layoutwert_pruefen("sieger", "name", "groesse", 7));
    EXPECT_TRUE(layoutwert_pruefen("sieger", "name", "breite_mm", 0));
    EXPECT_TRUE(layoutwert_pruefen("sieger", "schulstempel", "breite_mm", 0));
    EXPECT_EQ(layoutwert_pruefen("sieger", "jahr", "x", 1e20, "1e20"),
              "Siegerurkunde, Jahr, x: „1e20“ liegt nicht zwischen -2000 und 2000 mm; der bisherige Wert bleibt.");
    // A property without a range is not judged here either, just as normalising leaves it alone.
    EXPECT_FALSE(layoutwert_pruefen("sieger", "name", "farbe", 1e20));
    // For input that yields no finite number there is nothing to compare with a range, so this
    // function takes only the text and names no limits.
    EXPECT_EQ(layoutwert_keine_zahl("sieger", "jahr", "x", "inf"),
              "Siegerurkunde, Jahr, x: „inf“ ist keine endliche Zahl; der bisherige Wert bleibt.");
    // A long text is cut between two characters.
    EXPECT_EQ(layoutwert_keine_zahl("sieger", "jahr", "x", std::string(23, '9') + "ääää"),
              "Siegerurkunde, Jahr, x: „" + std::string(23, '9') +
                  "…“ ist keine endliche Zahl; der bisherige Wert "
                  "bleibt.");
}

// Keys must match byte for byte. Neither case nor a trailing space is forgiven, and an unknown or
// empty key gives an empty result instead of a default kind.
TEST(Urkundentypen, SchluesselGenau) {
    EXPECT_EQ(urkundentyp_aus_schluessel("sieger"), Urkundentyp::sieger);
    EXPECT_EQ(urkundentyp_aus_schluessel("teilnahme"), Urkundentyp::teilnahme);
    EXPECT_FALSE(urkundentyp_aus_schluessel("Sieger"));
    EXPECT_FALSE(urkundentyp_aus_schluessel("sieger "));
    EXPECT_FALSE(urkundentyp_aus_schluessel(""));
}

} // namespace
} // namespace zuq::kern
