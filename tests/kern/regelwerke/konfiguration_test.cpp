// The strict reader of the rule-set format, on small texts made for each case.
#include "kern/regelwerke/konfiguration.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zuq::kern {
namespace {

// A complete mask record without the optional hinweis. LehntAb also uses this exact text as a
// search string, so its spacing and key order must match what ends up in GUELTIG.
const std::string MASKE =
    R"({"typ": "dezimal", "format": "0,0", "trennzeichen": ",", "vorlaufend": "0", "nachlaufend": "0"})";

// Builds one discipline as a JSON object with the mask text spliced in. The name goes in
// unescaped, so it must not contain quotes or backslashes. distanz and hinweis are left out, which
// makes each text built here a check that both may be absent.
std::string disziplin(const std::string &name = "Sprint") {
    return R"({"name": ")" + name + R"(", "kategorie": "sprint", "kennwert": "30m", "einheit": "sekunden",
      "nachkommastellen": 1, "anzeige_einheit": "s", "geschlecht": ["w", "m"], "ak_von": 1, "ak_bis": 2,
      "plausibel_min": 5.4, "plausibel_max": 13.6, "eingabemaske": )" +
           MASKE + R"(, "wertungsrichtung": "kleiner_ist_besser"})";
}

// The argument is a whole JSON value, not a list of members. That lets a test put "{}" or "[]"
// where the disciplines belong and reach the reader's type check for that spot. The three closing
// braces end sport s, the sportarten mapping and the rule set.
std::string regelwerk(const std::string &disziplinen) {
    return R"({"name": "T", "version": "1.1", "beschreibung": "B", "wertungssystem": "wettbewerb",
  "urkunden": {"ehren_prozent": 0.2, "min_ehrenurkunden": 1},
  "sportarten": {"s": {"name": "S", "beschreibung": "", "disziplinen": )" +
           disziplinen + "}}}";
}

// Its initialiser reads MASKE through disziplin(), so it has to stay below MASKE: namespace-scope
// objects of one source file are initialised in the order of their definitions.
const std::string GUELTIG = regelwerk(R"({"d": )" + disziplin() + "}");

// GUELTIG with the first occurrence of `alt` replaced by `neu`.
std::string ersetzt(const std::string &alt, const std::string &neu) {
    auto text = GUELTIG;
    const auto stelle = text.find(alt);
    // A search text that no longer occurs would leave the rule set valid and the case pointless,
    // so it counts as a failure of its own. EXPECT is used because ASSERT needs a function that
    // returns void.
    EXPECT_NE(stelle, std::string::npos) << alt;
    // EXPECT_NE does not leave the function, and replace at npos would throw std::out_of_range.
    if (stelle != std::string::npos)
        text.replace(stelle, alt.size(), neu);
    return text;
}

// Looks up the fixed keys s and d without checking the results, so it fits only rule sets derived
// from GUELTIG that were read successfully. The reference leads into r, which must outlive it.
const DisziplinKonfiguration &einzige_disziplin(const Regelwerk &r) {
    return r.sportarten.finden("s")->disziplinen.finden("d")[0];
}

TEST(RegelwerkLesen, GueltigerText) {
    auto r = regelwerk_lesen(GUELTIG);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->version, "1.1");
    EXPECT_EQ(r->wertungssystem, Wertungssystem::wettbewerb);
    EXPECT_EQ(r->urkunden.ehren_prozent, 0.2);
    EXPECT_EQ(r->urkunden.min_ehrenurkunden, 1);
    // Fields missing from the text stay empty instead of taking a default, so later code can tell
    // "not given" from 0.
    EXPECT_FALSE(r->urkunden.sieger_prozent);
    EXPECT_FALSE(r->urkunden.schwellenwerte);
    const auto &d = einzige_disziplin(*r);
    EXPECT_EQ(d.kennwert, "30m");
    EXPECT_EQ(d.nachkommastellen, 1u);
    EXPECT_EQ(d.geschlecht, (std::vector{Geschlecht::W, Geschlecht::M}));
    EXPECT_EQ(d.plausibel_min, 5.4);
    EXPECT_FALSE(d.eingabemaske.hinweis);
    EXPECT_FALSE(d.hinweis);
}

TEST(RegelwerkLesen, LehntAb) {
    struct Fall {
        const char *name;
        std::string text;
        const char *meldung; // part of the description
    };
    // Numbers are judged by how they are written: 1.0 and 1e0 are refused for an integer field
    // although both equal 1. The range cases sit just past the limits: 4294967296 is one above the
    // largest 32-bit unsigned value, 9223372036854775808 one above the largest signed 64-bit
    // value. A record may also be written as a list, so "[]" at the top fails by its length, 0
    // instead of 6, while sportarten is a mapping and refuses a list by its type. Column 15 in the
    // first case is the opening quote of the foreign key, counted from 1.
    const Fall faelle[] = {
        {"fremder Schluessel oben", ersetzt(R"("name": "T",)", R"("name": "T", "kommentar": "x",)"),
         "Regelwerk: unbekannter Schlüssel „kommentar“ (Zeile 1, Spalte 15)"},
        {"doppelter Schluessel oben", ersetzt(R"("name": "T",)", R"("name": "T", "name": "U",)"),
         "Schlüssel „name“ doppelt"},
        {"doppelter Schluessel in Disziplin",
         ersetzt(R"("einheit": "sekunden",)", R"("einheit": "sekunden", "einheit": "meter",)"),
         "sportarten.s.disziplinen.d: Schlüssel „einheit“ doppelt"},
        {"fremder Schluessel in Disziplin", ersetzt(R"("ak_von": 1,)", R"("ak_von": 1, "stufe": 1,)"),
         "unbekannter Schlüssel „stufe“"},
        {"fremder Schluessel in Maske", ersetzt(R"("typ": "dezimal",)", R"("typ": "dezimal", "hinweis_lang": "",)"),
         "disziplinen.d.eingabemaske: unbekannter Schlüssel „hinweis_lang“"},
        {"fremder Schluessel in Urkunden", ersetzt(R"("ehren_prozent": 0.2)", R"("ehren_anteil": 0.2)"),
         "urkunden: unbekannter Schlüssel „ehren_anteil“"},
        {"fremder Schluessel in Sportart", ersetzt(R"("name": "S",)", R"("name": "S", "sport": 1,)"),
         "unbekannter Schlüssel „sport“"},
        {"Ganzzahl als 1.0", ersetzt(R"("nachkommastellen": 1)", R"("nachkommastellen": 1.0)"),
         "nachkommastellen: Ganzzahl ohne Bruchteil und Exponent erwartet, gefunden 1.0"},
        {"Ganzzahl als 2.0", ersetzt(R"("nachkommastellen": 1)", R"("nachkommastellen": 2.0)"), "gefunden 2.0"},
        {"Ganzzahl als 1e0", ersetzt(R"("nachkommastellen": 1)", R"("nachkommastellen": 1e0)"), "gefunden 1e0"},
        {"Nachkommastellen negativ", ersetzt(R"("nachkommastellen": 1)", R"("nachkommastellen": -1)"),
         "ausserhalb von 0 bis 4294967295"},
        {"Nachkommastellen ueber 32 Bit", ersetzt(R"("nachkommastellen": 1)", R"("nachkommastellen": 4294967296)"),
         "ausserhalb"},
        {"ak_von ueber 64 Bit", ersetzt(R"("ak_von": 1)", R"("ak_von": 9223372036854775808)"), "ausserhalb"},
        {"ak_von weit ueber 64 Bit", ersetzt(R"("ak_von": 1)", R"("ak_von": -99999999999999999999)"), "ausserhalb"},
        {"ak_bis als Text", ersetzt(R"("ak_bis": 2)", R"("ak_bis": "2")"), "ak_bis: Ganzzahl erwartet, gefunden Text"},
        {"Mindestzahl als 1.0", ersetzt(R"("min_ehrenurkunden": 1)", R"("min_ehrenurkunden": 1.0)"),
         "urkunden.min_ehrenurkunden: Ganzzahl ohne Bruchteil"},
        {"Wertungssystem gross", ersetzt(R"("wettbewerb")", R"("Wettbewerb")"), "unbekannter Wert „Wettbewerb“"},
        {"Wertungssystem ganz gross", ersetzt(R"("wettbewerb")", R"("WETTBEWERB")"), "unbekannter Wert „WETTBEWERB“"},
        {"Wertungsrichtung gross", ersetzt(R"("kleiner_ist_besser")", R"("KLEINER_IST_BESSER")"),
         "wertungsrichtung: unbekannter Wert „KLEINER_IST_BESSER“"},
        {"Kategorie gross", ersetzt(R"("kategorie": "sprint")", R"("kategorie": "Sprint")"),
         "unbekannter Wert „Sprint“"},
        {"Geschlecht gross", ersetzt(R"(["w", "m"])", R"(["W"])"), "geschlecht[0]: unbekannter Wert „W“"},
        {"Geschlecht null", ersetzt(R"(["w", "m"])", "null"), "geschlecht: Liste erwartet, gefunden null"},
        {"Aufzaehlung als Objekt mit Wert", ersetzt(R"("kategorie": "sprint")", R"("kategorie": {"sprint": 1})"),
         "kategorie: Text erwartet, gefunden Objekt"},
        {"Version als Zahl", ersetzt(R"("version": "1.1")", R"("version": 1.1)"),
         "version: Text erwartet, gefunden Kommazahl"},
        {"Name null", ersetzt(R"("name": "T")", R"("name": null)"), "name: Text erwartet, gefunden null"},
        {"Kennwert als Zahl", ersetzt(R"("kennwert": "30m")", R"("kennwert": 30)"), "kennwert: Text erwartet"},
        {"Plausibel als Text", ersetzt(R"("plausibel_min": 5.4)", R"("plausibel_min": "5,4")"),
         "Zahl erwartet, gefunden Text"},
        {"Pflichtfeld fehlt", ersetzt(R"("beschreibung": "B",)", ""), "beschreibung: Pflichtfeld fehlt"},
        {"Maske fehlt", ersetzt(R"("eingabemaske": )" + MASKE + ",", ""), "eingabemaske: Pflichtfeld fehlt"},
        {"Maske null", ersetzt(MASKE, "null"), "eingabemaske: Objekt erwartet, gefunden null"},
        {"Maskenfeld fehlt", ersetzt(R"("vorlaufend": "0",)", ""), "eingabemaske.vorlaufend: Pflichtfeld fehlt"},
        {"Urkunden null", ersetzt(R"({"ehren_prozent": 0.2, "min_ehrenurkunden": 1})", "null"),
         "urkunden: Objekt erwartet, gefunden null"},
        {"Sportarten als Liste",
         R"({"name": "T", "version": "1", "beschreibung": "", "wertungssystem": "wettkampf", "urkunden": {},
             "sportarten": []})",
         "sportarten: Objekt erwartet, gefunden Liste"},
        {"Disziplinen als Liste", regelwerk("[]"), "sportarten.s.disziplinen: Objekt erwartet, gefunden Liste"},
        {"Datensatz-Liste zu kurz",
         ersetzt(R"({"ehren_prozent": 0.2, "min_ehrenurkunden": 1})", R"({"schwellenwerte": ["q"]})"),
         "urkunden.schwellenwerte: Liste mit 1 Werten statt 2"},
        {"Text nach dem Objekt", GUELTIG + "\r\n x", "kein gueltiger JSON-Text"},
        {"leerer Text", "", "kein gueltiger JSON-Text"},
        {"nur Leerraum", " \t\r\n", "kein gueltiger JSON-Text"},
        {"keine Objekt oben", "[]", "Regelwerk: Liste mit 0 Werten statt 6"},
        {"Zahl oben", "1", "Regelwerk: Objekt erwartet, gefunden Ganzzahl"},
    };
    for (const auto &f : faelle) {
        auto r = regelwerk_lesen(f.text);
        // Stops at the first text that is wrongly accepted, because the next line needs a result
        // that holds an error.
        ASSERT_FALSE(r) << f.name;
        // Only a part of the message is compared, so a case can name the path, the reason or both
        // and leave out the position.
        EXPECT_NE(r.error().find(f.meldung), std::string::npos) << f.name << ": " << r.error();
    }
}

TEST(RegelwerkLesen, NimmtAn) {
    struct Fall {
        const char *name;
        std::string text;
    };
    // Counterparts to LehntAb that mark where strictness ends. An optional field may be missing or
    // null, a decimal field takes the integer 638, and an enum value may be an object with null
    // inside, where {"sprint": 1} is refused. The reader does not compare fields with each other:
    // ak_von 7 passes beside ak_bis 2. Empty names, lists and mappings pass too, as does white
    // space around the object.
    const Fall faelle[] = {
        {"Kennwert fehlt", ersetzt(R"("kennwert": "30m",)", "")},
        {"Kennwert null", ersetzt(R"("kennwert": "30m")", R"("kennwert": null)")},
        {"Ganzzahl als Kommazahl", ersetzt(R"("plausibel_min": 5.4)", R"("plausibel_min": 638)")},
        {"nur ein Fensterende", ersetzt(R"("plausibel_max": 13.6,)", "")},
        {"ak_von ueber ak_bis", ersetzt(R"("ak_von": 1)", R"("ak_von": 7)")},
        {"leere Geschlechterliste", ersetzt(R"(["w", "m"])", "[]")},
        {"Aufzaehlung als Objekt", ersetzt(R"("kategorie": "sprint")", R"("kategorie": {"sprint": null})")},
        {"leere Sportarten", R"({"name": "", "version": "", "beschreibung": "", "wertungssystem": "wettkampf",
                                  "urkunden": {}, "sportarten": {}})"},
        {"leere Disziplinen", regelwerk("{}")},
        {"Zeilenenden CR LF und Tabulatoren", "\r\n\t" + GUELTIG + "\r\n"},
    };
    for (const auto &f : faelle) {
        auto r = regelwerk_lesen(f.text);
        EXPECT_TRUE(r) << f.name << ": " << (r ? "" : r.error());
    }
}

TEST(RegelwerkLesen, FeldwerteWieGeschrieben) {
    // Checks stored values, not just acceptance. The integer 1 becomes 1.0, an explicit null reads
    // like a missing field, and -1 is kept because the reader sets no lower bound for this count.
    // 9223372036854775807 is the largest value that fits; LehntAb has the same limit plus one for
    // ak_von.
    auto r =
        regelwerk_lesen(ersetzt(R"("urkunden": {"ehren_prozent": 0.2, "min_ehrenurkunden": 1})",
                                R"("urkunden": {"ehren_prozent": 1, "sieger_prozent": null, "min_ehrenurkunden": -1,
                                        "min_siegerurkunden": 9223372036854775807})"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->urkunden.ehren_prozent, 1.0);
    EXPECT_FALSE(r->urkunden.sieger_prozent);
    EXPECT_EQ(r->urkunden.min_ehrenurkunden, -1);
    EXPECT_EQ(r->urkunden.min_siegerurkunden, INT64_MAX);

    // An empty object is a valid urkunden record: the object itself is required, its five fields
    // are not.
    auto leer = regelwerk_lesen(ersetzt(R"({"ehren_prozent": 0.2, "min_ehrenurkunden": 1})", "{}"));
    ASSERT_TRUE(leer) << leer.error();
    const auto &u = leer->urkunden;
    EXPECT_TRUE(!u.ehren_prozent && !u.sieger_prozent && !u.min_ehrenurkunden && !u.min_siegerurkunden &&
                !u.schwellenwerte);

    auto zahlen = regelwerk_lesen(ersetzt(R"("plausibel_min": 5.4)", R"("plausibel_min": 638)"));
    ASSERT_TRUE(zahlen);
    EXPECT_EQ(einzige_disziplin(*zahlen).plausibel_min, 638.0);
    // The upper bound stays 13.6 although the lower one is now 638, so neither value is adjusted
    // to the other.
    EXPECT_EQ(einzige_disziplin(*zahlen).plausibel_max, 13.6);

    auto ohne = regelwerk_lesen(ersetzt(R"("kennwert": "30m")", R"("kennwert": null)"));
    ASSERT_TRUE(ohne);
    EXPECT_FALSE(einzige_disziplin(*ohne).kennwert);

    // The list is kept as written, with its order and its repeated entry; it is not turned into a
    // set.
    auto mehrfach = regelwerk_lesen(ersetzt(R"(["w", "m"])", R"(["m", "m", "w"])"));
    ASSERT_TRUE(mehrfach);
    EXPECT_EQ(einzige_disziplin(*mehrfach).geschlecht, (std::vector{Geschlecht::M, Geschlecht::M, Geschlecht::W}));
}

// Disciplines form a mapping with free keys, and there a repeated key is no error, unlike a
// repeated field of a record. The sequence a, b, a gives two entries: a stays first but carries
// the value "Zweit", b follows.
TEST(RegelwerkLesen, WiederholterAbbildungsschluesselBehaeltErsteStelleUndLetztenWert) {
    auto r = regelwerk_lesen(regelwerk(R"({"a": )" + disziplin("Erst") + R"(, "b": )" + disziplin("B") + R"(, "a": )" +
                                       disziplin("Zweit") + "}"));
    ASSERT_TRUE(r) << r.error();
    const auto &d = r->sportarten.finden("s")->disziplinen;
    // The size has to be right before the entries are indexed below.
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].first, "a");
    EXPECT_EQ(d[0].second.name, "Zweit");
    EXPECT_EQ(d[1].first, "b");
}

// Records can be written as lists whose values are assigned by position, so the field order is
// part of the format: moving a field would change the meaning of such texts. A null holds the
// place of an optional field without a value.
TEST(RegelwerkLesen, ListenformDerDatensaetze) {
    const std::string maske = R"(["mmss", "MM:SS", ":", "", "", "Minuten"])";
    const std::string d = R"(["Lauf", {"ausdauer": null}, null, "800m", null, "sekunden", 0, "min", ["m"], 10, 99,
                               180.0, 540.0, null, "mmss", )" +
                          maske + R"(, "kleiner_ist_besser"])";
    // The fifth value of the urkunden list is schwellenwerte, itself a list of two. The mappings
    // from sport and discipline keys remain objects, so both forms are mixed within one text.
    const std::string text = R"(["T", "1.0", "", "wettkampf", [null, null, null, null, ["Q", "B"]],
                                 {"s": ["S", "", {"lauf": )" +
                             d + "}]}]";
    auto r = regelwerk_lesen(text);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->wertungssystem, Wertungssystem::wettkampf);
    ASSERT_TRUE(r->urkunden.schwellenwerte);
    EXPECT_EQ(r->urkunden.schwellenwerte->beschreibung, "B");
    const auto *lauf = disziplin_finden(*r, "lauf");
    ASSERT_NE(lauf, nullptr);
    // The object form {"ausdauer": null} yields the same enum value as the plain text would.
    EXPECT_EQ(lauf->kategorie, Kategorie::ausdauer);
    EXPECT_FALSE(lauf->kennwert);
    EXPECT_EQ(lauf->distanz, "800m");
    EXPECT_EQ(lauf->ak_von, 10);
    EXPECT_EQ(lauf->eingabemaske.typ, "mmss");
    EXPECT_EQ(lauf->eingabemaske.hinweis, "Minuten");

    // One value too many is an error as well; the seventh is not silently dropped.
    auto zu_lang = regelwerk_lesen(R"(["T", "1.0", "", "wettkampf", {}, {}, 1])");
    ASSERT_FALSE(zu_lang);
    EXPECT_NE(zu_lang.error().find("Liste mit 7 Werten statt 6"), std::string::npos);
}

// Discipline keys need to be unique only within their sport. Here x occurs in both sports and y
// just in the second.
TEST(RegelwerkLesen, GleicherDisziplinschluesselInZweiSportarten) {
    const std::string text = R"({"name": "T", "version": "1", "beschreibung": "", "wertungssystem": "wettkampf",
      "urkunden": {}, "sportarten": {
        "erste": {"name": "E", "beschreibung": "", "disziplinen": {"x": )" +
                             disziplin("Erste") + R"(}},
        "zweite": {"name": "Z", "beschreibung": "", "disziplinen": {"x": )" +
                             disziplin("Zweite") + R"(, "y": )" + disziplin("Y") + "}}}}";
    auto r = regelwerk_lesen(text);
    ASSERT_TRUE(r) << r.error();
    // The lookup goes through the sports in file order and takes the first hit, so x of "zweite"
    // cannot be reached this way. It compares case exactly, which is why "X" gives a null pointer.
    EXPECT_EQ(disziplin_finden(*r, "x")->name, "Erste");
    EXPECT_EQ(disziplin_finden(*r, "y")->name, "Y");
    EXPECT_EQ(disziplin_finden(*r, "X"), nullptr);
    // The flat list keeps both disciplines with key x, each with its sport, in the order erste/x,
    // zweite/x, zweite/y. Code that must tell them apart needs the sport as well as the key.
    const auto alle = alle_disziplinen(*r);
    ASSERT_EQ(alle.size(), 3u);
    EXPECT_EQ(alle[1].sportart, "zweite");
    EXPECT_EQ(alle[1].schluessel, "x");
    EXPECT_EQ(alle[2].disziplin->name, "Y");
}

TEST(RegelwerkLesen, Eingabehinweis) {
    struct Fall {
        std::optional<std::string> disziplin;
        std::optional<std::string> maske;
        std::string_view erwartet;
    };
    // The hint of the mask has precedence, the one of the discipline is the fallback, and with
    // neither the result is empty text.
    const Fall faelle[] = {
        {"lang", "kurz", "kurz"},
        {"lang", std::nullopt, "lang"},
        {std::nullopt, "kurz", "kurz"},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto &f : faelle) {
        DisziplinKonfiguration d;
        d.hinweis = f.disziplin;
        d.eingabemaske.hinweis = f.maske;
        EXPECT_EQ(eingabehinweis(d), f.erwartet);
    }
}

TEST(RegelwerkAusJsonDeathTest, FehlerhafterTextHaeltDasProgrammAn) {
    // The threadsafe style starts the test program anew for the child process instead of
    // continuing in a bare fork, which matters once other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto text = ersetzt(R"("name": "T",)", R"("name": "T", "kommentar": "x",)");
    // regelwerk_aus_json ends the process where regelwerk_lesen returns an error. The pattern is
    // matched against the error output and stops before the ü, so it does not depend on how the
    // regex engine treats UTF-8 bytes.
    EXPECT_DEATH(regelwerk_aus_json("leichtathletik_wettbewerb", text),
                 "Regelwerk leichtathletik_wettbewerb fehlerhaft: Regelwerk: unbekannter Schl");
    EXPECT_DEATH(regelwerk_aus_json("leichtathletik_wettkampf", "{"),
                 "Regelwerk leichtathletik_wettkampf fehlerhaft: ");
}

} // namespace
} // namespace zuq::kern
