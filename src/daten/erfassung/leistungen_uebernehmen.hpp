#pragma once
// The two saves of typed results: the form save (the squad form and the per-pupil form) and the single row's
// save (the autosave of both pages). Each has its own outcome; both share the steps below the write lock.
//
// Invariants of both saves:
//  1. The rows are read again under the write lock ("BEGIN IMMEDIATE"): every decision sees what another
//     device stored up to this moment, never the picture the page was built from.
//  2. A row is written only when this save changes it, and only in what the input carries: a value another
//     device saved into a row the user left alone stays (no lost update).
//  3. A typed text is a change only when it differs from the text the page showed and from the stored value
//     (`eingabe_vergleichen`). When the stored value is no longer the one shown, the input still replaces it
//     and the save names the value it replaced (a conflict).
//  4. A single row's save that names the value or method it stood on writes nothing when the row no longer
//     holds it and the input is not what is stored either: it reports the stored state instead, so that no
//     newer value is replaced without the person deciding. Without a base the last save wins.
//  5. A save that names the identity of the data it was built on (`datenkennung_lesen`) writes nothing when
//     the database holds other data now.
//  6. Values, their history entries, cleared points, a closed squad and the recomputed points are committed
//     together or not at all; a refused input changes nothing of its row's value.
//  7. An input that names the pupil its row showed (`GezeigterSchueler`) writes nothing when the row holds
//     another pupil by now: a form leaves that row alone and names it, a single row's save is refused.
//  8. A typed value is read once and the rule-set entry of a row's discipline looked up once; a missing entry
//     fails the steps that need it, and only those.
#include "daten/erfassung/erfassung.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/zeilen.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "kern/aufzaehlungen.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zuq::daten {

// ---------------------------------------------------------------------------------------------------------
// The change test

// `neu`: the typed text (none: no field); `gezeigt`: what the row showed when the page was built (none:
// unknown); `aktuell`: the stored value formatted with the mask the page was built with; `aktuell_neu`: the
// same with the mask that applies now (they differ when the method changed in this submit). Not changed when
// the user left the shown text or typed what is stored; a conflict (the text of the value replaced, "leer"
// for none) when the stored value is no longer the one shown.
struct Vergleich {
    bool geaendert = false;
    std::optional<std::string> konflikt;
    bool operator==(const Vergleich &) const = default;
};
Vergleich eingabe_vergleichen(std::optional<std::string_view> neu, std::optional<std::string_view> gezeigt,
                              std::string_view aktuell, std::string_view aktuell_neu);

// ---------------------------------------------------------------------------------------------------------
// What the entry pages look up before a save

// The text of a measuring method on the entry pages and in their answers: the inverse of `lies_messmethode`.
std::string_view messmethode_text(kern::Messmethode messmethode);

struct RiegeMitDisziplin {
    Riege riege;
    Disziplin disziplin;
    bool operator==(const RiegeMitDisziplin &) const = default;
};

// The squad with this number (the smallest id among equal numbers) and its discipline, through the index of the
// number; none without such a squad or without its discipline row. Reads no participation: the squad's
// autosave checks its request against the discipline before the write lock, and the save reads the row.
// `riegenteilnahmen_lesen` starts with it.
Ergebnis<std::optional<RiegeMitDisziplin>> riege_mit_disziplin_lesen(Verbindung &verbindung, std::int64_t nummer);

// ---------------------------------------------------------------------------------------------------------
// What both saves share

// How an empty value is taken. `pruefen`: the text goes to the check as it came (the check trims it; an
// empty one clears the value). `setzt_punkte_zurueck`: trimmed first; an empty remainder clears the value,
// its time and its points without a rule-set lookup.
enum class Leerwert { pruefen, setzt_punkte_zurueck };

// The pupil a row showed, as the person saw him: his number and "Nachname, Vorname" (none: not sent, not
// compared). Ids come back after a deletion: when the pupil added last is deleted and a late-comer added, the
// new pupil gets the same pupil id and the same participation ids, so only what the page showed tells the two
// apart. A pupil renamed since counts as another one as well; the value was typed for the pupil as shown.
struct GezeigterSchueler {
    std::optional<std::int64_t> nummer;
    std::optional<std::string> name;
    bool operator==(const GezeigterSchueler &) const = default;
};
// "Nachname, Vorname", as the entry pages show and send it.
std::string schueler_anzeigename(const Schueler &schueler);
bool ist_gezeigter_schueler(const GezeigterSchueler &gezeigt, const Schueler &schueler);

// The field of an input a conflict concerns: the value, the method or the prosthesis choice.
enum class Eingabefeld { wert, messmethode, ohne_sportprothese };

// ---------------------------------------------------------------------------------------------------------
// The form save

// What one participation's fields of a form carry; an absent member leaves that column as it is stored.
struct Leistungseingabe {
    std::int64_t teilnahme_id = 0;
    std::optional<std::string> wert;
    // What the row showed; none: the value replaces whatever is stored.
    std::optional<std::string> gezeigt;
    std::optional<kern::Messmethode> messmethode; // ignored under wettbewerb
    // Taken for a pupil with a disability class, and only where the row carries its pupil (the squad form).
    std::optional<std::optional<bool>> ohne_sportprothese;
    // The method and the choice the row showed, as `gezeigt`; none: unknown (the input replaces what is stored).
    std::optional<kern::Messmethode> messmethode_gezeigt = std::nullopt;
    std::optional<std::optional<bool>> ohne_sportprothese_gezeigt = std::nullopt;
    // The row's pupil as the page showed him; a row that holds another one by now is left alone.
    GezeigterSchueler schueler_gezeigt = {};
    bool operator==(const Leistungseingabe &) const = default;
};

// A row as the form save committed it (points recomputed). The squad's rows carry their pupil; the others do not.
struct Uebernahmezeile {
    Teilnahme teilnahme;
    Disziplin disziplin;
    std::optional<Schueler> schueler;
};

// An input the check refused: the text as it was checked and the check's German message.
struct AbgelehnteEingabe {
    std::int64_t teilnahme_id = 0;
    std::string eingabe;
    std::string meldung;
    bool operator==(const AbgelehnteEingabe &) const = default;
};

// A changed input whose row no longer held what the page showed; `vorher`: the replaced value's text
// ("elektronisch", "ja" ... for a method or a choice). Recorded before the check, so a refused input can have
// one as well.
struct Konflikt {
    std::int64_t teilnahme_id = 0;
    std::string vorher;
    Eingabefeld feld = Eingabefeld::wert;
    bool operator==(const Konflikt &) const = default;
};

// An input of a form whose row holds another pupil than the page showed: nothing of it was written.
// `schueler`: the name the page showed; `eingabe`: what was typed ("leer" for a cleared value, "Messmethode
// elektronisch" ... for a choice). Only inputs that would have changed their row are named.
struct FremdeZeile {
    std::int64_t teilnahme_id = 0;
    std::string schueler;
    std::string eingabe;
    bool operator==(const FremdeZeile &) const = default;
};

// The outcome of a form save.
struct Uebernahme {
    bool gefunden = true;                // false: the squad is gone, nothing was written
    bool daten_ersetzt = false;          // the identity differs: nothing was written
    std::vector<Uebernahmezeile> zeilen; // in the order of the selection's load
    std::vector<AbgelehnteEingabe> abgelehnt;
    std::vector<Konflikt> konflikte;
    std::vector<FremdeZeile> fremde_zeilen; // rows that hold another pupil than shown
    int uebernommen = 0;                    // changed inputs taken, clears included
    // The rule set lacks a discipline's entry: nothing was written. Apart from write failures, so a page can
    // answer it as the program's fault rather than as a failed save.
    std::optional<DatenFehler> regelfehler;
};

// Both form saves apply the inputs (the first one of an id counts) to the rows in one write transaction of
// their own (see the invariants above), check each changed value against its row's rule-set entry and
// recompute the points of every row of the selection. They fail only when reading or writing fails; then
// nothing is stored. `datenkennung`: the identity the page was built on (none: not compared); `erfasst_am`:
// `erfassungszeit` of the request, stored with every new value.

// The squad form: every typed value, method and prosthesis choice of the squad `nummer`, and its closing
// when `abschliessen`. Values are checked as sent; the discipline's entry is looked up before any row (also
// for a squad without rows).
Ergebnis<Uebernahme> riegenformular_speichern(Verbindung &verbindung, const Veranstaltungseinstellungen &einstellungen,
                                              std::int64_t nummer, std::vector<Leistungseingabe> felder,
                                              bool abschliessen, std::string erfasst_am, const Verlaufsquelle &quelle,
                                              std::optional<std::string> datenkennung = std::nullopt);

// The per-pupil form: values and methods of the pupil's rows (the prosthesis choice belongs to the squad
// form); blanks clear a value with its points.
Ergebnis<Uebernahme> ergebnisse_des_schuelers_speichern(Verbindung &verbindung,
                                                        const Veranstaltungseinstellungen &einstellungen,
                                                        std::int64_t schueler_id, std::vector<Leistungseingabe> felder,
                                                        std::string erfasst_am, const Verlaufsquelle &quelle,
                                                        std::optional<std::string> datenkennung = std::nullopt);

// ---------------------------------------------------------------------------------------------------------
// The single row's save (autosave)

// The row an autosave names; it must still belong to this squad (and pupil) and its pupil must exist.
// `disziplin`: the squad's as the page read it. `gezeigter_schueler`: the pupil the page showed in this row
// (none: not known); another pupil's row by now is refused (`ErgebnisAndererTeilnehmer`): ids are reused once
// rows are deleted.
struct Teilnahmeauswahl {
    std::int64_t teilnahme_id = 0;
    std::int64_t riege_id = 0;
    std::optional<std::int64_t> schueler_id;
    Disziplin disziplin;
    std::optional<std::int64_t> gezeigter_schueler = std::nullopt;
};

// What one autosave request carries: the value text and the method text, each as sent (none: not sent), the
// base of each (none: not sent; the last save wins), the identity of the data the page was built on and the
// row's pupil as the page showed him.
struct Ergebniseingabe {
    std::optional<std::string> wert;
    std::optional<std::string> messmethode;
    std::optional<std::string> basis = std::nullopt;
    std::optional<std::string> basis_messmethode = std::nullopt;
    std::optional<std::string> datenkennung = std::nullopt;
    GezeigterSchueler schueler = {};
};

// The outcomes of one autosave apart from a failed write. Only `GespeicherteZeile` (and `ErgebnisOhneRegel` as
// said there) leaves anything written.
struct GespeicherteZeile {
    Teilnahme teilnahme;                // as committed, points recomputed
    kern::DisziplinKonfiguration regel; // the effective entry of its stored method: its text and mask
    std::string formatiert;             // the stored value as `regel` shows it
    std::optional<std::int64_t> punkte; // the score the page shows (`angezeigte_punkte`)
};
struct Ergebnisablehnung {
    std::string meldung; // the request's method or value is refused
};
struct ErgebnisOhneZeile {}; // the row is gone or belongs elsewhere now
// The rule set lacks the discipline's entry. When no step of the save needed it (a method alone, no points
// depending on it) the row is stored all the same; only its answer lacks the entry.
struct ErgebnisOhneRegel {
    DatenFehler fehler;
};
// The base no longer holds: `gespeichert` is the stored value as the row's stored method formats it.
struct Basiskonflikt {
    std::int64_t teilnahme_id = 0;
    Eingabefeld feld = Eingabefeld::wert;
    std::string gespeichert;
    kern::Messmethode messmethode = kern::Messmethode::manuell;
    bool operator==(const Basiskonflikt &) const = default;
};
struct ErgebnisBasiskonflikt {
    Basiskonflikt konflikt;
    kern::DisziplinKonfiguration regel; // the effective entry of the stored method: the mask to show
};
struct ErgebnisDatenErsetzt {};      // the database holds other data than the page was built on
struct ErgebnisAndererTeilnehmer {}; // the row holds another pupil than the page showed
using Ergebnisausgang = std::variant<GespeicherteZeile, Ergebnisablehnung, ErgebnisOhneZeile, ErgebnisOhneRegel,
                                     ErgebnisBasiskonflikt, ErgebnisDatenErsetzt, ErgebnisAndererTeilnehmer>;

// One autosave: method and value are read and checked first, before the write lock, so a refusal never waits
// for it; then the row is read again under the lock, compared with its base, written and its points recomputed
// (under wettkampf its own, under wettbewerb its group's places: no other row's score depends on it), and
// returned as committed. `leerwert`: the squad page sends values as typed, the per-pupil page clears a blank
// together with its points. Fails only when reading or writing fails; then nothing is stored.
Ergebnis<Ergebnisausgang> ergebnis_speichern(Verbindung &verbindung, const Veranstaltungseinstellungen &einstellungen,
                                             const Teilnahmeauswahl &ziel, const Ergebniseingabe &eingabe,
                                             Leerwert leerwert, std::string erfasst_am, const Verlaufsquelle &quelle);

// The recomputation after one row's save, inside the caller's transaction; `zeile`: the row as stored now,
// `disziplin`: its squad's discipline as the caller read it. Under wettkampf the row's own points, the only
// score its value moves (from its pupil and that discipline while the squad still has it, else as
// `punkte_neu_berechnen` reads them); under wettbewerb `punkte_neu_berechnen` for the row: its group's places.
Ergebnis<void> punkte_der_zeile_neu_berechnen(Verbindung &verbindung, const Veranstaltungseinstellungen &einstellungen,
                                              const Teilnahme &zeile, const Disziplin &disziplin);

} // namespace zuq::daten
