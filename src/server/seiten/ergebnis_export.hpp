#pragma once
// The result export: the whole active event as one table (one row per pupil with class, names, gender, year
// of birth, one column per discipline label with the stored performance, then total, overall place and
// certificate), and its two downloads, a semicolon-separated CSV file and an XLSX workbook.

#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/zeilen.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "kern/regelwerke/wettbewerb/urkunden.hpp"
#include "server/rahmen/router.hpp"
#include "server/rahmen/zustand.hpp"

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

namespace zuq::server::seiten {

// The route rows of this family.
std::vector<Routenzeile> ergebnis_export_routen();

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

// The table of the active event, or the failure text of the load that failed.
std::expected<Exporttabelle, std::string> exportzeilen_bauen(const Zustand &zustand);

// The column label of a discipline: name, then " kennwert" when it has a non-empty one, then " (einheit)"
// when the unit is not empty.
std::string spaltenbezeichnung(const daten::Disziplin &disziplin);

// The performances of the participations that have one and whose squad and discipline exist, in
// participation order.
std::vector<Leistungseintrag>
leistungseintraege_sammeln(const std::vector<daten::Teilnahme> &teilnahmen,
                           const std::unordered_map<std::int64_t, std::int64_t> &disziplin_nach_riege,
                           const std::unordered_map<std::int64_t, const daten::Disziplin *> &disziplinen);

Einstufungsindex einstufungsindex_bauen(std::span<const kern::Einstufung> eingestuft);

// The table itself. Discipline columns in byte order of their labels; a pupil with several results under one
// label shows the first in `eintraege`; places are competition ranks over all classified pupils (1, 2, 2, 4),
// by higher totals when `hoeher_ist_besser`, else by lower ones.
Exporttabelle exporttabelle_bilden(std::span<const daten::Schueler> schueler,
                                   std::span<const Leistungseintrag> eintraege, const Einstufungsindex &einstufungen,
                                   bool hoeher_ist_besser);

// A text as a CSV field: an apostrophe before a leading = + - @ TAB or CR (so that no spreadsheet reads it as a
// formula), then quoted with doubled quotes when it holds ; " CR or LF.
std::string csv_feld(std::string_view text);

// The CSV file: byte order mark, header and rows joined by ";", every line ended by CR LF.
std::string csv_datei(const Exporttabelle &tabelle);

// The XLSX workbook with the sheet "Ergebnisse" (bold header, widths, autofilter, frozen first row); or
// "Excel-Export: " and the writer's message. Written in a working folder of the data folder.
std::expected<std::string, std::string> xlsx_datei(const Exporttabelle &tabelle,
                                                   const std::filesystem::path &datenordner);

// "zuq-ergebnisse_%Y-%m-%d_%H-%M-%S.<endung>" of the time.
std::string exportdateiname(const daten::LokaleZeit &zeit, std::string_view endung);

} // namespace zuq::server::seiten
