/*
 * Tests how the bytes of a workbook become a table and which sentence a user gets when they do
 * not. Most inputs are built by hand with rohe_mappe or zip_aus, so that a part can be odd, broken
 * or missing in a way no ordinary writer produces; a few come from libxlsxwriter.
 * lies_xlsx_tabelle returns rows that hold just the cells with a value, and ausschreiben fills the
 * gaps for comparison. A failure carries a sentence for the page and a detail for the log. Related
 * checks cover workbooks uploaded as text, file endings and the import analysis that reads from a
 * path.
 */
#include "daten/teilnehmer/schueler_import.hpp"
#include "daten/xlsx_hilfen.hpp"

#include "hilfen/dateien.hpp"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// Declared by hand for belegte_bytes. AddressSanitizer replaces the allocator, so its own count is
// needed in place of the one from the C library.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>

namespace zuq::daten {
namespace {

using kern::Datum;
using kern::Ganzzahl;
using kern::Kommazahl;
using kern::Leer;
using kern::Text;
using kern::Wahrheitswert;
using kern::Zellwert;
using test::blatt_xml;
using test::rohe_mappe;
using test::schreibe_schuelermappe;

// The page sentences are compared as a whole. This one is about the position of a cell, the next
// about the size of the unpacked archive.
const std::string ZU_GROSS = "Die Tabelle ist zu gross (zu viele Zeilen oder Spalten).";
const std::string BOMBE = "Die Datei ist entpackt viel zu gross (Zip-Bombe?).";
const std::string LEER =
    "Die Datei ist leer. Bitte die Liste im Tabellenprogramm erneut speichern und noch einmal hochladen.";
// Also used for archives and compound files that are recognisably something else, such as a text
// document.
const std::string KEINE_MAPPE = "Die Datei ist keine Excel-Arbeitsmappe. Bitte die Liste im Tabellenprogramm als "
                                "„.xlsx“ oder „.csv“ speichern und diese Datei hochladen.";
const std::string VERSCHLUESSELT =
    "Die Arbeitsmappe ist mit einem Kennwort geschützt (verschlüsselt) und kann nicht gelesen werden. Bitte den "
    "Kennwortschutz im Tabellenprogramm entfernen, die Mappe erneut speichern und hochladen.";
const std::string ALTES_XLS = "Die Datei ist trotz ihres Namens eine Arbeitsmappe im alten Excel-Format „.xls“. "
                              "Bitte sie im Tabellenprogramm als „.xlsx“ oder „.csv“ speichern und diese Datei "
                              "hochladen.";
const std::string ODS = "Die Datei ist trotz ihres Namens eine OpenDocument-Tabelle „.ods“. Bitte sie im "
                        "Tabellenprogramm als „.xlsx“ oder „.csv“ speichern und diese Datei hochladen.";
const std::string BESCHAEDIGT = "Die Arbeitsmappe ist beschädigt und kann nicht gelesen werden. Bitte sie im "
                                "Tabellenprogramm erneut speichern (oder noch einmal herunterladen) und hochladen.";
// For an archive that leads to no main part, such as a ZIP of photos.
const std::string OHNE_MAPPENTEIL =
    "Der Datei fehlt der Teil mit der Mappe selbst, den jede Excel-Arbeitsmappe hat; sie ist keine Arbeitsmappe "
    "oder beschädigt. Bitte die Liste im Tabellenprogramm als „.xlsx“ oder „.csv“ speichern und diese Datei "
    "hochladen.";

// Styles: xf 0 general, 1 a built-in date (14), 2 a built-in time (20), 3 a custom date code, 4 a custom
// number code with quoted letters (no date).
const std::string STILE =
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="2">)"
    R"(<numFmt numFmtId="164" formatCode="dd/mm/yyyy\ hh:mm"/><numFmt numFmtId="165" formatCode="0.00&quot; days&quot;"/>)"
    R"(</numFmts><cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs><cellXfs count="5"><xf numFmtId="0"/>)"
    R"(<xf numFmtId="14"/><xf numFmtId="20"/><xf numFmtId="164"/><xf numFmtId="165"/></cellXfs></styleSheet>)";

// Records a failed read and returns an empty table, because ASSERT macros cannot be used in a
// function that returns a value. Callers therefore check the size before they index.
kern::Tabelle mappe_lesen(const std::string &bytes) {
    auto tabelle = lies_xlsx_tabelle(bytes);
    EXPECT_TRUE(tabelle) << tabelle.error().meldung << " " << tabelle.error().einzelheiten;
    return tabelle ? ausschreiben(*tabelle) : kern::Tabelle{};
}

// The sentence for the page.
std::string fehler(const std::string &bytes) {
    auto tabelle = lies_xlsx_tabelle(bytes);
    return tabelle ? "(gelesen)" : tabelle.error().meldung;
}

// The reader's own detail for the log.
std::string einzelheiten(const std::string &bytes) {
    auto tabelle = lies_xlsx_tabelle(bytes);
    return tabelle ? "(gelesen)" : tabelle.error().einzelheiten;
}

// Puts the attributes and the content into cell A1 unescaped, so a case can write any markup it
// needs.
std::string eine_zelle(const std::string &attribute, const std::string &inhalt) {
    return "<row r=\"1\"><c r=\"A1\" " + attribute + ">" + inhalt + "</c></row>";
}

// A number without a fraction becomes a whole number even when written as 3.0. The change lies
// between 999999999999999, still whole, and 1E+15, which reads as a decimal number.
TEST(XlsxTabelleLesen, ZellwerteUndDaten) {
    struct Fall {
        std::string attribute, inhalt;
        Zellwert erwartet;
        // With the 1904 date system the same serial number lies 1462 days later: 40301 is
        // 2014-05-04 instead of 2010-05-03.
        bool datum1904 = false;
    };
    // The fraction of a date serial is the time of day: .25 is 6 o'clock, and 0.000005787 times
    // 86400 seconds is half a second. Serial 59 is 28 February 1900 and 61 is 1 March, since the
    // 1900 system counts a 29 February that did not exist. A serial below 1 is a time without a
    // day, and one too large for a date stays a plain number written as text.
    const Fall faelle[] = {
        {"", "<v>3</v>", Ganzzahl{3}},
        {"", "<v>3.0</v>", Ganzzahl{3}},
        {"", "<v>-2.0</v>", Ganzzahl{-2}},
        {"", "<v>3.5</v>", Kommazahl{3.5}},
        {"", "<v>1E+15</v>", Kommazahl{1e15}},
        {"", "<v>999999999999999</v>", Ganzzahl{999999999999999}},
        {"t=\"b\"", "<v>1</v>", Wahrheitswert{true}},
        {"t=\"e\"", "<v>#N/A</v>", Text{"#N/A"}},
        {"t=\"e\"", "<v>#GETTING_DATA</v>", Text{"#DATA!"}},
        {"t=\"str\"", "<f>A2&amp;\"x\"</f><v>Formel</v>", Text{"Formel"}},
        {"t=\"inlineStr\"", "<is><t>Inline</t></is>", Text{"Inline"}},
        {"t=\"inlineStr\"", "<is><r><t>Ge</t></r><r><t>teilt</t></r></is>", Text{"Geteilt"}},
        {"t=\"d\"", "<v>2010-05-03T00:00:00</v>", Text{"2010-05-03T00:00:00"}},
        {"s=\"1\"", "<v>40301</v>", Datum{"2010-05-03 00:00:00", 2010}},
        {"s=\"1\"", "<v>40301.5</v>", Datum{"2010-05-03 12:00:00", 2010}},
        {"s=\"3\"", "<v>40301.25</v>", Datum{"2010-05-03 06:00:00", 2010}},
        {"s=\"1\"", "<v>40301.000005787</v>", Datum{"2010-05-03 00:00:00.500000", 2010}},
        {"s=\"1\"", "<v>59</v>", Datum{"1900-02-28 00:00:00", 1900}},
        {"s=\"1\"", "<v>61</v>", Datum{"1900-03-01 00:00:00", 1900}},
        {"s=\"2\"", "<v>0.5</v>", Text{"12:00:00"}},
        {"s=\"1\"", "<v>0</v>", Text{"00:00:00"}},
        {"s=\"1\"", "<v>1E+9</v>", Text{"1000000000"}},
        {"s=\"4\"", "<v>2.5</v>", Kommazahl{2.5}},
        {"s=\"1\"", "<v>40301</v>", Datum{"2014-05-04 00:00:00", 2014}, true},
        {"s=\"2\"", "<v>0.5</v>", Text{"12:00:00"}, true},
    };
    for (const auto &f : faelle) {
        // The attribute s counts within cellXfs. STILE also has a date format under cellStyleXfs,
        // and mixing that entry in would shift the indices and turn plain numbers into dates.
        const auto mappe = rohe_mappe({{"Blatt", blatt_xml(eine_zelle(f.attribute, f.inhalt))}},
                                      f.datum1904 ? "<workbookPr date1904=\"1\"/>" : "", {}, STILE);
        const kern::Tabelle tabelle = mappe_lesen(mappe);
        // Checked before indexing, as a failed read leaves the table empty.
        ASSERT_EQ(tabelle.size(), 1u) << f.inhalt;
        ASSERT_EQ(tabelle[0].size(), 1u) << f.inhalt;
        EXPECT_EQ(tabelle[0][0], f.erwartet) << f.attribute << " " << f.inhalt;
    }
}

TEST(XlsxTabelleLesen, PositionenUndLuecken) {
    // String 0 is plain and string 1 is put together from two runs. The phonetic text in rPh is a
    // reading aid and no part of the value.
    const std::string texte =
        R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>Anna</t></si>)"
        R"(<si><r><t>Be</t></r><r><t>rg</t></r><rPh><t>ignoriert</t></rPh></si></sst>)";
    struct Fall {
        std::string daten;
        kern::Tabelle erwartet;
    };
    // In the first case the value sits in B3, so two empty rows and one empty cell have to come
    // before it.
    const Fall faelle[] = {
        {"<row r=\"3\"><c r=\"B3\" t=\"s\"><v>0</v></c></row>", {{}, {}, {Leer{}, Text{"Anna"}}}},
        // Cells without a value neither count nor make rows; a position twice keeps the later value.
        {"<row r=\"1\"><c r=\"A1\" s=\"1\"/><c r=\"C1\"><v>1</v></c><c r=\"C1\"><v>2</v></c></row>"
         "<row r=\"9\"><c r=\"Z9\" s=\"1\"/></row>",
         {{Leer{}, Leer{}, Ganzzahl{2}}}},
        // Without references cells and rows follow on from the last; a later cell may come left of one.
        {"<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c></row><row><c r=\"C2\"><v>5</v></c>"
         "<c r=\"A2\"><v>4</v></c></row>",
         {{Text{"Anna"}, Text{"Berg"}}, {Ganzzahl{4}, Leer{}, Ganzzahl{5}}}},
        {"", {}},
        // A cell opened inside the value of another (a damaged part) starts afresh; the text around it is lost.
        {"<row r=\"1\"><c r=\"A1\"><v>1<c r=\"B1\">Text, der nicht in den Wert gehoert<v>2</v></c>3</v></c></row>",
         {{Leer{}, Ganzzahl{2}}}},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(mappe_lesen(rohe_mappe({{"Blatt", blatt_xml(f.daten)}}, {}, texte, STILE)), f.erwartet) << f.daten;

    // A value in the last allowed row and column passes; one beyond either fails the whole file.
    EXPECT_EQ(
        mappe_lesen(rohe_mappe({{"B", blatt_xml("<row r=\"200000\"><c r=\"ALL200000\"><v>1</v></c></row>")}})).size(),
        200000u);
    // The limit is 200,000 rows. The file is refused as a whole, because a list that is silently
    // cut short would lose pupils.
    EXPECT_EQ(fehler(rohe_mappe({{"B", blatt_xml("<row r=\"200001\"><c r=\"A200001\"><v>1</v></c></row>")}})),
              ZU_GROSS);
    // ALL is column 1 * 676 + 12 * 26 + 12 = 1000, the last one allowed, and ALM is 1001.
    EXPECT_EQ(fehler(rohe_mappe({{"B", blatt_xml("<row r=\"1\"><c r=\"ALM1\"><v>1</v></c></row>")}})), ZU_GROSS);
    // An empty cell there is no value and does not count.
    EXPECT_TRUE(mappe_lesen(rohe_mappe({{"B", blatt_xml("<row r=\"1\"><c r=\"ALM300000\" s=\"1\"/></row>")}})).empty());
}

TEST(XlsxTabelleLesen, AktivesBlatt) {
    // Cell A1 of each sheet says which one it is, so the value read tells which sheet was chosen.
    const std::vector<test::RohesBlatt> blaetter{
        {"Erstes", blatt_xml(eine_zelle("t=\"inlineStr\"", "<is><t>eins</t></is>"))},
        {"Zweites", blatt_xml(eine_zelle("t=\"inlineStr\"", "<is><t>zwei</t></is>"))},
    };
    struct Fall {
        std::string zusatz;
        std::string erwartet;
    };
    // The index activeTab counts from 0. A missing, unreadable, negative or too large index falls
    // back to the first sheet, while a plus sign and a line break between attributes are accepted.
    const Fall faelle[] = {
        {"", "eins"},
        {"<bookViews><workbookView activeTab=\"1\"/></bookViews>", "zwei"},
        {"<bookViews><workbookView xWindow=\"0\"\nactiveTab=\"+1\" windowWidth=\"9\"/></bookViews>", "zwei"},
        {"<bookViews><workbookView/></bookViews>", "eins"},
        {"<bookViews><workbookView activeTab=\"2\"/></bookViews>", "eins"},
        {"<bookViews><workbookView activeTab=\"1x\"/></bookViews>", "eins"},
        {"<bookViews><workbookView activeTab=\"-1\"/></bookViews>", "eins"},
        // The main namespace under a prefix is still the main namespace; a view of another namespace is none.
        {"<bookViews><x:workbookView xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "activeTab=\"1\"/></bookViews>",
         "zwei"},
        {"<bookViews><y:workbookView xmlns:y=\"urn:andere\" activeTab=\"1\"/><workbookView/></bookViews>", "eins"},
        // The first view counts.
        {"<bookViews><workbookView/><workbookView activeTab=\"1\"/></bookViews>", "eins"},
        {"<bookViews><workbookView activeTab=\'1\' y:activeTab=\"0\" xmlns:y=\"urn:andere\"/></bookViews>", "zwei"},
    };
    for (const auto &f : faelle) {
        const kern::Tabelle tabelle = mappe_lesen(rohe_mappe(blaetter, f.zusatz));
        ASSERT_EQ(tabelle.size(), 1u) << f.zusatz;
        EXPECT_EQ(tabelle[0][0], Zellwert{Text{f.erwartet}}) << f.zusatz;
    }

    // libxlsxwriter writes the active sheet as a real writer does.
    zuq::test::TempOrdner ordner("zuq-xlsx");
    const auto pfad = ordner.pfad / "mappe.xlsx";
    lxw_workbook *mappe = workbook_new(pfad.c_str());
    lxw_worksheet *eins = workbook_add_worksheet(mappe, "Eins");
    lxw_worksheet *zwei = workbook_add_worksheet(mappe, "Zwei");
    worksheet_write_string(eins, 0, 0, "eins", nullptr);
    worksheet_write_string(zwei, 0, 0, "zwei", nullptr);
    // The custom format is what turns 40301 into a date; without it the cell would read as a whole
    // number.
    lxw_format *datum = workbook_add_format(mappe);
    format_set_num_format(datum, "dd.mm.yyyy");
    worksheet_write_number(zwei, 0, 1, 40301, datum);
    // Without this call the first sheet would be the active one.
    worksheet_activate(zwei);
    // Closing writes the file and frees the workbook with its sheets and formats, so the pointers
    // above must not be used afterwards.
    ASSERT_EQ(workbook_close(mappe), LXW_NO_ERROR);
    EXPECT_EQ(mappe_lesen(test::datei_lesen(pfad)),
              (kern::Tabelle{{Text{"zwei"}, Datum{"2010-05-03 00:00:00", 2010}}}));
}

// Elements and attributes count only in the main namespace, whatever prefix binds it; those of other namespaces
// (extensions, markup compatibility) are skipped with all they hold, even where they share a local name.
TEST(XlsxTabelleLesen, NamensraeumeEntscheiden) {
    const std::string haupt = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string x15 = "xmlns:x15=\"http://schemas.microsoft.com/office/spreadsheetml/2010/11/main\"";
    // This one cell reveals the date system in use: it reads as 2010 in the 1900 system and as
    // 2014 in the 1904 system.
    const std::string datum = eine_zelle("s=\"1\"", "<v>40301</v>");
    const Zellwert datum1900 = Datum{"2010-05-03 00:00:00", 2010}, datum1904 = Datum{"2014-05-04 00:00:00", 2014};
    struct Fall {
        std::string was;
        test::Teile teile;
        Zellwert erwartet;
    };
    // Builds the parts without zipping them, with one sheet and no shared strings. The argument
    // zusatz goes into the workbook part, where the date system is set.
    auto mappe = [&](const std::string &blatt, const std::string &zusatz, const std::string &stile = STILE) {
        return test::rohe_mappe_teile({{"B", blatt}}, zusatz, {}, stile);
    };
    // The extension element with the same local name after the main one, as spreadsheet programs write it, or
    // before it.
    const std::string erweiterung = "<extLst><ext uri=\"{140A7094-0E35-4892-8432-C4D2E57EDEB5}\" " + x15 +
                                    "><x15:workbookPr chartTrackingRefBase=\"1\"/></ext></extLst>";
    // A compatibility block that carries the opposite setting. If its element counted, the date
    // would come out in the 1900 system.
    const std::string abweichend = "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/"
                                   "markup-compatibility/2006\"><mc:Choice Requires=\"x15\"><x15:workbookPr " +
                                   x15 + " date1904=\"0\"/></mc:Choice></mc:AlternateContent>";
    // The strict variant of the format uses this namespace for the same elements, and it has to
    // count as the main one too.
    const std::string strikt = "http://purl.oclc.org/ooxml/spreadsheetml/main";
    // Each case is built so that the wrong element or attribute would change the value. A foreign
    // y:t="s" taken as the type would look for a shared string, and format 164 taken from the
    // conditional formatting would turn the date into a decimal number. That case cuts the closing
    // tag off STILE to append its block.
    const Fall faelle[] = {
        {"1904, Erweiterung danach", mappe(blatt_xml(datum), "<workbookPr date1904=\"1\"/>" + erweiterung), datum1904},
        {"1904, Erweiterung davor", mappe(blatt_xml(datum), abweichend + "<workbookPr date1904=\"1\"/>"), datum1904},
        {"1900, Erweiterung mit date1904", mappe(blatt_xml(datum), "<x15:workbookPr " + x15 + " date1904=\"1\"/>"),
         datum1900},
        {"Attribut eines anderen Namensraums",
         mappe(blatt_xml(datum), "<workbookPr xmlns:y=\"urn:andere\" y:date1904=\"1\"/>"), datum1900},
        // A cell type of another namespace written before the cell's own.
        {"fremdes Zellattribut",
         mappe(blatt_xml(eine_zelle("xmlns:y=\"urn:andere\" y:t=\"s\" t=\"inlineStr\"", "<is><t>Anna</t></is>")), ""),
         Text{"Anna"}},
        {"fremdes Element in der Zelle",
         mappe(blatt_xml(eine_zelle("xmlns:y=\"urn:andere\"", "<v>3</v><y:v>7</y:v><y:is><t>x</t></y:is>")), ""),
         Ganzzahl{3}},
        {"Text mit fremdem Teil",
         mappe(blatt_xml(eine_zelle("t=\"inlineStr\"", "<is><t>An<y:x xmlns:y=\"urn:andere\">ZZ</y:x>na</t></is>")),
               ""),
         Text{"Anna"}},
        // The number format of a differential format (conditional formatting) may reuse an id for another code.
        {"Zahlenformat der bedingten Formatierung",
         mappe(blatt_xml(eine_zelle("s=\"3\"", "<v>40301</v>")), "",
               STILE.substr(0, STILE.size() - std::string("</styleSheet>").size()) +
                   "<dxfs count=\"1\"><dxf><numFmt numFmtId=\"164\" formatCode=\"0.00\"/></dxf></dxfs>"
                   "</styleSheet>"),
         datum1900},
        {"strikt",
         mappe("<worksheet xmlns=\"" + strikt + "\"><sheetData>" + datum + "</sheetData></worksheet>", "",
               "<styleSheet xmlns=\"" + strikt +
                   "\"><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"),
         datum1900},
    };
    // The parts are zipped here, so the table above can state them as plain text.
    for (const auto &f : faelle) {
        const kern::Tabelle tabelle = mappe_lesen(test::zip_aus(f.teile));
        ASSERT_EQ(tabelle.size(), 1u) << f.was;
        ASSERT_EQ(tabelle[0].size(), 1u) << f.was;
        EXPECT_EQ(tabelle[0][0], f.erwartet) << f.was;
    }

    // Every part under a prefix, the strict relationship namespace for the sheet ids, the second sheet active.
    const std::string r_strikt = "http://purl.oclc.org/ooxml/officeDocument/relationships";
    // The first sheet is empty and the second holds a shared string and a date, so the result
    // depends on strings, styles, workbook settings and sheet choice being found under their
    // prefixes together.
    test::Teile teile = test::rohe_mappe_teile(
        {{"Eins", "<x:worksheet xmlns:x=\"" + haupt + "\"><x:sheetData/></x:worksheet>"},
         {"Zwei", "<x:worksheet xmlns:x=\"" + haupt +
                      "\"><x:sheetData><x:row r=\"2\"><x:c r=\"B2\" t=\"s\"><x:v>0</x:v></x:c><x:c r=\"C2\" "
                      "s=\"1\"><x:v>40301</x:v></x:c></x:row></x:sheetData></x:worksheet>"}},
        {}, "<x:sst xmlns:x=\"" + haupt + "\"><x:si><x:t>zwei</x:t></x:si></x:sst>",
        "<x:styleSheet xmlns:x=\"" + haupt +
            "\"><x:cellXfs><x:xf numFmtId=\"0\"/><x:xf numFmtId=\"14\"/>"
            "</x:cellXfs></x:styleSheet>");
    // Replaces the workbook part in place and keeps the relationships, so rId1 and rId2 still lead
    // to the two sheets.
    for (auto &[name, inhalt] : teile)
        if (name == "xl/workbook.xml")
            inhalt = "<x:workbook xmlns:x=\"" + haupt + "\" xmlns:q=\"" + r_strikt +
                     "\"><x:workbookPr date1904=\"1\"/><x:bookViews><x:workbookView activeTab=\"1\"/>"
                     "</x:bookViews><x:sheets><x:sheet name=\"Eins\" sheetId=\"1\" q:id=\"rId1\"/>"
                     "<x:sheet name=\"Zwei\" sheetId=\"2\" q:id=\"rId2\"/></x:sheets></x:workbook>";
    // Row 1 is empty and B2 is the first value, hence the empty row and the empty cell. The date
    // shows that date1904 was read under its prefix.
    EXPECT_EQ(mappe_lesen(test::zip_aus(teile)), (kern::Tabelle{{}, {Leer{}, Text{"zwei"}, datum1904}}));

    // A main part whose root is a workbook of another namespace is no workbook.
    for (auto &[name, inhalt] : teile)
        if (name == "xl/workbook.xml")
            inhalt = "<workbook xmlns=\"urn:andere\"><sheets/></workbook>";
    EXPECT_EQ(fehler(test::zip_aus(teile)), KEINE_MAPPE);
}

// Bytes uploaded as a text file that are an archive or a compound file are named as such.
TEST(MappeStattText, NenntWasDieDateiIst) {
    // Most of the expected sentences consist of this opening, the kind of file, and the advice in
    // the next constant.
    const std::string statt = "Die Datei ist trotz ihres Namens keine Textdatei, sondern ";
    const std::string speichern =
        " Bitte die Liste im Tabellenprogramm als „CSV UTF-8“ oder „.xlsx“ speichern und diese Datei hochladen.";
    struct Fall {
        std::string was, bytes;
        // No sentence means that the bytes may be read as text.
        std::optional<std::string> satz;
    };
    // The letters PK alone do not make an archive, or a list whose first name is PK would be
    // refused. An archive without entries consists of the end record alone, 4 bytes of signature
    // and 18 more. Cut off after 40 bytes, a workbook can no longer be told from another archive
    // and is called a ZIP. In the compound files the names of the entries decide.
    const Fall faelle[] = {
        {"Mappe", rohe_mappe({{"B", blatt_xml("")}}),
         statt + "eine Excel-Arbeitsmappe. Bitte sie unter einem Namen mit der Endung „.xlsx“ hochladen oder im "
                 "Tabellenprogramm als „CSV UTF-8“ speichern."},
        {"ods",
         test::zip_aus({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", "<x/>"}}, 0),
         statt + "eine OpenDocument-Datei (etwa eine Tabelle „.ods“)." + speichern},
        {"ZIP", test::zip_aus({{"liste.csv", "a;b"}}), statt + "ein ZIP-Archiv." + speichern},
        {"leeres ZIP", std::string("PK\x05\x06") + std::string(18, '\0'), statt + "ein ZIP-Archiv." + speichern},
        {"abgeschnittenes ZIP", rohe_mappe({{"B", blatt_xml("")}}).substr(0, 40),
         statt + "ein ZIP-Archiv." + speichern},
        {"xls", test::verbunddatei({"Workbook"}),
         statt + "eine Arbeitsmappe im alten Excel-Format „.xls“." + speichern},
        {"verschluesselt", test::verbunddatei({"EncryptionInfo", "EncryptedPackage"}),
         statt + "eine mit einem Kennwort geschützte Arbeitsmappe. Bitte den Kennwortschutz im Tabellenprogramm "
                 "entfernen, die Liste als „CSV UTF-8“ oder „.xlsx“ speichern und diese Datei hochladen."},
        {"doc", test::verbunddatei({"WordDocument"}),
         statt + "ein Dokument eines Office-Programms im alten Format." + speichern},
        {"CSV", "Vorname;Nachname\r\nPK;Muster\r\n", std::nullopt},
        {"PK am Anfang", "PK;Nachname\r\n", std::nullopt},
        {"leer", "", std::nullopt},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(mappe_statt_text(f.bytes), f.satz) << f.was;
}

// Keeps two things apart: a sheet that has no cells is a valid, empty table, whereas a part that
// cannot be read fails.
TEST(XlsxTabelleLesen, BlattOhneDatenUndKaputteTeile) {
    // A chart sheet (elements, no sheetData) gives an empty table; no sheet at all and broken parts fail.
    const std::string diagramm =
        R"(<chartsheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetPr/></chartsheet>)";
    auto leer = lies_xlsx_tabelle(rohe_mappe({{"Diagramm", diagramm}}));
    ASSERT_TRUE(leer) << leer.error().meldung;
    EXPECT_TRUE(leer->empty());

    // The page gets a sentence of ours; what the reader found stays in the detail for the log.
    struct Fall {
        std::string mappe;
        // The detail is compared by its beginning, since more text may follow. An empty beginning
        // fits any detail, so such a case checks the page sentence alone.
        std::string meldung, einzelheiten_beginn;
    };
    // The broken parts share one page sentence, and the detail tells them apart by the part, the
    // reference, the type or the value at fault. An index of 0 is already out of range when the
    // workbook has no shared strings.
    const Fall faelle[] = {
        {rohe_mappe({}), "Die Datei enthaelt kein Tabellenblatt", ""},
        {rohe_mappe({{"B", ""}}), BESCHAEDIGT, "xl/worksheets/sheet1.xml: no element found"},
        {rohe_mappe({{"B", "<worksheet><sheetData><row>"}}), BESCHAEDIGT, "xl/worksheets/sheet1.xml: no element found"},
        {rohe_mappe({{"B", blatt_xml("", "<dimension ref=\"A1:\"/>")}}), BESCHAEDIGT,
         "Invalid dimension reference 'A1:'"},
        {rohe_mappe({{"B", blatt_xml(eine_zelle("t=\"x\"", "<v>1</v>"))}}), BESCHAEDIGT, "Unsupported cell type 'x'"},
        {rohe_mappe({{"B", blatt_xml(eine_zelle("t=\"s\"", "<v>0</v>"))}}), BESCHAEDIGT,
         "Shared string index '0' out of range"},
        {rohe_mappe({{"B", blatt_xml(eine_zelle("", "<v>abc</v>"))}}), BESCHAEDIGT, "Invalid numeric value 'abc'"},
        {test::zip_aus({{"_rels/.rels", "<Relationships/>"}}), OHNE_MAPPENTEIL,
         "The package has no office document relationship"},
        {"Vorname;Nachname\r\nMax;Muster\r\n", KEINE_MAPPE, "Not a zip archive"},
        {"", LEER, ""},
    };
    // The bytes are read once per helper, as fehler and einzelheiten return one half of the error
    // each.
    for (const auto &f : faelle) {
        EXPECT_EQ(fehler(f.mappe), f.meldung) << f.einzelheiten_beginn;
        EXPECT_TRUE(einzelheiten(f.mappe).starts_with(f.einzelheiten_beginn))
            << einzelheiten(f.mappe) << " / " << f.einzelheiten_beginn;
    }
    // A sheet with a dimension that reads passes.
    EXPECT_EQ(mappe_lesen(rohe_mappe({{"B", blatt_xml(eine_zelle("", "<v>1</v>"), "<dimension ref=\"A1:B2\"/>")}})),
              (kern::Tabelle{{Ganzzahl{1}}}));
}

// An escape is _x, four hex digits in either case and a closing underscore, and it stands for one
// UTF-16 unit. The decoded text must not be searched again, or the escaped underscore would form a
// new escape with what follows.
TEST(XlsxTabelleLesen, MaskierteZeichen) {
    struct Fall {
        std::string roh, erwartet;
    };
    // In the second case _x006E_ is the letter n, which gives "Anna". The second half of a
    // surrogate pair counts only directly after a first half; _xD83D_ followed by an ordinary A
    // gives the replacement character and then the A.
    const Fall faelle[] = {
        {"ABC_x000D_\nDEF", "ABC\r\nDEF"},
        {"An_x006E_a", "Anna"},
        {"_x00e4__x00C4_", "äÄ"},
        // An escaped underscore before "_x": what follows stays as it is written.
        {"_x005F_x0041_", "_x0041_"},
        {"_x005F_", "_"},
        {"__x0041_", "_A"},
        // One character above U+FFFF from the two halves of its surrogate pair; a half alone is no character.
        {"_xD83D__xDE00_", "\U0001F600"},
        {"_xD83D_x", "\uFFFDx"},
        {"a_xDE00_", "a\uFFFD"},
        {"_xD83D__x0041_", "\uFFFDA"},
        // Not the shape of an escape.
        {"_x12G4_ _x041_ _X0041_ x0041_", "_x12G4_ _x041_ _X0041_ x0041_"},
        {"Ende_x0041", "Ende_x0041"},
    };
    for (const auto &f : faelle) {
        // String 0 has the raw text in a plain element, string 1 in a second run after "Vor". The
        // escape in the phonetic text must not add an A to the result.
        const std::string texte = "<sst><si><t>" + f.roh + "</t></si><si><r><t>Vor</t></r><r><t>" + f.roh +
                                  "</t></r><rPh><t>_x0041_</t></rPh></si></sst>";
        // The row leads the same raw text through four paths: two shared strings, an inline text
        // and the stored result of a formula. All of them have to decode it alike.
        const std::string zeile = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>" +
                                  test::textzelle("C1", f.roh) + "<c r=\"D1\" t=\"str\"><f>A1</f><v>" + f.roh +
                                  "</v></c></row>";
        const kern::Tabelle tabelle = mappe_lesen(rohe_mappe({{"B", blatt_xml(zeile)}}, {}, texte));
        const Zellwert erwartet = Text{f.erwartet};
        EXPECT_EQ(tabelle, (kern::Tabelle{{erwartet, Text{"Vor" + f.erwartet}, erwartet, erwartet}})) << f.roh;
    }

    // Each text element is decoded on its own: an escape is never put together across two runs.
    const std::string geteilt = "<sst><si><r><t>_x00</t></r><r><t>41_</t></r></si></sst>";
    // Joined together, the two runs look like an escape and yet stay as they are.
    EXPECT_EQ(mappe_lesen(rohe_mappe({{"B", blatt_xml(eine_zelle("t=\"s\"", "<v>0</v>"))}}, {}, geteilt)),
              (kern::Tabelle{{Text{"_x0041_"}}}));

    // libxlsxwriter writes a carriage return as a writer does.
    zuq::test::TempOrdner ordner("zuq-xlsx");
    const auto pfad = ordner.pfad / "zeilen.xlsx";
    // The character 01 is not allowed in XML 1.0, so it can make this round trip only as an escape
    // that the reader decodes again.
    schreibe_schuelermappe(pfad, {{"ABC\r\nDEF", "An\x01na"}});
    EXPECT_EQ(mappe_lesen(test::datei_lesen(pfad)), (kern::Tabelle{{Text{"ABC\r\nDEF"}, Text{"An\x01na"}}}));
}

TEST(XlsxTabelleLesen, TeilnamenInAndererSchreibung) {
    // The two sheets point to different strings, so the text tells the sheet as well as the string
    // table.
    const std::string texte = "<sst><si><t>eins</t></si><si><t>zwei</t></si></sst>";
    const test::Teile teile = test::rohe_mappe_teile({{"Eins", blatt_xml(eine_zelle("t=\"s\"", "<v>0</v>"))},
                                                      {"Zwei", blatt_xml(eine_zelle("t=\"s\"", "<v>1</v>"))}},
                                                     "<bookViews><workbookView activeTab=\"1\"/></bookViews>", texte);
    // The archive names every part the relationships lead to in another case; the second sheet is active.
    test::Teile anders = teile;
    // Changes the names of the archive entries but not the content, so the relationships still use
    // the old spelling.
    for (auto &[name, inhalt] : anders) {
        if (name == "xl/sharedStrings.xml")
            name = "xl/SharedStrings.xml";
        else if (name == "xl/workbook.xml")
            name = "XL/Workbook.xml";
        else if (name == "xl/_rels/workbook.xml.rels")
            name = "xl/_RELS/workbook.XML.rels";
        else if (name == "xl/worksheets/sheet2.xml")
            name = "xl/Worksheets/Sheet2.xml";
        else if (name == "_rels/.rels")
            name = "_Rels/.RELS";
    }
    // Getting "zwei" takes each renamed part: the workbook for the active sheet, the relationships
    // for its path, and the shared strings for the text. Without any one of them the result would
    // differ or the read would fail.
    EXPECT_EQ(mappe_lesen(test::zip_aus(anders)), (kern::Tabelle{{Text{"zwei"}}}));

    // A part of exactly the name comes before one that differs only in case.
    test::Teile beide = teile;
    // The decoy has as many strings as the real part, so using it would give "falsch" and not an
    // index error.
    beide.emplace_back("xl/SHAREDSTRINGS.XML", "<sst><si><t>falsch</t></si><si><t>falsch</t></si></sst>");
    // On reverse iterators this moves the last entry to the front. The decoy then comes first in
    // the archive, and taking the first name that fits without regard to case would pick it.
    std::rotate(beide.rbegin(), beide.rbegin() + 1, beide.rend());
    EXPECT_EQ(mappe_lesen(test::zip_aus(beide)), (kern::Tabelle{{Text{"zwei"}}}));
}

TEST(XlsxTabelleLesen, FremdeDateienNennenIhreArt) {
    // Stored without compression, so that the cell text can be found and changed directly in the
    // bytes.
    const std::string mappe = rohe_mappe({{"B", blatt_xml(eine_zelle("", "<v>12345</v>"))}}, {}, {}, {}, 0);
    std::string falsche_pruefsumme = mappe;
    const auto stelle = falsche_pruefsumme.find("<v>12345</v>");
    ASSERT_NE(stelle, std::string::npos);
    // The offset 3 skips the tag and hits the first digit. The length stays the same and the XML
    // stays well formed, so the checksum is what no longer fits.
    falsche_pruefsumme[stelle + 3] = '9';
    // The allocation table sends the directory's chain back to its own start.
    std::string im_kreis = test::verbunddatei({"Workbook", "a", "b", "c", "d"});
    // The table follows the header of 512 bytes and has four bytes per sector, low byte first.
    // Offset 8 is therefore the entry of sector 2, and the value 1 names sector 1 as its
    // successor. A reader that followed the chain without a stop would not come to an end.
    im_kreis[512 + 8] = 1;
    im_kreis[512 + 9] = im_kreis[512 + 10] = im_kreis[512 + 11] = 0;
    // The main relationship of a text document: the archive has an office document, but it is no
    // workbook.
    const std::string officedokument =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" )"
        R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" )"
        R"(Target="word/document.xml"/></Relationships>)";

    struct Fall {
        std::string was, bytes, meldung;
    };
    // Literals such as "\x06" are split from the following name because a hex escape runs on over
    // further hex digits, and D and a are such digits. The compound file cut at 700 bytes keeps
    // its header and 188 bytes more, too little to tell its kind. An archive has its directory at
    // the end, so half a workbook is called damaged.
    const Fall faelle[] = {
        {"leer", "", LEER},
        {"CSV", "Vorname;Nachname\r\nMax;Muster\r\n", KEINE_MAPPE},
        {"PDF", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", KEINE_MAPPE},
        // The encrypted package is the seventh entry: the directory's second sector.
        {"verschluesselt",
         test::verbunddatei({"\x06"
                             "DataSpaces",
                             "Version", "DataSpaceMap", "DataSpaceInfo", "StrongEncryptionDataSpace", "EncryptionInfo",
                             "EncryptedPackage"}),
         VERSCHLUESSELT},
        {"xls",
         test::verbunddatei({"\x05SummaryInformation", "Workbook",
                             "\x05"
                             "DocumentSummaryInformation"}),
         ALTES_XLS},
        {"Excel 5", test::verbunddatei({"Book"}), ALTES_XLS},
        {"Verzeichnis im Kreis", im_kreis, ALTES_XLS},
        {"Word 97", test::verbunddatei({"WordDocument", "1Table"}), KEINE_MAPPE},
        {"Verbund abgeschnitten", test::verbunddatei({"Workbook"}).substr(0, 700), KEINE_MAPPE},
        {"ods",
         test::zip_aus({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                        {"content.xml", "<office:document-content/>"}},
                       0),
         ODS},
        {"odt", test::zip_aus({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", "<x/>"}}, 0),
         KEINE_MAPPE},
        {"docx", test::zip_aus({{"_rels/.rels", officedokument}, {"word/document.xml", "<document/>"}}), KEINE_MAPPE},
        {"Fotos", test::zip_aus({{"bild.jpg", "\xFF\xD8\xFF"}}), OHNE_MAPPENTEIL},
        {"abgeschnitten", mappe.substr(0, mappe.size() / 2), BESCHAEDIGT},
        {"Pruefsumme", falsche_pruefsumme, BESCHAEDIGT},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(fehler(f.bytes), f.meldung) << f.was << ": " << einzelheiten(f.bytes);
    // The unchanged workbook reads well, so the last two cases fail because of what was done to
    // it.
    EXPECT_EQ(fehler(mappe), "(gelesen)");
}

TEST(XlsxTabelleLesen, DoctypeWirdAbgelehnt) {
    // An entity declared in a DOCTYPE (here the first step of an expansion bomb) is never expanded: any
    // DOCTYPE ends the reading, in every part, external ones included.
    const std::string lol =
        R"(<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY a "aaaaaaaaaa">)"
        R"(<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>)"
        R"(<worksheet><sheetData><row><c t="inlineStr"><is><t>&b;</t></is></c></row></sheetData></worksheet>)";
    // Here the DOCTYPE points to a file outside the workbook. It must be refused before anything
    // tries to open that file.
    const std::string extern_ = R"(<?xml version="1.0"?><!DOCTYPE worksheet SYSTEM "file:///etc/passwd">)"
                                R"(<worksheet><sheetData/></worksheet>)";
    for (const std::string &blatt : {lol, extern_}) {
        // The detail names the part, so the log shows where the declaration was found.
        EXPECT_EQ(einzelheiten(rohe_mappe({{"B", blatt}})),
                  "xl/worksheets/sheet1.xml: a DOCTYPE is not allowed in a workbook part");
        EXPECT_EQ(fehler(rohe_mappe({{"B", blatt}})), BESCHAEDIGT);
    }
    // The sheet has no cells and uses no shared string, but the string part is read all the same
    // and has to be refused.
    const std::string texte = R"(<!DOCTYPE sst [<!ENTITY x "y">]><sst><si><t>&x;</t></si></sst>)";
    EXPECT_EQ(einzelheiten(rohe_mappe({{"B", blatt_xml("")}}, {}, texte)),
              "xl/sharedStrings.xml: a DOCTYPE is not allowed in a workbook part");

    zuq::test::TempOrdner ordner("zuq-xlsx");
    const auto pfad = ordner.pfad / "liste.xlsx";
    zuq::test::schreibe(pfad, rohe_mappe({{"B", lol}}));
    // The analysis itself succeeds and reports the unreadable file as its one error, so the caller
    // has no failed result to handle.
    auto analyse = schueler_import_analysieren(pfad, 2025);
    ASSERT_TRUE(analyse);
    ASSERT_EQ(analyse->fehler.size(), 1u);
    // Just the opening is compared; the reader's message comes after it.
    EXPECT_TRUE(analyse->fehler[0].starts_with("Datei nicht lesbar: ")) << analyse->fehler[0];
}

// There are three limits: 64 MiB for a part, 128 MiB for the parts together, and 10,000 parts.
// Each is tested at the last value that passes and the first that does not; two parts of 64 MiB
// reach the total exactly, and one more byte in a third exceeds it. Zero bytes compress so well
// that the archives stay small.
TEST(XlsxTabelleLesen, GrenzenDesBehaelters) {
    // One part that inflates to exactly 64 MiB passes the size check (and then is no workbook); one byte
    // more is a bomb, also when it is a part that is never read.
    const std::string genau(67'108'864, '\0');
    // The complaint about the missing workbook part shows that the size check was passed, since
    // that comes first.
    EXPECT_EQ(einzelheiten(test::zip_aus({{"gross.bin", genau}})),
              "There is no item named 'xl/workbook.xml' in the archive");
    EXPECT_EQ(fehler(test::zip_aus({{"gross.bin", genau + "x"}})), BOMBE);
    // Together above 128 MiB.
    EXPECT_EQ(fehler(test::zip_aus({{"a", genau}, {"b", genau}, {"c", "x"}})), BOMBE);

    std::vector<std::pair<std::string, std::string>> teile;
    // The parts are empty, so the number of entries is tested apart from the size.
    for (int i = 0; i < 10'000; ++i)
        teile.emplace_back("t" + std::to_string(i), "");
    EXPECT_EQ(einzelheiten(test::zip_aus(teile)), "There is no item named 'xl/workbook.xml' in the archive");
    // Makes it 10,001 parts.
    teile.emplace_back("noch.einer", "");
    EXPECT_EQ(fehler(test::zip_aus(teile)), "Die Datei enthaelt zu viele Teile.");
}

// Returns the heap bytes in use at the moment of the call. The test below takes the difference of
// two calls.
std::size_t belegte_bytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

TEST(XlsxTabelleLesen, WenigeZellenWeitRechtsBleibenKlein) {
    // One value at column ALL in each of 200,000 rows: written out that would be 200 million cells.
    std::string daten;
    // The repetitive rows compress well, which makes this the risky kind of upload: a small file
    // that describes a huge grid.
    for (int r = 1; r <= 200'000; ++r) {
        const std::string n = std::to_string(r);
        daten += "<row r=\"" + n + "\"><c r=\"ALL" + n + "\"><v>1</v></c></row>";
    }
    const std::string mappe = rohe_mappe({{"B", blatt_xml(daten)}});
    daten = {};
    // Makes sure that the input really is small compared with the grid it spans.
    EXPECT_LT(mappe.size(), 2'000'000u);
    // Taken after the workbook has been built, so that building it does not count towards the
    // reader.
    const std::size_t vorher = belegte_bytes();
    auto tabelle = lies_xlsx_tabelle(mappe);
    // The table is still alive here, so the difference includes what the rows occupy and not just
    // leftovers of the reading.
    const std::size_t nachher = belegte_bytes();
    ASSERT_TRUE(tabelle) << tabelle.error().meldung;
    ASSERT_EQ(tabelle->size(), 200'000u);
    // A row is a list of column and value. Columns count from 0 here, so 999 is column ALL, and
    // the 999 cells before it are not stored.
    EXPECT_EQ(tabelle->back(), (Blattzeile{{999, Ganzzahl{1}}}));
    // The smaller value is subtracted so that the unsigned difference is 0 and does not wrap
    // around if less memory is in use than before. The limit leaves 1000 bytes per row, while 200
    // million cells would break it at a single byte each.
    EXPECT_LT(nachher - std::min(nachher, vorher), 200'000'000u);

    // The analysis reads such rows without writing them out either.
    zuq::test::TempOrdner ordner("zuq-xlsx");
    const auto pfad = ordner.pfad / "breit.xlsx";
    zuq::test::schreibe(pfad, mappe);
    auto analyse = schueler_import_analysieren(pfad, 2025);
    ASSERT_TRUE(analyse);
    // The file was read, but the values in it are no column names, so the required columns are
    // reported as missing.
    EXPECT_EQ(analyse->fehlende_spalten, (std::vector<std::string>{"vorname", "nachname", "klasse", "geschlecht"}));
}

// The last ending decides, without regard to case, so "a.xlsx.csv" is no workbook. The old ".xls"
// does not count as one either.
TEST(IstTabellendatei, Endungen) {
    struct Fall {
        std::string name;
        bool tabelle;
    };
    const Fall faelle[] = {{"a.xlsx", true}, {"A.XLSM", true},      {"liste.Xlsx", true},
                           {"a.xls", false}, {"a.xlsx.csv", false}, {"a.csv", false}};
    for (const auto &f : faelle)
        EXPECT_EQ(ist_tabellendatei(f.name), f.tabelle) << f.name;
}

} // namespace
} // namespace zuq::daten
