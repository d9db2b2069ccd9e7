#pragma once
// Squad formation: which of the event's disciplines each pupil takes part in, the squads (riege) that group
// the pupils of one discipline by the chosen criteria, their participations (teilnahme), and the squad
// numbers: all squads 1..n before the first result, after it new squads behind the highest number.
//
// Invariants of a run:
//  1. A run only adds: it reuses every squad with the same discipline and squad text, inserts missing squads
//     and participations, and changes no existing row except a NULL `kriterien` of a reused squad and the
//     squad numbers. It never deletes, moves or merges.
//  2. Formation and numbering are one write transaction ("BEGIN IMMEDIATE" .. "COMMIT"): all of a run's
//     rows and numbers become visible together or not at all.
//  3. The database is read four times at the start (pupils, disciplines, squads, participation pairs);
//     every lookup afterwards goes through the run's hash tables, never a query per pupil or discipline.
//  4. Pupils are handled in one total order (name key, then id) everywhere: members of every group and the
//     participations inserted into a squad follow it, so new row ids are reproducible.
//  5. The competition year is any 64-bit value the settings hold; ages and year offsets are computed without
//     overflow, and an age that does not fit is "no discipline applies".
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/zeilen.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "kern/aufzaehlungen.hpp"

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace zuq::daten {

// ---------------------------------------------------------------------------------------------------------
// Outcome

struct RiegenbildungErgebnis {
    // "{name} ({Mädchen|Jungen}, {Klassen- oder Altersangabe})" per discipline nobody qualifies for, by id.
    std::vector<std::string> disziplinen_ohne_teilnehmer;
    std::uint64_t neue_riegen = 0;
    std::uint64_t neue_teilnahmen = 0;
    bool operator==(const RiegenbildungErgebnis &) const = default;
};

// ---------------------------------------------------------------------------------------------------------
// Applicable disciplines

// The disciplines (indices into `disziplinen`, ascending) that `schueler` takes part in: candidates of the
// pupil's sex whose range holds the class level (wettbewerb) or the age (otherwise; with a
// disability class only those with a factor), then per category the ball-throw rule at ages 12 and 13, the
// largest lower bound and, for ausdauer, the smallest upper bound.
std::vector<std::size_t> anwendbare_disziplinen(const Schueler &schueler, std::span<const Disziplin> disziplinen,
                                                std::int64_t wettkampfjahr, kern::Wertungssystem wertungssystem);

// ---------------------------------------------------------------------------------------------------------
// Criteria

// The keys squads are grouped and ordered by; `klasse_desc` only orders. Criteria lists keep the texts they came
// with (the page's form, `riege.kriterien`): a text that names no key is stored and compared as it stands, groups
// its pupils as "Unbekannt" and adds nothing to an order key.
enum class Riegenkriterium : std::uint8_t { klasse, geschlecht, disziplin, altersklasse, klasse_desc };

// The key a text names, spelt exactly as stored ("klasse", "geschlecht", "disziplin", "altersklasse",
// "klasse_desc"); none for any other text, other letter case and surrounding white space included.
std::optional<Riegenkriterium> riegenkriterium_aus_text(std::string_view text);
std::string_view als_text(Riegenkriterium kriterium);

// The list of a class-only formation, whose squads store none: ["klasse"].
std::vector<std::string> nur_klasse_kriterien();
// Whether `kriterien` is exactly ["klasse"].
bool ist_nur_klasse(std::span<const std::string> kriterien);

// ---------------------------------------------------------------------------------------------------------
// Criteria tree

// One node of the grouping. A leaf holds its members and no children; an inner node holds children and no
// members. Members point into the caller's pupils, which must outlive the tree.
struct Kriteriengruppe {
    std::string name;
    std::vector<const Schueler *> mitglieder;
    std::vector<Kriteriengruppe> untergruppen;
};

// The value a criterion key gives a pupil: "klasse" the class ("Unbekannt" when empty), "geschlecht" "m"/"w",
// "disziplin" "Alle", "altersklasse" "Jahrgang {birth year}" (birth year 0: the competition year minus 10),
// any other key "Unbekannt".
std::string kriterienwert(const Schueler &schueler, std::string_view schluessel, std::int64_t wettkampfjahr);

// Groups `schueler` (kept in the given order) by the keys in turn; without keys one leaf "default" holding
// everybody. Groups appear in the order their value first occurs. Reads no database, cannot fail.
std::vector<Kriteriengruppe> riegen_beschreibung(std::span<const Schueler *const> schueler,
                                                 std::span<const std::string> kriterien, std::int64_t wettkampfjahr);
// The same for pupils held by value (the pupil pages call it with a single pupil).
std::vector<Kriteriengruppe> riegen_beschreibung(std::span<const Schueler> schueler,
                                                 std::span<const std::string> kriterien, std::int64_t wettkampfjahr);

struct Kriterienblatt {
    std::vector<std::string> pfad; // the names from the top-level node down to the leaf
    std::vector<const Schueler *> mitglieder;
};

// Every leaf in depth-first order with its path.
std::vector<Kriterienblatt> kriterienbaum_abflachen(const std::vector<Kriteriengruppe> &gruppen);

// The criteria as they are stored in `riege.kriterien`: '["klasse", "geschlecht"]', "[]" for none; strings in
// ASCII only (\" \\ \b \t \n \f \r, every other control character, DEL and non-ASCII as \u of lower-case
// hex UTF-16 units; invalid UTF-8 counts as U+FFFD).
std::string kriterientext(std::span<const std::string> kriterien);

// The inverse of `kriterientext`: a JSON array of strings (JSON white space around it only), escapes decoded;
// none for any other text.
std::optional<std::vector<std::string>> kriterien_aus_text(std::string_view text);

// The criteria lists the event's squads were formed with, each list once, in the order of the squads' ids. A
// squad without a stored list was formed by class alone, unless its text holds " - "; such a squad, and one
// whose stored list does not read, tells nothing and is passed over.
Ergebnis<std::vector<std::vector<std::string>>> bestehende_riegenkriterien(Verbindung &verbindung);

// The existing criteria lists when a run with `kriterien` would put every pupil into a second squad of the same
// discipline: squads exist and none of them was formed with exactly this list (order and repeats count, since
// both change the squad text). Empty when the run only adds to the squads there are.
Ergebnis<std::vector<std::vector<std::string>>> abweichende_riegenkriterien(Verbindung &verbindung,
                                                                            std::span<const std::string> kriterien);

// A criteria list as the squad page names it: the labels joined by " » " ("Klasse » Geschlecht"), an unknown
// key by itself, "keine" for an empty list.
std::string kriterien_bezeichnung(std::span<const std::string> kriterien);

// ---------------------------------------------------------------------------------------------------------
// Working tables of one run

struct Riegeneintrag {
    std::string klasse; // the squad text
    std::int64_t id = 0;
    std::optional<std::string> kriterien;
};

struct RiegenEinerDisziplin {
    std::vector<Riegeneintrag> riegen;                      // in id order, then in insertion order
    std::unordered_map<std::string, std::size_t> nach_text; // squad text -> first entry with it
};

using RiegenJeDisziplin = std::unordered_map<std::int64_t, RiegenEinerDisziplin>;
using SchuelerJeRiege = std::unordered_map<std::int64_t, std::unordered_set<std::int64_t>>;

// Inserts a squad with `nummer` 0 and `abgeschlossen` 0, notes it in `riegen` and returns its id.
Ergebnis<std::int64_t> lege_riege_an(Verbindung &verbindung, RiegenJeDisziplin &riegen, std::int64_t disziplin_id,
                                     std::string_view klasse, std::optional<std::string_view> kriterien);

// Inserts, in the given order, a participation ('MANUELL', no result) for each member that had none in the
// squad when the call began, notes them in `teilnehmer` and returns how many were inserted.
Ergebnis<std::uint64_t> lege_teilnahme_an(Verbindung &verbindung, SchuelerJeRiege &teilnehmer, std::int64_t riege_id,
                                          std::span<const Schueler *const> mitglieder);

// Adds the missing squads and participations for `kriterien`. Runs inside the caller's write transaction and
// neither begins nor ends one; on an error the rows written so far stay in that transaction for the caller to
// roll back. `nur_klasse`: squads named by the class alone, in natural class order, with `kriterien` NULL.
Ergebnis<RiegenbildungErgebnis> riegen_zuteilen(Verbindung &verbindung, std::span<const std::string> kriterien,
                                                std::int64_t wettkampfjahr, kern::Wertungssystem wertungssystem,
                                                bool nur_klasse);

// ---------------------------------------------------------------------------------------------------------
// Numbering

// The order keys of the numbering: one key that fixes a four-part order, or a list of keys, one part each.
struct KriterienWahl {
    struct Einzeln {
        std::string schluessel;
    };
    struct Liste {
        std::vector<std::string> schluessel;
    };
    std::variant<Einzeln, Liste> wahl;
};

// One part of a squad's order key. A number comes before any text; numbers compare by value, texts as
// unsigned bytes with a prefix first (so "10a" before "5a": not the natural class order).
struct Schluesselteil {
    enum class Art : std::uint8_t { Zahl = 0, Text = 1 };
    Art art = Art::Zahl;
    __int128 zahl = 0;
    std::string text;

    static Schluesselteil aus_zahl(__int128 zahl) { return {Art::Zahl, zahl, {}}; }
    static Schluesselteil aus_text(std::string text) { return {Art::Text, 0, std::move(text)}; }
    friend bool operator==(const Schluesselteil &, const Schluesselteil &) = default;
    friend std::strong_ordering operator<=>(const Schluesselteil &a, const Schluesselteil &b);
};

// Part by part; a key that is a prefix of the other comes first.
using Riegenschluessel = std::vector<Schluesselteil>;

// The values of one squad that its order key is made of.
struct Riegenwerte {
    std::string klasse;           // K: the class part of the squad text
    std::int64_t jahrgang = 9999; // J: from a part "Jahrgang <n>"
    std::int64_t geschlecht = 0;  // G: 0 for a boys' discipline, 1 for girls'
    std::string buchstabe;        // L: "m" or "w"
    std::int64_t rang = 999;      // R: Sprint 0, Weitsprung 1, Ballwurf 2, Schlagballwurf 3
    std::string disziplin;        // N: the discipline's name
    __int128 klassennummer = 0;   // C: `klassennummer_aus_ziffern` of K
};

// All ASCII digits of `text` in order as one decimal number; 0 without digits or above 2^127 - 1.
__int128 klassennummer_aus_ziffern(std::string_view text);

// The values of `riege` (of discipline `disziplin`) under the order keys `wahl`.
Riegenwerte riegenwerte(const Riege &riege, const Disziplin &disziplin, const KriterienWahl &wahl);

// The part an order key of a list gives: "klasse" Text(K), "geschlecht" Zahl(G), "disziplin" Text(N),
// "klasse_desc" Zahl(-C), "altersklasse" Zahl(J); none for any other key.
std::optional<Schluesselteil> riegen_sortierschluessel(std::string_view schluessel, const Riegenwerte &werte);

Riegenschluessel riegenschluessel(const Riege &riege, const Disziplin &disziplin, const KriterienWahl &wahl);

// Numbers the squads inside the caller's write transaction; only numbers that change are written. Before the
// first result every squad whose discipline exists gets the number of its place (1..n) in the order of
// `reihenfolge` (ties by id). Once any result is stored, the helpers hold the numbers on paper and type them
// in: every squad that has a number keeps it, and the squads without one (number 0: just added) get the
// numbers after the highest, in the same order among themselves.
Ergebnis<void> riegen_nummerieren(Verbindung &verbindung, const KriterienWahl &reihenfolge);

// What the next formation does to the numbers: `nummern_fest` once any result is stored in the event (squads
// keep their numbers, new ones follow `hoechste`), and the highest number any squad has (0 without squads).
struct Riegennummernstand {
    bool nummern_fest = false;
    std::int64_t hoechste = 0;
    bool operator==(const Riegennummernstand &) const = default;
};
Ergebnis<Riegennummernstand> riegennummern_stand(Verbindung &verbindung);

// The single entry of squad formation (for a transaction of the caller see the end). In one "BEGIN
// IMMEDIATE" transaction: `riegen_zuteilen`, then `riegen_nummerieren`. Class-only
// mode is on exactly when `kriterien` is ["klasse"] and `reihenfolge` is "klasse" alone; it then numbers
// by the single key "klasse". Any error rolls everything back and is returned.
// Inside a write transaction of the caller the run joins it: it neither commits nor rolls back, the caller does.
Ergebnis<RiegenbildungErgebnis> riegen_bilden(Verbindung &verbindung, std::span<const std::string> kriterien,
                                              std::int64_t wettkampfjahr, const KriterienWahl &reihenfolge,
                                              kern::Wertungssystem wertungssystem);

// ---------------------------------------------------------------------------------------------------------
// The building page's run

// The counts the outcome of a formation reports. A count that cannot be read is 0: the messages only inform.
struct Riegenstand {
    std::int64_t riegen = 0;
    std::int64_t schueler = 0;
    std::int64_t ohne_riege = 0; // pupils without any participation
    bool operator==(const Riegenstand &) const = default;
};
Riegenstand riegenstand_zaehlen(Verbindung &verbindung);

// What a run of the building page came to.
struct Riegenbildungslauf {
    enum class Ausgang : std::uint8_t {
        ohne_disziplin,   // the event has no discipline yet: nothing formed
        ohne_kriterium,   // no criterion left: nothing formed
        andere_kriterien, // squads by other criteria exist and the run was not confirmed: nothing formed
        gebildet,         // formation ran (see `ergebnis` and `fehler`)
    };
    Ausgang ausgang = Ausgang::gebildet;
    std::vector<std::string> kriterien;                         // the criteria the run used
    std::vector<std::vector<std::string>> bestehende_kriterien; // andere_kriterien: those of the existing squads
    std::optional<RiegenbildungErgebnis> ergebnis;              // present once formation committed
    std::optional<DatenFehler> fehler;                          // formation or the pupils' numbering failed
    std::uint64_t nummeriert = 0;                               // pupils numbered after formation
    Riegenstand stand;                                          // counted when formation and numbering succeeded
};

// Squad formation as the building page asks for it: an event without any discipline ends the run before anything
// else is looked at; under wettbewerb "altersklasse" is dropped from `kriterien` (birth years are not compared
// there); no criterion left ends the run. Unless `andere_kriterien_bestaetigt`, a
// run whose criteria differ from those of the existing squads ends before forming (every pupil would stand in
// two squads of one discipline). Otherwise `riegen_bilden` ordered by the criteria list, then the pupils without
// a number are numbered (`nummeriere_schueler`, a transaction of its own) and the squads counted. A failing
// formation or numbering is reported in `fehler`; only a failing read of the disciplines' count or of the existing
// criteria is an error.
Ergebnis<Riegenbildungslauf> riegenbildung_durchfuehren(Verbindung &verbindung, std::vector<std::string> kriterien,
                                                        bool andere_kriterien_bestaetigt,
                                                        const Veranstaltungseinstellungen &einstellungen);

} // namespace zuq::daten
