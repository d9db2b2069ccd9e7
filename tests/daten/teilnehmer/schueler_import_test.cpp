/*
 * Feeds small pupil lists to the import analysis and checks the column proposals, row counts and
 * problem rows it reports before anything is stored. Most tests write raw bytes to a temporary
 * file and analyse that by path, while the sheet tests pass an in-memory table straight to the
 * table function. Trouble shows up at three levels: an error instead of a result, a message inside
 * an otherwise empty result, or a problem row beside rows that are valid. Row numbers count from 1
 * with the header as row 1, so the first data row is 2.
 */
#include "daten/teilnehmer/schueler_import.hpp"

#include "hilfen/dateien.hpp"
#include "hilfen/temp_ordner.hpp"

#include <gtest/gtest.h>

namespace zuq::daten {
namespace {

using kern::Ganzzahl;
using kern::Leer;
using kern::ProblemZeile;
using kern::Text;
using Vorschlaege = std::vector<std::pair<std::string, std::string>>;
using Liste = std::vector<std::string>;

// The order matters, as the lists are compared element by element. A birth column is not among
// them: where it is absent, the rows report the missing value instead.
const Liste ALLE_PFLICHTFELDER{"vorname", "nachname", "klasse", "geschlecht"};

// The ending of the name decides which reader gets the content, so a test can send the same text
// down the text path or the workbook path.
std::expected<ImportAnalyse, std::string> analysiere(std::string_view inhalt, std::string_view name = "liste.csv") {
    test::TempOrdner ordner("zuq-import");
    const auto pfad = ordner.pfad / std::string(name);
    test::schreibe(pfad, inhalt);
    // A fixed reference year keeps the plausibility of birth years independent of the day the
    // tests run.
    return schueler_import_analysieren(pfad, 2025);
}

TEST(SchuelerImportAnalysieren, Windows1252Datei) {
    // The bytes \xFC are an u umlaut in Windows-1252 and not valid UTF-8, so the file reads
    // correctly only if the encoding is detected. A hex escape takes in every hex digit that
    // follows; here "r" and "l" end it.
    auto analyse = analysiere(
        "Vorname;Nachname;Klasse;Geschlecht;Geburtsjahr\r\nJ\xFCrgen;M\xFCller;5a;m;2014\r\nAnna;Berg;5b;x;2014\r\n");
    ASSERT_TRUE(analyse) << analyse.error();
    EXPECT_EQ(analyse->spalten_vorschlaege, (Vorschlaege{{"Vorname", "vorname"},
                                                         {"Nachname", "nachname"},
                                                         {"Klasse", "klasse"},
                                                         {"Geschlecht", "geschlecht"},
                                                         {"Geburtsjahr", "geburtsjahr"}}));
    EXPECT_TRUE(analyse->fehlende_spalten.empty());
    EXPECT_TRUE(analyse->fehler.empty());
    // The header is counted too: one header and two data rows make 3, of which only the first
    // pupil is valid.
    EXPECT_EQ(analyse->gesamt_zeilen, 3u);
    EXPECT_EQ(analyse->gueltige_zeilen, 1u);
    ASSERT_EQ(analyse->problematische_zeilen.size(), 1u);
    EXPECT_EQ(analyse->problematische_zeilen[0],
              (ProblemZeile{3, "Anna", "Berg", "5b", "x", "2014", "Geschlecht nicht erkannt (Wert: \u201Ex\u201C)"}));

    // The same file with an implausible year shows the decoded name in its problem row.
    auto unplausibel =
        analysiere("Vorname;Nachname;Klasse;Geschlecht;Geburtsjahr\r\nJ\xFCrgen;M\xFCller;5a;m;2021\r\n");
    // 2021 would make the pupil four years old in 2025. The row is made to fail because names are
    // only visible in the result through problem rows.
    ASSERT_TRUE(unplausibel);
    ASSERT_EQ(unplausibel->problematische_zeilen.size(), 1u);
    EXPECT_EQ(unplausibel->problematische_zeilen[0].vorname, "J\u00FCrgen");
    EXPECT_EQ(unplausibel->problematische_zeilen[0].nachname, "M\u00FCller");
}

TEST(SchuelerImportAnalysieren, FehlerDerDatei) {
    struct Fall {
        std::string inhalt;
        std::string fehler;
    };
    // A file holding only a byte order mark is not treated as empty but as lacking a header, and a
    // blank first line is not skipped in search of a header further down.
    const Fall faelle[] = {
        {"", "Encoding-Fehler: Datei ist leer"},
        {"\xEF\xBB\xBF", "Keine Kopfzeile"},
        {"\r\nVorname;Nachname\r\n", "Keine Kopfzeile"},
    };
    for (const auto &f : faelle) {
        auto analyse = analysiere(f.inhalt);
        // These failures still give a result: the caller must look at the messages in it, as a
        // present value does not mean that the file was usable.
        ASSERT_TRUE(analyse) << f.inhalt;
        EXPECT_EQ(analyse->fehler, Liste{f.fehler});
        EXPECT_EQ(analyse->gesamt_zeilen, 0u);
        EXPECT_TRUE(analyse->spalten_vorschlaege.empty());
        EXPECT_TRUE(analyse->fehlende_spalten.empty());
    }
    // A lone carriage return refuses the whole file with an error, whether it ends the lines or
    // sits inside a field as in "Mu\rster".
    EXPECT_EQ(analysiere("Vorname;Nachname\rMax;Muster\r").error(), kern::ZEILENENDE_FEHLER);
    EXPECT_EQ(analysiere("Vorname;Nachname\nMax;Mu\rster\n").error(), kern::ZEILENENDE_FEHLER);

    test::TempOrdner ordner("zuq-import");
    auto fehlt = schueler_import_analysieren(ordner.pfad / "fehlt.csv", 2025);
    ASSERT_FALSE(fehlt);
    EXPECT_NE(fehlt.error().find("os error 2"), std::string::npos) << fehlt.error();
    // A missing workbook is reported differently from the missing CSV file above: as a message in
    // a result, not as an error. The upper-case ending must still select the workbook reader.
    auto mappe_fehlt = schueler_import_analysieren(ordner.pfad / "fehlt.XLSX", 2025);
    ASSERT_TRUE(mappe_fehlt);
    ASSERT_EQ(mappe_fehlt->fehler.size(), 1u);
    EXPECT_TRUE(mappe_fehlt->fehler[0].starts_with("Datei nicht lesbar: ")) << mappe_fehlt->fehler[0];
    EXPECT_NE(mappe_fehlt->fehler[0].find("os error 2"), std::string::npos);

    // A CSV file named like a workbook goes to the workbook reader and is refused there.
    auto als_mappe = analysiere("Vorname;Nachname\n", "liste.xlsm");
    ASSERT_TRUE(als_mappe);
    ASSERT_EQ(als_mappe->fehler.size(), 1u);
    EXPECT_TRUE(als_mappe->fehler[0].starts_with("Datei nicht lesbar: "));
}

TEST(SchuelerImportAnalysieren, SpaltenUndZeilenEinerTextdatei) {
    // The rows differ in length on purpose: "Eva" ends before the last column and "Tim" before the
    // gender. Absent trailing fields read as empty and do not shift the others.
    auto analyse = analysiere("Vorname;VN;Nachname;Klasse;Sex;Jg;Geb\n"
                              "Max;M;Muster;5a;divers;;1.2.14\n"
                              "\n"
                              "Eva;E;Berg;5a;Divers (w);2014\n"
                              "Tim;T;Kurz;5a\n"
                              ";;;; ;x\n");
    ASSERT_TRUE(analyse) << analyse.error();
    EXPECT_EQ(analyse->spalten_vorschlaege, (Vorschlaege{{"Vorname", "vorname"},
                                                         {"Nachname", "nachname"},
                                                         {"Klasse", "klasse"},
                                                         {"Sex", "geschlecht"},
                                                         {"Jg", "geburtsjahr"},
                                                         {"Geb", "geburtsdatum"}}));
    // "VN" could also be the first name, but "Vorname" already holds that field, so it is offered
    // for a decision and left out of the proposals.
    EXPECT_EQ(analyse->mehrdeutige_spalten, (std::vector<MehrdeutigeSpalte>{{"VN", {"vorname"}}}));
    EXPECT_TRUE(analyse->fehlende_spalten.empty());
    EXPECT_EQ(analyse->gesamt_zeilen, 5u); // the empty line takes no number
    // Only "Eva" is valid: her year stands in "Jg", and "Divers (w)" says which list she belongs
    // to, which a bare "divers" does not.
    EXPECT_EQ(analyse->gueltige_zeilen, 1u);
    EXPECT_EQ(analyse->unklare_geschlechter, (std::vector<UnklaresGeschlecht>{{2, "divers", {"Max", "Muster", "5a"}}}));
    // Reasons are joined in a fixed field order. The first row has no complaint about the birth,
    // since "1.2.14" in "Geb" stands in for the empty "Jg". In the last row the gender is a single
    // blank, which counts as missing, while "x" is present but not recognised.
    const std::vector<ProblemZeile> erwartet{
        {2, "Max", "Muster", "5a", "divers", "1.2.14",
         "Geschlecht unklar (Wert: \u201Edivers\u201C) - bitte weiblich oder m\u00E4nnlich w\u00E4hlen"},
        {4, "Tim", "Kurz", "5a", "", "", "Geschlecht fehlt; Geburtsjahr/-datum fehlt"},
        {5, "", "", "", "", "x",
         "Vorname fehlt; Nachname fehlt; Klasse fehlt; Geschlecht fehlt; Geburtsjahr/-datum nicht erkannt (Wert: "
         "\u201Ex\u201C)"},
    };
    EXPECT_EQ(analyse->problematische_zeilen, erwartet);
}

TEST(SchuelerImportAnalysieren, TabulatorenUndNurKopf) {
    auto tabs = analysiere("Vorname\tNachname\tKlasse\tGeschlecht\nMax\tMuster\t5a\tm\n");
    ASSERT_TRUE(tabs);
    // Tabs do not separate columns, so the whole header is one unknown name and no required field
    // is found. The data row is still counted and listed as a problem.
    EXPECT_EQ(tabs->fehlende_spalten, ALLE_PFLICHTFELDER);
    EXPECT_EQ(tabs->gesamt_zeilen, 2u);
    EXPECT_EQ(tabs->gueltige_zeilen, 0u);
    ASSERT_EQ(tabs->problematische_zeilen.size(), 1u);

    auto kopf = analysiere("\xEF\xBB\xBFVorname;Nachname;Klasse;Geschlecht\r\n");
    ASSERT_TRUE(kopf);
    EXPECT_TRUE(kopf->fehler.empty());
    // The byte order mark must be gone from the first header, or this name would not match.
    EXPECT_EQ(kopf->spalten_vorschlaege.front().first, "Vorname");
    // With no data row below it the header is not counted, so the total is 0 and not 1.
    EXPECT_EQ(kopf->gesamt_zeilen, 0u);
    EXPECT_EQ(kopf->gueltige_zeilen, 0u);
}

TEST(TabelleAnalysieren, ArbeitsmappenZeilen) {
    EXPECT_EQ(tabelle_analysieren({}, 2025).fehler, Liste{"Keine Daten"});

    // Sheet headers follow rules of their own: "Geburtsjahr" is proposed as the birth date,
    // "Familienname" is not recognised, and the second first-name column is passed over without
    // being listed as ambiguous. The two rows without content test the numbering.
    kern::Tabelle tabelle{
        {Text{"Vorname des Kindes"}, Text{"Familienname"}, Text{"Klasse"}, Text{"Geschlecht (m/w)"},
         Text{"Geburtsjahr"}, Text{"Vorname"}},
        {Text{"Max"}, Text{"Muster"}, Text{"5a"}, Text{"m"}, Ganzzahl{2014}},
        {},
        {Leer{}, Text{""}},
        {Text{"Eva"}, Text{"Berg"}, Text{"5b"}, Text{"Divers (w)"}, kern::Datum{"2014-05-03 00:00:00", 2014}},
        {Text{"Jose\u0301"}, Leer{}, Text{"5c"}, Ganzzahl{0}},
    };
    const ImportAnalyse analyse = tabelle_analysieren(tabelle, 2025);
    EXPECT_EQ(analyse.spalten_vorschlaege, (Vorschlaege{{"Vorname des Kindes", "vorname"},
                                                        {"Klasse", "klasse"},
                                                        {"Geschlecht (m/w)", "geschlecht"},
                                                        {"Geburtsjahr", "geburtsdatum"}}));
    EXPECT_TRUE(analyse.mehrdeutige_spalten.empty());
    EXPECT_EQ(analyse.fehlende_spalten, Liste{"nachname"});
    // Unlike the empty line of a text file, empty sheet rows keep their numbers, so "Eva" stays in
    // row 5 as the sheet shows it. They are counted but not listed as problems.
    EXPECT_EQ(analyse.gesamt_zeilen, 6u);
    EXPECT_EQ(analyse.gueltige_zeilen, 0u);
    EXPECT_TRUE(analyse.unklare_geschlechter.empty()); // "Divers (w)" names its list
    // The unmapped surname spoils every filled row, hence no valid one. The last row also shows
    // that "e" plus a combining accent comes out as the single character, and that a numeric 0 as
    // gender counts as missing.
    EXPECT_EQ(analyse.problematische_zeilen,
              (std::vector<ProblemZeile>{
                  {2, "Max", "", "5a", "m", "2014", "Nachname fehlt"},
                  {5, "Eva", "", "5b", "Divers (w)", "2014-05-03 00:00:00", "Nachname fehlt"},
                  {6, "Jos\u00E9", "", "5c", "", "", "Nachname fehlt; Geschlecht fehlt; Geburtsjahr/-datum fehlt"}}));

    // Header in the second sheet row: nothing recognised, and that row is a data row.
    const ImportAnalyse versetzt = tabelle_analysieren({{}, {Text{"Vorname"}, Text{"Nachname"}}}, 2025);
    EXPECT_EQ(versetzt.fehlende_spalten, ALLE_PFLICHTFELDER);
    EXPECT_EQ(versetzt.gesamt_zeilen, 2u);
    EXPECT_EQ(versetzt.problematische_zeilen.size(), 1u);
}

// Only the first problem rows are listed, an unclear gender only with its listed row; the rest are counted. A text
// file and a sheet alike.
TEST(SchuelerImportAnalysieren, ProblemzeilenBisZurGrenze) {
    // A multiple of three, so that each of the three kinds below makes up exactly a third of the
    // rows.
    const std::size_t zeilen = 3 * kern::HOECHSTE_PROBLEMZEILEN;
    std::string text = "Vorname;Nachname;Klasse;Geschlecht;Geburtsjahr\n";
    kern::Tabelle tabelle{{Text{"Vorname"}, Text{"Nachname"}, Text{"Klasse"}, Text{"Geschlecht"}, Text{"Geburtsjahr"}}};
    for (std::size_t i = 0; i < zeilen; ++i) {
        // In turn valid, a gender not recognised, an unclear one.
        const std::string geschlecht = i % 3 == 0 ? "m" : i % 3 == 1 ? "x" : "divers";
        const std::string vorname = "Kind" + std::to_string(i);
        text += vorname + ";Muster;5a;" + geschlecht + ";2014\n";
        tabelle.push_back({Text{vorname}, Text{"Muster"}, Text{"5a"}, Text{geschlecht}, Ganzzahl{2014}});
    }
    auto aus_text = analysiere(text);
    ASSERT_TRUE(aus_text) << aus_text.error();
    for (const ImportAnalyse &analyse : {*aus_text, tabelle_analysieren(tabelle, 2025)}) {
        EXPECT_EQ(analyse.gesamt_zeilen, zeilen + 1);
        EXPECT_EQ(analyse.gueltige_zeilen, zeilen / 3);
        ASSERT_EQ(analyse.problematische_zeilen.size(), kern::HOECHSTE_PROBLEMZEILEN);
        // Two thirds of the rows are problems; those beyond the limit are only counted. With a
        // limit of 200 that is 600 rows, 400 problems and 200 left over.
        EXPECT_EQ(analyse.weitere_problemzeilen, zeilen / 3 * 2 - kern::HOECHSTE_PROBLEMZEILEN);
        // The last listed row is the last of the first problem rows: "Kind299", in line 301 below the header.
        const ProblemZeile &letzte = analyse.problematische_zeilen.back();
        EXPECT_EQ(letzte.zeile, 3 * kern::HOECHSTE_PROBLEMZEILEN / 2 + 1);
        EXPECT_EQ(letzte.vorname, "Kind299");
        EXPECT_EQ(letzte.geschlecht_roh, "divers");
        EXPECT_EQ(analyse.problematische_zeilen[0], (ProblemZeile{3, "Kind1", "Muster", "5a", "x", "2014",
                                                                  "Geschlecht nicht erkannt (Wert: \u201Ex\u201C)"}));
        // Listed problems alternate between unrecognised and unclear, so half of them are unclear.
        // The unclear rows past the limit must not appear here.
        ASSERT_EQ(analyse.unklare_geschlechter.size(), kern::HOECHSTE_PROBLEMZEILEN / 2);
        EXPECT_EQ(analyse.unklare_geschlechter.back(),
                  (UnklaresGeschlecht{letzte.zeile, "divers", {"Kind299", "Muster", "5a"}}));
    }
}

// A gender column of many spellings, each read as it stands however often it comes again.
TEST(SchuelerImportAnalysieren, VieleSchreibweisenDesGeschlechts) {
    // Padding and case are ignored, umlauts included, and an addition in brackets settles
    // "divers".
    const std::vector<std::string> gueltig{"m",
                                           "M",
                                           " m",
                                           "m ",
                                           "w",
                                           "W",
                                           " w ",
                                           "m\u00E4nnlich",
                                           "M\u00E4nnlich",
                                           "M\u00C4NNLICH",
                                           "weiblich",
                                           "WEIBLICH",
                                           "junge",
                                           "Junge",
                                           "m\u00E4dchen",
                                           "M\u00C4DCHEN",
                                           "Divers (m)",
                                           "divers (w)",
                                           "D (w)"};
    const std::vector<std::string> falsch{"mann", "frau", "?", "m\u00E4nnlich?"};
    std::string text = "Vorname;Nachname;Klasse;Geschlecht;Geburtsjahr\n";
    std::vector<std::string> reihe = gueltig;
    reihe.insert(reihe.end(), falsch.begin(), falsch.end());
    // Later rounds bring each spelling back after all the others, so an answer must not depend on
    // the rows before it.
    for (int runde = 0; runde < 3; ++runde) {
        for (const std::string &g : reihe)
            text += "Max;Muster;5a;" + g + ";2014\n";
    }
    auto analyse = analysiere(text);
    ASSERT_TRUE(analyse) << analyse.error();
    EXPECT_EQ(analyse->gueltige_zeilen, 3 * gueltig.size());
    ASSERT_EQ(analyse->problematische_zeilen.size(), 3 * falsch.size());
    for (std::size_t i = 0; i < analyse->problematische_zeilen.size(); ++i) {
        const ProblemZeile &zeile = analyse->problematische_zeilen[i];
        // A round is 19 valid and 4 wrong rows. The first wrong row is 2 + 19 = 21; for i = 4 the
        // second round adds 23, giving 44.
        EXPECT_EQ(zeile.zeile, 2 + (i / falsch.size()) * reihe.size() + gueltig.size() + i % falsch.size());
        EXPECT_EQ(zeile.grund, "Geschlecht nicht erkannt (Wert: \u201E" + falsch[i % falsch.size()] + "\u201C)");
    }
    EXPECT_TRUE(analyse->unklare_geschlechter.empty());
}

TEST(IstTabellendatei, EndungenUndPfade) {
    struct Fall {
        const char *pfad;
        bool erwartet;
    };
    // Only the last ending of the file name counts, in any case: not one in the middle, nor one on
    // a folder. The byte \xFF is not valid UTF-8 and must not disturb the check.
    const Fall faelle[] = {{"/a/liste.xlsx", true},   {"liste.XLSM", true},     {"liste.xls", false},
                           {"liste.xlsx.csv", false}, {"/a.xlsx/liste", false}, {"liste\xFF.Xlsx", true}};
    for (const auto &f : faelle) {
        EXPECT_EQ(ist_tabellendatei(f.pfad), f.erwartet) << f.pfad;
    }
}

} // namespace
} // namespace zuq::daten
