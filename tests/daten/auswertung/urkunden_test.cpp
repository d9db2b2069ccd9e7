/*
 * Writes certificate layout files into a temporary folder, reads them with urkunden_layout_lesen
 * and compares the result with kern::standard_urkunden_layout. The first test feeds it missing or
 * unusable files, the second partial ones, and the third saves a completed layout and reads it
 * again. Many comparisons go through dump() or the list of keys, so the order of the keys counts
 * as well as the values. Each test has a folder of its own and shares no state with the others.
 */
#include "daten/auswertung/urkunden.hpp"

#include "daten/speicher/dateien.hpp"
#include "hilfen/dateien.hpp"
#include "hilfen/temp_ordner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuq::daten {
namespace {

using zuq::test::lies;
using zuq::test::schreibe;
using zuq::test::TempOrdner;

// Returns the keys in iteration order, unsorted, so a comparison with a literal list also pins the
// order in which the layout holds its entries.
std::vector<std::string> schluessel(const Json &objekt) {
    std::vector<std::string> aus;
    for (const auto &[k, w] : objekt.items())
        aus.push_back(k);
    return aus;
}

TEST(LadeUrkundenLayout, KaputteOderFremdeDateiGibtGenauDenStandard) {
    TempOrdner ordner;
    const auto pfad = ordner.pfad / "urkunden_layout.json";
    // Kept as text, because comparing dumps also catches a changed key order or a number written
    // in another form.
    const std::string standard = kern::standard_urkunden_layout().dump();
    struct Fall {
        const char *name;
        std::optional<std::string> inhalt; // none: no file
    } faelle[] = {
        {"keine Datei", std::nullopt},
        {"Liste", "[]"},
        {"Zahl", "42"},
        {"kaputtes JSON", "{\"teilnahme\": {"},
        {"leere Datei", ""},
        {"Byte-Order-Mark", "\xEF\xBB\xBF{}"},
        {"leeres Objekt", "{}"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        // The cases share one path, so whatever the previous one wrote has to go first.
        std::filesystem::remove(pfad);
        if (f.inhalt)
            schreibe(pfad, *f.inhalt);
        EXPECT_EQ(urkunden_layout_lesen(pfad).dump(), standard);
        // The file is left as it was until the next save.
        if (f.inhalt) {
            EXPECT_EQ(lies(pfad), *f.inhalt);
        }
    }
    // A folder in the file's place is just another unreadable file.
    std::filesystem::remove(pfad);
    std::filesystem::create_directory(pfad);
    EXPECT_EQ(urkunden_layout_lesen(pfad).dump(), standard);
}

TEST(LadeUrkundenLayout, ErgaenztAufDreiEbenenUndNormalisiert) {
    TempOrdner ordner;
    const auto pfad = ordner.pfad / "urkunden_layout.json";
    const auto standard = kern::standard_urkunden_layout();

    // Just one number, three levels down, is given: hoehe_mm, the other fields of teilnahme and
    // the two other kinds must come from the built-in layout.
    schreibe(pfad, R"({"teilnahme":{"seite":{"breite_mm":148}}})");
    auto layout = urkunden_layout_lesen(pfad);
    EXPECT_EQ(schluessel(layout), (std::vector<std::string>{"teilnahme", "sieger", "ehren"}));
    EXPECT_TRUE(layout["teilnahme"]["seite"]["breite_mm"].is_number_integer());
    EXPECT_EQ(layout["teilnahme"]["seite"]["breite_mm"], 148);
    EXPECT_EQ(layout["teilnahme"]["seite"]["hoehe_mm"], 210);
    EXPECT_EQ(schluessel(layout["teilnahme"]), schluessel(standard["teilnahme"]));
    EXPECT_EQ(layout["teilnahme"]["name"], standard["teilnahme"]["name"]);
    EXPECT_EQ(layout["sieger"], standard["sieger"]);
    EXPECT_EQ(layout["ehren"], standard["ehren"]);

    // Stored extras keep their places, a kind or field of the wrong type prints as the built-in one (the editor
    // names it), and the organiser line is pulled back onto the stored paper.
    schreibe(pfad, R"({
        "schriftart": "open-sans",
        "teilnahme": 5,
        "ehren": {"seite": {"hoehe_mm": 150.5}, "veranstalter_datum": {"y": 180, "x": 2}, "name": "Text"},
        "eigene_art": {"a": 1}
    })");
    layout = urkunden_layout_lesen(pfad);
    // sieger is not in the file, so it is appended behind the stored keys, even behind those the
    // built-in layout lacks.
    EXPECT_EQ(schluessel(layout),
              (std::vector<std::string>{"schriftart", "teilnahme", "ehren", "eigene_art", "sieger"}));
    EXPECT_EQ(layout["teilnahme"], standard["teilnahme"]);
    EXPECT_EQ(layout["ehren"]["name"], standard["ehren"]["name"]);
    // The two hints belong to teilnahme and to the name of ehren, both of the wrong type. Filling
    // in fields and moving the organiser line add none.
    EXPECT_EQ(urkunden_layout_mit_hinweisen_lesen(pfad).hinweise.size(), 2u);
    EXPECT_EQ(schluessel(layout["ehren"]["seite"]), (std::vector<std::string>{"hoehe_mm", "breite_mm"}));
    // The stored height of 150.5 limits y to 150.5 - 10 = 140.5, so 180 is lowered to that, and x
    // rises from 2 to 10. y stays before x as stored, and the two absent fields follow.
    EXPECT_EQ(layout["ehren"]["veranstalter_datum"].dump(), R"({"y":140.5,"x":10,"groesse":12,"zentriert":false})");
    EXPECT_EQ(layout["eigene_art"], Json::parse(R"({"a": 1})"));
}

TEST(LadeUrkundenLayout, GespeichertIstVollstaendigUndLiestSichGleich) {
    TempOrdner ordner;
    const auto pfad = ordner.pfad / "urkunden_layout.json";
    schreibe(pfad, R"({"sieger":{"name":{"groesse":14.0}}})");
    auto layout = urkunden_layout_lesen(pfad);
    ASSERT_TRUE(schreibe_json_datei(pfad, layout));
    const auto text = lies(pfad);
    // Two spaces per level, whole decimals with ".0", no line break at the end.
    EXPECT_TRUE(text.starts_with("{\n  \"sieger\": {\n    \"name\": {\n      \"groesse\": 14.0,\n      \"x\": 96,\n"))
        << text.substr(0, 80);
    // This width was not in the text written above, so finding it shows that the completed layout
    // is saved, not just the one field entered.
    EXPECT_NE(text.find("\"breite_mm\": 145.25"), std::string::npos);
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(urkunden_layout_lesen(pfad).dump(), layout.dump());
    EXPECT_EQ(schluessel(*json_datei_lesen(pfad)), (std::vector<std::string>{"sieger", "teilnahme", "ehren"}));
}

} // namespace
} // namespace zuq::daten
