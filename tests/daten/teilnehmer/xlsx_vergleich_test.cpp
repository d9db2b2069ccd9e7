// The workbook reader against a second reader: openpyxl (Debian's python3-openpyxl) reads the same files,
// and both must give the same cells of the active sheet. Numbers compare by value (openpyxl keeps 3.0 a
// float where the reader gives an integer), dates and times by their ISO text.
#include "daten/importlisten.hpp"
#include "daten/speicher/dateien.hpp"
#include "daten/teilnehmer/schueler_import.hpp"
#include "daten/xlsx_hilfen.hpp"

#include "hilfen/dateien.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <variant>

namespace zuq::daten {
namespace {

using test::blatt_xml;

// The parts of a workbook with the content types openpyxl needs to find them, zipped.
std::string mit_inhaltstypen(test::Teile teile) {
    // The two Default entries type parts by file extension. They cover the relationship files and
    // any XML part that gets no Override below.
    std::string arten =
        R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)";
    // Shared front of the specific types: xl/worksheets/sheet1.xml ends up as this text plus
    // worksheet+xml.
    const std::string art = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    for (const auto &[name, inhalt] : teile) {
        std::string inhaltsart;
        if (name == "xl/workbook.xml")
            inhaltsart = "sheet.main+xml";
        else if (name.starts_with("xl/worksheets/"))
            inhaltsart = "worksheet+xml";
        else if (name == "xl/sharedStrings.xml")
            inhaltsart = "sharedStrings+xml";
        else if (name == "xl/styles.xml")
            inhaltsart = "styles+xml";
        // Part names inside the zip have no leading slash, but PartName needs one, so it is added
        // here. Parts with no specific type get no Override and fall back to the Default for their
        // extension.
        if (!inhaltsart.empty())
            arten += "<Override PartName=\"/" + name + "\" ContentType=\"" + art + inhaltsart + "\"/>";
    }
    // Inserted only after the loop, because adding to the container while walking it could
    // invalidate the iteration. The caller's parts stay unchanged, since teile was passed by
    // value.
    teile.emplace(teile.begin(), "[Content_Types].xml", arten + "</Types>");
    return test::zip_aus(teile);
}

// A workbook from raw parts for openpyxl.
std::string mappe_fuer_openpyxl(const std::vector<test::RohesBlatt> &blaetter, const std::string &workbook_zusatz = {},
                                const std::string &texte = {}, const std::string &stile = {}) {
    return mit_inhaltstypen(test::rohe_mappe_teile(blaetter, workbook_zusatz, texte, stile));
}

// The cached result of a formula is what both read (data_only).
const char *const LESER = R"(import datetime, json, sys, warnings
import openpyxl
warnings.simplefilter("ignore")
mappe = openpyxl.load_workbook(sys.argv[1], data_only=True)
zellen = []
for (r, c), zelle in sorted(mappe.active._cells.items()):
    v = zelle.value
    if v is None:
        continue
    if isinstance(v, bool):
        zellen.append([r - 1, c - 1, "bool", v])
    elif isinstance(v, (int, float)):
        zellen.append([r - 1, c - 1, "zahl", v])
    elif isinstance(v, datetime.datetime):
        zellen.append([r - 1, c - 1, "datum", v.isoformat(sep=" ")])
    elif isinstance(v, datetime.time):
        zellen.append([r - 1, c - 1, "zeit", v.isoformat()])
    else:
        zellen.append([r - 1, c - 1, "text", str(v)])
print(json.dumps(zellen))
)";

// The cells as the reader gives them, in the same form.
Json eigene_zellen(const std::string &bytes) {
    auto tabelle = lies_xlsx_tabelle(bytes);
    // The streamed part runs only when the check fails, so error() is not touched on a successful
    // read.
    EXPECT_TRUE(tabelle) << tabelle.error().meldung << " " << tabelle.error().einzelheiten;
    Json zellen = Json::array();
    // EXPECT_TRUE does not end the function, so this return keeps the loop from using a missing
    // table. The empty array then also fails the test's check for emptiness, which names the
    // workbook.
    if (!tabelle)
        return zellen;
    // The index r counts from 0, which is why the script subtracts 1 from openpyxl's rows and
    // columns. Skipped rows must still have a place in the table: Z3 has to come out as [2, 25,
    // "zahl", 7] although row 2 is missing from the XML.
    for (std::size_t r = 0; r < tabelle->size(); ++r) {
        for (const Blattzelle &zelle : (*tabelle)[r]) {
            Json eintrag = Json::array({r, zelle.spalte});
            std::visit(
                [&](const auto &w) {
                    using T = std::decay_t<decltype(w)>;
                    // Both number types share one tag, because the JSON comparison treats 3 and
                    // 3.0 as equal while differing tags would not be.
                    if constexpr (std::is_same_v<T, kern::Ganzzahl> || std::is_same_v<T, kern::Kommazahl>) {
                        eintrag.push_back("zahl");
                        eintrag.push_back(w.wert);
                    } else if constexpr (std::is_same_v<T, kern::Wahrheitswert>) {
                        eintrag.push_back("bool");
                        eintrag.push_back(w.wert);
                    } else if constexpr (std::is_same_v<T, kern::Datum>) {
                        // This must match isoformat character for character, midnight included:
                        // serial 40301 in the 1900 system is "2010-05-03 00:00:00".
                        eintrag.push_back("datum");
                        eintrag.push_back(w.text);
                    } else if constexpr (std::is_same_v<T, kern::Text>) {
                        // A time of day comes as text ("12:00:00"); openpyxl gives it as a time.
                        const bool uhrzeit = w.wert.size() >= 8 && w.wert[2] == ':' && w.wert[5] == ':';
                        // The length is tested first, so positions 2 and 5 exist. "Formel" is too
                        // short and stays text.
                        eintrag.push_back(uhrzeit ? "zeit" : "text");
                        eintrag.push_back(w.wert);
                    } else {
                        // The script skips cells without a value, so an entry made here has no
                        // partner and the comparison fails. H3, which has a style but no value,
                        // puts this to the test.
                        eintrag.push_back("leer");
                        eintrag.push_back(nullptr);
                    }
                },
                zelle.wert);
            // Arrays compare by position. The script sorts by row and then column, so the reader
            // has to deliver each row's cells in column order.
            zellen.push_back(std::move(eintrag));
        }
    }
    return zellen;
}

Json openpyxl_zellen(const std::filesystem::path &ordner, const std::string &bytes) {
    const auto datei = ordner / "mappe.xlsx";
    const auto skript = ordner / "lesen.py";
    zuq::test::schreibe(datei, bytes);
    zuq::test::schreibe(skript, LESER);
    // Error output is merged in so that a Python traceback shows up in the failure message.
    // Warnings would spoil the JSON the same way, hence the filter in the script.
    const std::string befehl = "/usr/bin/python3 '" + skript.string() + "' '" + datei.string() + "' 2>&1";
    std::string ausgabe;
    FILE *p = ::popen(befehl.c_str(), "r");
    if (!p)
        return Json();
    char puffer[4096];
    // Read to the end before closing, as the output can exceed one buffer and the script could
    // block on a full pipe.
    while (auto n = std::fread(puffer, 1, sizeof puffer, p))
        ausgabe.append(puffer, n);
    EXPECT_EQ(::pclose(p), 0) << ausgabe;
    // With exceptions off, broken output becomes a discarded value, which fails the array check
    // below and prints the raw text.
    auto zellen = Json::parse(ausgabe, nullptr, false);
    EXPECT_TRUE(zellen.is_array()) << ausgabe;
    return zellen;
}

TEST(XlsxTabelleLesen, GleicheZellenWieOpenpyxl) {
    zuq::test::TempOrdner ordner("zuq-xlsx-vergleich");
    // A cell's s attribute is a position in cellXfs, counted from 0: 1 is a date, 2 a time, 3 the
    // custom date with time.
    const std::string stile =
        R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="1">)"
        R"(<numFmt numFmtId="164" formatCode="dd/mm/yyyy\ hh:mm"/></numFmts><cellXfs count="4"><xf numFmtId="0"/>)"
        R"(<xf numFmtId="14"/><xf numFmtId="20"/><xf numFmtId="164"/></cellXfs></styleSheet>)";
    // Entry 1 must read "Berg": its two runs are joined and the phonetic text in rPh is left out.
    const std::string texte =
        R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>Jürgen</t></si>)"
        R"(<si><r><t>Be</t></r><r><t>rg</t></r><rPh sb="0" eb="2"><t>ignoriert</t></rPh></si></sst>)";
    // Serials 59 and 61 lie on either side of the 1900 system's fictitious 29 February, so they
    // must give 28 February and 1 March 1900.
    const std::string zellen =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\"><v>3</v></c>"
        "<c r=\"D1\"><v>3.0</v></c><c r=\"E1\"><v>-2.5</v></c><c r=\"F1\"><v>1E+15</v></c>"
        "<c r=\"G1\" t=\"b\"><v>1</v></c><c r=\"H1\" t=\"e\"><v>#N/A</v></c>"
        "<c r=\"I1\" t=\"str\"><f>A1</f><v>Formel</v></c>" +
        test::textzelle("J1", "Inline") +
        "</row><row r=\"3\"><c r=\"B3\" s=\"1\"><v>40301</v></c><c r=\"C3\" s=\"3\"><v>40301.25</v></c>"
        "<c r=\"D3\" s=\"1\"><v>40301.5</v></c><c r=\"E3\" s=\"1\"><v>59</v></c><c r=\"F3\" s=\"1\"><v>61</v></c>"
        "<c r=\"G3\" s=\"2\"><v>0.5</v></c><c r=\"H3\" s=\"1\"/><c r=\"Z3\"><v>7</v></c></row>";

    zuq::test::TempOrdner schreiber("zuq-xlsx-schreiber");
    const auto liste = schreiber.pfad / "liste.xlsx";
    test::schreibe_schuelermappe(liste, {{"Vorname", "Nachname", "Klasse", "Geschlecht", "Geburtsdatum"},
                                         {"Jürgen", "Müller", "5a", "m", "=D:40301"},
                                         {"Eva", "Öztürk-Weiß", "5b", "w", "2014"},
                                         {"Zoë", "Ñandú", "6c", "divers (w)", "=D:40301.5"}});

    // The same cells run under both date systems, which lie 1462 days apart: 40301 becomes
    // 2014-05-04 with date1904. activeTab counts from 0, so 1 picks "Zwei" and only B2 may appear.
    const std::vector<std::pair<std::string, std::string>> mappen = {
        {"Schuelerliste von libxlsxwriter", test::datei_lesen(liste)},
        {"Zellarten", mappe_fuer_openpyxl({{"Blatt", blatt_xml(zellen)}}, {}, texte, stile)},
        {"1904", mappe_fuer_openpyxl({{"Blatt", blatt_xml(zellen)}}, "<workbookPr date1904=\"1\"/>", texte, stile)},
        {"zweites Blatt aktiv",
         mappe_fuer_openpyxl({{"Eins", blatt_xml(test::textzelle("A1", "eins"))},
                              {"Zwei", blatt_xml("<row r=\"2\">" + test::textzelle("B2", "zwei") + "</row>")}},
                             "<bookViews><workbookView activeTab=\"1\"/></bookViews>")},
        // As current spreadsheet programs save them: extension elements that share local names with the main
        // ones, and a main namespace bound to a prefix.
        {"1904 mit Erweiterungen", mit_inhaltstypen(test::mappe_1904_teile(true))},
        {"Praefix, zweites Blatt aktiv", mit_inhaltstypen(test::mappe_mit_praefix_teile())},
    };
    for (const auto &[was, bytes] : mappen) {
        const Json eigene = eigene_zellen(bytes);
        // Two empty lists would compare equal, so this stops a workbook from passing without any
        // cells read.
        EXPECT_FALSE(eigene.empty()) << was;
        EXPECT_EQ(eigene, openpyxl_zellen(ordner.pfad, bytes)) << was;
    }
}

} // namespace
} // namespace zuq::daten
