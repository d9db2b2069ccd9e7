// Workbooks for the import tests: raw ZIP parts where a case needs exact XML (rohe_mappe.hpp), libxlsxwriter
// otherwise.
#pragma once

#include "daten/rohe_mappe.hpp"
#include "hilfen/temp_ordner.hpp"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace zuq::daten::test {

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
