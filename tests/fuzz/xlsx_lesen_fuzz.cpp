// quellen: src/daten/teilnehmer/xlsx_lesen.cpp src/text/*.cpp
// bibliotheken: fmt::fmt ICU::uc PkgConfig::LIBZIP PkgConfig::EXPAT
// The workbook reader on arbitrary parts: the first byte chooses which part of an otherwise sound workbook the
// rest replaces (sheet, main part, shared strings, styles), so that the XML itself is mutated, not a packed
// stream whose checksum fails; the raw bytes go through as a whole upload too. The reader reads or refuses
// with a sentence, never crashes, and what it reads keeps its shape: rows and columns within the limits,
// cells in ascending columns, each with a value.
#include "../daten/rohe_mappe.hpp"
#include "daten/teilnehmer/schueler_import.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace {

const std::string HAUPT = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

void pruefen(std::string_view bytes) {
    auto tabelle = zuq::daten::lies_xlsx_tabelle(bytes);
    if (!tabelle) {
        if (tabelle.error().meldung.empty())
            __builtin_trap();
        return;
    }
    if (tabelle->size() > 200'000)
        __builtin_trap();
    for (const auto &zeile : *tabelle) {
        for (std::size_t i = 0; i < zeile.size(); ++i) {
            if (zeile[i].spalte >= 1'000 || (i > 0 && zeile[i - 1].spalte >= zeile[i].spalte) ||
                std::holds_alternative<zuq::kern::Leer>(zeile[i].wert))
                __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *daten, std::size_t groesse) {
    const std::string_view bytes(reinterpret_cast<const char *>(daten), groesse);
    pruefen(bytes);
    (void)zuq::daten::mappe_statt_text(bytes);
    if (bytes.empty())
        return 0;
    const std::string teil(bytes.substr(1));
    const std::string blatt = "<worksheet xmlns=\"" + HAUPT +
                              "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\">"
                              "<v>40301</v></c></row></sheetData></worksheet>";
    std::string texte = "<sst xmlns=\"" + HAUPT + "\"><si><t>Anna</t></si></sst>";
    std::string stile =
        "<styleSheet xmlns=\"" + HAUPT + "\"><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
    std::vector<zuq::daten::test::RohesBlatt> blaetter{{"Eins", blatt}, {"Zwei", blatt}};
    const auto art = static_cast<unsigned char>(bytes[0]) % 4;
    if (art == 0)
        blaetter[1].xml = teil;
    else if (art == 2)
        texte = teil;
    else if (art == 3)
        stile = teil;
    auto teile = zuq::daten::test::rohe_mappe_teile(blaetter, "<bookViews><workbookView activeTab=\"1\"/></bookViews>",
                                                    texte, stile);
    if (art == 1)
        for (auto &[name, inhalt] : teile)
            if (name == "xl/workbook.xml")
                inhalt = teil;
    pruefen(zuq::daten::test::zip_aus(teile, 0));
    return 0;
}
