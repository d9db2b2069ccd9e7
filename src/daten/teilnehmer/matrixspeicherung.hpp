#pragma once
// The discipline matrix page's save as one operation on the active event. The event is read once; the sprint
// timing precision is saved first (so a selection refused afterwards keeps the new precision), then the selection
// is checked against the columns of the event's scoring system, and only a selection without a fault is applied
// (`matrix_anwenden`, one transaction). What was written stays written: a refused selection or a failing matrix
// write leaves the saved precision.

#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"
#include "daten/teilnehmer/disziplinen_matrix.hpp"
#include "kern/aufzaehlungen.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace zuq::daten {

// The selected columns of one discipline and sex, as the form named them.
struct Spaltenwahl {
    std::string config_key;
    std::string geschlecht; // the sex letter of the field name, untested
    std::set<std::int64_t> spalten;
};

// Checks every entry against `spalten` and fills `auswahl` with the ranges of those that pass; the error
// texts of the others, in entry order. Contiguity counts positions in the column list, not values.
std::vector<std::string> spaltenwahl_pruefen(std::span<const Spaltenwahl> wahl, kern::Wertungssystem wertungssystem,
                                             std::span<const std::int64_t> spalten, MatrixAuswahl &auswahl);

// What the matrix form carries.
struct Matrixauftrag {
    std::optional<std::string> sprint_messgenauigkeit; // the form's first value of it; one no precision names is
                                                       // left alone
    std::vector<Spaltenwahl> wahl;
};

// Some entries of the selection do not fit the columns: their sentences, in entry order; the matrix is unchanged.
struct MatrixAbgelehnt {
    std::vector<std::string> fehler;
};
// Saving the precision or the matrix failed; the matrix is unchanged (and so is the precision when that failed).
struct MatrixNichtGespeichert {
    DatenFehler fehler;
};
using Matrixausgang = std::variant<MatrixErgebnis, MatrixAbgelehnt, MatrixNichtGespeichert>;

// The save as above. Fails when the event, its refreshed settings or its database cannot be read or opened.
Ergebnis<Matrixausgang> matrix_speichern(const Datenkontext &kontext, const Matrixauftrag &auftrag);

} // namespace zuq::daten
