#pragma once
// The discipline matrix: which disciplines of the event's rule set are held for which columns (class levels
// under wettbewerb, ages otherwise) and sexes. The matrix is stored as rows of `disziplin`, one per
// discipline and sex with the covered column range; this module is the only writer of that table.
//
// Building the view is pure and cannot fail: it depends only on the rule set, the stored rows and the sex,
// and all its lists follow the order of the rule rows and of the columns. Applying a selection is one
// "BEGIN IMMEDIATE" transaction that either commits all its changes or leaves the table as it was. Rows
// whose key and sex are not a rule row of the current rule set (for instance those of the other scoring
// system) are never touched.
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/zeilen.hpp"
#include "kern/aufzaehlungen.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuq::daten {

// 8, 9, ..., 19, 99: the age columns; 99 stands for every age above 19 and, as an upper bound, for none.
const std::vector<std::int64_t> &standard_altersklassen();

// Class levels 1..10 under wettbewerb, else `standard_altersklassen`.
const std::vector<std::int64_t> &matrix_spalten(kern::Wertungssystem wertungssystem);

// One rule-set discipline as the matrix reads it for one sex.
struct RegelDisziplin {
    std::string config_key;
    std::string name;
    std::optional<std::string> kennwert;
    std::string_view kategorie; // "sprint", "sprung", "wurf" or "ausdauer" (static text)
    std::int64_t ak_von = 0;
    std::int64_t ak_bis = 0;
    bool operator==(const RegelDisziplin &) const = default;
};

// The leading number of a `kennwert` ("7,26kg" 7.26, "2x15m" 2, "30/45min" 30); 0 when absent or unreadable.
double kennwert_zahl(const std::optional<std::string> &kennwert);

// Category rank (sprint, sprung, wurf, ausdauer), then name bytewise, then `kennwert_zahl`, then `ak_von`.
bool regeldisziplin_vor(const RegelDisziplin &a, const RegelDisziplin &b);

// The rule set's disciplines of this sex, stably sorted by `regeldisziplin_vor`.
std::vector<RegelDisziplin> regeldisziplinen_fuer_geschlecht(kern::Wertungssystem wertungssystem,
                                                             kern::Geschlecht geschlecht);

// What a cell offers: nothing (outside the discipline's range), a fixed tick (the only candidate), one choice of
// its column's radio group, or a free tick (jumps, where several may be held).
enum class Zellart : std::uint8_t { leer, fix, radio, checkbox };

// The text the page's template compares: "leer", "fix", "radio", "checkbox".
std::string_view als_text(Zellart art);

struct MatrixZelle {
    std::string config_key;
    bool key_aktiv = false; // a stored row of this cell's discipline and sex exists
    std::int64_t spalte = 0;
    Zellart art = Zellart::leer;
    bool checked = false;
    bool operator==(const MatrixZelle &) const = default;
};

struct MatrixZeile {
    std::string config_key;
    std::string name;
    std::optional<std::string> kennwert;
    std::string_view kategorie;
    std::string kategorie_label; // "Sprint", "Sprung", "Wurf / Stoß", "Ausdauer"
    bool neue_gruppe = false;    // first row of a category block
    bool aktiv = false;
    std::vector<MatrixZelle> zellen; // one per column, in column order
    bool operator==(const MatrixZeile &) const = default;
};

// The rows of one sex. `disziplinen`: all stored rows in ascending id order; of two rows with the same key
// and sex the later one is shown. Never fails.
std::vector<MatrixZeile> matrix_aufbauen(std::span<const Disziplin> disziplinen, kern::Wertungssystem wertungssystem,
                                         kern::Geschlecht geschlecht);

// Merges consecutive rows of the same category, name and `kennwert` whose candidate cells do not overlap
// (the rule set has one entry per range, so one discipline can come as several rows).
std::vector<MatrixZeile> matrixzeilen_zusammenfassen(std::vector<MatrixZeile> zeilen);

// (config_key, "w" or "m") -> (first, last selected column value). The page guarantees contiguity.
using MatrixAuswahl = std::map<std::pair<std::string, std::string>, std::pair<std::int64_t, std::int64_t>>;

struct MatrixErgebnis {
    std::vector<std::string> nicht_entfernt; // names of unselected rows kept because a squad uses them
    std::uint64_t angelegt = 0;
    std::uint64_t aktualisiert = 0;
    std::uint64_t entfernt = 0;
    bool operator==(const MatrixErgebnis &) const = default;
};

// Inserts, updates and deletes `disziplin` rows so that every rule row of each sex (W first) is stored with
// the selected range, or not at all when unselected and no squad refers to it. The given ranges are stored
// as they are. One transaction; on any error the table is unchanged and the error is returned.
Ergebnis<MatrixErgebnis> matrix_anwenden(Verbindung &verbindung, kern::Wertungssystem wertungssystem,
                                         const MatrixAuswahl &auswahl);

// The name of the discipline `config_key` in the rule set of `wertungssystem`, else the key itself.
std::string disziplinname_im_regelwerk(kern::Wertungssystem wertungssystem, std::string_view config_key);

// The positions in `spalten` of the selected values that occur there, in ascending order of value.
std::vector<std::size_t> spaltenpositionen(const std::set<std::int64_t> &werte, std::span<const std::int64_t> spalten);

} // namespace zuq::daten
