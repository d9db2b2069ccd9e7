#pragma once
// Squads for pupils created, changed or restored after squad formation: the criteria last used, read from
// the newest squad; the squad text a pupil gets under them; a preview of the squads a pupil of a given
// class, sex and birth year would join; the re-run of squad formation with those criteria; and every squad
// with its members as the print view lists them.
#include "daten/speicher/datenbank.hpp"
#include "daten/teilnehmer/riegenbildung.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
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

// The squad preview as the pupil form asks for it: nothing looked at while no squad exists (`riegen_gebildet`
// false); else `riegenvorschau` under the settings' competition year and scoring system, `kriterien_unklar`
// when it gives none.
struct Riegenvorschau {
    bool riegen_gebildet = false;
    bool kriterien_unklar = false;
    std::vector<Riegentreffer> treffer;
    bool operator==(const Riegenvorschau &) const = default;
};
Ergebnis<Riegenvorschau> riegenvorschau_lesen(Verbindung &verbindung, kern::Geschlecht geschlecht,
                                              std::string_view klasse, std::int64_t geburtsjahr,
                                              const Veranstaltungseinstellungen &einstellungen);

// A participation of a pupil with whether it still fits him as stored (`teilnahme_passt_noch` under the criteria
// last used; every participation fits while those cannot be determined).
struct TeilnahmeMitPassung {
    TeilnahmeMitRiege teilnahme;
    bool passt = true;
    bool operator==(const TeilnahmeMitPassung &) const = default;
};

// The pupil's participations (`teilnahmen_des_schuelers`, in that order) with their fit marks under the
// settings `einstellungen`. Reads the criteria (`riegenkriterien_ermitteln`) first, then the participations.
Ergebnis<std::vector<TeilnahmeMitPassung>> teilnahmen_mit_passung(Verbindung &verbindung, const Schueler &schueler,
                                                                  const Veranstaltungseinstellungen &einstellungen);

// Full squad formation (`riegen_bilden`) under the criteria last used, ordered by the same list; none, and
// nothing done, when the criteria cannot be determined. Joins the caller's write transaction when one is
// open (the pupil and his squads then commit together), else runs in its own.
Ergebnis<std::optional<RiegenbildungErgebnis>> ordne_in_riegen_ein(Verbindung &verbindung,
                                                                   const Veranstaltungseinstellungen &einstellungen);

// What the building page shows before a run: the criteria lists the existing squads were formed with
// (`bestehende_riegenkriterien`), the criteria to tick (those last used, `riegenkriterien_ermitteln`; when the
// newest squad does not tell, the list formed last among those that can be read) and the numbering state.
struct Riegenbildungsstand {
    std::vector<std::vector<std::string>> bestehende_kriterien;
    Riegenkriterien zuletzt;
    Riegennummernstand nummern;
};
Ergebnis<Riegenbildungsstand> riegenbildungsstand_lesen(Verbindung &verbindung);

// Squad order: ascending `nummer`, equal numbers by ascending `id`.
void riegen_nach_nummer_einsortieren(std::span<Riege> riegen);

// True when `a` comes before `b` in a squad's member list: folded surname, folded first name (each with
// its exact bytes as the tie-break), then id.
bool vergleiche_namen_riegenliste(const Schueler &a, const Schueler &b);

// One squad of the print view: the squad, its discipline and its members (one per participation whose pupil
// exists, in participation order, then stably by `vergleiche_namen_riegenliste`).
struct Riegenliste {
    Riege riege;
    Disziplin disziplin;
    std::vector<Schueler> mitglieder;
    bool operator==(const Riegenliste &) const = default;
};

// Every squad whose discipline exists, in squad order (`riegen_nach_nummer_einsortieren`), with its members.
// Reads disciplines, pupils, squads and participations in that order; the first failing read is the error.
Ergebnis<std::vector<Riegenliste>> riegenlisten_lesen(Verbindung &verbindung);

} // namespace zuq::daten
