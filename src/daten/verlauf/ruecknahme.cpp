/*
 * Takes back one entry of the change history. `verlaufseintrag_rueckgaengig_machen` loads the
 * entry, opens a transaction and lets `ruecknahme_ausfuehren` choose the operation by the entry's
 * `art`; the entry is marked and the transaction committed only after `Erledigt`. An operation
 * first compares the current rows with the snapshots, and one that writes snapshot values has
 * `ruecknahme_pruefen` test them before its first write. A refusal travels as `Abgelehnt` with a
 * sentence for the user, a failing database as an error. The test rebuilds the values the
 * operations bind, so the two must be changed together.
 */
#include "daten/verlauf/ruecknahme.hpp"

#include "daten/speicher/schema.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "kern/json_lesen.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <unordered_set>

namespace zuq::daten {

namespace {

constexpr std::string_view UNVOLLSTAENDIG = EINTRAG_UNVOLLSTAENDIG;
constexpr std::string_view NOCHMALS_GEAENDERT = "Danach wurde dies noch einmal geändert. Mache zuerst die neuere "
                                                "Änderung rückgängig (oder korrigiere den Wert von Hand).";

Ruecknahme abgelehnt(std::string_view text) {
    return Abgelehnt{std::string(text)};
}

// A key of an object that is missing, and any key of a non-object, reads as null.
const Json &feld(const Json &objekt, const char *schluessel) {
    static const Json NULL_WERT;
    if (!objekt.is_object())
        return NULL_WERT;
    auto it = objekt.find(schluessel);
    return it == objekt.end() ? NULL_WERT : *it;
}

// An integer field: a JSON integer that fits a signed 64-bit integer.
std::optional<std::int64_t> ganzzahlfeld(const Json &wert) {
    if (!wert.is_number_integer())
        return std::nullopt;
    // `is_number_integer` is also true for unsigned values, so their upper end needs its own test:
    // 9223372036854775807 passes, 9223372036854775808 gives nothing. A float such as 3.0 has
    // already been turned away above.
    if (wert.is_number_unsigned()) {
        auto u = wert.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    return wert.get<std::int64_t>();
}

std::optional<std::string> textfeld(const Json &wert) {
    if (!wert.is_string())
        return std::nullopt;
    return wert.get<std::string>();
}

// Two numbers are equal when they differ by less than 1e-9, so 5.25 and 5.2500000001 match. If at
// most one side is a number, they are equal only when neither is: null matches a missing value,
// but null and 5.25 differ.
bool leistung_gleich(const Json &a, const Json &b) {
    if (a.is_number() && b.is_number())
        return std::fabs(a.get<double>() - b.get<double>()) < 1e-9;
    return a.is_number() == b.is_number();
}

bool flagge_gleich(const Json &a, const Json &b) {
    return ganzzahlfeld(a).value_or(0) == ganzzahlfeld(b).value_or(0);
}

// Column names become part of the SQL text, where no parameter can be bound, so just ASCII
// letters, digits and the underscore are let through. A quote, a blank or an umlaut makes the name
// unusable, and so does an empty name.
bool ist_spaltenname(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

SqlWert als_sqlwert(const Json &wert) {
    switch (wert.type()) {
    case Json::value_t::boolean:
        return static_cast<std::int64_t>(wert.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer:
        return wert.get<std::int64_t>();
    // SQLite has no unsigned 64-bit integer. A value that fits the signed range stays an integer;
    // a larger one is bound as a double and may lose its last digits.
    case Json::value_t::number_unsigned:
        if (auto g = ganzzahlfeld(wert))
            return *g;
        return wert.get<double>();
    case Json::value_t::number_float:
        return wert.get<double>();
    case Json::value_t::string:
        return wert.get<std::string>();
    case Json::value_t::array:
    // Nested values are written as compact JSON text. With the `replace` handler, invalid UTF-8
    // becomes a replacement character; the default handler would throw an exception out of the
    // undo.
    case Json::value_t::object:
        return wert.dump(-1, ' ', false, Json::error_handler_t::replace);
    // JSON null ends up here and is bound as SQL NULL, as are the types that have no column form.
    default:
        return nullptr;
    }
}

std::string angefuehrt(std::string_view name) {
    return fmt::format("\"{}\"", name); // the names are checked to be [A-Za-z0-9_]+ before
}

// Re-inserts rows into one table: its columns are read once, and one prepared INSERT is kept per set of
// columns, so restoring thousands of participations prepares a handful of statements.
class Einfueger {
public:
    Einfueger(Verbindung &verbindung, std::string_view tabelle) : verbindung_(verbindung), tabelle_(tabelle) {}

    // The result has three outcomes: an error when the database fails, a text when the row must be
    // refused, and an empty optional when the row was inserted. The empty optional also comes back
    // for a value that is no object, in which case nothing is written. Callers have to test both
    // levels.
    Ergebnis<std::optional<std::string>> einfuegen(const Json &zeile) {
        if (!zeile.is_object())
            return std::optional<std::string>{};
        if (auto r = spalten_lesen(); !r)
            return std::unexpected(r.error());
        std::vector<std::string> namen;
        std::vector<SqlWert> werte;
        for (const auto &[name, wert] : zeile.items()) {
            // A key that cannot be a column name is left out, while a well-formed name that the
            // table lacks refuses the whole row. Without that second test the INSERT would fail
            // with a bare SQLite error.
            if (!ist_spaltenname(name))
                continue;
            if (!spalten_.contains(name))
                return std::optional<std::string>(fmt::format(
                    "Der Eintrag passt nicht zu dieser Veranstaltung: Die Tabelle {} hat keine Spalte „{}“.", tabelle_,
                    name));
            namen.push_back(name);
            werte.push_back(als_sqlwert(wert));
        }
        // The joined names are the key of the statement cache; they cannot contain a comma
        // themselves, because `ist_spaltenname` has excluded it. A row with `id` and `riege_id`
        // gets the key "id,riege_id" and the columns ("id", "riege_id") with the values (?1, ?2).
        auto schluessel = fmt::format("{}", fmt::join(namen, ","));
        auto it = anweisungen_.find(schluessel);
        if (it == anweisungen_.end()) {
            std::vector<std::string> spalten, platzhalter;
            for (std::size_t i = 0; i < namen.size(); ++i) {
                spalten.push_back(angefuehrt(namen[i]));
                platzhalter.push_back(fmt::format("?{}", i + 1));
            }
            auto st = verbindung_.vorbereiten(fmt::format("INSERT INTO {} ({}) VALUES ({})", angefuehrt(tabelle_),
                                                          fmt::join(spalten, ", "), fmt::join(platzhalter, ", ")));
            if (!st)
                return std::unexpected(st.error());
            it = anweisungen_.emplace(std::move(schluessel), std::move(*st)).first;
        }
        Anweisung &st = it->second;
        // A statement from the cache has already run for an earlier row, and SQLite does not
        // accept new bindings on it before a reset. `binde_alle` then has to supply the values in
        // the order in which `namen` was collected.
        st.zuruecksetzen();
        if (auto r = st.binde_alle(werte); !r)
            return std::unexpected(r.error());
        if (auto r = st.ausfuehren(); !r)
            return std::unexpected(r.error());
        return std::optional<std::string>{};
    }

private:
    Ergebnis<void> spalten_lesen() {
        // The columns are read at the first row, so an object that inserts nothing costs no query.
        // `gelesen_` is set only after success, which lets a later call try again after a failed
        // read.
        if (gelesen_)
            return {};
        auto namen = spaltennamen_von(verbindung_, tabelle_);
        if (!namen)
            return std::unexpected(std::move(namen.error()));
        spalten_.insert(std::make_move_iterator(namen->begin()), std::make_move_iterator(namen->end()));
        gelesen_ = true;
        return {};
    }

    // Held by reference, as the cached statements are prepared on it: the connection must outlive
    // this object. The table name is copied and may come from a short-lived text.
    Verbindung &verbindung_;
    std::string tabelle_;
    bool gelesen_ = false;
    std::unordered_set<std::string> spalten_;
    std::map<std::string, Anweisung> anweisungen_;
};

// A missing list or one of the wrong type is walked as an empty one. The result refers to the
// argument itself, so the snapshot has to stay alive for as long as the loop runs, and longer
// where pointers to its elements are kept.
const Json &elemente(const Json &liste) {
    static const Json LEER = Json::array();
    return liste.is_array() ? liste : LEER;
}

// Before an operation's first write: the refusal when it would write a value the program cannot use.
std::optional<Ergebnis<Ruecknahme>> unbrauchbare_werte(Verbindung &verbindung, std::string_view art,
                                                       const std::optional<Json> &davor,
                                                       const std::optional<Json> &danach) {
    // An empty optional means that the operation may go on. Otherwise the content is the finished
    // answer, either the database error or the refusal, and the caller returns it unchanged.
    auto mangel = ruecknahme_pruefen(verbindung, art, davor, danach, "dieses Eintrags");
    if (!mangel)
        return std::unexpected(std::move(mangel.error()));
    if (!*mangel)
        return std::nullopt;
    return abgelehnt(fmt::format("Diese Änderung lässt sich nicht rückgängig machen: Der Eintrag enthält für {}.{} "
                                 "den Wert {}, den ZUQ-Tool nicht verwenden kann. Es wurde nichts geändert.",
                                 (*mangel)->tabelle, (*mangel)->spalte, (*mangel)->wert));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Comparisons

bool json_gleich(const Json &a, const Json &b) {
    // Integers are handled before the types are compared, because the JSON parser stores 5 as
    // unsigned while the program may have built the same 5 as signed. The two count as equal; 5
    // and 5.0 do not.
    const bool a_ganz = a.is_number_integer(), b_ganz = b.is_number_integer();
    if (a_ganz || b_ganz) {
        if (!a_ganz || !b_ganz)
            return false;
        if (a.is_number_unsigned() == b.is_number_unsigned())
            return a.is_number_unsigned() ? a.get<std::uint64_t>() == b.get<std::uint64_t>()
                                          : a.get<std::int64_t>() == b.get<std::int64_t>();
        const Json &mit_vorzeichen = a.is_number_unsigned() ? b : a;
        const Json &ohne_vorzeichen = a.is_number_unsigned() ? a : b;
        auto s = mit_vorzeichen.get<std::int64_t>();
        // The sign is tested before the cast, since -1 would turn into 18446744073709551615 and
        // could match an unsigned value of that size.
        return s >= 0 && static_cast<std::uint64_t>(s) == ohne_vorzeichen.get<std::uint64_t>();
    }
    // Floats are compared exactly here. The tolerance for a measured performance is in
    // `leistung_gleich`.
    if (a.is_number_float() || b.is_number_float())
        return a.is_number_float() && b.is_number_float() && a.get<double>() == b.get<double>();
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Json::value_t::null:
        return true;
    case Json::value_t::boolean:
        return a.get<bool>() == b.get<bool>();
    case Json::value_t::string:
        return a.get_ref<const std::string &>() == b.get_ref<const std::string &>();
    case Json::value_t::array:
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!json_gleich(a[i], b[i]))
                return false;
        return true;
    case Json::value_t::object:
        // With equal sizes it is enough that each key of `a` is found in `b`; an extra key in `b`
        // would need a missing one to balance it. The order of the keys plays no part.
        if (a.size() != b.size())
            return false;
        for (const auto &[schluessel, wert] : a.items()) {
            auto anderer = b.find(schluessel);
            if (anderer == b.end() || !json_gleich(wert, *anderer))
                return false;
        }
        return true;
    default:
        return false; // binary and discarded values never come from a snapshot
    }
}

// The number is left out on both sides because it can change without anyone editing the pupil, as
// when `mache_loeschen_rueckgaengig` gives a restored pupil a new one. Anything that is no object
// counts as different, even from another non-object, so an incomplete snapshot leads to a refusal.
// The copies are needed because `erase` changes the object.
bool gleich_ohne_nummer(const Json &a, const Json &b) {
    if (!a.is_object() || !b.is_object())
        return false;
    Json x = a, y = b;
    x.erase("nummer");
    y.erase("nummer");
    return json_gleich(x, y);
}

// A missing snapshot gives an empty list, and an element without a usable integer `id` is passed
// over.
std::vector<std::int64_t> teilnahme_ids(const std::optional<Json> &teilnahmen) {
    std::vector<std::int64_t> ids;
    if (!teilnahmen)
        return ids;
    for (const auto &t : elemente(*teilnahmen))
        if (auto id = ganzzahlfeld(feld(t, "id")))
            ids.push_back(*id);
    return ids;
}

// ---------------------------------------------------------------------------------------------------------
// Database helpers

Ergebnis<bool> existiert(Verbindung &verbindung, std::string_view sql, std::initializer_list<SqlWert> werte) {
    // `SELECT EXISTS` yields exactly one row with 0 or 1, and SQLite can stop at the first match.
    // `sql` is pasted in as text, so it has to be a fixed query, with everything variable passed
    // through `werte`.
    auto st = verbindung.vorbereiten(fmt::format("SELECT EXISTS ({})", sql));
    if (!st)
        return std::unexpected(st.error());
    if (auto r = st->binde_alle(werte); !r)
        return std::unexpected(r.error());
    auto zeile = st->schritt();
    if (!zeile)
        return std::unexpected(zeile.error());
    // No match is a row holding 0, so a result without any row is treated as an error and not as
    // "no".
    if (!*zeile)
        return std::unexpected(DatenFehler::sqlite("Query returned no rows"));
    auto wert = st->ganzzahl(0);
    if (!wert)
        return std::unexpected(wert.error());
    return *wert != 0;
}

Ergebnis<std::int64_t> hoechste_schuelernummer(Verbindung &verbindung) {
    // MAX over an empty table is NULL; COALESCE turns that into 0, so that adding one gives 1 as
    // the first number.
    return verbindung.ganzzahl_abfrage("SELECT COALESCE(MAX(nummer), 0) FROM schueler");
}

Ergebnis<std::int64_t> riege_der_teilnahme(Verbindung &verbindung, std::int64_t teilnahme_id) {
    return verbindung.ganzzahl_abfrage("SELECT riege_id FROM teilnahme WHERE id = ?1", {teilnahme_id});
}

// For a single row. A loop should keep its own `Einfueger`, because this one reads the columns and
// prepares the INSERT anew at each call.
Ergebnis<std::optional<std::string>> zeile_wieder_einfuegen(Verbindung &verbindung, std::string_view tabelle,
                                                            const Json &zeile) {
    Einfueger einfueger(verbindung, tabelle);
    return einfueger.einfuegen(zeile);
}

// ---------------------------------------------------------------------------------------------------------
// The six operations

Ergebnis<Ruecknahme> mache_ergebnis_rueckgaengig(Verbindung &verbindung, const std::optional<Json> &davor,
                                                 const std::optional<Json> &danach) {
    // Both snapshots are needed: `danach` shows whether the result is still the one this entry
    // left behind, and `davor` supplies the values to write back.
    if (!davor || !danach || !davor->is_object())
        return abgelehnt(UNVOLLSTAENDIG);
    auto id = ganzzahlfeld(feld(*davor, "teilnahme_id"));
    if (!id)
        return abgelehnt(UNVOLLSTAENDIG);
    auto jetzt = ergebnis_schnappschuss(verbindung, *id);
    if (!jetzt)
        return std::unexpected(jetzt.error());
    if (!*jetzt)
        return abgelehnt("Die Teilnahme gibt es nicht mehr (Teilnehmer oder Riege wurden gelöscht).");
    const Json &aktuell = **jetzt;
    // The undo goes ahead only while the row still holds what this entry wrote. If the entry
    // changed 5.20 to 5.40 and a later one made it 5.60, writing 5.20 would wipe out the later
    // change, so it is refused. `erfasst_am` is not compared.
    if (!leistung_gleich(feld(aktuell, "leistung"), feld(*danach, "leistung")) ||
        !json_gleich(feld(aktuell, "messmethode"), feld(*danach, "messmethode")) ||
        !flagge_gleich(feld(aktuell, "ohne_sportprothese"), feld(*danach, "ohne_sportprothese")))
        return abgelehnt(NOCHMALS_GEAENDERT);

    if (auto nein = unbrauchbare_werte(verbindung, "ergebnis", davor, danach))
        return std::move(*nein);
    const Json &leistung = feld(*davor, "leistung");
    // A performance that is no number is written as NULL. `ruecknahme_pruefen` builds the same
    // value with the same condition and must follow any change here.
    SqlWert alte_leistung = leistung.is_number() ? SqlWert(leistung.get<double>()) : SqlWert(nullptr);
    if (auto r = verbindung.ausfuehren("UPDATE teilnahme SET leistung = ?1, messmethode = ?2, ohne_sportprothese = ?3, "
                                       "erfasst_am = ?4 WHERE id = ?5",
                                       {alte_leistung, textfeld(feld(*davor, "messmethode")),
                                        ganzzahlfeld(feld(*davor, "ohne_sportprothese")),
                                        textfeld(feld(*davor, "erfasst_am")), *id});
        !r)
        return std::unexpected(r.error());
    // Without a value there is nothing to score; with one the recomputation after the commit sets the points.
    if (!leistung.is_number())
        if (auto r =
                verbindung.ausfuehren("UPDATE teilnahme SET punkte = NULL, platzpunkte = NULL WHERE id = ?1", {*id});
            !r)
            return std::unexpected(r.error());
    // The squad goes back to the caller with the result, since its points depend on the value just
    // written. The participation is known to exist from the snapshot taken above.
    auto riege = riege_der_teilnahme(verbindung, *id);
    if (!riege)
        return std::unexpected(riege.error());
    return Erledigt{"Ergebnis zurückgesetzt.", {*riege}, false};
}

Ergebnis<Ruecknahme> mache_anlegen_rueckgaengig(Verbindung &verbindung, const std::optional<Json> &danach) {
    if (!danach || !danach->is_object())
        return abgelehnt(UNVOLLSTAENDIG);
    // The id comes from the snapshot of the new pupil. Nothing is written back in this operation,
    // it only deletes, so it has no values to pass through `unbrauchbare_werte`.
    const Json &schueler = feld(*danach, "schueler");
    auto id = schueler.is_object() ? ganzzahlfeld(feld(schueler, "id")) : std::nullopt;
    if (!id)
        return abgelehnt(UNVOLLSTAENDIG);
    auto jetzt = schueler_schnappschuss(verbindung, *id);
    if (!jetzt)
        return std::unexpected(jetzt.error());
    if (!*jetzt)
        return abgelehnt("Dieser Teilnehmer wurde schon gelöscht.");
    // Apart from the number, the pupil must still be as he was created. Otherwise the deletion
    // would also throw away a correction made later.
    if (!gleich_ohne_nummer(feld(**jetzt, "schueler"), schueler))
        return abgelehnt("Die Daten dieses Teilnehmers wurden danach geändert. Lösche ihn bei Bedarf von Hand.");
    // Squad assignments alone do not stop the undo and are deleted along with the pupil. A
    // recorded performance does, because it would be lost with them.
    auto mit_ergebnis =
        existiert(verbindung, "SELECT 1 FROM teilnahme WHERE schueler_id = ?1 AND leistung IS NOT NULL", {*id});
    if (!mit_ergebnis)
        return std::unexpected(mit_ergebnis.error());
    if (*mit_ergebnis)
        return abgelehnt("Für diesen Teilnehmer sind inzwischen Ergebnisse erfasst. Lösche ihn bei Bedarf von Hand.");
    // The participations refer to the pupil through `schueler_id`, so they go first; the other
    // order would leave rows pointing at nobody or break a foreign key.
    if (auto r = verbindung.ausfuehren("DELETE FROM teilnahme WHERE schueler_id = ?1", {*id}); !r)
        return std::unexpected(r.error());
    if (auto r = verbindung.ausfuehren("DELETE FROM schueler WHERE id = ?1", {*id}); !r)
        return std::unexpected(r.error());
    return Erledigt{"Teilnehmer wieder entfernt.", {}, false};
}

Ergebnis<Ruecknahme> mache_aendern_rueckgaengig(Verbindung &verbindung, const std::optional<Json> &davor,
                                                const std::optional<Json> &danach) {
    if (!davor || !danach)
        return abgelehnt(UNVOLLSTAENDIG);
    // `davor` gives the id and the values to restore, while `danach` serves for comparison and to
    // tell which participations the change removed.
    const Json &alt = feld(*davor, "schueler");
    auto id = alt.is_object() ? ganzzahlfeld(feld(alt, "id")) : std::nullopt;
    if (!id)
        return abgelehnt(UNVOLLSTAENDIG);
    auto jetzt = schueler_schnappschuss(verbindung, *id);
    if (!jetzt)
        return std::unexpected(jetzt.error());
    if (!*jetzt)
        return abgelehnt("Dieser Teilnehmer wurde inzwischen gelöscht.");
    // The comparison ignores the number, and the UPDATE below does not write it either, so the
    // pupil keeps the number he has now.
    if (!gleich_ohne_nummer(feld(**jetzt, "schueler"), feld(*danach, "schueler")))
        return abgelehnt(NOCHMALS_GEAENDERT);

    if (auto nein = unbrauchbare_werte(verbindung, "schueler_aendern", davor, danach))
        return std::move(*nein);
    auto st = verbindung.vorbereiten("UPDATE schueler SET vorname = ?1, nachname = ?2, klasse = ?3, geschlecht = ?4, "
                                     "geburtsjahr = ?5, divers = ?6, behinderungsklasse = ?7, "
                                     "nur_zwei_disziplinen_moeglich = ?8 WHERE id = ?9");
    if (!st)
        return std::unexpected(st.error());
    if (auto r = st->binde_alle({textfeld(feld(alt, "vorname")), textfeld(feld(alt, "nachname")),
                                 textfeld(feld(alt, "klasse")), textfeld(feld(alt, "geschlecht")),
                                 ganzzahlfeld(feld(alt, "geburtsjahr")), ganzzahlfeld(feld(alt, "divers")),
                                 textfeld(feld(alt, "behinderungsklasse")),
                                 ganzzahlfeld(feld(alt, "nur_zwei_disziplinen_moeglich")), *id});
        !r)
        return std::unexpected(r.error());
    if (auto r = st->ausfuehren(); !r) {
        // Read before anything else runs on the connection: the code of the failed step.
        if (verbindung.letzter_fehler_verletzt_einschraenkung())
            return abgelehnt("Es gibt inzwischen einen anderen Teilnehmer mit diesen Daten (gleicher Name, Klasse und "
                             "Geburtsjahr).");
        return std::unexpected(r.error());
    }

    // What is listed here survived the change. Only participations in `davor` that are missing
    // from this list were removed by it: with 11, 12 and 13 before and 11 and 13 after, just 12 is
    // a candidate for coming back.
    auto nachher = teilnahme_ids(feld(*danach, "teilnahmen"));
    Einfueger einfueger(verbindung, "teilnahme");
    std::vector<std::int64_t> riegen;
    for (const auto &t : elemente(feld(*davor, "teilnahmen"))) {
        auto tid = ganzzahlfeld(feld(t, "id"));
        auto riege = ganzzahlfeld(feld(t, "riege_id"));
        if (!t.is_object() || !tid || !riege)
            continue;
        if (std::find(nachher.begin(), nachher.end(), *tid) != nachher.end())
            continue; // the change did not remove it
        auto riege_da = existiert(verbindung, "SELECT 1 FROM riege WHERE id = ?1", {*riege});
        if (!riege_da)
            return std::unexpected(riege_da.error());
        // A participation whose squad is gone is left out, and the rest of the undo goes on.
        // Inserting it would create a reference to a squad that does not exist.
        if (!*riege_da)
            continue;
        // Either the id now belongs to another participation or the pupil is already in this squad
        // again. In both cases the existing row stays and the old one is not inserted.
        auto besetzt =
            existiert(verbindung, "SELECT 1 FROM teilnahme WHERE id = ?1 OR (schueler_id = ?2 AND riege_id = ?3)",
                      {*tid, *id, *riege});
        if (!besetzt)
            return std::unexpected(besetzt.error());
        if (*besetzt)
            continue;
        auto eingefuegt = einfueger.einfuegen(t);
        if (!eingefuegt)
            return std::unexpected(eingefuegt.error());
        // This refusal can come after the UPDATE and after earlier inserts. The operation does not
        // undo them itself; it relies on the caller's transaction, which is not committed after
        // `Abgelehnt`.
        if (*eingefuegt)
            return Abgelehnt{std::move(**eingefuegt)};
        riegen.push_back(*riege);
    }
    return Erledigt{"Teilnehmerdaten zurückgesetzt.", std::move(riegen), true};
}

Ergebnis<Ruecknahme> mache_loeschen_rueckgaengig(Verbindung &verbindung, const std::optional<Json> &davor) {
    if (!davor)
        return abgelehnt(UNVOLLSTAENDIG);
    const Json &schueler = feld(*davor, "schueler");
    auto id = schueler.is_object() ? ganzzahlfeld(feld(schueler, "id")) : std::nullopt;
    if (!id)
        return abgelehnt(UNVOLLSTAENDIG);
    // The pupil comes back under his old id, to which his participations refer, so that id must be
    // free.
    auto vergeben = existiert(verbindung, "SELECT 1 FROM schueler WHERE id = ?1", {*id});
    if (!vergeben)
        return std::unexpected(vergeben.error());
    if (*vergeben)
        return abgelehnt("Diese Teilnehmer-Nummer ist inzwischen wieder vergeben.");
    // Asked beforehand, so that the user gets a sentence about the duplicate. Missing fields are
    // compared as an empty text or 0, because in SQL a comparison with NULL is not true for any
    // row.
    auto gleich = existiert(
        verbindung,
        "SELECT 1 FROM schueler WHERE vorname = ?1 AND nachname = ?2 AND klasse = ?3 AND "
        "geburtsjahr = ?4",
        {textfeld(feld(schueler, "vorname")).value_or(""), textfeld(feld(schueler, "nachname")).value_or(""),
         textfeld(feld(schueler, "klasse")).value_or(""), ganzzahlfeld(feld(schueler, "geburtsjahr")).value_or(0)});
    if (!gleich)
        return std::unexpected(gleich.error());
    if (*gleich)
        return abgelehnt(
            "Es gibt inzwischen wieder einen Teilnehmer mit gleichem Namen, gleicher Klasse und gleichem Geburtsjahr.");

    // Which participations come back, decided before the first write. Participation ids are not
    // AUTOINCREMENT: a pupil created after the deletion may hold the highest of them now, and the INSERT
    // would then fail with the pupil half restored.
    std::vector<const Json *> zurueck;
    std::vector<std::int64_t> riegen;
    std::int64_t verloren = 0;
    for (const auto &t : elemente(feld(*davor, "teilnahmen"))) {
        auto riege = ganzzahlfeld(feld(t, "riege_id"));
        if (!riege)
            continue;
        auto riege_da = existiert(verbindung, "SELECT 1 FROM riege WHERE id = ?1", {*riege});
        if (!riege_da)
            return std::unexpected(riege_da.error());
        // A lost squad costs only this one assignment, which is counted for the message. An id
        // that has been given away, tested below, refuses the whole undo.
        if (!*riege_da) {
            ++verloren;
            continue;
        }
        if (auto tid = ganzzahlfeld(feld(t, "id"))) {
            auto besetzt = existiert(verbindung, "SELECT 1 FROM teilnahme WHERE id = ?1", {*tid});
            if (!besetzt)
                return std::unexpected(besetzt.error());
            if (*besetzt)
                return abgelehnt("Der Teilnehmer lässt sich nicht wiederherstellen: Eine seiner Riegen-Zuordnungen "
                                 "wurde inzwischen neu vergeben. Lege ihn bei Bedarf von Hand neu an.");
        }
        // Pointers into `davor` save copying the rows. They stay valid because the snapshot is
        // constant and belongs to the caller.
        zurueck.push_back(&t);
        riegen.push_back(*riege);
    }

    if (auto nein = unbrauchbare_werte(verbindung, "schueler_loeschen", davor, std::nullopt))
        return std::move(*nein);
    // A copy, since the number may have to be replaced while the snapshot stays as it is.
    Json zeile = schueler;
    // The old number is kept while it is free. If it was 17, which is taken by now, and the
    // highest is 42, the pupil gets 43. A number that is missing or not above 0 is not looked up
    // and goes in as stored.
    if (auto nummer = ganzzahlfeld(feld(schueler, "nummer")); nummer && *nummer > 0) {
        auto besetzt = existiert(verbindung, "SELECT 1 FROM schueler WHERE nummer = ?1", {*nummer});
        if (!besetzt)
            return std::unexpected(besetzt.error());
        if (*besetzt) {
            auto hoechste = hoechste_schuelernummer(verbindung);
            if (!hoechste)
                return std::unexpected(hoechste.error());
            zeile["nummer"] = *hoechste + 1;
        }
    }
    // The pupil has to be there before his participations, which refer to him by id.
    auto eingefuegt = zeile_wieder_einfuegen(verbindung, "schueler", zeile);
    if (!eingefuegt)
        return std::unexpected(eingefuegt.error());
    if (*eingefuegt)
        return Abgelehnt{std::move(**eingefuegt)};
    Einfueger einfueger(verbindung, "teilnahme");
    for (const Json *t : zurueck) {
        auto r = einfueger.einfuegen(*t);
        if (!r)
            return std::unexpected(r.error());
        if (*r)
            return Abgelehnt{std::move(**r)};
    }
    std::string meldung = "Teilnehmer wiederhergestellt.";
    if (verloren > 0)
        meldung += fmt::format(" {} Riegen-Zuordnung(en) konnten nicht zurückgeholt werden, weil es die Riege nicht "
                               "mehr gibt.",
                               verloren);
    return Erledigt{std::move(meldung), std::move(riegen), false};
}

Ergebnis<Ruecknahme> mache_zuordnung_rueckgaengig(Verbindung &verbindung, const std::optional<Json> &davor) {
    // Here `davor` is the participation row itself, not an object that holds a pupil and lists as
    // in the operations on pupils.
    if (!davor || !davor->is_object())
        return abgelehnt(UNVOLLSTAENDIG);
    auto id = ganzzahlfeld(feld(*davor, "id"));
    auto schueler = ganzzahlfeld(feld(*davor, "schueler_id"));
    auto riege = ganzzahlfeld(feld(*davor, "riege_id"));
    if (!id || !schueler || !riege)
        return abgelehnt(UNVOLLSTAENDIG);
    // The pupil first; the squad is only asked for when he is still there.
    for (auto [sql, wert] : {std::pair{"SELECT 1 FROM schueler WHERE id = ?1", *schueler},
                             std::pair{"SELECT 1 FROM riege WHERE id = ?1", *riege}}) {
        auto da = existiert(verbindung, sql, {wert});
        if (!da)
            return std::unexpected(da.error());
        if (!*da)
            return abgelehnt("Teilnehmer oder Riege gibt es nicht mehr.");
    }
    // One query covers both obstacles: the id has been given to another row, or the pupil has been
    // put back into the same squad under a new id.
    auto besetzt =
        existiert(verbindung, "SELECT 1 FROM teilnahme WHERE id = ?1 OR (schueler_id = ?2 AND riege_id = ?3)",
                  {*id, *schueler, *riege});
    if (!besetzt)
        return std::unexpected(besetzt.error());
    if (*besetzt)
        return abgelehnt("Die Zuordnung besteht inzwischen wieder.");
    if (auto nein = unbrauchbare_werte(verbindung, "teilnahme_entfernen", davor, std::nullopt))
        return std::move(*nein);
    auto eingefuegt = zeile_wieder_einfuegen(verbindung, "teilnahme", *davor);
    if (!eingefuegt)
        return std::unexpected(eingefuegt.error());
    if (*eingefuegt)
        return Abgelehnt{std::move(**eingefuegt)};
    return Erledigt{"Riegen-Zuordnung wiederhergestellt.", {*riege}, false};
}

Ergebnis<Ruecknahme> mache_riegenloeschung_rueckgaengig(Verbindung &verbindung, const std::optional<Json> &davor) {
    if (!davor)
        return abgelehnt(UNVOLLSTAENDIG);
    // Both tables must be empty, so the old squads and participations can return under their old
    // ids without meeting a newer row. A single new squad is enough for the refusal.
    for (const char *sql : {"SELECT 1 FROM riege", "SELECT 1 FROM teilnahme"}) {
        auto belegt = existiert(verbindung, sql);
        if (!belegt)
            return std::unexpected(belegt.error());
        if (*belegt)
            return abgelehnt("Seitdem wurden neue Riegen gebildet. Lösche die neuen Riegen zuerst, wenn die alten "
                             "wiederkommen sollen.");
    }

    if (auto nein = unbrauchbare_werte(verbindung, "riegen_loeschen", davor, std::nullopt))
        return std::move(*nein);
    std::vector<std::int64_t> riegen;
    Einfueger riegen_einfueger(verbindung, "riege");
    for (const auto &r : elemente(feld(*davor, "riegen"))) {
        auto id = ganzzahlfeld(feld(r, "id"));
        auto disziplin = ganzzahlfeld(feld(r, "disziplin_id"));
        if (!r.is_object() || !id || !disziplin)
            continue;
        auto disziplin_da = existiert(verbindung, "SELECT 1 FROM disziplin WHERE id = ?1", {*disziplin});
        if (!disziplin_da)
            return std::unexpected(disziplin_da.error());
        // A squad without its discipline cannot be used and is passed over. Its id does not get
        // into `riegen`, which is how its participations are recognised further down.
        if (!*disziplin_da)
            continue;
        auto eingefuegt = riegen_einfueger.einfuegen(r);
        if (!eingefuegt)
            return std::unexpected(eingefuegt.error());
        if (*eingefuegt)
            return Abgelehnt{std::move(**eingefuegt)};
        riegen.push_back(*id);
    }

    // Holds the squads that were really inserted. The table was empty before, so this set is its
    // whole content and replaces a query per participation.
    std::unordered_set<std::int64_t> wieder_da(riegen.begin(), riegen.end());
    // One prepared pupil lookup for thousands of participations.
    auto schueler_da = verbindung.vorbereiten("SELECT EXISTS (SELECT 1 FROM schueler WHERE id = ?1)");
    if (!schueler_da)
        return std::unexpected(schueler_da.error());
    Einfueger teilnahmen_einfueger(verbindung, "teilnahme");
    std::int64_t fehlend = 0;
    for (const auto &t : elemente(feld(*davor, "teilnahmen"))) {
        auto schueler = ganzzahlfeld(feld(t, "schueler_id"));
        auto riege = ganzzahlfeld(feld(t, "riege_id"));
        if (!t.is_object() || !schueler || !riege)
            continue;
        // If three squads were saved and the discipline of one is gone, two come back, and the
        // participations of the third are counted here as missing.
        if (!wieder_da.contains(*riege)) {
            ++fehlend;
            continue;
        }
        // The lookup takes one row and leaves the statement in mid-run, so it must be reset before
        // the next pupil can be bound.
        schueler_da->zuruecksetzen();
        if (auto r = schueler_da->binde_alle({*schueler}); !r)
            return std::unexpected(r.error());
        auto zeile = schueler_da->schritt();
        if (!zeile)
            return std::unexpected(zeile.error());
        // EXISTS delivers a row in any case; should none arrive, the pupil counts as absent and
        // the participation as missing.
        auto da = *zeile ? schueler_da->ganzzahl(0) : Ergebnis<std::int64_t>(0);
        if (!da)
            return std::unexpected(da.error());
        if (*da == 0) {
            ++fehlend;
            continue;
        }
        auto eingefuegt = teilnahmen_einfueger.einfuegen(t);
        if (!eingefuegt)
            return std::unexpected(eingefuegt.error());
        if (*eingefuegt)
            return Abgelehnt{std::move(**eingefuegt)};
    }
    // Counts the squads inserted, not those in the snapshot, so a squad skipped for its missing
    // discipline is not reported as restored.
    auto meldung = fmt::format("{} Riegen wiederhergestellt.", riegen.size());
    if (fehlend > 0)
        meldung += fmt::format(" {} Zuordnung(en) fehlen, weil Teilnehmer oder Disziplin inzwischen gelöscht wurden.",
                               fehlend);
    return Erledigt{std::move(meldung), std::move(riegen), false};
}

// ---------------------------------------------------------------------------------------------------------
// What an undo would write

namespace {

using Zeilenwerte = std::vector<std::pair<std::string, SqlWert>>;

// A snapshot row as `Einfueger::einfuegen` binds it.
Zeilenwerte einfuegewerte(const Json &zeile) {
    // The filter on the names and the conversion of the values have to stay the same as in
    // `Einfueger`, or the test would judge other values than those written. Unlike there, a name
    // the table lacks is not refused at this point.
    Zeilenwerte werte;
    if (!zeile.is_object())
        return werte;
    for (const auto &[name, wert] : zeile.items())
        if (ist_spaltenname(name))
            werte.emplace_back(name, als_sqlwert(wert));
    return werte;
}

std::optional<std::string> config_key_aus(Verbindung &verbindung, std::string_view sql, std::int64_t id) {
    // A missing row, a NULL key and a failed query all give an empty result; this helper reports
    // no error of its own.
    auto st = verbindung.vorbereiten(sql);
    if (!st || !st->binde_alle({id}))
        return std::nullopt;
    auto zeile = st->schritt();
    if (!zeile || !*zeile)
        return std::nullopt;
    auto key = st->optionaler_text(0);
    return key ? *key : std::nullopt;
}

constexpr std::string_view KEY_DER_RIEGE =
    "SELECT d.config_key FROM riege AS r JOIN disziplin AS d ON d.id = r.disziplin_id WHERE r.id = ?1";

// Gathers the first flaw over the rows of one undo. The methods return an error only for a failing
// query; a flaw is put into `mangel` instead, so a successful return does not mean that the row is
// usable. Once `mangel` is set, further calls check nothing.
class Ruecknahmepruefung {
public:
    Ruecknahmepruefung(Verbindung &verbindung, std::string zeile) : verbindung_(verbindung), zeile_(std::move(zeile)) {}

    Ergebnis<void> schueler(Zeilenwerte werte) { return pruefen(Ereignistabelle::schueler, std::move(werte), {}); }
    Ergebnis<void> riege(const Json &zeile) { return pruefen(Ereignistabelle::riege, einfuegewerte(zeile), {}); }
    // A re-inserted participation; its discipline through its squad, in the file or among `riegen` of the entry.
    Ergebnis<void> teilnahme(const Json &zeile, const Json &riegen = Json()) {
        std::optional<std::string> key;
        if (auto riege = ganzzahlfeld(feld(zeile, "riege_id"))) {
            // The database is asked first. When the squads themselves were deleted, the squad is
            // found only in the entry: for a participation in squad 7, the saved squad 7 with
            // `disziplin_id` 3 leads to the key of discipline 3. If neither way works, the row is
            // tested without a key.
            key = config_key_aus(verbindung_, KEY_DER_RIEGE, *riege);
            for (const auto &r : elemente(riegen))
                if (!key && ganzzahlfeld(feld(r, "id")) == riege)
                    if (auto disziplin = ganzzahlfeld(feld(r, "disziplin_id")))
                        key = config_key_aus(verbindung_, "SELECT config_key FROM disziplin WHERE id = ?1", *disziplin);
        }
        return pruefen(Ereignistabelle::teilnahme, einfuegewerte(zeile), std::move(key));
    }
    Ergebnis<void> teilnahme_werte(Zeilenwerte werte, std::optional<std::string> key) {
        return pruefen(Ereignistabelle::teilnahme, std::move(werte), std::move(key));
    }
    Ergebnis<void> teilnahmen(const Json &liste, const Json &riegen = Json()) {
        // Stops at the first failing query or flaw. Elements that are no objects are left out, as
        // the operations do not insert them either.
        for (const auto &t : elemente(liste))
            if (t.is_object())
                if (auto r = teilnahme(t, riegen); !r || mangel)
                    return r;
        return {};
    }

    // Read by `ruecknahme_pruefen` at the end, which moves it out as its result.
    std::optional<Zeilenmangel> mangel;

private:
    Ergebnis<void> pruefen(Ereignistabelle tabelle, Zeilenwerte werte, std::optional<std::string> key) {
        // Keeps the first flaw: without this test a later usable row would overwrite it with an
        // empty result.
        if (mangel)
            return {};
        auto gefunden = zeile_pruefen(verbindung_, tabelle, werte, std::move(key), zeile_);
        if (!gefunden)
            return std::unexpected(gefunden.error());
        mangel = std::move(*gefunden);
        return {};
    }

    Verbindung &verbindung_;
    std::string zeile_;
};

} // namespace

// Finds the first value an undo would write that the program cannot use, without writing anything.
// No flaw also comes back when there is nothing to write: for `schueler_anlegen`, which only
// deletes, for an unknown `art`, and for a snapshot so incomplete that the operation refuses it
// anyway. `zeile` is the wording by which the flaw names its row.
Ergebnis<std::optional<Zeilenmangel>> ruecknahme_pruefen(Verbindung &verbindung, std::string_view art,
                                                         const std::optional<Json> &davor,
                                                         const std::optional<Json> &danach, std::string zeile) {
    Ruecknahmepruefung p(verbindung, std::move(zeile));
    const Json leer;
    // With an empty value in place of a missing snapshot, `feld` answers null for every key and
    // the branches need no test of their own.
    const Json &alt = davor ? *davor : leer;
    Ergebnis<void> r;
    if (art == "ergebnis" && danach) {
        // The UPDATE of `mache_ergebnis_rueckgaengig`; the row's other columns are not written.
        if (auto id = ganzzahlfeld(feld(alt, "teilnahme_id"))) {
            const Json &leistung = feld(alt, "leistung");
            // The zeros for `schueler_id` and `riege_id` merely complete the row for
            // `zeile_pruefen`; the undo does not write them. The key is looked up through the
            // participation's present squad, since this undo does not move it.
            r = p.teilnahme_werte(
                {{"id", *id},
                 {"schueler_id", 0},
                 {"riege_id", 0},
                 {"leistung", leistung.is_number() ? SqlWert(leistung.get<double>()) : SqlWert(nullptr)},
                 {"messmethode", textfeld(feld(alt, "messmethode"))},
                 {"ohne_sportprothese", ganzzahlfeld(feld(alt, "ohne_sportprothese"))},
                 {"erfasst_am", textfeld(feld(alt, "erfasst_am"))}},
                config_key_aus(verbindung,
                               "SELECT d.config_key FROM teilnahme AS t JOIN riege AS r ON r.id = t.riege_id "
                               "JOIN disziplin AS d ON d.id = r.disziplin_id WHERE t.id = ?1",
                               *id));
        }
    } else if (art == "schueler_aendern" && danach) {
        // The UPDATE of `mache_aendern_rueckgaengig` (the number stays), then the participations it re-inserts.
        const Json &s = feld(alt, "schueler");
        if (auto id = ganzzahlfeld(feld(s, "id"))) {
            // Columns and conversions must mirror the UPDATE. The 0 for `nummer` only completes
            // the row, because that UPDATE leaves the number alone.
            r = p.schueler({{"id", *id},
                            {"vorname", textfeld(feld(s, "vorname"))},
                            {"nachname", textfeld(feld(s, "nachname"))},
                            {"klasse", textfeld(feld(s, "klasse"))},
                            {"geschlecht", textfeld(feld(s, "geschlecht"))},
                            {"geburtsjahr", ganzzahlfeld(feld(s, "geburtsjahr"))},
                            {"divers", ganzzahlfeld(feld(s, "divers"))},
                            {"behinderungsklasse", textfeld(feld(s, "behinderungsklasse"))},
                            {"nur_zwei_disziplinen_moeglich", ganzzahlfeld(feld(s, "nur_zwei_disziplinen_moeglich"))},
                            {"nummer", 0}});
            if (r)
                r = p.teilnahmen(feld(alt, "teilnahmen"));
        }
    } else if (art == "schueler_loeschen") {
        // Without a usable id `mache_loeschen_rueckgaengig` refuses before it writes, so there is
        // nothing to test. Otherwise the whole pupil row is tested, because here it is inserted
        // and not updated.
        if (const Json &s = feld(alt, "schueler"); ganzzahlfeld(feld(s, "id"))) {
            r = p.schueler(einfuegewerte(s));
            if (r)
                r = p.teilnahmen(feld(alt, "teilnahmen"));
        }
    } else if (art == "teilnahme_entfernen") {
        if (alt.is_object())
            r = p.teilnahme(alt);
    } else if (art == "riegen_loeschen") {
        // `r` is part of the condition so that a failed query is not overwritten by the next
        // squad. After a flaw the loop runs on, but `pruefen` returns at once.
        for (const auto &riege : elemente(feld(alt, "riegen")))
            if (r && riege.is_object())
                r = p.riege(riege);
        // The squads of the entry are handed along because they are not in the database at this
        // moment, and the disciplines of the participations can only be found through them.
        if (r)
            r = p.teilnahmen(feld(alt, "teilnahmen"), feld(alt, "riegen"));
    }
    if (!r)
        return std::unexpected(r.error());
    return std::move(p.mangel);
}

// An empty optional means that no operation exists for this `art`, which is different from an
// operation that refuses. The caller must hold an open transaction, as an operation may fail or
// refuse after some of its writes.
std::optional<Ergebnis<Ruecknahme>> ruecknahme_ausfuehren(Verbindung &verbindung, std::string_view art,
                                                          const std::optional<Json> &davor,
                                                          const std::optional<Json> &danach) {
    if (art == "ergebnis")
        return mache_ergebnis_rueckgaengig(verbindung, davor, danach);
    if (art == "schueler_anlegen")
        return mache_anlegen_rueckgaengig(verbindung, danach);
    if (art == "schueler_aendern")
        return mache_aendern_rueckgaengig(verbindung, davor, danach);
    if (art == "schueler_loeschen")
        return mache_loeschen_rueckgaengig(verbindung, davor);
    if (art == "teilnahme_entfernen")
        return mache_zuordnung_rueckgaengig(verbindung, davor);
    if (art == "riegen_loeschen")
        return mache_riegenloeschung_rueckgaengig(verbindung, davor);
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------
// One entry

std::optional<Json> lies_schnappschuss(const Json &spalte) {
    // A snapshot column that is NULL gives no snapshot; the operations then refuse if they need
    // it.
    if (!spalte.is_string())
        return std::nullopt;
    return kern::lies_json(spalte.get_ref<const std::string &>());
}

Ergebnis<Ruecknahme> verlaufseintrag_rueckgaengig_machen(Verbindung &verbindung, std::int64_t eintrag_id,
                                                         std::string_view zeitpunkt, bool ist_hauptrechner) {
    // The history table is made on first use. Creating it here lets an event without any history
    // answer with the refusal for an unknown entry, where the SELECT would otherwise fail.
    if (auto r = verbindung.stapel(VERLAUF_CREATE); !r)
        return std::unexpected(r.error());
    auto zeilen = zeilen_als_json(verbindung,
                                  "SELECT art, davor, danach, rueckgaengig_am FROM aenderungsverlauf "
                                  "WHERE id = ?1",
                                  {eintrag_id});
    if (!zeilen)
        return std::unexpected(zeilen.error());
    if (zeilen->empty())
        return abgelehnt("Diesen Eintrag gibt es nicht (mehr).");
    const Json &eintrag = zeilen->front();
    // The mark is the time of the undo as text; a NULL means that the entry is still open.
    if (feld(eintrag, "rueckgaengig_am").is_string())
        return abgelehnt("Diese Änderung wurde schon rückgängig gemacht.");
    // A missing `art` becomes an empty text. That is not "ergebnis", so another device is refused
    // here, and on the main computer no operation is found for it.
    const std::string art = textfeld(feld(eintrag, "art")).value_or("");
    // Another device may take back a mistyped result, but no change to pupils, participations or squads.
    if (!ist_hauptrechner && art != "ergebnis")
        return abgelehnt("Diese Änderung lässt sich nur direkt an diesem Rechner rückgängig machen, nicht über ein "
                         "anderes Gerät im Netzwerk.");
    auto davor = lies_schnappschuss(feld(eintrag, "davor"));
    auto danach = lies_schnappschuss(feld(eintrag, "danach"));

    // From the checks against the current rows to the mark: one write lock, so nothing interleaves.
    auto transaktion = Transaktion::beginne(verbindung);
    if (!transaktion)
        return std::unexpected(transaktion.error());
    auto ausgang = ruecknahme_ausfuehren(verbindung, art, davor, danach);
    if (!ausgang)
        return abgelehnt("Diese Art von Änderung lässt sich nicht rückgängig machen.");
    if (!*ausgang || std::holds_alternative<Abgelehnt>(**ausgang))
        return std::move(*ausgang); // the transaction rolls back on its way out
    // The mark belongs to the same transaction as the undo. Otherwise a failure between the two
    // could leave a change taken back while its entry still offers to be undone.
    if (auto r = verbindung.ausfuehren("UPDATE aenderungsverlauf SET rueckgaengig_am = ?1 WHERE id = ?2",
                                       {zeitpunkt, eintrag_id});
        !r)
        return std::unexpected(r.error());
    // The success message is returned only after the commit has worked; if it fails, the caller
    // gets the error instead of `Erledigt`.
    if (auto r = transaktion->bestaetige(); !r)
        return std::unexpected(r.error());
    return std::move(*ausgang);
}

} // namespace zuq::daten
