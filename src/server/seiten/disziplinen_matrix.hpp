#pragma once
// The discipline matrix page: which disciplines of the rule set the active event holds, per sex and per
// class level ("wettbewerb") or age (otherwise), and the sprint timing precision. Saving is for the main
// computer only; a POST from another device changes nothing, not even the precision.

#include "daten/teilnehmer/disziplinen_matrix.hpp"
#include "daten/teilnehmer/matrixspeicherung.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "kern/aufzaehlungen.hpp"
#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/router.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::server::seiten {

// The route rows of this family.
std::vector<Routenzeile> disziplinen_matrix_routen();

// One column of the page: its label ("Kl. 3", "12", "20+") and its value.
struct MatrixSpalte {
    std::string label;
    std::int64_t wert = 0;
};

// What the page shows, before it becomes the template context.
struct MatrixAnsicht {
    kern::Wertungssystem wertungssystem = kern::Wertungssystem::wettkampf;
    std::vector<MatrixSpalte> spalten;
    std::vector<daten::MatrixZeile> zeilen_w;
    std::vector<daten::MatrixZeile> zeilen_m;
};

// The columns of the settings' scoring system with their labels.
std::vector<MatrixSpalte> matrix_spalten_mit_label(const daten::Veranstaltungseinstellungen &einstellungen);

// The selection of a posted matrix form, entries in the order their (key, sex) pair first occurs. Only the
// first field of a name counts; malformed fields are skipped silently.
std::vector<daten::Spaltenwahl> spaltenwahl_lesen(const Paare &formular);

} // namespace zuq::server::seiten
