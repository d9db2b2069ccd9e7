#pragma once
// Result entry below the pages: which rule-set entry a discipline row has and how the event's sprint
// precision changes it, the check of a typed performance and its display, the scoring kind of the event,
// the writing of one result with its history entry, the recomputation of points and place points, the
// picture of one squad for the entry pages, and the title and status colour of a squad.
//
// Nothing here begins a transaction except `punkte_neu_berechnen` (when none is open) and
// `speichere_sprint_messgenauigkeit`; everything else joins the caller's transaction when one is open.
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/schnappschuss.hpp"
#include "daten/speicher/zeilen.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "kern/aufzaehlungen.hpp"
#include "kern/regelwerke/konfiguration.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::daten {

// ---------------------------------------------------------------------------------------------------------
// Rule-set entries, checks and input masks (pure apart from the built-in rule sets)

// The entry of the built-in rule set ("wettbewerb" or "wettkampf") for the row's `config_key`; never null.
// Fails with a `Veranstaltung` error when the key is empty or the rule set lacks it.
Ergebnis<const kern::DisziplinKonfiguration *> disziplinregel_finden(kern::Wertungssystem system,
                                                                     const Disziplin &disziplin);

// The effective entry: a copy in which, for a sprint row, the mask's `format` and `nachkommastellen` follow
// the precision (electronic timing under wettkampf always hundredths, then the event's precision).
// No method counts as manual timing.
Ergebnis<kern::DisziplinKonfiguration> disziplinregel_mit_genauigkeit(kern::Wertungssystem system,
                                                                      const Disziplin &disziplin,
                                                                      std::optional<kern::Messmethode> messmethode,
                                                                      Sprintgenauigkeit sprint_messgenauigkeit);
// The same from the entry already looked up (`disziplinregel_finden`), for a save that needs the masks of
// both methods of one row.
kern::DisziplinKonfiguration genauigkeit_anwenden(const kern::DisziplinKonfiguration &eintrag,
                                                  const Disziplin &disziplin, kern::Wertungssystem system,
                                                  std::optional<kern::Messmethode> messmethode,
                                                  Sprintgenauigkeit sprint_messgenauigkeit);

// A checked performance (none: nothing typed) or the German message for the person.
using Pruefergebnis = std::expected<std::optional<double>, std::string>;

// Checks a typed text against the entry's mask ("mmss" gives seconds, "ganzzahl" whole numbers, anything
// else a decimal with comma or point), then > 0, then the plausibility window that excludes a fifth of
// `plausibel_min` and five times `plausibel_max` (only when the entry has both).
Pruefergebnis leistung_pruefen(std::optional<std::string_view> eingabe, const kern::DisziplinKonfiguration &regel);

// The value to store: sprint values rounded (half away from zero, on the decimal text) to the decimals of
// the effective entry; other categories unchanged without a rule-set lookup.
Ergebnis<std::optional<double>> sprintwert_runden(std::optional<double> wert, kern::Wertungssystem system,
                                                  const Disziplin &disziplin, kern::Messmethode messmethode,
                                                  Sprintgenauigkeit sprint_messgenauigkeit);

// A stored performance as an entry field shows it: "4:23" for mmss, else exactly `nachkommastellen`
// decimals (exact ties to the even digit) with a comma; the empty text without a value.
std::string formatiere_leistung(std::optional<double> wert, const kern::DisziplinKonfiguration &regel);

// What a page or an answer needs of the input mask.
struct Eingabefelder {
    std::string typ;
    std::string format;
    std::string trennzeichen;
    std::string vorlaufend;
    std::string nachlaufend;
    std::string hinweis; // the mask's own (also an empty one), else the entry's, else empty
    bool operator==(const Eingabefelder &) const = default;
};

Eingabefelder eingabefelder_kopieren(const kern::DisziplinKonfiguration &regel);

// The input description of a discipline for the entry pages (templates read these names).
struct Eingabeinfo {
    std::string anzeige_einheit;
    std::string hinweis;
    std::string format;                // "mmss" or "decimal"
    std::optional<Json> plausibel_min; // as written in the rule set's JSON (an integer stays an integer)
    std::optional<Json> plausibel_max;
    std::uint32_t nachkommastellen = 0; // of the effective entry
    bool operator==(const Eingabeinfo &) const = default;
};

Eingabeinfo eingabeinfo_bilden(kern::Wertungssystem system, std::string_view config_key,
                               const kern::DisziplinKonfiguration &wirksam);

// A bound in the plausibility message: six significant digits with a point, like C's %g ("1.56", "91",
// "1.5e+07"); 0 for both zeros.
std::string zahl_fuer_meldung(double wert);

// ---------------------------------------------------------------------------------------------------------
// Measuring method, time stamps, history sources

// The strict reader of the entry forms and autosave requests: exactly "manuell" or "elektronisch".
std::optional<kern::Messmethode> lies_messmethode(std::string_view text);

// `erfasst_am` of a result: local time "%Y-%m-%d %H:%M:%S" with a point and six digits of the second.
std::string erfassungszeit(LokaleZeit zeit);
// The entry time for a present value, none for no value (clearing a result clears its time as well).
std::optional<std::string> zeitstempel_jetzt(std::optional<double> wert, const Datenkontext &kontext);

// When and from where a change-history entry comes.
struct Verlaufsquelle {
    std::string zeitpunkt; // "%Y-%m-%d %H:%M:%S", local time
    std::string quelle;    // "Hauptrechner", "Gerät <address>" or "Gerät im Netzwerk"
    // The data folder whose log hears of an entry that could not be written; none: standard error alone.
    std::filesystem::path datenordner;
    // What the entry says; where a failure would be logged is no part of it.
    bool operator==(const Verlaufsquelle &andere) const {
        return zeitpunkt == andere.zeitpunkt && quelle == andere.quelle;
    }
};

Verlaufsquelle verlaufsquelle_bilden(const Datenkontext &kontext, bool ist_hauptrechner,
                                     const std::optional<std::string> &adresse);

// Writes the history entry; when that fails, one line "Aenderungsverlauf: Eintrag nicht geschrieben: <error>" for
// standard error (through the console queue: request threads never wait for it) and the same line as a warning in
// the log of `quelle.datenordner`, and the caller goes on: losing the history line is better than losing the
// change. The failed entry never takes the caller's transaction with it (`schreibe_verlaufseintrag`); should SQLite
// all the same have rolled it back (a disk that fills while the entry is written), the change is gone, and that is
// the error returned: the caller must not report it as saved.
[[nodiscard]] Ergebnis<void> schreibe_verlauf_oder_melde(const Verlaufsquelle &quelle, Verbindung &verbindung,
                                                         std::string_view art, std::string_view beschreibung,
                                                         const std::optional<Json> &davor,
                                                         const std::optional<Json> &danach);

// A value in a history description: "leer", a whole number without decimals, else the shortest decimal
// text with a comma; then U+202F and the short unit (m, min, s, P or the unit itself) when it has one.
std::string wert_mit_einheit(std::string_view einheit, std::optional<double> wert);

// ---------------------------------------------------------------------------------------------------------
// Writing a result

// Writes `leistung`, `messmethode`, `ohne_sportprothese` and `erfasst_am` of the row `teilnahme.id` and,
// when the result changed (the time alone does not count), an "ergebnis" history entry with the snapshots
// before and after. A history entry that cannot be written leaves the result and a line on stderr.
Ergebnis<void> leistung_speichern(Verbindung &verbindung, const Teilnahme &teilnahme, const Verlaufsquelle &quelle);

// The score a page or an answer shows: chosen by the scoring system in force, so an event switched from
// wettkampf to wettbewerb (or back) never shows the other system's stale column.
std::optional<std::int64_t> angezeigte_punkte(const Teilnahme &teilnahme, kern::Wertungssystem system);

// ---------------------------------------------------------------------------------------------------------
// Recomputation

// Brings the stored scores up to date after results changed. wettkampf: the `punkte` of every named
// participation whose pupil, squad and discipline exist; wettbewerb: the `platzpunkte` of every member of
// every group (discipline, sex, comparison group) that a named participation belongs to, across squads.
// Only values that change are written. Order and repeats of `ids` do not matter; an empty list does
// nothing. Outside a transaction the call begins ("BEGIN IMMEDIATE") and commits its own, rolling back
// on failure; inside one it joins it and leaves commit and rollback to the caller.
Ergebnis<void> punkte_neu_berechnen(Verbindung &verbindung, const Veranstaltungseinstellungen &einstellungen,
                                    std::span<const std::int64_t> ids);

// The ids of every participation of these squads, squad by squad, each squad's by id.
Ergebnis<std::vector<std::int64_t>> teilnahmen_der_riegen(Verbindung &verbindung,
                                                          std::span<const std::int64_t> riegen_ids);

// Saves the event's sprint precision and, under the same write lock, recomputes the scores of every sprint
// participation with the new precision; a failure leaves both as they were.
Ergebnis<void> speichere_sprint_messgenauigkeit(const Datenkontext &kontext, Verbindung &verbindung,
                                                Sprintgenauigkeit sprint_messgenauigkeit);

// ---------------------------------------------------------------------------------------------------------
// One squad for the entry pages

struct TeilnahmeMitSchueler {
    Teilnahme teilnahme;
    Schueler schueler;
    bool operator==(const TeilnahmeMitSchueler &) const = default;
};

struct RiegeMitTeilnahmen {
    Riege riege;
    Disziplin disziplin;
    std::vector<TeilnahmeMitSchueler> teilnahmen; // sheet order: surname, first name (folded, then exact), id
    bool operator==(const RiegeMitTeilnahmen &) const = default;
};

// The squad with this number (the smallest id among equal numbers), its discipline and its participations
// whose pupil exists, in sheet order; none without such a squad or without its discipline row.
Ergebnis<std::optional<RiegeMitTeilnahmen>> riegenteilnahmen_lesen(Verbindung &verbindung, std::int64_t nummer);

// The pupil's participations with their squad and discipline in the order of the per-pupil page: endurance,
// sprint, jump, throw, then discipline name, then the squad's class (bytes, a prefix first), then
// participation id. Participations whose squad or discipline is missing are left out.
Ergebnis<std::vector<TeilnahmeMitRiege>> ergebnisse_des_schuelers_lesen(Verbindung &verbindung,
                                                                        std::int64_t schueler_id);

// ---------------------------------------------------------------------------------------------------------
// Squad title and status

// "Sprint | 50 m | 8 Jahre | Mädchen | Klasse 3a": name, kennwert, ages or class levels, gender word and the
// class taken from the squad's group key at the position of the criterion "klasse".
std::string riegentitel_bilden(const Disziplin &disziplin, std::string_view klasse,
                               const std::optional<std::string> &kriterien, kern::Wertungssystem system);

// How far a squad's entry is. Closed counts as done, with or without every value.
enum class Riegenstatus { noch_nichts, teilweise, fertig, abgeschlossen_unvollstaendig };

// `hat_wert` tells per participation whether a value is stored.
Riegenstatus riegenstatus_bestimmen(bool abgeschlossen, std::span<const bool> hat_wert);
Riegenstatus riegenstatus_bestimmen(bool abgeschlossen, const std::vector<TeilnahmeMitSchueler> &teilnahmen);

// True for `fertig` and `abgeschlossen_unvollstaendig`: the squad counts as done in the progress.
bool riegenstatus_erledigt(Riegenstatus status);

// The colour the pages mark the status with: "rot", "orange", "gruen" or "hellgruen".
std::string_view riegenstatus_farbe(Riegenstatus status);

// "fertig", "teilweise erfasst", "abgeschlossen, aber nicht alle Ergebnisse erfasst" or
// "noch nichts erfasst".
std::string_view riegenstatus_text(Riegenstatus status);

} // namespace zuq::daten
