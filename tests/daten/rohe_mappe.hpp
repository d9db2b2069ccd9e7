#pragma once
// Workbooks from raw parts, byte for byte the XML a case gives: for the tests that need exact XML and for the
// benchmarks that upload odd workbooks. Without gtest, so that a benchmark can use it.
#include <zip.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zuq::daten::test {

// A ZIP archive in memory from (name, content) parts, deflated at `stufe` (1 to 9), stored as they are at 0.
// Throws when libzip fails.
inline std::string zip_aus(const std::vector<std::pair<std::string, std::string>> &teile, int stufe = 1) {
    zip_error_t fehler;
    zip_error_init(&fehler);
    zip_source_t *quelle = zip_source_buffer_create(nullptr, 0, 0, &fehler);
    zip_t *archiv = zip_open_from_source(quelle, ZIP_TRUNCATE, &fehler);
    zip_source_keep(quelle);
    auto scheitern = [&](const std::string &was) {
        const std::string meldung = was + ": " + zip_strerror(archiv);
        zip_discard(archiv);
        zip_source_free(quelle);
        zip_error_fini(&fehler);
        throw std::runtime_error(meldung);
    };
    for (const auto &[name, inhalt] : teile) {
        zip_source_t *teil = zip_source_buffer(archiv, inhalt.data(), inhalt.size(), 0);
        const zip_int64_t i = zip_file_add(archiv, name.c_str(), teil, ZIP_FL_ENC_UTF_8);
        if (i < 0) {
            zip_source_free(teil);
            scheitern("zip_file_add " + name);
        }
        zip_set_file_compression(archiv, static_cast<zip_uint64_t>(i), stufe == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 static_cast<zip_uint32_t>(stufe));
    }
    if (zip_close(archiv) != 0)
        scheitern("zip_close");
    zip_stat_t st;
    zip_stat_init(&st);
    zip_source_stat(quelle, &st);
    std::string bytes(st.size, '\0');
    zip_source_open(quelle);
    zip_source_read(quelle, bytes.data(), st.size);
    zip_source_close(quelle);
    zip_source_free(quelle);
    zip_error_fini(&fehler);
    return bytes;
}

struct RohesBlatt {
    std::string name;
    std::string xml; // the whole sheet part
};

using Teile = std::vector<std::pair<std::string, std::string>>;

// The parts of a workbook: the sheets in order, `workbook_zusatz` inside <workbook> before <sheets>, shared
// strings and styles when given.
inline Teile rohe_mappe_teile(const std::vector<RohesBlatt> &blaetter, const std::string &workbook_zusatz = {},
                              const std::string &texte = {}, const std::string &stile = {}) {
    Teile teile;
    teile.emplace_back(
        "_rels/.rels",
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)");
    std::string blattliste, beziehungen;
    for (std::size_t i = 0; i < blaetter.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        blattliste += "<sheet name=\"" + blaetter[i].name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        beziehungen += "<Relationship Id=\"rId" + n +
                       "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                       "Target=\"worksheets/sheet" +
                       n + ".xml\"/>";
        teile.emplace_back("xl/worksheets/sheet" + n + ".xml", blaetter[i].xml);
    }
    if (!texte.empty()) {
        beziehungen +=
            R"(<Relationship Id="rIdT" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)";
        teile.emplace_back("xl/sharedStrings.xml", texte);
    }
    if (!stile.empty()) {
        beziehungen +=
            R"(<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
        teile.emplace_back("xl/styles.xml", stile);
    }
    teile.emplace_back(
        "xl/workbook.xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
            workbook_zusatz + "<sheets>" + blattliste + "</sheets></workbook>");
    teile.emplace_back(
        "xl/_rels/workbook.xml.rels",
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
            beziehungen + "</Relationships>");
    return teile;
}

// `rohe_mappe_teile` as a workbook, the parts deflated at `stufe`.
inline std::string rohe_mappe(const std::vector<RohesBlatt> &blaetter, const std::string &workbook_zusatz = {},
                              const std::string &texte = {}, const std::string &stile = {}, int stufe = 1) {
    return zip_aus(rohe_mappe_teile(blaetter, workbook_zusatz, texte, stile), stufe);
}

// A sheet part around the given <sheetData> content.
inline std::string blatt_xml(const std::string &daten, const std::string &vorher = {}) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
           vorher + "<sheetData>" + daten + "</sheetData></worksheet>";
}

// An inline-string cell at `ort`.
inline std::string textzelle(const std::string &ort, const std::string &text) {
    return "<c r=\"" + ort + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// The sparse pupil list of a spreadsheet with one stray cell far to the right: sheet "Liste" with the header and one
// pupil (Max Muster, 5a, m, 2014), then the rows 3 to 200,000 holding nothing but a 1 in column ALL.
inline std::string duenne_schuelermappe(int stufe = 1) {
    std::string zeilen = "<row r=\"1\">" + textzelle("A1", "Vorname") + textzelle("B1", "Nachname") +
                         textzelle("C1", "Klasse") + textzelle("D1", "Geschlecht") + textzelle("E1", "Geburtsdatum") +
                         "</row><row r=\"2\">" + textzelle("A2", "Max") + textzelle("B2", "Muster") +
                         textzelle("C2", "5a") + textzelle("D2", "m") + "<c r=\"E2\"><v>2014</v></c></row>";
    for (int r = 3; r <= 200'000; ++r) {
        const std::string n = std::to_string(r);
        zeilen += "<row r=\"" + n + "\"><c r=\"ALL" + n + "\"><v>1</v></c></row>";
    }
    return rohe_mappe({{"Liste", blatt_xml(zeilen)}}, {}, {}, {}, stufe);
}

} // namespace zuq::daten::test
