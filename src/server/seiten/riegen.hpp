#pragma once
// The squad pages: forming squads by chosen criteria, deleting all squads (after a backup, with a history
// entry), and the print view of every squad with its members. Forming and deleting are for the main computer
// only; other devices see the building page and the print view and are refused by nur_hauptrechner.

#include "daten/speicher/fehler.hpp"
#include "daten/speicher/schnappschuss.hpp"
#include "daten/speicher/zeilen.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "kern/aufzaehlungen.hpp"
#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/router.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::server::seiten {

// The route rows of this family.
std::vector<Routenzeile> riegen_routen();

// The values of every pair named "kriterien", in form order, as sent (untrimmed, duplicates kept).
std::vector<std::string> kriterien_aus_formular(const Paare &formular);

// One criterion row of the building form, in the order the form shows them.
struct Kriteriumzeile {
    std::string schluessel; // the value posted as "kriterien"
    std::string label;
    bool angekreuzt = false;
    bool operator==(const Kriteriumzeile &) const = default;
};

// The rows of the building form: klasse, disziplin, geschlecht and (not under wettbewerb) altersklasse. With
// `bestehend`, the criteria the existing squads were formed with, their rows come first in that order and
// ticked, the others follow unticked; a plain run then adds to those squads. Without it, or when it names none
// of the rows, all rows in the order above, ticked.
std::vector<Kriteriumzeile> kriterienzeilen(const std::optional<std::vector<std::string>> &bestehend,
                                            kern::Wertungssystem wertungssystem);

} // namespace zuq::server::seiten
