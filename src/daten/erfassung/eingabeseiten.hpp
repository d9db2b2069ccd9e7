#pragma once
// What the entry pages show, each as one operation: the squad with its rows ready for the page (and the save
// of its form before), the results of one pupil, and the overview of every squad for the search page. The
// rule-set lookups, formatting and status of a row happen here, so the pages only turn the values into the
// template's JSON.
#include "daten/erfassung/erfassung.hpp"
#include "daten/erfassung/leistungen_uebernehmen.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/zeilen.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "kern/aufzaehlungen.hpp"
#include "kern/regelwerke/konfiguration.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zuq::daten {

// ---------------------------------------------------------------------------------------------------------
// One squad

// A row of the squad page: the participation with its pupil, the entry in force for its method, the stored
// value as that entry shows it and the score of the scoring system in force.
struct Erfassungszeile {
    Teilnahme teilnahme;
    Schueler schueler;
    kern::DisziplinKonfiguration regel;
    std::string wert_text;
    std::optional<std::int64_t> punkte;
};

struct Riegenerfassung {
    Riege riege;
    Disziplin disziplin;
    Riegenstatus status = Riegenstatus::noch_nichts;
    std::string titel;                   // `riegentitel_bilden`
    std::vector<Erfassungszeile> zeilen; // sheet order
    Eingabeinfo eingabeinfo;             // of the squad's entry without a method
    std::string datenkennung;            // the identity of the data the page is built on
};

// The squad `nummer` as `riegenteilnahmen_lesen` finds it, each row with its entry, then the identity of
// the data; none without such a squad. A row whose entry the rule set lacks fails (`Veranstaltung`).
Ergebnis<std::optional<Riegenerfassung>>
riegenerfassung_lesen(Verbindung &verbindung, const Veranstaltungseinstellungen &einstellungen, std::int64_t nummer);

// A posted squad form as its request carries it.
struct Riegenformular {
    std::vector<Leistungseingabe> felder;
    bool abschliessen = false;
    std::optional<std::string> datenkennung; // the identity the page was built on; none: not compared
    // The page names another event than the active one (the request's business to know): nothing is saved.
    bool fremde_veranstaltung = false;
    std::string erfasst_am;
    Verlaufsquelle quelle;
};

// Why a form was not saved: the data were replaced since the page was built, the page belongs to another
// event, or there is no squad of this number (any more).
enum class Riegenabbruch { daten_ersetzt, fremde_veranstaltung, riege_fehlt };

// A saved form: what the save reports and the squad read again after it (none: gone meanwhile). A failure
// of that second read stands apart, since the save itself is committed and the page reports it.
struct GespeicherteRiege {
    Uebernahme uebernahme;
    Ergebnis<std::optional<Riegenerfassung>> erfassung;
};
using Riegenformularausgang = std::variant<GespeicherteRiege, Riegenabbruch>;

// The form save of the squad page in the order the page has always taken its steps: the identity of the data
// (when the form names one), the squad, the event, the save (`riegenformular_speichern`), then the squad again
// as `riegenerfassung_lesen` reads it. A rule-set entry the save lacks fails as a read before the save does.
Ergebnis<Riegenformularausgang> riegenformular_uebernehmen(Verbindung &verbindung,
                                                           const Veranstaltungseinstellungen &einstellungen,
                                                           std::int64_t nummer, Riegenformular formular);

// ---------------------------------------------------------------------------------------------------------
// One pupil

// A row of the per-pupil page, as `Erfassungszeile` with the squad and discipline of the row, and the input
// description of its entry.
struct Ergebniszeile {
    TeilnahmeMitRiege zeile;
    kern::DisziplinKonfiguration regel;
    std::string wert_text;
    std::optional<std::int64_t> punkte;
    Eingabeinfo eingabeinfo;
};

struct Schuelererfassung {
    std::vector<Ergebniszeile> zeilen; // `ergebnisse_des_schuelers_lesen`
    std::string datenkennung;
};

Ergebnis<Schuelererfassung> schuelererfassung_lesen(Verbindung &verbindung,
                                                    const Veranstaltungseinstellungen &einstellungen,
                                                    std::int64_t schueler_id);

// ---------------------------------------------------------------------------------------------------------
// Every squad

struct Riegenuebersichtszeile {
    std::int64_t nummer = 0;
    Riegenstatus status = Riegenstatus::noch_nichts;
    // The entry has both bounds and a stored value lies outside them; a squad whose discipline or entry
    // cannot be found is not checked.
    bool unplausibel = false;
};

struct Riegenuebersicht {
    std::vector<Riegenuebersichtszeile> riegen; // by number, equal numbers in the order read
    std::int64_t fertig = 0;                    // squads whose status counts as done
};

// The searched squad exists: the search leads there, and nothing more is read.
struct GesuchteRiege {
    std::int64_t nummer = 0;
};
using Riegensuche = std::variant<GesuchteRiege, Riegenuebersicht>;

// The squads once; when `gesucht` names one of them, only that. Else the disciplines and participations once,
// joined in memory.
Ergebnis<Riegensuche> riegenuebersicht_lesen(Verbindung &verbindung, kern::Wertungssystem system,
                                             std::optional<std::int64_t> gesucht);

} // namespace zuq::daten
