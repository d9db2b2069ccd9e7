#pragma once
// Squads for pupils created, changed or restored after squad formation: the criteria last used, read from
// the newest squad; the squad text a pupil gets under them; a preview of the squads a pupil of a given
// class, sex and birth year would join; and the re-run of squad formation with those criteria.
#include "daten/speicher/datenbank.hpp"
#include "daten/teilnehmer/riegenbildung.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "kern/aufzaehlungen.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::daten {

// The criteria state: none when the criteria cannot be determined, else the list (possibly empty).
using Riegenkriterien = std::optional<std::vector<std::string>>;

// The list stored with the squad of the highest id. Its `kriterien`, when present and not empty, must be a
// JSON array of strings (JSON white space around it only), else `Wert` for "riege.kriterien" with the whole
// text; the keys are not checked. Without a stored list: none when any squad's text contains " - ", else
// ["klasse"]. No squad at all: none.
Ergebnis<Riegenkriterien> riegenkriterien_ermitteln(Verbindung &verbindung);

// The squad text squad formation gives this pupil under `kriterien`: the labels joined by " - ", "default"
// for an empty list. Reads no database.
std::string riegenbeschreibung_fuer_schueler(const Schueler &schueler, std::span<const std::string> kriterien,
                                             std::int64_t wettkampfjahr);

// One line of the squad preview.
struct Riegentreffer {
    std::optional<std::int64_t> riege_nummer; // the existing squad's number; none: it would be created
    std::string disziplin_name;               // name, and " " + kennwert when that is not empty
    bool neu = false;                         // exactly when `riege_nummer` is none
    bool operator==(const Riegentreffer &) const = default;
};

// Every discipline (by id) of this sex whose range holds the class level (wettbewerb) or the age, with the
// squad of the matching text if it exists. None when the criteria cannot be determined. Neither the
// disability class nor the choice among fitting disciplines is applied.
Ergebnis<std::optional<std::vector<Riegentreffer>>> riegenvorschau(Verbindung &verbindung, kern::Geschlecht geschlecht,
                                                                   std::string_view klasse, std::int64_t geburtsjahr,
                                                                   std::int64_t wettkampfjahr,
                                                                   kern::Wertungssystem wertungssystem);

// Full squad formation (`riegen_bilden`) under the criteria last used, ordered by the same list; none, and
// nothing done, when the criteria cannot be determined. Joins the caller's write transaction when one is
// open (the pupil and his squads then commit together), else runs in its own.
Ergebnis<std::optional<RiegenbildungErgebnis>> ordne_in_riegen_ein(Verbindung &verbindung, std::int64_t wettkampfjahr,
                                                                   kern::Wertungssystem wertungssystem);

// What the building page shows before a run: the criteria lists the existing squads were formed with
// (`bestehende_riegenkriterien`), the criteria to tick (those last used, `riegenkriterien_ermitteln`; when the
// newest squad does not tell, the list formed last among those that can be read) and the numbering state.
struct Riegenbildungsstand {
    std::vector<std::vector<std::string>> bestehende_kriterien;
    Riegenkriterien zuletzt;
    Riegennummernstand nummern;
};
Ergebnis<Riegenbildungsstand> riegenbildungsstand_lesen(Verbindung &verbindung);

} // namespace zuq::daten
