#pragma once
// The pupils of an event (table schueler) and their participations (table teilnahme) as records, their
// strict loaders, the per-pupil lookups, the pupil order and the numbering of pupils.
//
// Loaders of whole tables read every row before they convert any stored text, so a database error (wrong
// storage class, invalid UTF-8, a failing step) in a late row wins over an unexpected enumeration text in an
// early one, and no partial list is ever returned. The per-pupil lookups (`finde_schueler`,
// `teilnahmen_des_schuelers`) read only the rows of that pupil: for sound data they give what filtering the
// whole tables would give, and they stay fast with thousands of pupils; a bad row of another pupil fails
// only the operations that read that row.
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/zeilen.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "kern/aufzaehlungen.hpp"
#include "kern/sortierung.hpp"

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::daten {

// The class's position in `kern::Behinderungsklasse` (A1 .. E, 0 .. 11) is the index of its factors.
using Behinderungsklasse = kern::Behinderungsklasse;

struct Schueler {
    std::int64_t id = 0;
    std::string vorname;
    std::string nachname;
    std::string klasse;
    kern::Geschlecht geschlecht = kern::Geschlecht::W;
    std::int64_t geburtsjahr = 0;
    bool divers = false;
    std::optional<kern::Behinderungsklasse> behinderungsklasse;
    std::optional<bool> nur_zwei_disziplinen_moeglich;
    std::int64_t nummer = 0; // 0: not numbered yet
    bool operator==(const Schueler &) const = default;
};

struct Teilnahme {
    std::int64_t id = 0;
    std::int64_t schueler_id = 0;
    std::int64_t riege_id = 0;
    std::optional<double> leistung; // absent while no result is entered
    kern::Messmethode messmethode = kern::Messmethode::manuell;
    std::optional<bool> ohne_sportprothese;
    std::optional<std::int64_t> punkte;
    std::optional<std::int64_t> platzpunkte;
    std::optional<std::int64_t> gesamtpunktzahl; // carried along, never computed
    std::optional<std::string> erfasst_am;       // the stored text unchanged
    bool operator==(const Teilnahme &) const = default;
};

// A participation with copies of its squad and of that squad's discipline.
struct TeilnahmeMitRiege {
    Teilnahme teilnahme;
    Riege riege;
    Disziplin disziplin;
    bool operator==(const TeilnahmeMitRiege &) const = default;
};

// The fields of a pupil that the pupil form inserts or updates (no id, no number).
struct Schuelerdaten {
    std::string vorname;
    std::string nachname;
    std::string klasse;
    std::int64_t geburtsjahr = 0;
    kern::Geschlecht geschlecht = kern::Geschlecht::W;
    bool divers = false;
    std::optional<bool> nur_zwei_disziplinen_moeglich;
    std::optional<kern::Behinderungsklasse> behinderungsklasse;
    bool operator==(const Schuelerdaten &) const = default;
};

// ---------------------------------------------------------------------------------------------------------
// Reading

// "SELECT * FROM schueler ORDER BY id", read by column name; then per row the gender (exactly one byte
// W/w/M/m) and the disability class (exactly an upper-case code), the gender first; the first that does not
// map fails the load with `Wert` for "schueler.geschlecht" or "schueler.behinderungsklasse".
Ergebnis<std::vector<Schueler>> lade_schueler(Verbindung &verbindung);

// The rows of `sql`, a fixed statement of the data layer whose result has the columns of the table by name
// (`SELECT *` or `SELECT t.*`), with ?1, ?2, ... bound to `werte`; read and converted like the rows of
// `lade_schueler` and `lade_teilnahmen`. For the operations that need only a part of a large table.
Ergebnis<std::vector<Schueler>> lade_schueler_abfrage(Verbindung &verbindung, std::string_view sql,
                                                      std::initializer_list<SqlWert> werte);
Ergebnis<std::vector<Teilnahme>> lade_teilnahmen_abfrage(Verbindung &verbindung, std::string_view sql,
                                                         std::initializer_list<SqlWert> werte);

// The pupil with this id, or none; read and converted like a row of `lade_schueler`.
Ergebnis<std::optional<Schueler>> finde_schueler(Verbindung &verbindung, std::int64_t schueler_id);

// "SELECT COUNT(*) FROM schueler".
Ergebnis<std::int64_t> zaehle_schueler(Verbindung &verbindung);

// The number of distinct classes among the pupils.
Ergebnis<std::int64_t> klassen_zaehlen(Verbindung &verbindung);

// The number of discipline rows (squads are formed only when there is one).
Ergebnis<std::int64_t> disziplinen_zaehlen(Verbindung &verbindung);

// True when a pupil other than `eigene_id` has exactly this first name, surname, class and birth year (the
// database's exact text equality: case and spaces count). Without an own id every pupil counts.
Ergebnis<bool> schueler_doppelt(Verbindung &verbindung, std::string_view vorname, std::string_view nachname,
                                std::string_view klasse, std::int64_t geburtsjahr,
                                std::optional<std::int64_t> eigene_id);

// Deletes the pupil's participations and then the pupil in one write transaction (the caller's, when one is
// open); an id without a pupil deletes nothing and succeeds. On failure nothing has changed.
Ergebnis<void> loesche_schueler(Verbindung &verbindung, std::int64_t schueler_id);

// "SELECT * FROM teilnahme ORDER BY id"; `leistung` takes integers and reals, `messmethode` exactly
// "MANUELL"/"manuell" or "ELEKTRONISCH"/"elektronisch", anything else `Wert` for "teilnahme.messmethode".
Ergebnis<std::vector<Teilnahme>> lade_teilnahmen(Verbindung &verbindung);

// The pupil's participations with their squad and discipline, ascending by the discipline's name, then the
// squad's text (bytes, a prefix first), then participation id. A participation whose squad or discipline
// row is missing is left out.
Ergebnis<std::vector<TeilnahmeMitRiege>> teilnahmen_des_schuelers(Verbindung &verbindung, std::int64_t schueler_id);

// An independent copy (the record owns all its texts; an absent `kennwert` stays absent).
Disziplin kopiere_disziplin(const Disziplin &disziplin);

// ---------------------------------------------------------------------------------------------------------
// Order

// The name part of the pupil order: folded surname, surname, folded first name, first name, then `zahl`.
struct Namensschluessel {
    kern::Faltschluessel nachname;
    kern::Faltschluessel vorname;
    std::int64_t zahl = 0;
};

// Built once per pupil and sorting run (folding goes through ICU); `zahl` is the pupil's id.
Namensschluessel namensschluessel(const Schueler &schueler);

// Texts byte by byte as unsigned bytes (a prefix first), then `zahl` as a signed number.
std::strong_ordering vergleiche_namensschluessel(const Namensschluessel &a, const Namensschluessel &b);

// Stable, each key built once; lists of fewer than two pupils are left as they are.
void sortiere_schueler(std::vector<Schueler> &schueler);

// The pupil overview: with `nummer`, the id of the pupil who has that number (the page then jumps to his
// results, and `schueler` stays empty); otherwise, or when nobody has it, every pupil in pupil order.
struct Schuelerliste {
    std::optional<std::int64_t> treffer;
    std::vector<Schueler> schueler;
};
Ergebnis<Schuelerliste> schuelerliste_lesen(Verbindung &verbindung, std::optional<std::int64_t> nummer);

// For the length of a run that touches every pupil and participation (squad formation, numbering): the
// connection's page cache big enough to hold the whole database file (at most 64 MiB), so the run's reads and
// writes stay in memory rather than spilling dirty pages to the log and reading them back decrypted, which
// made the run grow far faster than the school. The size the connection had comes back when the object goes,
// so a pooled connection keeps no large cache. A cache that cannot be read or set is left as it is.
class SeitenspeicherFuerLauf {
public:
    explicit SeitenspeicherFuerLauf(Verbindung &verbindung);
    ~SeitenspeicherFuerLauf();
    SeitenspeicherFuerLauf(const SeitenspeicherFuerLauf &) = delete;
    SeitenspeicherFuerLauf &operator=(const SeitenspeicherFuerLauf &) = delete;

private:
    Verbindung &verbindung_;
    std::optional<std::int64_t> vorher_;
};

// Gives every pupil with number 0, in pupil order, the next number after the highest in use, in one write
// transaction (all or none; the caller's, when one is open). Returns how many pupils were numbered. With
// nobody at 0 it writes nothing, not even an empty transaction.
Ergebnis<std::uint64_t> nummeriere_schueler(Verbindung &verbindung);

// ---------------------------------------------------------------------------------------------------------
// Update

// Whether the participation still fits the pupil as stored under the criteria in use: the discipline's sex,
// its class-level (wettbewerb) or age range, a disability factor (age branch only), and the squad text.
// Results are not looked at; the edit page marks with it, `aktualisiere_schueler` removes by it.
bool teilnahme_passt_noch(const TeilnahmeMitRiege &t, const Schueler &schueler, std::span<const std::string> kriterien,
                          const Veranstaltungseinstellungen &einstellungen);

} // namespace zuq::daten
