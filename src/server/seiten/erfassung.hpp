#pragma once
// The squad entry: the search page with the progress of all squads, the page of one squad with its result
// fields, its form save (which may close the squad), and the autosave endpoint its script calls for every
// field the moment it is left.

#include "daten/erfassung/erfassung.hpp"
#include "daten/erfassung/leistungen_uebernehmen.hpp"
#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/router.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::server::seiten {

// The route rows of this family.
std::vector<Routenzeile> erfassung_routen();

// The result fields of an entry form ("leistung_<id>", "leistung_orig_<id>", "messmethode_<id>",
// "messmethode_orig_<id>", "ohne_sportprothese_<id>", "ohne_sportprothese_orig_<id>", and the row's pupil as
// shown, "schueler_nummer_<id>" and "schueler_name_<id>"), the first of each name counting: a method other
// than "manuell" or "elektronisch" and a prosthesis choice other than "", "ja" or "nein" leave the stored one
// (as an original: unknown); a number that does not read is not compared.
std::vector<daten::Leistungseingabe> leistungsfelder_lesen(const Paare &formular);

// The form's hidden field `datenkennung`; none when missing or empty (then it is not compared).
std::optional<std::string> datenkennung_des_formulars(const Paare &formular);

// The hint of a form save that replaced values another device stored meanwhile, naming them (`liste`).
std::string konflikt_hinweis(std::string_view liste);

// What the "Hinweis" of a form save names as replaced: the value's text, "Messmethode elektronisch",
// "ohne Sportprothese: nein".
std::string konflikt_text(const daten::Konflikt &konflikt);

// The refusal of a form save's rows that hold another pupil by now, naming what was typed for whom.
std::string fremde_zeilen_meldung(const std::vector<daten::FremdeZeile> &zeilen);

// The percentage the pages show: 0 for no total, else part / total * 100 rounded to the nearest whole
// number, halves to the even neighbour (1 of 8 gives 12).
std::int64_t prozent_ganzzahl(std::int64_t teil, std::int64_t gesamt);

} // namespace zuq::server::seiten
