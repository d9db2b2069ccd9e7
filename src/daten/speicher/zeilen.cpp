/*
 * Reads the rows of the four event tables into the program's types and searches them for values
 * the program cannot use. A reader first fetches a row's columns, then a converter maps its
 * enumeration texts; groups have no such text and need the reader alone. lesen_und_umwandeln
 * drives both stages over a statement. The checks in the second half go through the same readers
 * and converters and add range rules, so a row that cannot be read is also found there. Reading
 * functions pass failures up as errors, while the checks turn a bad value into a Zeilenmangel.
 */
#include "daten/speicher/zeilen.hpp"

#include "daten/speicher/schema.hpp"
#include "kern/modell.hpp"
#include "kern/regelwerke/konfiguration.hpp"
#include "text/maskieren.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

#include <array>
#include <utility>

namespace zuq::daten {

namespace {

// Accepts each name wholly in lower or wholly in upper case. A mixed spelling such as
// Kleiner_ist_besser gives nothing, which disziplin_umwandeln turns into a value error.
std::optional<kern::Wertungsrichtung> wertungsrichtung_aus_spalte(std::string_view text) {
    if (text == "kleiner_ist_besser" || text == "KLEINER_IST_BESSER")
        return kern::Wertungsrichtung::kleiner_ist_besser;
    if (text == "groesser_ist_besser" || text == "GROESSER_IST_BESSER")
        return kern::Wertungsrichtung::groesser_ist_besser;
    return std::nullopt;
}

// A discipline row with its texts as stored. Keeping this stage apart from the conversion lets the
// callers tell a column that cannot be read from a text that maps to no enumeration value.
struct RoheDisziplin {
    std::int64_t id, von, bis;
    std::string config_key, name, kategorie, einheit, wertungsrichtung, geschlecht;
    std::optional<std::string> kennwert;
};

// Reads one column into `ziel`; on failure notes the column's name in `fehlspalte` (when asked) and returns the
// error.
#define ZUQ_LIES(ziel, ausdruck, name)                                                                                 \
    do {                                                                                                               \
        auto wert_ = (ausdruck);                                                                                       \
        if (!wert_) {                                                                                                  \
            if (fehlspalte)                                                                                            \
                *fehlspalte = (name);                                                                                  \
            return std::unexpected(wert_.error());                                                                     \
        }                                                                                                              \
        ziel = std::move(*wert_);                                                                                      \
    } while (false)

// Finds its columns by name on every row, so their order in the result does not matter. The first
// column that fails ends the function, so the order of the lines decides which one is named when
// several are unreadable.
Ergebnis<RoheDisziplin> lies_rohe_disziplin(const Anweisung &z, std::string_view *fehlspalte = nullptr) {
    RoheDisziplin r;
    ZUQ_LIES(r.id, z.ganzzahl("id"), "id");
    ZUQ_LIES(r.config_key, z.text("config_key"), "config_key");
    ZUQ_LIES(r.name, z.text("name"), "name");
    ZUQ_LIES(r.kategorie, z.text("kategorie"), "kategorie");
    ZUQ_LIES(r.einheit, z.text("einheit"), "einheit");
    ZUQ_LIES(r.wertungsrichtung, z.text("wertungsrichtung"), "wertungsrichtung");
    ZUQ_LIES(r.kennwert, z.optionaler_text("kennwert"), "kennwert");
    ZUQ_LIES(r.geschlecht, z.text("geschlecht"), "geschlecht");
    ZUQ_LIES(r.von, z.ganzzahl("altersklasse_von"), "altersklasse_von");
    ZUQ_LIES(r.bis, z.ganzzahl("altersklasse_bis"), "altersklasse_bis");
    return r;
}

// Gives the finished type at once, as a group holds no enumeration text. The range of `nummer` is
// not tested here but in zeilen_pruefen, so ordinary reading accepts any integer.
Ergebnis<Riege> lies_riege(const Anweisung &z, std::string_view *fehlspalte = nullptr) {
    Riege r;
    ZUQ_LIES(r.id, z.ganzzahl("id"), "id");
    ZUQ_LIES(r.disziplin_id, z.ganzzahl("disziplin_id"), "disziplin_id");
    ZUQ_LIES(r.klasse, z.text("klasse"), "klasse");
    ZUQ_LIES(r.kriterien, z.optionaler_text("kriterien"), "kriterien");
    ZUQ_LIES(r.nummer, z.ganzzahl("nummer"), "nummer");
    ZUQ_LIES(r.abgeschlossen, z.wahrheitswert("abgeschlossen"), "abgeschlossen");
    return r;
}

// A pupil row before its texts are converted.
struct RoherSchueler {
    // Complete except for the two members whose texts stand below; schueler_umwandeln sets those
    // and then moves the pupil out.
    Schueler schueler;
    std::string geschlecht;
    std::optional<std::string> behinderungsklasse;
};

// The result columns by name, looked up once per statement rather than once per row and column.
template <std::size_t N> struct Spalten {
    std::array<int, N> index{};
    // Stops at the first name the result lacks and returns that error, so a Spalten that comes
    // back successfully has an index for each of its N names.
    static Ergebnis<Spalten> finden(const Anweisung &z, const std::array<std::string_view, N> &namen) {
        Spalten s;
        for (std::size_t i = 0; i < N; ++i) {
            auto index = z.spaltenindex(namen[i]);
            if (!index)
                return std::unexpected(index.error());
            s.index[i] = *index;
        }
        return s;
    }
    int operator[](std::size_t i) const { return index[i]; }
};

// The order is shared with schueler_aus_zeile, where position i is both sp[i] and NAMEN[i]. A
// column moved or inserted here must move there too, or values land in the wrong members.
constexpr std::array<std::string_view, 10> SCHUELERSPALTEN = {
    "id",     "vorname",    "nachname",          "klasse", "geburtsjahr", "divers", "nur_zwei_disziplinen_moeglich",
    "nummer", "geschlecht", "behinderungsklasse"};

Ergebnis<RoherSchueler> schueler_aus_zeile(const Anweisung &z, const Spalten<10> &sp,
                                           std::string_view *fehlspalte = nullptr) {
    const auto &NAMEN = SCHUELERSPALTEN;
    RoherSchueler r;
    Schueler &s = r.schueler;
    // Read as a nullable number first: NULL leaves the member at its initial value, 0 gives false
    // and any other number gives true.
    std::optional<std::int64_t> nur_zwei;
    ZUQ_LIES(s.id, z.ganzzahl(sp[0]), NAMEN[0]);
    ZUQ_LIES(s.vorname, z.text(sp[1]), NAMEN[1]);
    ZUQ_LIES(s.nachname, z.text(sp[2]), NAMEN[2]);
    ZUQ_LIES(s.klasse, z.text(sp[3]), NAMEN[3]);
    ZUQ_LIES(s.geburtsjahr, z.ganzzahl(sp[4]), NAMEN[4]);
    ZUQ_LIES(s.divers, z.wahrheitswert(sp[5]), NAMEN[5]);
    ZUQ_LIES(nur_zwei, z.optionale_ganzzahl(sp[6]), NAMEN[6]);
    ZUQ_LIES(s.nummer, z.ganzzahl(sp[7]), NAMEN[7]);
    ZUQ_LIES(r.geschlecht, z.text(sp[8]), NAMEN[8]);
    ZUQ_LIES(r.behinderungsklasse, z.optionaler_text(sp[9]), NAMEN[9]);
    if (nur_zwei)
        s.nur_zwei_disziplinen_moeglich = *nur_zwei != 0;
    return r;
}

// Moves the pupil out of `r` on success, so `r` is used up afterwards. The sex is mapped first and
// is therefore the one named when both texts are bad.
Ergebnis<Schueler> schueler_umwandeln(RoherSchueler &r) {
    auto geschlecht = geschlecht_aus_spalte(r.geschlecht, "schueler.geschlecht");
    if (!geschlecht)
        return std::unexpected(geschlecht.error());
    r.schueler.geschlecht = *geschlecht;
    // NULL is allowed and leaves the class unset by this function, whereas a text that is present
    // must map. The error names the column with its table in front, which lesefehler_als_mangel
    // later cuts off.
    if (r.behinderungsklasse) {
        auto klasse = kern::behinderungsklasse_aus_text(*r.behinderungsklasse);
        if (!klasse)
            return std::unexpected(DatenFehler::wert("schueler.behinderungsklasse", *r.behinderungsklasse));
        r.schueler.behinderungsklasse = *klasse;
    }
    return std::move(r.schueler);
}

// Every row of `st` read by `lesen`, each converted by `umwandeln` as it comes; a failed read of any row wins over a
// failed conversion, of which the first in row order is the answer, as when all rows are read before the first is
// converted.
template <class T, class Lesen, class Umwandeln>
Ergebnis<std::vector<T>> lesen_und_umwandeln(Anweisung &st, Lesen &&lesen, Umwandeln &&umwandeln) {
    std::vector<T> liste;
    std::optional<DatenFehler> umwandlungsfehler;
    for (;;) {
        auto zeile = st.schritt();
        if (!zeile)
            return std::unexpected(zeile.error());
        if (!*zeile)
            break;
        auto roh = lesen(st);
        if (!roh)
            return std::unexpected(roh.error());
        // After a failed conversion the loop goes on only to find read errors. If row 2 does not
        // convert and row 5 cannot be read, the answer is the error of row 5; if every row can be
        // read, it is that of row 2.
        if (umwandlungsfehler)
            continue;
        auto wert = umwandeln(*roh);
        if (!wert)
            umwandlungsfehler = std::move(wert.error());
        else
            liste.push_back(std::move(*wert));
    }
    if (umwandlungsfehler)
        return std::unexpected(std::move(*umwandlungsfehler));
    return liste;
}

// A reader of rows whose columns `namen` are looked up at the first row.
template <class Aus_zeile> auto mit_spaltensuche(const std::array<std::string_view, 10> &namen, Aus_zeile aus_zeile) {
    // The indexes live inside the lambda, hence `mutable`. A reader belongs to one statement,
    // since it would reuse the positions for another. `namen` is held by reference and must
    // outlive the reader, as the constexpr arrays do.
    return [&namen, aus_zeile, spalten = std::optional<Spalten<10>>{}](
               const Anweisung &st) mutable -> decltype(aus_zeile(st, std::declval<const Spalten<10> &>(), nullptr)) {
        // The lookup waits for the first row because a kept statement learns of a changed table
        // only when it is stepped, and SELECT * may then deliver the columns at other positions.
        if (!spalten) {
            auto sp = Spalten<10>::finden(st, namen);
            if (!sp)
                return std::unexpected(sp.error());
            spalten = *sp;
        }
        return aus_zeile(st, *spalten, nullptr);
    };
}

// Expects a statement that is already prepared and bound and whose result has the names in
// SCHUELERSPALTEN. Further columns do no harm, as the ten are found by name.
Ergebnis<std::vector<Schueler>> schueler_aus_abfrage(Anweisung &st) {
    return lesen_und_umwandeln<Schueler>(st, mit_spaltensuche(SCHUELERSPALTEN, schueler_aus_zeile), schueler_umwandeln);
}

// Carries the measuring method as stored text until teilnahme_umwandeln maps it; the other nine
// columns go straight into `teilnahme`.
struct RoheTeilnahme {
    Teilnahme teilnahme;
    std::string messmethode;
};

// Keeps an absent result apart from a failed read: NULL is a success with an empty optional, and
// only a value that cannot be read as a number gives an error.
Ergebnis<std::optional<double>> optionale_kommazahl(const Anweisung &z, int index) {
    if (z.ist_null(index))
        return std::optional<double>{};
    auto wert = z.kommazahl(index);
    if (!wert)
        return std::unexpected(wert.error());
    return std::optional<double>{*wert};
}

// The positions are used as plain numbers in teilnahme_aus_zeile, so both must change together.
// The discipline key that the checks select in addition is not listed, because ordinary reading
// does not need it.
constexpr std::array<std::string_view, 10> TEILNAHMESPALTEN = {
    "id",     "schueler_id", "riege_id",        "leistung",   "ohne_sportprothese",
    "punkte", "platzpunkte", "gesamtpunktzahl", "erfasst_am", "messmethode"};

Ergebnis<RoheTeilnahme> teilnahme_aus_zeile(const Anweisung &z, const Spalten<10> &sp,
                                            std::string_view *fehlspalte = nullptr) {
    const auto &NAMEN = TEILNAHMESPALTEN;
    RoheTeilnahme r;
    Teilnahme &t = r.teilnahme;
    // Nullable like its counterpart for pupils: NULL leaves the member at its initial value, and a
    // number counts as true unless it is 0.
    std::optional<std::int64_t> ohne_prothese;
    ZUQ_LIES(t.id, z.ganzzahl(sp[0]), NAMEN[0]);
    ZUQ_LIES(t.schueler_id, z.ganzzahl(sp[1]), NAMEN[1]);
    ZUQ_LIES(t.riege_id, z.ganzzahl(sp[2]), NAMEN[2]);
    ZUQ_LIES(t.leistung, optionale_kommazahl(z, sp[3]), NAMEN[3]);
    ZUQ_LIES(ohne_prothese, z.optionale_ganzzahl(sp[4]), NAMEN[4]);
    ZUQ_LIES(t.punkte, z.optionale_ganzzahl(sp[5]), NAMEN[5]);
    ZUQ_LIES(t.platzpunkte, z.optionale_ganzzahl(sp[6]), NAMEN[6]);
    ZUQ_LIES(t.gesamtpunktzahl, z.optionale_ganzzahl(sp[7]), NAMEN[7]);
    ZUQ_LIES(t.erfasst_am, z.optionaler_text(sp[8]), NAMEN[8]);
    ZUQ_LIES(r.messmethode, z.text(sp[9]), NAMEN[9]);
    if (ohne_prothese)
        t.ohne_sportprothese = *ohne_prothese != 0;
    return r;
}

Ergebnis<Teilnahme> teilnahme_umwandeln(RoheTeilnahme &r) {
    // Only the stored upper-case text or the same word wholly in lower case.
    auto methode = kern::messmethode_aus_text(r.messmethode);
    if (!methode)
        return std::unexpected(DatenFehler::wert("teilnahme.messmethode", r.messmethode));
    r.teilnahme.messmethode = *methode;
    return std::move(r.teilnahme);
}

// Takes the outcome of preparing as it is, so a caller can pass it on unchecked; a failed
// preparation comes out as this function's own error.
Ergebnis<std::vector<Teilnahme>> teilnahmen_aus_abfrage(Ergebnis<Anweisung> st) {
    if (!st)
        return std::unexpected(st.error());
    return lesen_und_umwandeln<Teilnahme>(*st, mit_spaltensuche(TEILNAHMESPALTEN, teilnahme_aus_zeile),
                                          teilnahme_umwandeln);
}

#undef ZUQ_LIES

} // namespace

// `nach_id` leaves the switch by `break` and shares the last return, which also gives the function
// a result on every path.
std::string_view disziplin_abfrage(DisziplinReihenfolge reihenfolge) {
    switch (reihenfolge) {
    case DisziplinReihenfolge::fuer_verwaltung:
        return "SELECT * FROM disziplin ORDER BY kategorie, name, geschlecht, altersklasse_von";
    case DisziplinReihenfolge::nach_id:
        break;
    }
    return "SELECT * FROM disziplin ORDER BY id";
}

// `spalte` serves the error alone. Pupils and disciplines both have such a column, so the caller
// passes the name with its table, for example "disziplin.geschlecht".
Ergebnis<kern::Geschlecht> geschlecht_aus_spalte(std::string_view text, std::string_view spalte) {
    if (text == "W" || text == "w")
        return kern::Geschlecht::W;
    if (text == "M" || text == "m")
        return kern::Geschlecht::M;
    return std::unexpected(DatenFehler::wert(std::string(spalte), std::string(text)));
}

namespace {

// In this order: kategorie, wertungsrichtung, geschlecht.
Ergebnis<Disziplin> disziplin_umwandeln(RoheDisziplin &r) {
    auto kategorie = kern::kategorie_aus_text(r.kategorie);
    if (!kategorie)
        return std::unexpected(DatenFehler::wert("disziplin.kategorie", r.kategorie));
    auto richtung = wertungsrichtung_aus_spalte(r.wertungsrichtung);
    if (!richtung)
        return std::unexpected(DatenFehler::wert("disziplin.wertungsrichtung", r.wertungsrichtung));
    auto geschlecht = geschlecht_aus_spalte(r.geschlecht, "disziplin.geschlecht");
    if (!geschlecht)
        return std::unexpected(geschlecht.error());
    // The values are given by position and must follow the members of Disziplin; a swap of r.von
    // and r.bis would still compile. The moves come last, because the error paths above still need
    // the texts of `r`.
    return Disziplin{r.id,      std::move(r.config_key), std::move(r.name), *kategorie, std::move(r.einheit),
                     *richtung, std::move(r.kennwert),   *geschlecht,       r.von,      r.bis};
}

Ergebnis<std::vector<Disziplin>> disziplinen_aus_abfrage(Ergebnis<Anweisung> st) {
    if (!st)
        return std::unexpected(st.error());
    // The lambda is needed because a default argument is lost when a function is passed as a
    // callable: lesen_und_umwandeln calls its reader with the statement alone.
    return lesen_und_umwandeln<Disziplin>(
        *st, [](const Anweisung &z) { return lies_rohe_disziplin(z); }, disziplin_umwandeln);
}

// Has its own loop, since groups need no conversion stage. An error at any row drops the rows
// collected before it, so the caller gets the whole list or none.
Ergebnis<std::vector<Riege>> riegen_aus_abfrage(Ergebnis<Anweisung> st) {
    if (!st)
        return std::unexpected(st.error());
    std::vector<Riege> liste;
    for (;;) {
        auto zeile = st->schritt();
        if (!zeile)
            return std::unexpected(zeile.error());
        if (!*zeile)
            return liste;
        auto r = lies_riege(*st);
        if (!r)
            return std::unexpected(r.error());
        liste.push_back(std::move(*r));
    }
}

// Binds the pupil id, keeping the first error.
Ergebnis<Anweisung> mit_schueler(Ergebnis<Anweisung> st, std::int64_t schueler_id) {
    // A failed preparation skips the binding and is returned unchanged. Calls can so be nested,
    // and the function that reads the rows makes the one check.
    if (st) {
        if (auto b = st->binde_alle({schueler_id}); !b)
            return std::unexpected(b.error());
    }
    return st;
}

} // namespace

Ergebnis<std::vector<Disziplin>> disziplinen_lesen(Verbindung &verbindung, DisziplinReihenfolge reihenfolge) {
    return disziplinen_aus_abfrage(verbindung.vorbereiten(disziplin_abfrage(reihenfolge)));
}

Ergebnis<std::vector<Riege>> riegen_lesen(Verbindung &verbindung) {
    return riegen_aus_abfrage(verbindung.vorbereiten("SELECT * FROM riege ORDER BY id"));
}

// Should several groups carry the number, the one with the lowest id is returned. An empty
// optional means that no group has it, while an unreadable row is an error.
Ergebnis<std::optional<Riege>> finde_riege_mit_nummer(Verbindung &verbindung, std::int64_t nummer) {
    // mit_schueler binds any one integer.
    auto liste = riegen_aus_abfrage(
        mit_schueler(verbindung.vorbereiten("SELECT * FROM riege WHERE nummer = ?1 ORDER BY id LIMIT 1"), nummer));
    if (!liste)
        return std::unexpected(liste.error());
    if (liste->empty())
        return std::optional<Riege>{};
    return std::optional<Riege>{std::move(liste->front())};
}

// The IN form lists a group once even if the pupil has several entries in it, where a plain join
// would repeat it.
Ergebnis<std::vector<Riege>> riegen_des_schuelers_lesen(Verbindung &verbindung, std::int64_t schueler_id) {
    return riegen_aus_abfrage(mit_schueler(
        verbindung.vorbereiten(
            "SELECT * FROM riege WHERE id IN (SELECT riege_id FROM teilnahme WHERE schueler_id = ?1) ORDER BY id"),
        schueler_id));
}

// Goes from the pupil's entries over their groups to the disciplines. IN again keeps each
// discipline single, even when two of the pupil's groups belong to the same one.
Ergebnis<std::vector<Disziplin>> disziplinen_des_schuelers_lesen(Verbindung &verbindung, std::int64_t schueler_id) {
    return disziplinen_aus_abfrage(
        mit_schueler(verbindung.vorbereiten("SELECT * FROM disziplin WHERE id IN (SELECT r.disziplin_id FROM riege r "
                                            "JOIN teilnahme t ON t.riege_id = r.id WHERE t.schueler_id = ?1) "
                                            "ORDER BY id"),
                     schueler_id));
}

Ergebnis<std::vector<Schueler>> schueler_lesen(Verbindung &verbindung) {
    auto st = verbindung.vorbereiten("SELECT * FROM schueler ORDER BY id");
    if (!st)
        return std::unexpected(st.error());
    return schueler_aus_abfrage(*st);
}

// `sql` must deliver all ten names of SCHUELERSPALTEN. They are looked up at the first row, so a
// query that lacks one still succeeds as long as it finds nothing.
Ergebnis<std::vector<Schueler>> schueler_abfrage_lesen(Verbindung &verbindung, std::string_view sql,
                                                       std::initializer_list<SqlWert> werte) {
    auto st = verbindung.vorbereiten(sql);
    if (!st)
        return std::unexpected(st.error());
    if (auto b = st->binde_alle(werte); !b)
        return std::unexpected(b.error());
    return schueler_aus_abfrage(*st);
}

Ergebnis<std::vector<Teilnahme>> teilnahmen_abfrage_lesen(Verbindung &verbindung, std::string_view sql,
                                                          std::initializer_list<SqlWert> werte) {
    auto st = verbindung.vorbereiten(sql);
    // On a failed preparation there is nothing to bind; the error travels on in `st`, and
    // teilnahmen_aus_abfrage returns it.
    if (st) {
        if (auto b = st->binde_alle(werte); !b)
            return std::unexpected(b.error());
    }
    return teilnahmen_aus_abfrage(std::move(st));
}

// An empty optional means only that no row has this id. A row that is there but cannot be read or
// converted is reported as an error, so callers can tell the two apart.
Ergebnis<std::optional<Schueler>> finde_schueler(Verbindung &verbindung, std::int64_t schueler_id) {
    auto st = verbindung.vorbereiten("SELECT * FROM schueler WHERE id = ?1");
    if (!st)
        return std::unexpected(st.error());
    if (auto b = st->binde_alle({schueler_id}); !b)
        return std::unexpected(b.error());
    auto liste = schueler_aus_abfrage(*st);
    if (!liste)
        return std::unexpected(liste.error());
    if (liste->empty())
        return std::optional<Schueler>{};
    return std::optional<Schueler>{std::move(liste->front())};
}

Ergebnis<std::vector<Teilnahme>> teilnahmen_lesen(Verbindung &verbindung) {
    return teilnahmen_aus_abfrage(verbindung.vorbereiten("SELECT * FROM teilnahme ORDER BY id"));
}

// ---------------------------------------------------------------------------------------------------------
// Rows the program cannot use

namespace {

// Quotes a stored text for a message and cuts it to at most 40 bytes first, so that a long value
// cannot swamp the sentence. The limit counts bytes, not characters.
std::string text_fuer_satz(std::string_view text) {
    constexpr std::size_t HOECHSTENS = 40;
    if (text.size() <= HOECHSTENS)
        return zuq::text::zitat(text, zuq::text::Zitatform::DebugUnicode);
    // text[ende] is the first byte left out. If it is a continuation byte, the cut would split a
    // character and moves back: a two-byte letter at bytes 39 and 40 moves it from 40 to 39, and
    // the letter is dropped whole.
    std::size_t ende = HOECHSTENS;
    while (ende > 0 && (static_cast<unsigned char>(text[ende]) & 0xC0) == 0x80)
        --ende;
    return zuq::text::zitat(std::string(text.substr(0, ende)) + "…", zuq::text::Zitatform::DebugUnicode);
}

// The value in column `index` of the current row as a sentence names it, whatever its storage class.
std::string wert_der_spalte(const Anweisung &st, int index) {
    // The overload by name passes -1 for a column the result lacks, which is why the range is
    // tested before the statement is asked.
    if (index < 0 || index >= st.spaltenanzahl())
        return "keiner";
    if (st.ist_null(index))
        return "leer";
    // The first reader that accepts the value decides how it is worded; NULL is already settled
    // above, and what none of the three accepts gets the last sentence.
    if (auto g = st.ganzzahl(index))
        return fmt::format("{}", *g);
    if (auto k = st.kommazahl(index))
        return fmt::format("{}", *k);
    if (auto t = st.text(index))
        return text_fuer_satz(*t);
    return "Binärdaten oder ungültiger Text";
}

std::string wert_der_spalte(const Anweisung &st, std::string_view name) {
    auto index = st.spaltenindex(name);
    return wert_der_spalte(st, index ? *index : -1);
}

// A failed read or conversion of a row as the flaw it names: the column the reader stopped at, or the column of an
// enumeration text that does not map.
std::pair<std::string, std::string> lesefehler_als_mangel(const Anweisung &st, const DatenFehler &fehler,
                                                          std::string_view fehlspalte) {
    // A value error brings its own column and text; "schueler.geschlecht" is cut to "geschlecht",
    // as the message names the table separately. For other errors the column comes from
    // `fehlspalte` and the value from the current row, so `st` must still stand on the row that
    // failed.
    if (fehler.art == DatenFehler::Art::Wert) {
        auto punkt = fehler.spalte.find('.');
        return {punkt == std::string::npos ? fehler.spalte : fehler.spalte.substr(punkt + 1),
                text_fuer_satz(fehler.text)};
    }
    return {std::string(fehlspalte), wert_der_spalte(st, fehlspalte)};
}

// NULL passes, as a count may be absent. Both ends are allowed: 0 and ZAEHLWERT_HOECHSTENS are in
// range, -1 is not.
bool im_zaehlbereich(std::optional<std::int64_t> wert) {
    return !wert || (*wert >= 0 && *wert <= ZAEHLWERT_HOECHSTENS);
}

// A stored sprint value is the typed one rounded to at most a tenth: it may lie this far outside the window the typed
// value was inside.
constexpr double RUNDUNG_HOECHSTENS = 0.05;

// Finite and above 0, and inside the window of the result check of at least one entry of the built-in rule sets for
// the discipline (widened by the rounding); a discipline that no rule set knows with both bounds takes any such
// value.
bool leistung_brauchbar(double wert, std::optional<std::string_view> config_key) {
    if (!std::isfinite(wert) || wert <= 0)
        return false;
    // Without a key there is no rule set entry to compare with, so finite and above 0 is all that
    // is asked.
    if (!config_key)
        return true;
    // Becomes true when a rule set has a window and the value lies outside it. Only then does the
    // end of the loop mean unusable; if neither rule set knows the key, the value is accepted.
    bool begrenzt = false;
    for (auto system : {kern::Wertungssystem::wettkampf, kern::Wertungssystem::wettbewerb}) {
        const auto *eintrag = kern::disziplin_finden(kern::regelwerk_fuer(system), *config_key);
        if (!eintrag)
            continue;
        auto bereich = kern::plausibelbereich(*eintrag);
        // One match is enough. With a window from 5 to 30, a stored 30.04 passes and 30.06 does
        // not, and an entry without a window accepts the value at once.
        if (!bereich || (wert >= bereich->unten - RUNDUNG_HOECHSTENS && wert <= bereich->oben + RUNDUNG_HOECHSTENS))
            return true;
        begrenzt = true;
    }
    return !begrenzt;
}

// One column as the two checks put it into their SELECT. tabelle_pruefen adds only those with
// `vorhanden` false, since x.* already delivers the others; zeile_pruefen writes out all of them.
struct Spaltenvorgabe {
    std::string name;
    std::string vorgabe;   // the SQL text of the value a row gets without it: the table's DEFAULT or NULL
    bool vorhanden = true; // false: a column only the schema upgrade adds
};

// The columns of `tabelle` in the file with their defaults, then those the upgrade would still add. The schema is
// ours (checked before any row is read), so the defaults are our own literals.
Ergebnis<std::vector<Spaltenvorgabe>> spaltenvorgaben(Verbindung &verbindung, std::string_view tabelle) {
    auto st = verbindung.vorbereiten("SELECT name, dflt_value FROM pragma_table_info(?1)");
    if (!st)
        return std::unexpected(st.error());
    if (auto b = st->binde_alle({tabelle}); !b)
        return std::unexpected(b.error());
    std::vector<Spaltenvorgabe> spalten;
    for (;;) {
        auto zeile = st->schritt();
        if (!zeile)
            return std::unexpected(zeile.error());
        if (!*zeile)
            break;
        auto name = st->text(0);
        if (!name)
            return std::unexpected(name.error());
        auto vorgabe = st->optionaler_text(1);
        if (!vorgabe)
            return std::unexpected(vorgabe.error());
        // SQLite reports a default as SQL text, with the quotes of a string literal, so it can go
        // into a SELECT unchanged. A column without a default is reported as NULL and gets the
        // word NULL here.
        spalten.push_back({std::move(*name), vorgabe->value_or("NULL"), true});
    }
    for (const NachgetrageneSpalte &n : nachgetragene_spalten()) {
        // Passes over columns of other tables and those the file already has, so that a column is
        // not selected twice once the upgrade has run.
        if (n.tabelle != tabelle ||
            std::any_of(spalten.begin(), spalten.end(), [&](const Spaltenvorgabe &s) { return s.name == n.spalte; }))
            continue;
        // The 8 is the length of "DEFAULT " with its space: "INTEGER NOT NULL DEFAULT 0" gives
        // "0". Everything after it is taken, so the default must be the last part of the type
        // text.
        auto stelle = n.typ.find("DEFAULT ");
        spalten.push_back(
            {std::string(n.spalte),
             stelle == std::string_view::npos ? std::string("NULL") : std::string(n.typ.substr(stelle + 8)), false});
    }
    return spalten;
}

constexpr std::string_view CONFIG_KEY_SPALTE = "disziplin_config_key";

// Every row of `st`, read and checked one at a time; `zeile` names the row in the sentence, else its id does.
Ergebnis<std::optional<Zeilenmangel>> zeilen_pruefen(Anweisung &st, Ereignistabelle tabelle, const std::string *zeile) {
    // Both are filled at the first row that needs them and kept outside the lambda, so the names
    // are looked up once for the whole statement.
    std::optional<Spalten<10>> spalten;
    std::optional<int> config_key_index;
    return ersten_mangel_suchen(st, [&](Anweisung &) -> Ergebnis<std::optional<Zeilenmangel>> {
        // Adds the table and the name of the row to a column and its value. A name given by the
        // caller wins; otherwise an id of 17 reads "mit der id 17", and a row whose id is itself
        // unreadable still gets a wording.
        auto mangel = [&](std::pair<std::string, std::string> stelle) -> Ergebnis<std::optional<Zeilenmangel>> {
            std::string genannt;
            if (zeile)
                genannt = *zeile;
            else if (auto id = st.ganzzahl("id"))
                genannt = fmt::format("mit der id {}", *id);
            else
                genannt = "ohne lesbare id";
            return std::optional<Zeilenmangel>{Zeilenmangel{std::string(tabellenname(tabelle)), std::move(genannt),
                                                            std::move(stelle.first), std::move(stelle.second)}};
        };
        // The readers set this to the column at which they stop. The converters do not, so their
        // errors are handed on with an empty name and have to carry the column themselves.
        std::string_view fehlspalte;
        switch (tabelle) {
        case Ereignistabelle::disziplin: {
            auto roh = lies_rohe_disziplin(st, &fehlspalte);
            if (!roh)
                return mangel(lesefehler_als_mangel(st, roh.error(), fehlspalte));
            if (auto d = disziplin_umwandeln(*roh); !d)
                return mangel(lesefehler_als_mangel(st, d.error(), {}));
            break;
        }
        case Ereignistabelle::riege:
            // After a successful read the number's range is the only rule left for a group; `r`
            // stays in scope in the else branch.
            if (auto r = lies_riege(st, &fehlspalte); !r)
                return mangel(lesefehler_als_mangel(st, r.error(), fehlspalte));
            else if (!im_zaehlbereich(r->nummer))
                return mangel({"nummer", fmt::format("{}", r->nummer)});
            break;
        case Ereignistabelle::schueler: {
            // A missing column fails the whole check as an error, because it concerns the
            // statement and not the value of one row.
            if (!spalten) {
                auto sp = Spalten<10>::finden(st, SCHUELERSPALTEN);
                if (!sp)
                    return std::unexpected(sp.error());
                spalten = *sp;
            }
            auto roh = schueler_aus_zeile(st, *spalten, &fehlspalte);
            if (!roh)
                return mangel(lesefehler_als_mangel(st, roh.error(), fehlspalte));
            auto s = schueler_umwandeln(*roh);
            if (!s)
                return mangel(lesefehler_als_mangel(st, s.error(), {}));
            if (auto stelle = schueler_unbrauchbar(*s))
                return mangel(std::move(*stelle));
            break;
        }
        case Ereignistabelle::teilnahme: {
            if (!spalten) {
                auto sp = Spalten<10>::finden(st, TEILNAHMESPALTEN);
                if (!sp)
                    return std::unexpected(sp.error());
                spalten = *sp;
                // Unlike the ten columns above, this one may be missing without an error; the
                // index then stays empty.
                if (auto index = st.spaltenindex(CONFIG_KEY_SPALTE))
                    config_key_index = *index;
            }
            auto roh = teilnahme_aus_zeile(st, *spalten, &fehlspalte);
            if (!roh)
                return mangel(lesefehler_als_mangel(st, roh.error(), fehlspalte));
            auto t = teilnahme_umwandeln(*roh);
            if (!t)
                return mangel(lesefehler_als_mangel(st, t.error(), {}));
            // Stays empty when the column is absent, NULL or unreadable. The result is then tested
            // without the window of a discipline, and the row is not reported for its key.
            std::optional<std::string> config_key;
            if (config_key_index)
                if (auto k = st.optionaler_text(*config_key_index))
                    config_key = std::move(*k);
            if (auto stelle = teilnahme_unbrauchbar(*t, config_key))
                return mangel(std::move(*stelle));
            break;
        }
        }
        return std::optional<Zeilenmangel>{};
    });
}

} // namespace

// The row is put in without quotes because it is already a phrase, such as "mit der id 17"; table
// and column are bare names and get them.
std::string zeilenmangel_satz(const Zeilenmangel &mangel) {
    return fmt::format("In der Tabelle „{}“ steht in der Zeile {} in der Spalte „{}“ ein Wert, den ZUQ-Tool nicht "
                       "verwenden kann: {}.",
                       mangel.tabelle, mangel.zeile, mangel.spalte, mangel.wert);
}

std::string wert_fuer_satz(const SqlWert &wert) {
    // Words a value that is not yet in a row as wert_der_spalte does one that is: NULL reads
    // "leer", text is shortened and quoted, and numbers are printed by fmt.
    return std::visit(
        [](const auto &w) -> std::string {
            using T = std::decay_t<decltype(w)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>)
                return "leer";
            else if constexpr (std::is_same_v<T, std::string>)
                return text_fuer_satz(w);
            else
                return fmt::format("{}", w);
        },
        wert.inhalt());
}

// Nothing means usable; otherwise the pair holds the column and its value as text. It works on the
// finished type, so values that cannot be read or mapped must be caught before, as zeilen_pruefen
// does.
std::optional<std::pair<std::string, std::string>> schueler_unbrauchbar(const Schueler &schueler) {
    // The pupil form reads a birth year as "-" and digits that fit 64 bits: the lowest it stores is -INT64_MAX, so
    // every difference of two years it stores still fits.
    if (schueler.geburtsjahr == std::numeric_limits<std::int64_t>::min())
        return std::pair{std::string("geburtsjahr"), fmt::format("{}", schueler.geburtsjahr)};
    if (!im_zaehlbereich(schueler.nummer))
        return std::pair{std::string("nummer"), fmt::format("{}", schueler.nummer)};
    return std::nullopt;
}

// Tests the result first, then the three counts in the order listed, and answers with the first
// flaw. An absent result is usable, and without a `config_key` it is held to no discipline's
// window.
std::optional<std::pair<std::string, std::string>> teilnahme_unbrauchbar(const Teilnahme &teilnahme,
                                                                         std::optional<std::string_view> config_key) {
    if (teilnahme.leistung && !leistung_brauchbar(*teilnahme.leistung, config_key))
        return std::pair{std::string("leistung"), fmt::format("{}", *teilnahme.leistung)};
    // An empty count passes im_zaehlbereich, so *wert is reached only when there is a number to
    // print.
    for (auto [name, wert] : {std::pair{"punkte", teilnahme.punkte}, std::pair{"platzpunkte", teilnahme.platzpunkte},
                              std::pair{"gesamtpunktzahl", teilnahme.gesamtpunktzahl}})
        if (!im_zaehlbereich(wert))
            return std::pair{std::string(name), fmt::format("{}", *wert)};
    return std::nullopt;
}

// tabelle_pruefen writes this name directly into its SQL and spaltenvorgaben compares it with the
// schema's entries, so it must match the table's name exactly.
std::string_view tabellenname(Ereignistabelle tabelle) {
    switch (tabelle) {
    case Ereignistabelle::disziplin:
        return "disziplin";
    case Ereignistabelle::riege:
        return "riege";
    case Ereignistabelle::schueler:
        return "schueler";
    case Ereignistabelle::teilnahme:
        break;
    }
    return "teilnahme";
}

// Can also check a file that the schema upgrade has not reached: the columns still to come are
// selected as constants with their defaults, so the readers find every name. A missing column `c`
// with default 0 adds `, 0 AS "c"`.
Ergebnis<std::optional<Zeilenmangel>> tabelle_pruefen(Verbindung &verbindung, Ereignistabelle tabelle) {
    const std::string_view name = tabellenname(tabelle);
    auto spalten = spaltenvorgaben(verbindung, name);
    if (!spalten)
        return std::unexpected(spalten.error());
    std::string sql = "SELECT x.*";
    for (const auto &s : *spalten)
        if (!s.vorhanden)
            sql += fmt::format(", {} AS \"{}\"", s.vorgabe, s.name);
    // Only entries need the discipline key, to choose the window of their result. LEFT JOIN keeps
    // an entry whose group or discipline does not exist; it is checked with a NULL key, where an
    // inner join would leave it out unseen.
    if (tabelle == Ereignistabelle::teilnahme)
        sql += fmt::format(", d.config_key AS {} FROM teilnahme AS x LEFT JOIN riege AS r ON r.id = x.riege_id "
                           "LEFT JOIN disziplin AS d ON d.id = r.disziplin_id",
                           CONFIG_KEY_SPALTE);
    else
        sql += fmt::format(" FROM {} AS x", name);
    // The search meets the rows by rising id, so of several flawed rows the lowest id comes first.
    sql += " ORDER BY x.id";
    auto st = verbindung.vorbereiten(sql);
    if (!st)
        return std::unexpected(st.error());
    return zeilen_pruefen(*st, tabelle, nullptr);
}

// Checks a row given as values without storing it. A SELECT without FROM delivers them as a single
// row, which then goes through the same zeilen_pruefen as the stored ones. Names in `werte` that
// are not columns of the table are passed over.
Ergebnis<std::optional<Zeilenmangel>> zeile_pruefen(Verbindung &verbindung, Ereignistabelle tabelle,
                                                    std::span<const std::pair<std::string, SqlWert>> werte,
                                                    std::optional<std::string> config_key, std::string zeile) {
    auto spalten = spaltenvorgaben(verbindung, tabellenname(tabelle));
    if (!spalten)
        return std::unexpected(spalten.error());
    std::string sql = "SELECT ";
    std::vector<SqlWert> gebunden;
    bool erste = true;
    for (const auto &s : *spalten) {
        if (!erste)
            sql += ", ";
        erste = false;
        // The last value of a column counts, as in the row the JSON reader builds.
        auto wert = std::find_if(werte.rbegin(), werte.rend(), [&](const auto &w) { return w.first == s.name; });
        // Given values are bound, and only defaults go in as SQL text. Parameters count from 1 in
        // the order of binding, so the size after the push is the number: with the first and third
        // of three columns given, the list reads ?1, the default, ?2.
        if (wert != werte.rend()) {
            gebunden.push_back(wert->second);
            sql += fmt::format("?{}", gebunden.size());
        } else {
            sql += s.vorgabe;
        }
        sql += fmt::format(" AS \"{}\"", s.name);
    }
    if (tabelle == Ereignistabelle::teilnahme) {
        // Added after the loop, so that its number follows those of the table's columns; the alias
        // is the name under which zeilen_pruefen looks for the key.
        gebunden.push_back(std::move(config_key));
        sql += fmt::format(", ?{} AS {}", gebunden.size(), CONFIG_KEY_SPALTE);
    }
    auto st = verbindung.vorbereiten(sql);
    if (!st)
        return std::unexpected(st.error());
    if (auto b = st->binde_alle(gebunden); !b)
        return std::unexpected(b.error());
    // The caller's name for the row replaces the id in the message, since such a row may come
    // without a usable id.
    return zeilen_pruefen(*st, tabelle, &zeile);
}

} // namespace zuq::daten
