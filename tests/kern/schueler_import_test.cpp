/*
 * Checks the import of pupils from tables and CSV text, from the single cell up to the finished
 * record. Headers are mapped to field names, cells are trimmed and interpreted, and each row
 * becomes either a pupil or a problem row with all its reasons. Both import paths write into a
 * shared ImportErgebnis, which collects failed rows, hints and counts. Pupils that passed are
 * finally compared with the known identities, so that only new ones are inserted.
 */
#include "kern/schueler_import.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cmath>
#include <limits>

namespace zuq::kern {
namespace {

TEST(Klassenstufe, FuehrendeZiffernNachLeerraum) {
    struct Fall {
        std::optional<std::string_view> klasse;
        std::optional<std::uint32_t> erwartet;
    };
    // Digits are read after leading white space and up to the first other character; leading zeros
    // are dropped. 4294967295 is the largest value that fits, and one more gives no grade instead
    // of wrapping around.
    const Fall faelle[] = {
        {"5a", 5},
        {"  12", 12},
        {" 10b", 10},
        {"07", 7},
        {"\u00A0\u30005c", 5}, // geschuetztes und ideographisches Leerzeichen sind White_Space
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"99999999999", std::nullopt},
        {"a5", std::nullopt},
        {"Klasse 5", std::nullopt},
        {"\u001C5", std::nullopt}, // Trennzeichen, kein White_Space
        {"\uFF15", std::nullopt},  // Vollbreiten-Ziffer
        {"   ", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(klassenstufe(f.klasse), f.erwartet) << f.klasse.value_or("<kein>");
    }
}

TEST(ImportTrimmen, WhiteSpaceUndTrennzeichen) {
    EXPECT_EQ(import_trimmen("\u001C\u00A0 Max\u2003\u001F\r\n"), "Max");
    EXPECT_EQ(import_trimmen("\u200BMax"), "\u200BMax"); // kein White_Space
    EXPECT_EQ(import_trimmen(" \t "), "");
    // Latin-1 is decided without ICU: the same answer as ICU's White_Space, plus the four separators, at either
    // end of a cell.
    for (char32_t c = 0; c < 0x100; ++c) {
        std::string zeichen;
        // From 0x80 on, a character needs two bytes in UTF-8: 0xE9 becomes 0xC0 | 3 = 0xC3 and
        // 0x80 | 0x29 = 0xA9. A single raw byte would be invalid text.
        if (c < 0x80)
            zeichen.push_back(static_cast<char>(c));
        else
            zeichen = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        // The expected answer comes from ICU, so the shortcut for Latin-1 is measured against the
        // Unicode data. U+001C to U+001F are added by hand, as ICU does not count them as
        // White_Space.
        const bool weiss = u_isUWhiteSpace(static_cast<UChar32>(c)) || (c >= 0x1C && c <= 0x1F);
        EXPECT_EQ(import_trimmen(zeichen).empty(), weiss) << static_cast<int>(c);
        EXPECT_EQ(import_trimmen(zeichen + "Max") == "Max", weiss) << static_cast<int>(c);
        EXPECT_EQ(import_trimmen("Max" + zeichen) == "Max", weiss) << static_cast<int>(c);
    }
}

TEST(LeseZelleAlsText, JedeArt) {
    struct Fall {
        Zellwert zelle;
        // text is the plain rendering of the cell; gefuellt is the same text, or empty if the cell
        // counts as not filled in.
        std::string text, gefuellt;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negative zero, false and empty text count as not filled in, although zero and false
    // have a rendering. NaN and infinity count as filled. Decimals keep a ".0" when whole and
    // change to an exponent for small values such as 0.00001 and from 1e16 on, while 0.00015 is
    // still written out. Neither function trims.
    const Fall faelle[] = {
        {Leer{}, "None", ""},
        {Text{""}, "", ""},
        {Text{" x "}, " x ", " x "},
        {Ganzzahl{-4}, "-4", "-4"},
        {Ganzzahl{0}, "0", ""},
        {Kommazahl{3.0}, "3.0", "3.0"},
        {Kommazahl{2.5}, "2.5", "2.5"},
        {Kommazahl{-0.0}, "-0.0", ""},
        {Kommazahl{0.0}, "0.0", ""},
        {Kommazahl{0.00001}, "1e-5", "1e-5"},
        {Kommazahl{0.00015}, "0.00015", "0.00015"},
        {Kommazahl{1.5e-5}, "1.5e-5", "1.5e-5"},
        {Kommazahl{1e16}, "1e16", "1e16"},
        {Kommazahl{2.5e20}, "2.5e20", "2.5e20"},
        {Kommazahl{1234567890123456.0}, "1234567890123456.0", "1234567890123456.0"},
        {Kommazahl{0.1}, "0.1", "0.1"},
        {Kommazahl{nan}, "nan", "nan"},
        {Kommazahl{inf}, "inf", "inf"},
        {Kommazahl{-inf}, "-inf", "-inf"},
        {Wahrheitswert{true}, "True", "True"},
        {Wahrheitswert{false}, "False", ""},
        {Datum{"2010-05-03 00:00:00", 2010}, "2010-05-03 00:00:00", "2010-05-03 00:00:00"},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(lese_zelle_als_text(f.zelle), f.text) << f.text;
        EXPECT_EQ(gefuellter_text(f.zelle), f.gefuellt) << f.text;
    }
}

TEST(SpalteErkennen, NamenKuerzelUndVorsaetze) {
    struct Fall {
        std::string_view kopf;
        std::optional<std::string> feld;
    };
    // The header is trimmed and lowercased, then a leading "schueler_" and after it "klassen_" are
    // removed, so "schueler_klassen_kl" ends as "kl" and means klasse. The rest must match a known
    // name as a whole: "stufe" is none, and "Vor name" fails because of the space inside. The
    // prefix with ü is not recognised.
    const Fall faelle[] = {
        {" VORNAME ", "vorname"},
        {"Name", "vorname"},
        {"schueler_klasse", "klasse"},
        {"klassen_kl", "klasse"},
        {"schueler_klassen_kl", "klasse"},
        {"Klassen_Stufe", std::nullopt},
        {"Sch\u00FCler_Vorname", std::nullopt},
        {"geburtsjahr", "geburtsjahr"},
        {"JG", "geburtsjahr"},
        {"geburtstag", "geburtsdatum"},
        {"startklasse", "behinderungsklasse"},
        {"Behinderungsklasse", "behinderungsklasse"},
        {"Geschl", "geschlecht"},
        {"NN", "nachname"},
        {"Vor name", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(spalte_erkennen(f.kopf), f.feld) << f.kopf;
    }
}

TEST(SpaltenNachStichworten, ErsteSpalteJeFeld) {
    // Here a keyword may stand anywhere in the header, so "Vorname 2" would match as well, but the
    // field is already taken by column 0. "Behinderungsklasse" also contains "klasse" and must
    // still get its own field. Unlike in spalte_erkennen, "Geburtsjahr" leads to geburtsdatum.
    // Column numbers start at 0.
    const Tabellenzeile kopf{Text{"Vorname"}, Text{"Vorname 2"}, Text{"Klasse (Jahrgang)"},  Text{"Geburtsjahr"},
                             Text{""},        Ganzzahl{0},       Text{"Behinderungsklasse"}, Text{"GESCHLECHT"}};
    const Spaltenzuordnung erwartet{
        {0, "vorname"}, {2, "klasse"}, {3, "geburtsdatum"}, {6, "behinderungsklasse"}, {7, "geschlecht"}};
    EXPECT_EQ(spalten_nach_stichworten(kopf), erwartet);
    // The missing fields come in a fixed order, whatever the order of the input. A missing birth
    // column is not reported here.
    EXPECT_EQ(fehlende_pflichtfelder({"klasse", "vorname"}), (std::vector<std::string>{"nachname", "geschlecht"}));
}

TEST(GeschlechtErkennen, Faelle) {
    struct Fall {
        std::string_view text;
        Geschlechtsangabe erwartet;
    };
    // The last flag is set when the text says divers but names neither m nor w, so someone still
    // has to choose. With divers, a letter in brackets decides, and "(x)" is passed over in
    // "d(x)(m)". For other words the brackets do not matter: "(5a)" leaves the girl a girl. Upper
    // case is folded for Ä too, but abbreviations and the spelling with ae are not accepted.
    const Fall faelle[] = {
        {"M", {false, Geschlecht::M, false}},
        {" weiblich ", {false, Geschlecht::W, false}},
        {"M\u00C4DCHEN (5a)", {false, Geschlecht::W, false}},
        {"M\u00E4nnlich", {false, Geschlecht::M, false}},
        {"Junge", {false, Geschlecht::M, false}},
        {"divers", {true, std::nullopt, true}},
        {"Divers (w)", {true, Geschlecht::W, false}},
        {"d(x)(m)", {true, Geschlecht::M, false}},
        {"D (W)", {true, Geschlecht::W, false}},
        {"x", {false, std::nullopt, false}},
        {"maennlich", {false, std::nullopt, false}},
        {"m\u00E4nnl.", {false, std::nullopt, false}},
        {"f", {false, std::nullopt, false}},
        {"", {false, std::nullopt, false}},
        {"\u001C ", {false, std::nullopt, false}},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(geschlecht_erkennen(f.text), f.erwartet) << f.text;
    }
}

TEST(GeburtsjahrErkennen, TexteZahlenUndDaten) {
    struct Fall {
        Zellwert zelle;
        std::optional<std::int64_t> jahr;
    };
    // A four-digit year from 1900 on is found anywhere in a text, but a date with a two-digit year
    // must fill the whole text: "1.2.12x" fails. Two digits up to 30 mean 20xx, from 31 on 19xx.
    // Numbers are either a year or a spreadsheet day count: 18264 is 1 January 1950 and 73415 is
    // 31 December 2100, and the days just outside are refused. Decimals lose their fraction first.
    // Huge values and NaN must give no year instead of an overflowing conversion.
    const Fall faelle[] = {
        {Text{"2012"}, 2012},
        {Text{"1899"}, std::nullopt},
        {Text{"1.2.12"}, 2012},
        {Text{"1.2.1912"}, 1912},
        {Text{"01.02.2012x"}, 2012},
        {Text{"1.2.12x"}, std::nullopt},
        {Text{"05.03.2010"}, 2010},
        {Text{"Jg. 2011"}, 2011},
        {Text{"12345"}, std::nullopt},
        {Text{"18992012"}, 2012}, // zweite Vierergruppe desselben Laufs
        {Text{"5.3.10"}, 2010},
        {Text{"05/03/30"}, 2030},
        {Text{"5-3-31"}, 1931},
        {Text{"123.4.10"}, std::nullopt},
        {Text{" 5.3.10 "}, 2010},
        {Text{""}, std::nullopt},
        {Ganzzahl{2010}, 2010},
        {Ganzzahl{40000}, 2009},
        {Ganzzahl{18263}, std::nullopt},
        {Ganzzahl{18264}, 1950},
        {Ganzzahl{73415}, 2100},
        {Ganzzahl{73416}, std::nullopt},
        {Ganzzahl{-5}, std::nullopt},
        {Ganzzahl{std::numeric_limits<std::int64_t>::max()}, std::nullopt},
        {Kommazahl{2011.7}, 2011},
        {Kommazahl{40000.9}, 2009},
        {Kommazahl{9e18}, std::nullopt},
        {Kommazahl{std::numeric_limits<double>::quiet_NaN()}, std::nullopt},
        {Wahrheitswert{true}, std::nullopt},
        {Leer{}, std::nullopt},
        {Datum{"2010-05-03 00:00:00", 2010}, 2010},
        {Datum{"1800-01-01 00:00:00", 1800}, std::nullopt},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(geburtsjahr_erkennen(f.zelle), f.jahr) << lese_zelle_als_text(f.zelle);
    }
}

TEST(ZeilePruefen, MeldungenInFesterFolge) {
    struct Fall {
        std::optional<std::int64_t> jahr;
        std::vector<std::string> erwartet;
    };
    // With 2025 as the current year, ages 5 to 20 are plausible, both ends included: 2020 gives 5
    // and 2005 gives 20, while 2021 and 2004 are just outside. A birth year in the future yields a
    // negative age and the same message.
    const Fall faelle[] = {
        {2005, {}},
        {2020, {}},
        {2021, {"Geburtsjahr unplausibel (Wert: \u201E2021\u201C, ergibt Alter 4) - bitte pr\u00FCfen"}},
        {2004, {"Geburtsjahr unplausibel (Wert: \u201E2004\u201C, ergibt Alter 21) - bitte pr\u00FCfen"}},
        {2030, {"Geburtsjahr unplausibel (Wert: \u201E2030\u201C, ergibt Alter -5) - bitte pr\u00FCfen"}},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(zeile_pruefen(true, true, true, Geschlecht::W, f.jahr, Text{"w"}, Text{"x"}, 2025), f.erwartet);
    }
    // All faults of a row are reported together, so it can be corrected in one go. The quoted cell
    // values are trimmed.
    EXPECT_EQ(zeile_pruefen(false, false, false, std::nullopt, std::nullopt, Text{" x "}, Text{"Mai"}, 2025),
              (std::vector<std::string>{"Vorname fehlt", "Nachname fehlt", "Klasse fehlt",
                                        "Geschlecht nicht erkannt (Wert: \u201Ex\u201C)",
                                        "Geburtsjahr/-datum nicht erkannt (Wert: \u201EMai\u201C)"}));
    // Cells that count as not filled in, such as the number 0, are reported as missing, not as
    // unrecognised.
    EXPECT_EQ(zeile_pruefen(true, true, true, std::nullopt, std::nullopt, Ganzzahl{0}, Leer{}, 2025),
              (std::vector<std::string>{"Geschlecht fehlt", "Geburtsjahr/-datum fehlt"}));
    EXPECT_EQ(zeile_pruefen(true, true, true, std::nullopt, 2015, Wahrheitswert{true}, Leer{}, 2025),
              (std::vector<std::string>{"Geschlecht nicht erkannt (Wert: \u201ETrue\u201C)"}));
}

TEST(TabelleImportieren, BehinderungsklasseUndGeschlechterwahl) {
    struct Fall {
        Zellwert geschlecht, behinderung;
        Geschlechterwahl wahl;
        std::optional<ImportSchueler> erwartet;
        std::string grund, hinweis;
    };
    // The names, class and year match the arguments passed in the loop below; only the three
    // values under test vary.
    const auto schueler = [](Geschlecht g, bool divers, std::optional<Behinderungsklasse> b) {
        return ImportSchueler{"Max", "Muster", "5a", 2014, g, divers, b};
    };
    // An unreadable disability class never rejects a row: the pupil is imported without one and a
    // hint is added. The hint also appears when the row fails for another reason, as with "G". The
    // manual choice is keyed by row number, so an entry for row 8 does not help row 7, and only a
    // valid letter counts. It sets the sex but leaves the divers flag false, unlike "Divers (w)"
    // in the cell.
    const Fall faelle[] = {
        {Text{"m"}, Text{"a 1"}, {}, schueler(Geschlecht::M, false, Behinderungsklasse::A1), "", ""},
        {Text{"m"}, Text{"c2"}, {}, schueler(Geschlecht::M, false, Behinderungsklasse::C2), "", ""},
        {Text{"m"}, Text{"D"}, {}, schueler(Geschlecht::M, false, Behinderungsklasse::D), "", ""},
        {Text{"m"}, Ganzzahl{0}, {}, schueler(Geschlecht::M, false, std::nullopt), "", ""},
        {Text{"m"},
         Text{" A7 "},
         {},
         schueler(Geschlecht::M, false, std::nullopt),
         "",
         "Zeile 7 (Max Muster): \u201EA7\u201C nicht erkannt, keine Behinderungsklasse zugeordnet - bitte ggf. in "
         "der Teilnehmerverwaltung nachtragen."},
        {Text{"Divers (w)"}, Leer{}, {}, schueler(Geschlecht::W, true, std::nullopt), "", ""},
        {Text{"divers"}, Leer{}, {{7, "w"}}, schueler(Geschlecht::W, false, std::nullopt), "", ""},
        {Text{"divers"}, Leer{}, {{7, "x"}}, std::nullopt, "Geschlecht nicht erkannt (Wert: \u201Edivers\u201C)", ""},
        {Text{"divers"}, Leer{}, {{8, "m"}}, std::nullopt, "Geschlecht nicht erkannt (Wert: \u201Edivers\u201C)", ""},
        {Text{"x"},
         Text{"G"},
         {},
         std::nullopt,
         "Geschlecht nicht erkannt (Wert: \u201Ex\u201C)",
         "Zeile 7 (Max Muster): \u201EG\u201C nicht erkannt, keine Behinderungsklasse zugeordnet - bitte ggf. in "
         "der Teilnehmerverwaltung nachtragen."},
    };
    for (const auto &f : faelle) {
        // A fresh result for each case, because the import appends to it and the checks below
        // count entries.
        ImportErgebnis ergebnis;
        auto s = tabelle_importieren(ergebnis, 7, "Max", "Muster", "5a", f.geschlecht, Text{"2014"}, f.behinderung,
                                     f.wahl, 2025);
        EXPECT_EQ(s, f.erwartet) << lese_zelle_als_text(f.geschlecht) << lese_zelle_als_text(f.behinderung);
        if (f.grund.empty()) {
            EXPECT_TRUE(ergebnis.fehlgeschlagene_zeilen.empty());
        } else {
            ASSERT_EQ(ergebnis.fehlgeschlagene_zeilen.size(), 1u);
            // The problem row keeps the trimmed cell texts, so the user can correct what was
            // actually entered.
            EXPECT_EQ(ergebnis.fehlgeschlagene_zeilen[0],
                      (ProblemZeile{7, "Max", "Muster", "5a",
                                    std::string(import_trimmen(gefuellter_text(f.geschlecht))), "2014", f.grund}));
        }
        EXPECT_EQ(ergebnis.behinderungsklasse_unklar,
                  f.hinweis.empty() ? std::vector<std::string>{} : std::vector<std::string>{f.hinweis});
    }
}

TEST(ZeileUmwandeln, KorrigierteZeile) {
    ImportErgebnis ergebnis;
    EXPECT_EQ(zeile_umwandeln(ergebnis, 4, " Max ", "Muster", "5a", "Divers (m)", "1.2.14", 2025),
              (ImportSchueler{"Max", "Muster", "5a", 2014, Geschlecht::M, true, std::nullopt}));
    // Three faults end up in one problem row, joined by "; " in the order of zeile_pruefen. The
    // first name consists of white space only and therefore counts as missing.
    EXPECT_FALSE(zeile_umwandeln(ergebnis, 5, " ", "Muster", "5a", " divers ", " 2030 ", 2025));
    // A size of 1 also shows that the successful call before it added nothing.
    ASSERT_EQ(ergebnis.fehlgeschlagene_zeilen.size(), 1u);
    EXPECT_EQ(ergebnis.fehlgeschlagene_zeilen[0],
              (ProblemZeile{5, "", "Muster", "5a", "divers", "2030",
                            "Vorname fehlt; Geschlecht nicht erkannt (Wert: \u201Edivers\u201C); Geburtsjahr "
                            "unplausibel (Wert: \u201E2030\u201C, ergibt Alter -5) - bitte pr\u00FCfen"}));
}

TEST(DoppelteAussortieren, ErsteGewinntGenauVerglichen) {
    ImportErgebnis ergebnis;
    std::vector<ImportSchueler> einzufuegen;
    // This set grows during the import: each inserted pupil is added to it, and that is how
    // repeats within the same file are found.
    Identitaetsmenge bekannt{{"Rezo", "Berg", "5a", 2014}};
    // First name, last name, class and year make up the identity, compared exactly, so "rezo" is a
    // different pupil from "Rezo". Sex and the divers flag are not part of it, which makes the
    // fourth row a repeat of the third. Rows 2, 3 and 5 are inserted, rows 1 and 4 skipped.
    const ImportSchueler zeilen[] = {
        {"Rezo", "Berg", "5a", 2014, Geschlecht::M, false, std::nullopt}, // schon gespeichert
        {"rezo", "Berg", "5a", 2014, Geschlecht::M, false, std::nullopt},
        {"anna", "Berg", "5a", 2014, Geschlecht::W, false, std::nullopt},
        {"anna", "Berg", "5a", 2014, Geschlecht::M, true, std::nullopt}, // gleiche Identitaet in der Datei
        {"anna", "Berg", "5a", 2013, Geschlecht::W, false, std::nullopt},
    };
    for (const auto &s : zeilen)
        doppelte_aussortieren(ergebnis, einzufuegen, bekannt, s);
    EXPECT_EQ(ergebnis.importiert, 3u);
    EXPECT_EQ(ergebnis.uebersprungen, 2u);
    ASSERT_EQ(einzufuegen.size(), 3u);
    // The pupil who came first is kept with her own sex, not overwritten by the later row.
    EXPECT_EQ(einzufuegen[1], zeilen[2]);
}

TEST(NaechsterDatensatz, PaareNachDemKopf) {
    // The header is passed separately, so even "A;B" is read as data. Blank lines are skipped,
    // with LF as well as with CR LF.
    const std::string text = "A;B\n\n1\n1;2;3\n\r\n\"x\";\"\"\n";
    CsvLeser leser{.text = text};
    const std::vector<std::string> kopf{"Vorname", "Vorname", "Klasse"};
    // A repeated header keeps one entry, and its last column wins, even when that column is
    // missing: the row "1" leaves Vorname without a value. A missing column differs from a quoted
    // empty one, which gives empty text.
    const std::vector<Datensatz> erwartet{
        {{"Vorname", "B"}, {"Klasse", std::nullopt}},
        {{"Vorname", std::nullopt}, {"Klasse", std::nullopt}},
        {{"Vorname", "2"}, {"Klasse", "3"}},
        {{"Vorname", ""}, {"Klasse", std::nullopt}},
    };
    for (const auto &e : erwartet) {
        auto satz = naechster_datensatz(kopf, leser);
        // Two levels have to be checked: the outer one tells of a read error, the inner one of the
        // end of the text.
        ASSERT_TRUE(satz && *satz);
        EXPECT_EQ(**satz, e);
    }
    auto ende = naechster_datensatz(kopf, leser);
    ASSERT_TRUE(ende);
    EXPECT_FALSE(*ende);

    // A CR without LF inside a line is an error, but it surfaces only when that record is read;
    // the first one is still delivered.
    CsvLeser kaputt{.text = "a\n1\r2\n"};
    ASSERT_TRUE(naechster_datensatz({"a"}, kaputt));
    EXPECT_EQ(naechster_datensatz({"a"}, kaputt).error(), ZEILENENDE_FEHLER);
}

TEST(Feldleser, ZuordnenUndGeburtsfeld) {
    const Kopfzuordnung zuordnung{
        {"VN", "vorname"}, {"Vorname", "vorname"}, {"Jg", "geburtsjahr"}, {"Geb", "geburtsdatum"}};
    // Both VN and Vorname lead to vorname. The later one wins although it has no value, so " Max "
    // is lost. Rest has no target and is dropped.
    const Datensatz satz{{"VN", " Max "}, {"Rest", "x"}, {"Vorname", std::nullopt}, {"Jg", ""}, {"Geb", "1.2.14"}};
    const Datensatz zugeordnet = datensatz_zuordnen(satz, zuordnung);
    EXPECT_EQ(zugeordnet, (Datensatz{{"vorname", std::nullopt}, {"geburtsjahr", ""}, {"geburtsdatum", "1.2.14"}}));
    EXPECT_EQ(feldtext(zugeordnet, "vorname"), "");
    EXPECT_EQ(feldtext(datensatz_zuordnen({{"VN", " Max "}}, zuordnung), "vorname"), "Max");
    // An empty year falls through to the date. The next check shows that a single space does not,
    // since nothing is trimmed here.
    EXPECT_EQ(geburtsfeld(zugeordnet), Zellwert(Text{"1.2.14"}));
    EXPECT_EQ(geburtsfeld({{"geburtsjahr", " "}, {"geburtsdatum", "x"}}), Zellwert(Text{" "}));
    EXPECT_EQ(geburtsfeld({{"geburtsjahr", std::nullopt}, {"geburtsdatum", std::nullopt}}), Zellwert(Leer{}));
    EXPECT_EQ(geburtsfeld({{"geburtsdatum", ""}}), Zellwert(Text{""}));

    // Column 5 lies beyond the three cells of the row. Such a column and a field without any
    // column both give empty text, so short rows cause no out-of-range access.
    const Spaltenzuordnung spalten{{1, "klasse"}, {5, "vorname"}, {0, "geschlecht"}};
    const Tabellenzeile zeile{Ganzzahl{0}, Text{" 5a "}, Leer{}};
    EXPECT_EQ(zelle_holen(zeile, spalten, "geschlecht"), Zellwert(Ganzzahl{0}));
    EXPECT_EQ(text_holen(zeile, spalten, "geschlecht"), "0");
    EXPECT_EQ(text_holen(zeile, spalten, "klasse"), "5a");
    EXPECT_EQ(zelle_holen(zeile, spalten, "vorname"), Zellwert(Text{}));
    EXPECT_EQ(zelle_holen(zeile, spalten, "nachname"), Zellwert(Text{}));
    // The first of two equal keys is used, and a 0 counts as not filled in here, whereas
    // text_holen above renders it as "0".
    EXPECT_EQ(feldtext_zelle({{"klasse", Ganzzahl{0}}, {"klasse", Text{"x"}}}, "klasse"), "");

    // Identities are compared exactly, so an é made of two code points would otherwise pass as
    // another name than the composed one. Only text cells are normalised; the text of a date stays
    // as it is.
    const Tabelle nfd{{Text{"Jose\u0301"}, Datum{"e\u0301", 2000}}};
    const Tabelle normal = zellen_normalisieren(nfd);
    EXPECT_EQ(normal[0][0], Zellwert(Text{"Jos\u00E9"}));
    EXPECT_EQ(normal[0][1], nfd[0][1]);
}

} // namespace
} // namespace zuq::kern
