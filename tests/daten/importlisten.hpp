#pragma once
// Pupil lists as current office programs save them, made here byte for byte (a few KB each): the same list in
// the Unicode forms of "Unicode-Text", in the single-byte code pages, and workbooks in the 1904 date system
// with the extension elements of current spreadsheet programs or with a prefixed main namespace.
#include "daten/rohe_mappe.hpp"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::daten::test {

// `utf8` in the ICU converter `kodierung` ("UTF-16LE", "windows-1252", "macintosh", ...), without a byte-order
// mark; throws when a character has no form there.
inline std::string umkodiert(std::string_view utf8, const char *kodierung) {
    UErrorCode fehler = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> k(ucnv_open(kodierung, &fehler), &ucnv_close);
    ucnv_setFromUCallBack(k.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &fehler);
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), utf8.size()));
    std::string aus(static_cast<std::size_t>(text.length()) * 4 + 8, '\0');
    const int32_t n = text.extract(aus.data(), static_cast<int32_t>(aus.size()), k.get(), fehler);
    if (U_FAILURE(fehler))
        throw std::runtime_error(std::string("umkodiert: ") + u_errorName(fehler));
    aus.resize(static_cast<std::size_t>(n));
    return aus;
}

// Every "\n" of `text` as "\r\n".
inline std::string mit_crlf(std::string_view text) {
    std::string aus;
    for (char c : text) {
        if (c == '\n')
            aus += '\r';
        aus += c;
    }
    return aus;
}

inline constexpr std::string_view BOM_UTF16LE = "\xFF\xFE", BOM_UTF16BE = "\xFE\xFF";
inline constexpr std::string_view BOM_UTF32LE{"\xFF\xFE\0\0", 4};

// A workbook part of the main namespace as a spreadsheet program writes it.
inline const std::string NS_HAUPT = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const std::string NS_R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Date styles: xf 0 general, xf 1 the built-in date format 14.
inline const std::string DATUMSSTILE = "<styleSheet xmlns=\"" + NS_HAUPT +
                                       "\"><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>"
                                       "</cellXfs></styleSheet>";

// One sheet row of inline texts, and one date cell (style 1) at its end when `datum` is given.
inline std::string mappenzeile(int r, const std::vector<std::string> &texte, const std::string &datum = {},
                               const std::string &praefix = {}) {
    std::string zeile = "<" + praefix + "row r=\"" + std::to_string(r) + "\">";
    char spalte = 'A';
    for (const auto &t : texte) {
        zeile += "<" + praefix + "c r=\"" + spalte + std::to_string(r) + "\" t=\"inlineStr\"><" + praefix + "is><" +
                 praefix + "t>" + t + "</" + praefix + "t></" + praefix + "is></" + praefix + "c>";
        ++spalte;
    }
    if (!datum.empty())
        zeile += "<" + praefix + "c r=\"" + spalte + std::to_string(r) + "\" s=\"1\"><" + praefix + "v>" + datum +
                 "</" + praefix + "v></" + praefix + "c>";
    return zeile + "</" + praefix + "row>";
}

// A pupil list in the 1904 date system with birth dates 2014-03-15, 2013-11-02 and 2012-07-30 (serial numbers
// 40251, 40118, 39658 there). With `erweiterung` its main part is written as current spreadsheet programs write
// it: markup-compatibility and revision elements before the views, and after the sheets an extension list
// whose x15:workbookPr carries no date1904.
inline Teile mappe_1904_teile(bool erweiterung) {
    const std::string zeilen = mappenzeile(1, {"Vorname", "Nachname", "Klasse", "Geschlecht", "Geburtsdatum"}) +
                               mappenzeile(2, {"Lena", "Brandt", "5a", "w"}, "40251") +
                               mappenzeile(3, {"Tom", "Fischer", "6b", "m"}, "40118") +
                               mappenzeile(4, {"Mia", "Koch", "7c", "w"}, "39658");
    Teile teile = rohe_mappe_teile({{"Liste", blatt_xml(zeilen)}}, {}, {}, DATUMSSTILE);
    const std::string x15 = "http://schemas.microsoft.com/office/spreadsheetml/2010/11/main";
    std::string mappe = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><workbook xmlns=\"" + NS_HAUPT +
                        "\" xmlns:r=\"" + NS_R + "\"";
    if (erweiterung)
        mappe += " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"x15 xr\" "
                 "xmlns:x15=\"" +
                 x15 + "\" xmlns:xr=\"http://schemas.microsoft.com/office/spreadsheetml/2014/revision\"";
    mappe +=
        "><fileVersion appName=\"xl\" lastEdited=\"7\"/><workbookPr date1904=\"1\" defaultThemeVersion=\"166925\"/>";
    if (erweiterung)
        mappe += "<mc:AlternateContent><mc:Choice Requires=\"x15\"><x15ac:absPath url=\"C:\\Listen\\\" "
                 "xmlns:x15ac=\"http://schemas.microsoft.com/office/spreadsheetml/2010/11/ac\"/></mc:Choice>"
                 "</mc:AlternateContent><xr:revisionPtr revIDLastSave=\"0\" documentId=\"8_{1}\"/>";
    mappe +=
        "<bookViews><workbookView xWindow=\"0\" yWindow=\"0\" windowWidth=\"28800\" windowHeight=\"12300\"/>"
        "</bookViews><sheets><sheet name=\"Liste\" sheetId=\"1\" r:id=\"rId1\"/></sheets><calcPr calcId=\"191029\"/>";
    if (erweiterung)
        mappe += "<extLst><ext uri=\"{140A7094-0E35-4892-8432-C4D2E57EDEB5}\" xmlns:x15=\"" + x15 +
                 "\"><x15:workbookPr chartTrackingRefBase=\"1\"/></ext></extLst>";
    mappe += "</workbook>";
    for (auto &[name, inhalt] : teile)
        if (name == "xl/workbook.xml")
            inhalt = mappe;
    return teile;
}

inline std::string mappe_1904(bool erweiterung) {
    return zip_aus(mappe_1904_teile(erweiterung));
}

// A workbook whose every part binds the main namespace to the prefix "x": an empty cover sheet first, the list
// (header in shared strings, a date-formatted birth date in a custom format) on the second sheet, which was
// active when it was saved.
inline Teile mappe_mit_praefix_teile() {
    const std::string kopf = "<x:row r=\"1\">" + [] {
        std::string zellen;
        for (int i = 0; i < 5; ++i)
            zellen += "<x:c r=\"" + std::string(1, static_cast<char>('A' + i)) + "1\" t=\"s\"><x:v>" +
                      std::to_string(i) + "</x:v></x:c>";
        return zellen;
    }() + "</x:row>";
    const std::string liste = kopf + mappenzeile(2, {"Lena", "Brandt", "5a", "w"}, "41713", "x:") +
                              mappenzeile(3, {"Tom", "Fischer", "6b", "m"}, "41580", "x:");
    auto blatt = [](const std::string &daten) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><x:worksheet xmlns:x=\"" + NS_HAUPT + "\"><x:sheetData>" +
               daten + "</x:sheetData></x:worksheet>";
    };
    const std::string texte = "<x:sst xmlns:x=\"" + NS_HAUPT +
                              "\"><x:si><x:t>Vorname</x:t></x:si><x:si><x:t>Nachname</x:t></x:si>"
                              "<x:si><x:t>Klasse</x:t></x:si><x:si><x:t>Geschlecht</x:t></x:si>"
                              "<x:si><x:t>Geburtsdatum</x:t></x:si></x:sst>";
    const std::string stile = "<x:styleSheet xmlns:x=\"" + NS_HAUPT +
                              "\"><x:numFmts count=\"1\"><x:numFmt numFmtId=\"164\" formatCode=\"dd.mm.yyyy\"/>"
                              "</x:numFmts><x:cellXfs count=\"2\"><x:xf numFmtId=\"0\"/><x:xf numFmtId=\"164\"/>"
                              "</x:cellXfs></x:styleSheet>";
    Teile teile = rohe_mappe_teile({{"Deckblatt", blatt("")}, {"Liste", blatt(liste)}}, {}, texte, stile);
    for (auto &[name, inhalt] : teile)
        if (name == "xl/workbook.xml")
            inhalt = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><x:workbook xmlns:x=\"" + NS_HAUPT + "\" xmlns:r=\"" +
                     NS_R +
                     "\"><x:workbookPr/><x:bookViews><x:workbookView activeTab=\"1\"/></x:bookViews><x:sheets>"
                     "<x:sheet name=\"Deckblatt\" sheetId=\"1\" r:id=\"rId1\"/><x:sheet name=\"Liste\" sheetId=\"2\" "
                     "r:id=\"rId2\"/></x:sheets></x:workbook>";
    return teile;
}

inline std::string mappe_mit_praefix() {
    return zip_aus(mappe_mit_praefix_teile());
}

} // namespace zuq::daten::test
