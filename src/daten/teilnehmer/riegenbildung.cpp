/*
 * Forms squads from pupils and disciplines, then gives them their numbers. A run finds each
 * pupil's disciplines, groups the pupils of a discipline by the criteria, and adds the squads and
 * participations that the database lacks. Numbering then reads the squads back and sorts them by
 * keys taken from their class text, so it has to follow the assignment. The class text links the
 * two halves: grouping joins the criteria values with " - ", and sorting splits them again. Both
 * steps share one transaction, while the outermost run first checks the criteria against those of
 * squads already stored.
 */
#include "daten/teilnehmer/riegenbildung.hpp"

#include "daten/speicher/texte_lesen.hpp"
#include "kern/behinderung.hpp"
#include "kern/json_streng.hpp"
#include "kern/modell.hpp"
#include "kern/schueler_import.hpp"
#include "kern/sortierung.hpp"
#include "text/maskieren.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace zuq::daten {

namespace {

// Becomes part of a squad's stored class text, by which a later run finds the squad again. With
// another word here, existing squads would no longer match.
constexpr std::string_view UNBEKANNT = "Unbekannt";

// Decimal text of a 128-bit value (fmt's own support for it depends on how fmt was built).
std::string ganzzahl_text(__int128 wert) {
    // Zero leaves through this branch too, which matters because the digit loop below would give
    // an empty text for it.
    if (wert >= std::numeric_limits<std::int64_t>::min() && wert <= std::numeric_limits<std::int64_t>::max())
        return fmt::format("{}", static_cast<std::int64_t>(wert));
    bool negativ = wert < 0;
    // Negated as an unsigned value, since the smallest 128-bit number has no positive counterpart
    // in the signed type.
    unsigned __int128 betrag = negativ ? -static_cast<unsigned __int128>(wert) : static_cast<unsigned __int128>(wert);
    std::string ziffern;
    while (betrag != 0) {
        // The lowest digit comes first and the sign is added last, so a single reversal puts both
        // in place.
        ziffern.push_back(static_cast<char>('0' + static_cast<int>(betrag % 10)));
        betrag /= 10;
    }
    if (negativ)
        ziffern.push_back('-');
    std::reverse(ziffern.begin(), ziffern.end());
    return ziffern;
}

kern::DisziplinMerkmale merkmale(const Disziplin &d) {
    std::optional<std::string_view> kennwert;
    if (d.kennwert)
        kennwert = *d.kennwert;
    return {d.name, kennwert, d.kategorie, d.geschlecht};
}

// The separator stands only between parts: "5a" and "m" with " - " give "5a - m", one part stays
// as it is, and no parts give an empty text.
std::string join(const std::vector<std::string> &teile, std::string_view trenner) {
    std::string text;
    for (std::size_t i = 0; i < teile.size(); ++i) {
        if (i > 0)
            text += trenner;
        text += teile[i];
    }
    return text;
}

// The run's own view of a pupil: the record and its position in the pupil order.
std::vector<const Schueler *> in_schuelerfolge(const std::vector<Schueler> &schueler) {
    // Each name key is built once per pupil instead of in every comparison. The result points into
    // `schueler`, so that vector must outlive it and must not be reallocated.
    std::vector<std::pair<Namensschluessel, const Schueler *>> schluessel;
    schluessel.reserve(schueler.size());
    for (const auto &s : schueler)
        schluessel.emplace_back(namensschluessel(s), &s);
    std::sort(schluessel.begin(), schluessel.end(),
              [](const auto &a, const auto &b) { return vergleiche_namensschluessel(a.first, b.first) < 0; });
    std::vector<const Schueler *> folge;
    folge.reserve(schueler.size());
    for (const auto &[k, s] : schluessel)
        folge.push_back(s);
    return folge;
}

// The bounds are worded as classes under the `wettbewerb` system and as ages otherwise, matching
// how `anwendbare_disziplinen` compares them.
std::string beschreibung_ohne_teilnehmer(const Disziplin &d, kern::Wertungssystem wertungssystem) {
    return fmt::format("{} ({}, {})", d.name, d.geschlecht == kern::Geschlecht::W ? "Mädchen" : "Jungen",
                       wertungssystem == kern::Wertungssystem::wettbewerb
                           ? kern::klassenangabe(d.altersklasse_von, d.altersklasse_bis)
                           : kern::altersangabe(d.altersklasse_von, d.altersklasse_bis));
}

// Goes from the class text to an index and from there to the entry. The pointer leads into a
// vector, so it is stale once `riege_vermerken` adds a squad to the same discipline.
Riegeneintrag *eintrag_suchen(RiegenJeDisziplin &riegen, std::int64_t disziplin_id, std::string_view klasse) {
    auto d = riegen.find(disziplin_id);
    if (d == riegen.end())
        return nullptr;
    auto r = d->second.nach_text.find(std::string(klasse));
    return r == d->second.nach_text.end() ? nullptr : &d->second.riegen[r->second];
}

// The index is the size before the append, so both containers must change together. `emplace`
// keeps an existing entry: of two squads with the same class text, the one noted first is the one
// found later.
void riege_vermerken(RiegenJeDisziplin &riegen, std::int64_t disziplin_id, Riegeneintrag eintrag) {
    auto &d = riegen[disziplin_id];
    d.nach_text.emplace(eintrag.klasse, d.riegen.size());
    d.riegen.push_back(std::move(eintrag));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Applicable disciplines

std::vector<std::size_t> anwendbare_disziplinen(const Schueler &schueler, std::span<const Disziplin> disziplinen,
                                                std::int64_t wettkampfjahr, kern::Wertungssystem wertungssystem) {
    // Works in two stages: first every discipline that fits the pupil's sex and age or class is
    // collected, then each category is narrowed to its closest fit. The result holds indices into
    // `disziplinen`, not ids.
    std::optional<std::int64_t> wert; // class level or age
    if (wertungssystem == kern::Wertungssystem::wettbewerb) {
        if (auto stufe = kern::klassenstufe(schueler.klasse))
            wert = *stufe;
    } else {
        // The year comes from the settings unchecked: a difference that does not fit is no age at all.
        std::int64_t alter = 0;
        if (!__builtin_sub_overflow(wettkampfjahr, schueler.geburtsjahr, &alter))
            wert = alter;
    }
    // A class text without a level, or a year that overflows, leaves the pupil without disciplines
    // and so without new squads.
    if (!wert)
        return {};

    std::vector<std::size_t> kandidaten;
    for (std::size_t i = 0; i < disziplinen.size(); ++i) {
        const Disziplin &d = disziplinen[i];
        // Both bounds belong to the range: 12 fits 12 to 13 as well as 10 to 12.
        if (d.geschlecht != schueler.geschlecht || *wert < d.altersklasse_von || *wert > d.altersklasse_bis)
            continue;
        // Applies only to a pupil with a disability class, and only outside `wettbewerb`: a
        // discipline that has no factor for that class is left out.
        if (wertungssystem != kern::Wertungssystem::wettbewerb && schueler.behinderungsklasse &&
            kern::disziplin_ohne_faktor(merkmale(d), schueler.geschlecht, *schueler.behinderungsklasse))
            continue;
        kandidaten.push_back(i);
    }

    // Groups by (kategorie, geschlecht) in order of first occurrence; the sex is the pupil's throughout.
    std::vector<std::vector<std::size_t>> gruppen;
    // Runs parallel to `gruppen`: the same index names a category here and its disciplines there,
    // so both grow together.
    std::vector<kern::Kategorie> gruppen_kategorie;
    for (std::size_t i : kandidaten) {
        auto it = std::find(gruppen_kategorie.begin(), gruppen_kategorie.end(), disziplinen[i].kategorie);
        if (it == gruppen_kategorie.end()) {
            gruppen_kategorie.push_back(disziplinen[i].kategorie);
            gruppen.push_back({i});
        } else {
            gruppen[static_cast<std::size_t>(it - gruppen_kategorie.begin())].push_back(i);
        }
    }

    std::vector<std::size_t> gewaehlt;
    for (std::size_t g = 0; g < gruppen.size(); ++g) {
        auto &gruppe = gruppen[g];
        // At 12 or 13 a category that offers a ball of 80g or 200g loses its entries beginning
        // with "Kugel". This comes before the bounds are compared, because otherwise a removed
        // entry could set the highest lower bound and push the ball out.
        if (wertungssystem != kern::Wertungssystem::wettbewerb && (*wert == 12 || *wert == 13)) {
            bool ball = std::any_of(gruppe.begin(), gruppe.end(), [&](std::size_t i) {
                return disziplinen[i].kennwert == "80g" || disziplinen[i].kennwert == "200g";
            });
            if (ball)
                std::erase_if(gruppe, [&](std::size_t i) { return disziplinen[i].name.starts_with("Kugel"); });
        }
        // Can happen only if the entries with those ball weights had names beginning with "Kugel"
        // themselves.
        if (gruppe.empty())
            continue;
        // The highest lower bound wins, as the range that starts closest to the pupil. At age 12,
        // 12 to 15 beats 10 to 13; disciplines with the same lower bound all stay, so a category
        // can yield several.
        std::int64_t groesstes_von = std::numeric_limits<std::int64_t>::min();
        for (std::size_t i : gruppe)
            groesstes_von = std::max(groesstes_von, disziplinen[i].altersklasse_von);
        std::erase_if(gruppe, [&](std::size_t i) { return disziplinen[i].altersklasse_von != groesstes_von; });
        // Endurance goes one step further: among equal lower bounds only the smallest upper bound
        // stays. Of 12 to 13 and 12 to 15 the first remains, and two with identical bounds both
        // remain.
        if (gruppe.size() >= 2 && gruppen_kategorie[g] == kern::Kategorie::ausdauer) {
            std::int64_t kleinstes_bis = std::numeric_limits<std::int64_t>::max();
            for (std::size_t i : gruppe)
                kleinstes_bis = std::min(kleinstes_bis, disziplinen[i].altersklasse_bis);
            std::erase_if(gruppe, [&](std::size_t i) { return disziplinen[i].altersklasse_bis != kleinstes_bis; });
        }
        gewaehlt.insert(gewaehlt.end(), gruppe.begin(), gruppe.end());
    }
    // The indices were gathered category by category; sorting brings them back to the order of
    // `disziplinen`.
    std::sort(gewaehlt.begin(), gewaehlt.end());
    return gewaehlt;
}

// ---------------------------------------------------------------------------------------------------------
// Criteria

namespace {

// `riegenkriterium_aus_text` searches this list, so a new criterion that is missing here would be
// treated as an unknown text.
constexpr Riegenkriterium ALLE_KRITERIEN[] = {Riegenkriterium::klasse, Riegenkriterium::geschlecht,
                                              Riegenkriterium::disziplin, Riegenkriterium::altersklasse,
                                              Riegenkriterium::klasse_desc};

} // namespace

// The same words stand in the criteria lists saved with the squads. Changing one would stop saved
// lists from matching a new request.
std::string_view als_text(Riegenkriterium kriterium) {
    switch (kriterium) {
    case Riegenkriterium::klasse:
        return "klasse";
    case Riegenkriterium::geschlecht:
        return "geschlecht";
    case Riegenkriterium::disziplin:
        return "disziplin";
    case Riegenkriterium::altersklasse:
        return "altersklasse";
    case Riegenkriterium::klasse_desc:
        return "klasse_desc";
    }
    // Reached only by a value outside the enumerators.
    return "klasse";
}

// Inverts `als_text` by comparing with each spelling. The match is exact, so "Klasse" with a
// capital letter names no criterion.
std::optional<Riegenkriterium> riegenkriterium_aus_text(std::string_view text) {
    for (Riegenkriterium k : ALLE_KRITERIEN)
        if (als_text(k) == text)
            return k;
    return std::nullopt;
}

// Equals what `kriterien_aus_text` reads from a stored ["klasse"], so both forms count as the same
// list when compared.
std::vector<std::string> nur_klasse_kriterien() {
    return {std::string(als_text(Riegenkriterium::klasse))};
}

// The list must hold exactly one key; "klasse" given twice does not count as class-only.
bool ist_nur_klasse(std::span<const std::string> kriterien) {
    return kriterien.size() == 1 && riegenkriterium_aus_text(kriterien[0]) == Riegenkriterium::klasse;
}

// ---------------------------------------------------------------------------------------------------------
// Criteria tree

std::string kriterienwert(const Schueler &schueler, std::string_view schluessel, std::int64_t wettkampfjahr) {
    // An unknown key does not fail: it gives every pupil the same value and so adds a level with a
    // single group.
    const auto kriterium = riegenkriterium_aus_text(schluessel);
    if (!kriterium)
        return std::string(UNBEKANNT);
    switch (*kriterium) {
    case Riegenkriterium::klasse:
        return schueler.klasse.empty() ? std::string(UNBEKANNT) : schueler.klasse;
    case Riegenkriterium::geschlecht:
        return schueler.geschlecht == kern::Geschlecht::M ? "m" : "w";
    // `riegen_zuteilen` already works discipline by discipline, so this key need not split
    // anything. Its constant value still fills a place in the path, which keeps parts and keys
    // aligned for `riegenwerte`.
    case Riegenkriterium::disziplin:
        return "Alle";
    // A birth year of 0 counts as missing and is replaced by the competition year minus 10: with
    // 2025 the group is "Jahrgang 2015".
    case Riegenkriterium::altersklasse: {
        // 128 bits: "minus 10" of the smallest 64-bit year must not wrap.
        __int128 jahr = schueler.geburtsjahr != 0 ? __int128{schueler.geburtsjahr} : __int128{wettkampfjahr} - 10;
        // `jahrgang_aus_teil` looks for exactly this beginning when the squads are sorted.
        return "Jahrgang " + ganzzahl_text(jahr);
    }
    case Riegenkriterium::klasse_desc:
        break; // orders only, groups nobody
    }
    return std::string(UNBEKANNT);
}

// Splits by the first key and calls itself with the remaining keys for each group. Groups appear
// in the order in which their first member comes, so the order of the pupils decides the order of
// the squads.
std::vector<Kriteriengruppe> riegen_beschreibung(std::span<const Schueler *const> schueler,
                                                 std::span<const std::string> kriterien, std::int64_t wettkampfjahr) {
    // Met only on the outermost call, since the recursion below runs only while at least one key
    // remains.
    if (kriterien.empty())
        return {Kriteriengruppe{"default", {schueler.begin(), schueler.end()}, {}}};
    std::vector<Kriteriengruppe> gruppen;
    std::unordered_map<std::string, std::size_t> stelle;
    for (const Schueler *s : schueler) {
        std::string wert = kriterienwert(*s, kriterien.front(), wettkampfjahr);
        // `try_emplace` copies the text into the map, so it can still be moved into the new group
        // afterwards.
        auto [it, neu] = stelle.try_emplace(wert, gruppen.size());
        if (neu)
            gruppen.push_back(Kriteriengruppe{std::move(wert), {}, {}});
        gruppen[it->second].mitglieder.push_back(s);
    }
    if (kriterien.size() > 1) {
        for (auto &g : gruppen) {
            // Each group has at least one member and so gets at least one subgroup. `abflachen`
            // relies on this, because it takes a group without subgroups for a leaf. Members are
            // then cleared and remain at the leaves alone.
            g.untergruppen = riegen_beschreibung(g.mitglieder, kriterien.subspan(1), wettkampfjahr);
            g.mitglieder.clear();
        }
    }
    return gruppen;
}

// The groups hold pointers to the caller's records, which must stay in place as long as the result
// is used.
std::vector<Kriteriengruppe> riegen_beschreibung(std::span<const Schueler> schueler,
                                                 std::span<const std::string> kriterien, std::int64_t wettkampfjahr) {
    std::vector<const Schueler *> zeiger;
    zeiger.reserve(schueler.size());
    for (const auto &s : schueler)
        zeiger.push_back(&s);
    return riegen_beschreibung(std::span<const Schueler *const>(zeiger), kriterien, wettkampfjahr);
}

namespace {

// Walks the tree depth first with one shared path: a name is pushed before the descent, copied
// into each leaf below it and popped afterwards, so the path leaves the call as it came.
void abflachen(const std::vector<Kriteriengruppe> &gruppen, std::vector<std::string> &pfad,
               std::vector<Kriterienblatt> &blaetter) {
    for (const auto &g : gruppen) {
        pfad.push_back(g.name);
        if (g.untergruppen.empty())
            blaetter.push_back(Kriterienblatt{pfad, g.mitglieder});
        else
            abflachen(g.untergruppen, pfad, blaetter);
        pfad.pop_back();
    }
}

} // namespace

// A group "5a" with subgroups "m" and "w" gives two leaves with the paths "5a", "m" and "5a", "w".
std::vector<Kriterienblatt> kriterienbaum_abflachen(const std::vector<Kriteriengruppe> &gruppen) {
    std::vector<std::string> pfad;
    std::vector<Kriterienblatt> blaetter;
    abflachen(gruppen, pfad, blaetter);
    return blaetter;
}

// Builds the JSON array that is stored with a squad, for example ["klasse", "geschlecht"], and []
// for no keys. `kriterien_aus_text` reads it back.
std::string kriterientext(std::span<const std::string> kriterien) {
    std::string aus = "[";
    for (std::size_t k = 0; k < kriterien.size(); ++k) {
        if (k > 0)
            aus += ", ";
        text::json_text_anhaengen(aus, kriterien[k], text::JsonForm::Ascii);
    }
    aus += ']';
    return aus;
}

// ---------------------------------------------------------------------------------------------------------
// Working tables

Ergebnis<std::int64_t> lege_riege_an(Verbindung &verbindung, RiegenJeDisziplin &riegen, std::int64_t disziplin_id,
                                     std::string_view klasse, std::optional<std::string_view> kriterien) {
    // The number 0 marks a squad as not yet numbered; `riegen_nummerieren` later treats every
    // number below 1 that way.
    auto r = verbindung.ausfuehren(
        "INSERT INTO riege (disziplin_id, klasse, kriterien, nummer, abgeschlossen) VALUES (?1, ?2, ?3, 0, 0)",
        {disziplin_id, klasse, kriterien});
    if (!r)
        return std::unexpected(r.error());
    // Must be read before the connection inserts anything else. The table in memory is changed
    // only after the insert succeeded, so it does not name a squad that was refused.
    std::int64_t id = verbindung.letzte_zeilen_id();
    // Absent criteria stay absent here as they do in the row, because `riegen_zuteilen` tells the
    // two cases apart.
    std::optional<std::string> kopie;
    if (kriterien)
        kopie = std::string(*kriterien);
    riege_vermerken(riegen, disziplin_id, Riegeneintrag{std::string(klasse), id, std::move(kopie)});
    return id;
}

Ergebnis<std::uint64_t> lege_teilnahme_an(Verbindung &verbindung, SchuelerJeRiege &teilnehmer, std::int64_t riege_id,
                                          std::span<const Schueler *const> mitglieder) {
    // Creates an empty set for a squad without participants, so new and existing squads take the
    // same path.
    auto &vorhanden = teilnehmer[riege_id];
    std::vector<std::int64_t> neu;
    std::optional<Anweisung> einfuegen; // prepared once per squad, and only when somebody is missing
    for (const Schueler *s : mitglieder) {
        if (vorhanden.contains(s->id))
            continue;
        if (!einfuegen) {
            auto st = verbindung.vorbereiten(
                "INSERT INTO teilnahme (schueler_id, riege_id, messmethode) VALUES (?1, ?2, 'MANUELL')");
            if (!st)
                return std::unexpected(st.error());
            einfuegen.emplace(std::move(*st));
        }
        // The one statement serves all pupils of the call, so it is reset before new values are
        // bound.
        einfuegen->zuruecksetzen();
        if (auto r = einfuegen->binde_alle({s->id, riege_id}); !r)
            return std::unexpected(r.error());
        // On a failure the rows already inserted are not in `vorhanden`. The caller has to give up
        // the run and roll back rather than go on with this table.
        if (auto r = einfuegen->ausfuehren(); !r)
            return std::unexpected(r.error());
        neu.push_back(s->id);
    }
    // Noted only now: the skip test looks at the table as it stood when the call began.
    vorhanden.insert(neu.begin(), neu.end());
    // Counts inserted rows only; pupils who already took part are not included.
    return static_cast<std::uint64_t>(neu.size());
}

// ---------------------------------------------------------------------------------------------------------
// Assignment

Ergebnis<RiegenbildungErgebnis> riegen_zuteilen(Verbindung &verbindung, std::span<const std::string> kriterien,
                                                std::int64_t wettkampfjahr, kern::Wertungssystem wertungssystem,
                                                bool nur_klasse) {
    auto schueler = schueler_lesen(verbindung);
    if (!schueler)
        return std::unexpected(schueler.error());
    // The position in this list is used as the index of a discipline below, both for its pupils
    // and for its squads.
    auto disziplinen = disziplinen_lesen(verbindung, DisziplinReihenfolge::nach_id);
    if (!disziplinen)
        return std::unexpected(disziplinen.error());

    // Pupils are visited in name order, so each discipline's list has that order too, and with it
    // the groups and the new participations.
    const std::vector<const Schueler *> folge = in_schuelerfolge(*schueler);
    std::vector<std::vector<const Schueler *>> schueler_je_disziplin(disziplinen->size());
    for (const Schueler *s : folge)
        for (std::size_t i : anwendbare_disziplinen(*s, *disziplinen, wettkampfjahr, wertungssystem))
            schueler_je_disziplin[i].push_back(s);

    // Loaded before anything is added, so a repeated run finds its earlier squads and inserts only
    // what is missing.
    auto riegen = riegen_lesen(verbindung);
    if (!riegen)
        return std::unexpected(riegen.error());
    RiegenJeDisziplin riegen_je_disziplin;
    for (auto &r : *riegen)
        riege_vermerken(riegen_je_disziplin, r.disziplin_id, Riegeneintrag{r.klasse, r.id, r.kriterien});

    SchuelerJeRiege teilnehmer;
    {
        auto st = verbindung.vorbereiten("SELECT riege_id, schueler_id FROM teilnahme ORDER BY id");
        if (!st)
            return std::unexpected(st.error());
        for (;;) {
            auto zeile = st->schritt();
            if (!zeile)
                return std::unexpected(zeile.error());
            // No further row: the table is complete.
            if (!*zeile)
                break;
            auto riege_id = st->ganzzahl(0);
            if (!riege_id)
                return std::unexpected(riege_id.error());
            auto schueler_id = st->ganzzahl(1);
            if (!schueler_id)
                return std::unexpected(schueler_id.error());
            teilnehmer[*riege_id].insert(*schueler_id);
        }
    }

    // Written out once, because every squad of the run stores the same text.
    const std::string text_der_kriterien = kriterientext(kriterien);
    RiegenbildungErgebnis ergebnis;

    // Ensures the squad `klasse` of `d` and its members' participations.
    auto in_riege = [&](const Disziplin &d, const std::string &klasse, std::span<const Schueler *const> mitglieder,
                        bool allgemein) -> Ergebnis<void> {
        std::int64_t riege_id = 0;
        // The pointer is used only in this branch, where no squad is added that could move the
        // entries.
        if (Riegeneintrag *vorhanden = eintrag_suchen(riegen_je_disziplin, d.id, klasse)) {
            riege_id = vorhanden->id;
            // A squad without a list, such as one from a class-only run, receives the present
            // criteria. A list already stored is left alone, even when it differs.
            if (allgemein && !vorhanden->kriterien) {
                auto r = verbindung.ausfuehren("UPDATE riege SET kriterien = ?1 WHERE id = ?2",
                                               {text_der_kriterien, riege_id});
                if (!r)
                    return std::unexpected(r.error());
                vorhanden->kriterien = text_der_kriterien;
            }
        } else {
            ++ergebnis.neue_riegen;
            // Class-only squads are stored without a list; `bestehende_riegenkriterien` recognises
            // them by that and by a class text without " - ".
            std::optional<std::string_view> k;
            if (allgemein)
                k = text_der_kriterien;
            auto id = lege_riege_an(verbindung, riegen_je_disziplin, d.id, klasse, k);
            if (!id)
                return std::unexpected(id.error());
            riege_id = *id;
        }
        auto n = lege_teilnahme_an(verbindung, teilnehmer, riege_id, mitglieder);
        if (!n)
            return std::unexpected(n.error());
        ergebnis.neue_teilnahmen += *n;
        return {};
    };

    for (std::size_t i = 0; i < disziplinen->size(); ++i) {
        const Disziplin &d = (*disziplinen)[i];
        const auto &mitglieder = schueler_je_disziplin[i];
        // Reported to the caller instead of being given an empty squad. Squads this discipline
        // already has are not touched.
        if (mitglieder.empty()) {
            ergebnis.disziplinen_ohne_teilnehmer.push_back(beschreibung_ohne_teilnehmer(d, wertungssystem));
            continue;
        }
        if (!nur_klasse) {
            for (const auto &blatt :
                 kriterienbaum_abflachen(riegen_beschreibung(mitglieder, kriterien, wettkampfjahr))) {
                // The joined path is the squad's class text and, with the discipline, its identity
                // across runs: "5a - m" is found again, "5a" would be another squad.
                if (auto r = in_riege(d, join(blatt.pfad, " - "), blatt.mitglieder, true); !r)
                    return std::unexpected(r.error());
            }
            continue;
        }
        // Class-only: one group per class text in order of first occurrence, then in natural class order.
        struct Klassengruppe {
            std::string name;
            std::vector<const Schueler *> mitglieder;
        };
        std::vector<Klassengruppe> gruppen;
        // The keys are views into the pupils' class texts, which live in `schueler` until the
        // function ends.
        std::unordered_map<std::string_view, std::size_t> stelle;
        for (const Schueler *s : mitglieder) {
            auto [it, neu] = stelle.try_emplace(s->klasse, gruppen.size());
            // Grouped by the raw text but named by the replacement. Pupils without a class and
            // pupils of a class called "Unbekannt" form two groups here, yet `in_riege` puts both
            // into the same squad.
            if (neu)
                gruppen.push_back({s->klasse.empty() ? std::string(UNBEKANNT) : s->klasse, {}});
            gruppen[it->second].mitglieder.push_back(s);
        }
        // Decides the order in which new squads are inserted and so their ids, which settle the
        // numbering when sort keys are equal.
        kern::sortiere_natuerlich(gruppen, [](const Klassengruppe &g) -> std::string_view { return g.name; });
        for (const auto &g : gruppen) {
            if (auto r = in_riege(d, g.name, g.mitglieder, false); !r)
                return std::unexpected(r.error());
        }
    }
    return ergebnis;
}

// ---------------------------------------------------------------------------------------------------------
// Numbering

std::strong_ordering operator<=>(const Schluesselteil &a, const Schluesselteil &b) {
    // The kind is compared first, so a number and a text still have a fixed order and are never
    // compared by content.
    if (a.art != b.art)
        return a.art <=> b.art;
    if (a.art == Schluesselteil::Art::Zahl) {
        if (a.zahl < b.zahl)
            return std::strong_ordering::less;
        if (a.zahl > b.zahl)
            return std::strong_ordering::greater;
        return std::strong_ordering::equal;
    }
    // Texts compare character by character, so "10a" comes before "5a". Only the key with the
    // negated class number orders by value.
    return a.text <=> b.text;
}

// Strings all digits together and skips everything else: "5a" gives 5, "10b2" gives 102, and a
// text without digits gives 0.
__int128 klassennummer_aus_ziffern(std::string_view text) {
    constexpr auto GROESSTE = static_cast<unsigned __int128>(std::numeric_limits<__int128>::max());
    unsigned __int128 wert = 0;
    for (char z : text) {
        if (z < '0' || z > '9')
            continue;
        auto ziffer = static_cast<unsigned>(z - '0');
        // Tested before the multiplication, so nothing wraps. A number beyond the signed 128-bit
        // maximum counts as 0, and whatever passes can be cast and negated without loss.
        if (wert > (GROESSTE - ziffer) / 10)
            return 0;
        wert = wert * 10 + ziffer;
    }
    return static_cast<__int128>(wert);
}

namespace {

// Splits "5a - m - Alle" into three parts and an empty text into none. A separator at the end
// yields an empty last part. The parts are views into the given text.
std::vector<std::string_view> teile_der_klasse(std::string_view klasse) {
    std::vector<std::string_view> teile;
    if (klasse.empty())
        return teile;
    constexpr std::string_view TRENNER = " - ";
    for (;;) {
        auto pos = klasse.find(TRENNER);
        if (pos == std::string_view::npos) {
            teile.push_back(klasse);
            return teile;
        }
        teile.push_back(klasse.substr(0, pos));
        klasse.remove_prefix(pos + TRENNER.size());
    }
}

// The position of the last `schluessel` among the first `m` keys.
std::optional<std::size_t> letzte_stelle(const std::vector<std::string> &schluessel, std::size_t m,
                                         Riegenkriterium gesucht) {
    std::optional<std::size_t> stelle;
    for (std::size_t i = 0; i < m; ++i)
        if (riegenkriterium_aus_text(schluessel[i]) == gesucht)
            stelle = i;
    return stelle;
}

// The 9999 for a missing or unreadable year places such squads behind those with ordinary years.
std::int64_t jahrgang_aus_teil(std::optional<std::string_view> teil) {
    constexpr std::string_view PRAEFIX = "Jahrgang ";
    if (!teil || !teil->starts_with(PRAEFIX))
        return 9999;
    std::string_view rest = teil->substr(PRAEFIX.size());
    // Only the first word counts. Without a space `find` gives `npos`, and the whole rest is
    // taken.
    rest = rest.substr(0, rest.find(' '));
    return lies_ganzzahl_wie_int(rest).value_or(9999);
}

// Names must match exactly. All others share the last rank, so the following key parts decide
// among them.
std::int64_t disziplinrang(std::string_view name) {
    if (name == "Sprint")
        return 0;
    if (name == "Weitsprung")
        return 1;
    if (name == "Ballwurf")
        return 2;
    if (name == "Schlagballwurf")
        return 3;
    return 999;
}

} // namespace

Riegenwerte riegenwerte(const Riege &riege, const Disziplin &disziplin, const KriterienWahl &wahl) {
    // Takes the class text apart again to recover what the grouping put in. Sex and discipline
    // come from the discipline record, not from the text.
    const auto teile = teile_der_klasse(riege.klasse);
    std::optional<std::string_view> klasse;
    std::optional<std::string_view> jahr;
    if (const auto *liste = std::get_if<KriterienWahl::Liste>(&wahl.wahl)) {
        // The key at position i belongs to the part at position i. A squad formed with other
        // criteria may have fewer parts than there are keys, and the smaller count keeps the
        // access within both lists.
        const std::size_t m = std::min(teile.size(), liste->schluessel.size());
        if (auto i = letzte_stelle(liste->schluessel, m, Riegenkriterium::klasse))
            klasse = teile[*i];
        if (auto i = letzte_stelle(liste->schluessel, m, Riegenkriterium::altersklasse))
            jahr = teile[*i];
    } else {
        // A single key says nothing about the parts, so a fixed layout is assumed: the class first
        // and the year third. In "5a - m - Jahrgang 2014" these are "5a" and 2014.
        if (!teile.empty())
            klasse = teile[0];
        if (teile.size() >= 3)
            jahr = teile[2];
    }
    Riegenwerte w;
    w.klasse = std::string(klasse.value_or(""));
    w.jahrgang = jahrgang_aus_teil(jahr);
    w.geschlecht = disziplin.geschlecht == kern::Geschlecht::M ? 0 : 1;
    w.buchstabe = disziplin.geschlecht == kern::Geschlecht::M ? "m" : "w";
    w.rang = disziplinrang(disziplin.name);
    w.disziplin = disziplin.name;
    // Needs `w.klasse` to be set already; without a class part the number is 0.
    w.klassennummer = klassennummer_aus_ziffern(w.klasse);
    return w;
}

// Nothing comes back for an unknown key, and `riegenschluessel` then leaves that part out of the
// sort key.
std::optional<Schluesselteil> riegen_sortierschluessel(std::string_view schluessel, const Riegenwerte &w) {
    const auto kriterium = riegenkriterium_aus_text(schluessel);
    if (!kriterium)
        return std::nullopt;
    switch (*kriterium) {
    case Riegenkriterium::klasse:
        return Schluesselteil::aus_text(w.klasse);
    case Riegenkriterium::geschlecht:
        return Schluesselteil::aus_zahl(w.geschlecht);
    case Riegenkriterium::disziplin:
        return Schluesselteil::aus_text(w.disziplin);
    case Riegenkriterium::klasse_desc:
        // The sort ascends, so the negated number puts higher classes first: -10 comes before -5.
        return Schluesselteil::aus_zahl(-w.klassennummer);
    case Riegenkriterium::altersklasse:
        return Schluesselteil::aus_zahl(w.jahrgang);
    }
    return std::nullopt;
}

Riegenschluessel riegenschluessel(const Riege &riege, const Disziplin &disziplin, const KriterienWahl &wahl) {
    const Riegenwerte w = riegenwerte(riege, disziplin, wahl);
    Riegenschluessel k;
    // A list sorts by its own keys alone, without added tie-breakers. If none of them is known,
    // the key is empty, all squads compare equal and their id order stays.
    if (const auto *liste = std::get_if<KriterienWahl::Liste>(&wahl.wahl)) {
        for (const auto &s : liste->schluessel)
            if (auto teil = riegen_sortierschluessel(s, w))
                k.push_back(std::move(*teil));
        return k;
    }
    using T = Schluesselteil;
    // A key that names nothing orders as "klasse".
    switch (riegenkriterium_aus_text(std::get<KriterienWahl::Einzeln>(wahl.wahl).schluessel)
                .value_or(Riegenkriterium::klasse)) {
    case Riegenkriterium::disziplin:
        // Each single key is followed by further parts that separate squads with the same main
        // value. Here the disciplines are ordered by name, so the rank is not needed.
        return {T::aus_text(w.disziplin), T::aus_text(w.klasse), T::aus_text(w.buchstabe), T::aus_zahl(w.jahrgang)};
    case Riegenkriterium::geschlecht:
        return {T::aus_zahl(w.geschlecht), T::aus_text(w.klasse), T::aus_zahl(w.rang), T::aus_zahl(w.jahrgang)};
    case Riegenkriterium::klasse_desc:
        return {T::aus_zahl(-w.klassennummer), T::aus_zahl(w.rang), T::aus_text(w.buchstabe), T::aus_zahl(w.jahrgang)};
    case Riegenkriterium::altersklasse:
        return {T::aus_zahl(w.jahrgang), T::aus_text(w.klasse), T::aus_zahl(w.rang), T::aus_text(w.buchstabe)};
    case Riegenkriterium::klasse:
        break;
    }
    return {T::aus_text(w.klasse), T::aus_zahl(w.rang), T::aus_text(w.buchstabe), T::aus_zahl(w.jahrgang)};
}

std::optional<std::vector<std::string>> kriterien_aus_text(std::string_view text) {
    auto wurzel = kern::lies_json_streng(text);
    // Text that is not valid JSON and JSON that is no list are both answered with nothing, whereas
    // [] is a valid list without keys.
    if (!wurzel || wurzel->art != kern::JsonKnoten::Art::liste)
        return std::nullopt;
    std::vector<std::string> liste;
    liste.reserve(wurzel->kinder.size());
    for (auto &k : wurzel->kinder) {
        // One element that is not a text discards the whole list, so a partly understood list is
        // not returned.
        if (k.art != kern::JsonKnoten::Art::text)
            return std::nullopt;
        liste.push_back(std::move(k.text));
    }
    return liste;
}

Ergebnis<std::vector<std::vector<std::string>>> bestehende_riegenkriterien(Verbindung &verbindung) {
    auto riegen = riegen_lesen(verbindung);
    if (!riegen)
        return std::unexpected(riegen.error());
    std::vector<std::vector<std::string>> listen;
    for (const auto &r : *riegen) {
        // Stays unset for a stored list that cannot be read and for a squad without a list whose
        // class has several parts. Such squads contribute nothing.
        std::optional<std::vector<std::string>> liste;
        if (r.kriterien && !r.kriterien->empty())
            liste = kriterien_aus_text(*r.kriterien);
        else if (r.klasse.find(" - ") == std::string::npos)
            liste = nur_klasse_kriterien(); // class-only squads store no list
        // Order counts: "klasse", "geschlecht" and "geschlecht", "klasse" are two different lists.
        // Equal ones are kept once, at their first occurrence.
        if (liste && std::find(listen.begin(), listen.end(), *liste) == listen.end())
            listen.push_back(std::move(*liste));
    }
    return listen;
}

Ergebnis<std::vector<std::vector<std::string>>> abweichende_riegenkriterien(Verbindung &verbindung,
                                                                            std::span<const std::string> kriterien) {
    auto listen = bestehende_riegenkriterien(verbindung);
    if (!listen)
        return std::unexpected(listen.error());
    // Giving both ends of both ranges also compares the lengths, so a list that is merely the
    // beginning of the other does not match.
    const bool gleich = std::any_of(listen->begin(), listen->end(), [&](const std::vector<std::string> &l) {
        return std::equal(l.begin(), l.end(), kriterien.begin(), kriterien.end());
    });
    // One match is enough: the result becomes empty even if other squads were formed with other
    // criteria. It is also empty when no squad reveals its criteria.
    if (gleich)
        listen->clear();
    return listen;
}

namespace {

// The squad page's label of a key; none for the key it never offers.
std::optional<std::string_view> kriterium_label(Riegenkriterium kriterium) {
    switch (kriterium) {
    case Riegenkriterium::klasse:
        return "Klasse";
    case Riegenkriterium::disziplin:
        return "Disziplin";
    case Riegenkriterium::geschlecht:
        return "Geschlecht";
    case Riegenkriterium::altersklasse:
        return "Altersklasse";
    case Riegenkriterium::klasse_desc:
        break;
    }
    return std::nullopt;
}

} // namespace

// Gives for example "Klasse » Geschlecht". A key without a label, such as "klasse_desc" or an
// unknown one, appears as it stands.
std::string kriterien_bezeichnung(std::span<const std::string> kriterien) {
    if (kriterien.empty())
        return "keine";
    std::string text;
    for (const auto &k : kriterien) {
        if (!text.empty())
            text += " » ";
        const auto kriterium = riegenkriterium_aus_text(k);
        const auto label = kriterium ? kriterium_label(*kriterium) : std::nullopt;
        text += label ? *label : std::string_view(k);
    }
    return text;
}

namespace {

// A single stored result anywhere is enough; `riegen_nummerieren` and `riegennummern_stand` both
// rest on this test.
Ergebnis<bool> ergebnis_gespeichert(Verbindung &verbindung) {
    auto ja = verbindung.ganzzahl_abfrage("SELECT EXISTS (SELECT 1 FROM teilnahme WHERE leistung IS NOT NULL)");
    if (!ja)
        return std::unexpected(ja.error());
    return *ja != 0;
}

} // namespace

Ergebnis<Riegennummernstand> riegennummern_stand(Verbindung &verbindung) {
    auto fest = ergebnis_gespeichert(verbindung);
    if (!fest)
        return std::unexpected(fest.error());
    // Without any squad MAX gives NULL, which COALESCE turns into 0.
    auto hoechste = verbindung.ganzzahl_abfrage("SELECT COALESCE(MAX(nummer), 0) FROM riege");
    if (!hoechste)
        return std::unexpected(hoechste.error());
    return Riegennummernstand{*fest, *hoechste};
}

// Without results every squad with a known discipline is numbered afresh from 1. Once a result is
// stored, existing numbers are fixed and only squads without one are numbered, following the
// highest.
Ergebnis<void> riegen_nummerieren(Verbindung &verbindung, const KriterienWahl &reihenfolge) {
    auto fest = ergebnis_gespeichert(verbindung);
    if (!fest)
        return std::unexpected(fest.error());
    const bool nummern_bleiben = *fest;

    auto disziplinen = disziplinen_lesen(verbindung, DisziplinReihenfolge::nach_id);
    if (!disziplinen)
        return std::unexpected(disziplinen.error());
    // The pointers lead into `disziplinen`, which is not changed for the rest of the function.
    std::unordered_map<std::int64_t, const Disziplin *> nach_id;
    for (const auto &d : *disziplinen)
        nach_id.emplace(d.id, &d);

    auto riegen = riegen_lesen(verbindung);
    if (!riegen)
        return std::unexpected(riegen.error());
    struct Platz {
        const Riege *riege;
        Riegenschluessel schluessel;
    };
    std::vector<Platz> plaetze;
    plaetze.reserve(riegen->size());
    // Counted over every squad, those without discipline too, so no new squad takes a number already on paper.
    std::int64_t hoechste = 0;
    for (const auto &r : *riegen) {
        hoechste = std::max(hoechste, r.nummer);
        // A squad whose discipline is gone keeps its number and takes no place; once results exist, so does
        // every squad that has a number.
        if (nach_id.contains(r.disziplin_id) && (!nummern_bleiben || r.nummer < 1))
            plaetze.push_back({&r, {}});
    }
    // Zero or one squad needs no order, so the keys are not even computed.
    if (plaetze.size() >= 2) {
        for (auto &p : plaetze)
            p.schluessel = riegenschluessel(*p.riege, *nach_id.at(p.riege->disziplin_id), reihenfolge);
        // Stable: equal keys keep id order, so the order is total.
        std::stable_sort(plaetze.begin(), plaetze.end(),
                         [](const Platz &a, const Platz &b) { return a.schluessel < b.schluessel; });
    }
    // With results and the numbers 1, 2, 5 and 0, the last squad becomes 6: gaps are not filled.
    // Without results the count starts again at 1.
    std::int64_t nummer = nummern_bleiben ? hoechste : 0;
    for (const auto &p : plaetze) {
        ++nummer;
        // Squads that already have their number cost no write.
        if (p.riege->nummer == nummer)
            continue;
        auto r = verbindung.ausfuehren("UPDATE riege SET nummer = ?1 WHERE id = ?2", {nummer, p.riege->id});
        if (!r)
            return std::unexpected(r.error());
    }
    return {};
}

Ergebnis<RiegenbildungErgebnis> riegen_bilden(Verbindung &verbindung, std::span<const std::string> kriterien,
                                              std::int64_t wettkampfjahr, const KriterienWahl &reihenfolge,
                                              kern::Wertungssystem wertungssystem) {
    // Holds only when both the grouping and the requested order are the class alone; then the
    // squads are stored without a criteria list.
    bool nur_klasse = false;
    if (ist_nur_klasse(kriterien)) {
        if (const auto *e = std::get_if<KriterienWahl::Einzeln>(&reihenfolge.wahl))
            nur_klasse = riegenkriterium_aus_text(e->schluessel) == Riegenkriterium::klasse;
        else if (const auto *l = std::get_if<KriterienWahl::Liste>(&reihenfolge.wahl))
            nur_klasse = ist_nur_klasse(l->schluessel);
    }
    // A list with only "klasse" would compare nothing but the class. As a single key it also
    // brings discipline rank, sex and year to separate squads of the same class.
    const KriterienWahl ordnung =
        nur_klasse ? KriterienWahl{KriterienWahl::Einzeln{std::string(als_text(Riegenkriterium::klasse))}}
                   : reihenfolge;
    // Declared before the transaction and therefore destroyed after it, when commit or rollback is
    // already done.
    const SeitenspeicherFuerLauf seitenspeicher(verbindung);

    // Inside the caller's write transaction (a pupil created or changed together with his squads) the run
    // joins it and leaves commit and rollback to the caller; otherwise its own transaction rolls back in its
    // destructor on every early return below.
    std::optional<Transaktion> transaktion;
    if (!verbindung.in_transaktion()) {
        auto begonnen = Transaktion::beginne(verbindung);
        if (!begonnen)
            return std::unexpected(begonnen.error());
        transaktion.emplace(std::move(*begonnen));
    }

    // Must precede the numbering, which reads the squads from the database and would otherwise
    // miss the new ones.
    auto ergebnis = riegen_zuteilen(verbindung, kriterien, wettkampfjahr, wertungssystem, nur_klasse);
    if (!ergebnis)
        return std::unexpected(ergebnis.error());

    if (auto nummern = riegen_nummerieren(verbindung, ordnung); !nummern)
        return std::unexpected(nummern.error());

    // Only a transaction begun here is committed; until then neither new squads nor numbers are
    // final.
    if (transaktion)
        if (auto r = transaktion->bestaetige(); !r)
            return std::unexpected(r.error());
    return ergebnis;
}

Riegenstand riegenstand_zaehlen(Verbindung &verbindung) {
    // A count that fails reads as 0, so this function has no error to report.
    const auto zahl = [&](std::string_view sql) { return verbindung.ganzzahl_abfrage(sql).value_or(0); };
    Riegenstand stand;
    stand.riegen = zahl("SELECT COUNT(*) FROM riege");
    stand.schueler = zahl("SELECT COUNT(*) FROM schueler");
    stand.ohne_riege = zahl("SELECT COUNT(*) FROM schueler WHERE id NOT IN (SELECT schueler_id FROM teilnahme)");
    return stand;
}

Ergebnis<Riegenbildungslauf> riegenbildung_durchfuehren(Verbindung &verbindung, std::vector<std::string> kriterien,
                                                        bool andere_kriterien_bestaetigt,
                                                        const Veranstaltungseinstellungen &einstellungen) {
    Riegenbildungslauf lauf;
    // The checks up to the call of `riegen_bilden` only read. Each of them can end the run with
    // its own outcome and an unchanged database.
    auto disziplinen = disziplinen_zaehlen(verbindung);
    if (!disziplinen)
        return std::unexpected(std::move(disziplinen.error()));
    if (*disziplinen < 1) {
        lauf.ausgang = Riegenbildungslauf::Ausgang::ohne_disziplin;
        return lauf;
    }
    // Done before the test for an empty list: a `wettbewerb` event for which only "altersklasse"
    // was chosen ends as `ohne_kriterium`.
    if (einstellungen.ist_wettbewerb())
        std::erase_if(kriterien, [](const std::string &k) {
            return riegenkriterium_aus_text(k) == Riegenkriterium::altersklasse;
        });
    lauf.kriterien = std::move(kriterien);
    if (lauf.kriterien.empty()) {
        lauf.ausgang = Riegenbildungslauf::Ausgang::ohne_kriterium;
        return lauf;
    }
    // Compares the list as it will be used, after the removal above. When it differs from all
    // existing ones, the caller gets those back and can call again with the confirmation set.
    if (!andere_kriterien_bestaetigt) {
        auto abweichend = abweichende_riegenkriterien(verbindung, lauf.kriterien);
        if (!abweichend)
            return std::unexpected(abweichend.error());
        if (!abweichend->empty()) {
            lauf.ausgang = Riegenbildungslauf::Ausgang::andere_kriterien;
            lauf.bestehende_kriterien = std::move(*abweichend);
            return lauf;
        }
    }
    // The same keys group and order the squads, so each key finds its part of the class text at
    // its own position.
    const KriterienWahl reihenfolge{KriterienWahl::Liste{lauf.kriterien}};
    auto ergebnis = riegen_bilden(verbindung, lauf.kriterien, einstellungen.wettkampfjahr, reihenfolge,
                                  einstellungen.wertungssystem);
    if (!ergebnis) {
        // From here on a failure is delivered inside `lauf`, together with the criteria used;
        // failures of the checks above are returned as errors instead.
        lauf.fehler = ergebnis.error();
        return lauf;
    }
    lauf.ergebnis = std::move(*ergebnis);
    // Runs after `riegen_bilden` has finished. If this step fails, `lauf` carries both the error
    // and the result of the assignment, and a transaction that `riegen_bilden` began itself is
    // already committed.
    auto nummeriert = nummeriere_schueler(verbindung);
    if (!nummeriert) {
        lauf.fehler = nummeriert.error();
        return lauf;
    }
    lauf.nummeriert = *nummeriert;
    // Counted last, so the figures include the squads and participations just added.
    lauf.stand = riegenstand_zaehlen(verbindung);
    return lauf;
}

} // namespace zuq::daten
