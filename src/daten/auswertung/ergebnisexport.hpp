#pragma once
// The result export: the whole event as one table (one row per pupil with class, names, gender, year of birth, one
// column per discipline label with the stored performance, then total, overall place and certificate), built from
// the event's evaluation, and its two files, a semicolon-separated CSV file and an XLSX workbook.

#include "daten/auswertung/veranstaltungsauswertung.hpp"
#include "daten/speicher/zeilen.hpp"
#include "daten/teilnehmer/schueler.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace zuq::daten {

// A cell: empty, text or number (whole numbers as well).
using Exportzelle = std::variant<std::monostate, std::string, double>;

struct Exporttabelle {
    std::vector<std::string> kopfzeile;
    std::vector<std::vector<Exportzelle>> datenzeilen; // each as long as kopfzeile
};

// One stored performance under its column label.
struct Leistungseintrag {
    std::string bezeichnung;
    std::int64_t schueler_id = 0;
    double leistung = 0;
};

// schueler_id -> (certificate label, total).
using Einstufungsindex = std::unordered_map<std::int64_t, std::pair<std::string, std::int64_t>>;

// The CSV file of the event behind `auswertung` (csv_datei of ergebnistabelle_bilden). Cannot fail.
std::string ergebnisse_als_csv(const Veranstaltungsauswertung &auswertung);
// Its workbook (xlsx_datei of ergebnistabelle_bilden), written in a working folder of `datenordner`.
std::expected<std::string, std::string> ergebnisse_als_xlsx(const Veranstaltungsauswertung &auswertung,
                                                            const std::filesystem::path &datenordner);

// The table from the tables the evaluation was computed on: a participation counts when it has a performance and
// its squad and that squad's discipline exist; pupils in pupil order; places by higher totals when the event scores
// by points (wettkampf), by lower place sums otherwise.
Exporttabelle ergebnistabelle_bilden(const Veranstaltungsauswertung &auswertung);

// The column label of a discipline: name, then " kennwert" when it has a non-empty one, then " (einheit)"
// when the unit is not empty.
std::string spaltenbezeichnung(const Disziplin &disziplin);

// The table itself. Discipline columns in byte order of their labels; a pupil with several results under one
// label shows the first in `eintraege`; places are competition ranks over all classified pupils (1, 2, 2, 4),
// by higher totals when `hoeher_ist_besser`, else by lower ones.
Exporttabelle exporttabelle_bilden(std::span<const Schueler> schueler, std::span<const Leistungseintrag> eintraege,
                                   const Einstufungsindex &einstufungen, bool hoeher_ist_besser);

// A text as a CSV field: an apostrophe before a leading = + - @ TAB or CR (so that no spreadsheet reads it as a
// formula), then quoted with doubled quotes when it holds ; " CR or LF.
std::string csv_feld(std::string_view text);

// The CSV file: byte order mark, header and rows joined by ";", every line ended by CR LF.
std::string csv_datei(const Exporttabelle &tabelle);

// The XLSX workbook with the sheet "Ergebnisse" (bold header, widths, autofilter, frozen first row); or
// "Excel-Export: " and the writer's message. Written in a working folder of the data folder.
std::expected<std::string, std::string> xlsx_datei(const Exporttabelle &tabelle,
                                                   const std::filesystem::path &datenordner);

} // namespace zuq::daten
