// Workbooks for the import tests: raw ZIP parts where a case needs exact XML, libxlsxwriter otherwise.
#pragma once

#include "hilfen/temp_ordner.hpp"

#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace zuq::daten::test {

// A ZIP archive in memory from (name, content) parts, deflated.
inline std::string zip_aus(const std::vector<std::pair<std::string, std::string>> &teile) {
    zip_error_t fehler;
    zip_error_init(&fehler);
    zip_source_t *quelle = zip_source_buffer_create(nullptr, 0, 0, &fehler);
    zip_t *archiv = zip_open_from_source(quelle, ZIP_TRUNCATE, &fehler);
    zip_source_keep(quelle);
    for (const auto &[name, inhalt] : teile) {
        zip_source_t *teil = zip_source_buffer(archiv, inhalt.data(), inhalt.size(), 0);
        const zip_int64_t i = zip_file_add(archiv, name.c_str(), teil, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(i, 0) << zip_strerror(archiv);
        zip_set_file_compression(archiv, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 1);
    }
    EXPECT_EQ(zip_close(archiv), 0);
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

// A workbook from raw parts: the sheets in order, `workbook_zusatz` inside <workbook> before <sheets>,
// shared strings and styles when given.
inline std::string rohe_mappe(const std::vector<RohesBlatt> &blaetter, const std::string &workbook_zusatz = {},
                              const std::string &texte = {}, const std::string &stile = {}) {
    std::vector<std::pair<std::string, std::string>> teile;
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
    return zip_aus(teile);
}

// A sheet part around the given <sheetData> content.
inline std::string blatt_xml(const std::string &daten, const std::string &vorher = {}) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
           vorher + "<sheetData>" + daten + "</sheetData></worksheet>";
}

inline std::string datei_lesen(const std::filesystem::path &pfad) {
    std::ifstream ein(pfad, std::ios::binary);
    return {std::istreambuf_iterator<char>(ein), std::istreambuf_iterator<char>()};
}

// A pupil list written by libxlsxwriter into `pfad`: header and rows of texts; texts of four digits become
// numbers, a cell "=D:<serial>" a date-formatted number.
inline void schreibe_schuelermappe(const std::filesystem::path &pfad,
                                   const std::vector<std::vector<std::string>> &zeilen) {
    lxw_workbook *mappe = workbook_new(pfad.c_str());
    lxw_worksheet *blatt = workbook_add_worksheet(mappe, "Liste");
    lxw_format *datum = workbook_add_format(mappe);
    format_set_num_format(datum, "dd.mm.yyyy");
    for (std::size_t z = 0; z < zeilen.size(); ++z) {
        for (std::size_t s = 0; s < zeilen[z].size(); ++s) {
            const std::string &t = zeilen[z][s];
            const auto r = static_cast<lxw_row_t>(z);
            const auto c = static_cast<lxw_col_t>(s);
            if (t.starts_with("=D:"))
                worksheet_write_number(blatt, r, c, std::stod(t.substr(3)), datum);
            else if (t.size() == 4 && std::all_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
                worksheet_write_number(blatt, r, c, std::stod(t), nullptr);
            else
                worksheet_write_string(blatt, r, c, t.c_str(), nullptr);
        }
    }
    ASSERT_EQ(workbook_close(mappe), LXW_NO_ERROR);
}

} // namespace zuq::daten::test
