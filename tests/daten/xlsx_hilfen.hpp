// Workbooks for the import tests: raw ZIP parts where a case needs exact XML (rohe_mappe.hpp), libxlsxwriter
// otherwise.
#pragma once

#include "daten/rohe_mappe.hpp"
#include "hilfen/temp_ordner.hpp"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cstdint>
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

// An OLE compound file (512-byte sectors) whose directory holds a root entry and the given streams, all
// empty: what an old .xls (a "Workbook" stream) or a password-protected workbook ("EncryptionInfo",
// "EncryptedPackage") look like to a reader of the directory. The directory fills as many sectors as it
// needs, four entries each, chained through the allocation table in sector 0.
inline std::string verbunddatei(const std::vector<std::string> &stroeme) {
    auto le16 = [](std::string &b, std::size_t stelle, std::uint16_t wert) {
        b[stelle] = static_cast<char>(wert & 0xFF);
        b[stelle + 1] = static_cast<char>(wert >> 8);
    };
    auto le32 = [&](std::string &b, std::size_t stelle, std::uint32_t wert) {
        le16(b, stelle, static_cast<std::uint16_t>(wert & 0xFFFF));
        le16(b, stelle + 2, static_cast<std::uint16_t>(wert >> 16));
    };
    constexpr std::uint32_t KEINER = 0xFFFFFFFF, KETTENENDE = 0xFFFFFFFE, TAFEL = 0xFFFFFFFD;
    const std::size_t eintraege = stroeme.size() + 1;
    const std::size_t verzeichnis = (eintraege + 3) / 4;
    std::string b(512 * (2 + verzeichnis), '\0');
    b.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    le16(b, 24, 0x3E);
    le16(b, 26, 3);
    le16(b, 28, 0xFFFE);
    le16(b, 30, 9);
    le16(b, 32, 6);
    le32(b, 44, 1); // one sector of the allocation table ...
    le32(b, 48, 1); // ... and the directory from sector 1 on
    le32(b, 56, 4096);
    le32(b, 60, KETTENENDE); // no mini table
    le32(b, 68, KETTENENDE); // no table extension
    le32(b, 76, 0);
    for (std::size_t i = 1; i < 109; ++i)
        le32(b, 76 + 4 * i, KEINER);
    for (std::size_t i = 0; i < 128; ++i)
        le32(b, 512 + 4 * i, KEINER);
    le32(b, 512, TAFEL);
    for (std::size_t k = 1; k <= verzeichnis; ++k)
        le32(b, 512 + 4 * k, k < verzeichnis ? static_cast<std::uint32_t>(k + 1) : KETTENENDE);
    for (std::size_t e = 0; e < eintraege; ++e) {
        const std::size_t stelle = 1024 + 128 * e;
        const std::string name = e == 0 ? "Root Entry" : stroeme[e - 1];
        for (std::size_t i = 0; i < name.size(); ++i)
            le16(b, stelle + 2 * i, static_cast<unsigned char>(name[i]));
        le16(b, stelle + 64, static_cast<std::uint16_t>(2 * (name.size() + 1)));
        b[stelle + 66] = static_cast<char>(e == 0 ? 5 : 2);
        b[stelle + 67] = 1;
        le32(b, stelle + 68, KEINER);
        le32(b, stelle + 72, e + 1 < eintraege && e > 0 ? static_cast<std::uint32_t>(e + 1) : KEINER);
        le32(b, stelle + 76, e == 0 && eintraege > 1 ? 1 : KEINER);
        le32(b, stelle + 116, KETTENENDE);
    }
    return b;
}

} // namespace zuq::daten::test
