/*
 * Looks for the first row of an event database that the program could not use.
 * `erster_zeilenmangel` reads the four event tables, then the AUTOINCREMENT sequences, then the
 * change history, and ends at the first failing query or flaw. The history's test looks up squads
 * and disciplines through `ruecknahme_pruefen`, and by then those tables have already passed their
 * own test. `pruefe_zeilen` turns the flaw into an error with a sentence for the user.
 */
#include "daten/veranstaltung/zeilenpruefung.hpp"

#include "daten/verlauf/ruecknahme.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "kern/json_lesen.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

namespace zuq::daten {

namespace {

// The rows of `sql` on a table the file may lack (both are made on first use), each asked about by `pruefen`.
template <class Pruefen>
Ergebnis<std::optional<Zeilenmangel>> falls_vorhanden_pruefen(Verbindung &verbindung, std::string_view tabelle,
                                                              std::string_view sql, Pruefen &&pruefen) {
    // SQLite refuses to prepare a SELECT on a table that does not exist, so the schema is asked
    // first. A table that is absent counts as one without flaws.
    auto da =
        verbindung.ganzzahl_abfrage("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", {tabelle});
    if (!da)
        return std::unexpected(da.error());
    if (*da == 0)
        return std::optional<Zeilenmangel>{};
    auto st = verbindung.vorbereiten(sql);
    if (!st)
        return std::unexpected(st.error());
    return ersten_mangel_suchen(*st, pruefen);
}

// AUTOINCREMENT gives the next history entry the sequence plus one: at its end every write would fail.
Ergebnis<std::optional<Zeilenmangel>> folgen_pruefen(Verbindung &verbindung) {
    return falls_vorhanden_pruefen(verbindung, "sqlite_sequence", "SELECT name, seq FROM sqlite_sequence",
                                   [](const Anweisung &st) -> Ergebnis<std::optional<Zeilenmangel>> {
                                       auto name = st.text(0);
                                       auto folge = st.ganzzahl(1);
                                       // Both ends of the range pass, so a sequence equal to
                                       // `FOLGE_HOECHSTENS` is still usable and one more is a
                                       // flaw. A value that cannot be read as a number also falls
                                       // through to the flaw below.
                                       if (folge && *folge >= 0 && *folge <= FOLGE_HOECHSTENS)
                                           return std::optional<Zeilenmangel>{};
                                       return std::optional<Zeilenmangel>{
                                           Zeilenmangel{"sqlite_sequence",
                                                        name ? fmt::format("für „{}“", *name) : "ohne lesbaren Namen",
                                                        "seq", folge ? fmt::format("{}", *folge) : "keine Zahl"}};
                                   });
}

// An unreadable column and a NULL both come back as no snapshot, so neither stops the walk through
// the history.
std::optional<Json> schnappschuss_aus(const Anweisung &st, int index) {
    auto text = st.optionaler_text(index);
    if (!text || !*text)
        return std::nullopt;
    return kern::lies_json(**text);
}

// Each entry as the list reads it, its id with room left, and one that may still be undone as its undo would write.
Ergebnis<std::optional<Zeilenmangel>> verlauf_pruefen(Verbindung &verbindung) {
    // The order must match the first six columns of the SELECT, because the column number of the
    // statement is used as the index here. The two snapshots follow as columns 6 and 7.
    constexpr std::string_view SPALTEN[] = {"id", "zeitpunkt", "art", "beschreibung", "quelle", "rueckgaengig_am"};
    return falls_vorhanden_pruefen(
        verbindung, "aenderungsverlauf",
        "SELECT id, zeitpunkt, art, beschreibung, quelle, rueckgaengig_am, davor, danach FROM aenderungsverlauf "
        "ORDER BY id",
        [&](const Anweisung &st) -> Ergebnis<std::optional<Zeilenmangel>> {
            auto id = st.ganzzahl(0);
            const std::string genannt = id ? fmt::format("mit der id {}", *id) : std::string("ohne lesbare id");
            auto eintrag = verlaufseintrag_aus_zeile(st);
            if (!eintrag) {
                // The list's reader stops at the first column it cannot read; which one, it does not say.
                std::size_t spalte = !id ? 0 : 5;
                // The 5 means that nothing has been found yet; if it is still there after the
                // loop, the blame falls on `rueckgaengig_am`. With `zeitpunkt` and `art` readable
                // but `beschreibung` not, the loop ends with 3. An unreadable id has already set 0
                // and skips the loop.
                for (std::size_t i = 1; i < 5 && spalte == 5; ++i)
                    if (!st.text(static_cast<int>(i)))
                        spalte = i;
                return std::optional<Zeilenmangel>{
                    Zeilenmangel{"aenderungsverlauf", genannt, std::string(SPALTEN[spalte]), "kein lesbarer Text"}};
            }
            if (eintrag->id < 0 || eintrag->id > FOLGE_HOECHSTENS)
                return std::optional<Zeilenmangel>{
                    Zeilenmangel{"aenderungsverlauf", genannt, "id", fmt::format("{}", eintrag->id)}};
            if (eintrag->rueckgaengig_am)
                return std::optional<Zeilenmangel>{}; // undone entries are never undone again
            auto mangel = ruecknahme_pruefen(verbindung, eintrag->art, schnappschuss_aus(st, 6),
                                             schnappschuss_aus(st, 7), genannt);
            if (!mangel || !*mangel)
                return mangel;
            // The flaw from the undo test names the table that would be written. It is wrapped so
            // that the report points at the history entry, with the target column as part of the
            // value, for instance "-1 für teilnahme.leistung".
            return std::optional<Zeilenmangel>{
                Zeilenmangel{"aenderungsverlauf", genannt, "davor",
                             fmt::format("{} für {}.{}", (*mangel)->wert, (*mangel)->tabelle, (*mangel)->spalte)}};
        });
}

} // namespace

Ergebnis<std::optional<Zeilenmangel>> erster_zeilenmangel(Verbindung &verbindung) {
    for (auto tabelle :
         {Ereignistabelle::disziplin, Ereignistabelle::riege, Ereignistabelle::schueler, Ereignistabelle::teilnahme}) {
        auto mangel = tabelle_pruefen(verbindung, tabelle);
        // A failed query and a found flaw leave the same way; only a table without either lets the
        // next one be read.
        if (!mangel || *mangel)
            return mangel;
    }
    auto mangel = folgen_pruefen(verbindung);
    if (!mangel || *mangel)
        return mangel;
    return verlauf_pruefen(verbindung);
}

Ergebnis<void> pruefe_zeilen(Verbindung &verbindung) {
    auto mangel = erster_zeilenmangel(verbindung);
    if (!mangel)
        return std::unexpected(mangel.error());
    if (*mangel)
        return std::unexpected(DatenFehler::veranstaltung(zeilenmangel_satz(**mangel)));
    return {};
}

} // namespace zuq::daten
