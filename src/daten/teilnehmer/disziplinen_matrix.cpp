/*
 * Turns the rule set and the stored `disziplin` rows into a grid of cells for one sex, and writes
 * a selection made on that grid back to the table. Both directions start from the same sorted list
 * of rule disciplines. matrix_aufbauen first finds which disciplines compete for a category and
 * column, then decides the kind and tick of the cells; matrixzeilen_zusammenfassen can afterwards
 * join neighbouring rows. matrix_anwenden compares the list with the selection and the stored rows
 * and updates, inserts or deletes where they differ. Its transaction spans the read and all
 * writes.
 */
#include "daten/teilnehmer/disziplinen_matrix.hpp"

#include "kern/modell.hpp"
#include "kern/programmfehler.hpp"
#include "kern/regelwerke/konfiguration.hpp"

#include <algorithm>
#include <charconv>
#include <compare>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace zuq::daten {

namespace {

// A text that is none of the four gets 4 and so sorts behind the known categories instead of
// failing.
int kategorierang(std::string_view kategorie) {
    if (kategorie == "sprint")
        return 0;
    if (kategorie == "sprung")
        return 1;
    if (kategorie == "wurf")
        return 2;
    if (kategorie == "ausdauer")
        return 3;
    return 4;
}

// Whatever is not one of the three tested texts reads as "Ausdauer", so a further category would
// need its own branch here as well as in kategorierang.
std::string kategorie_label(std::string_view kategorie) {
    if (kategorie == "sprint")
        return "Sprint";
    if (kategorie == "sprung")
        return "Sprung";
    if (kategorie == "wurf")
        return "Wurf / Stoß";
    return "Ausdauer";
}

// This upper-case spelling goes into the `kategorie` column on insert, while the grid works with
// lower-case text; matrix_anwenden gets from one to the other through the enum.
std::string_view kategorie_spalte(kern::Kategorie kategorie) {
    switch (kategorie) {
    case kern::Kategorie::sprint:
        return "SPRINT";
    case kern::Kategorie::sprung:
        return "SPRUNG";
    case kern::Kategorie::wurf:
        return "WURF";
    case kern::Kategorie::ausdauer:
        return "AUSDAUER";
    }
    return "SPRINT";
}

std::string_view richtung_spalte(kern::Wertungsrichtung richtung) {
    return richtung == kern::Wertungsrichtung::groesser_ist_besser ? "GROESSER_IST_BESSER" : "KLEINER_IST_BESSER";
}

bool beginnt_mit_kugel(std::string_view name) {
    return name.starts_with("Kugel");
}

// An absent `kennwert` equals neither text and so counts as no ball. The match is exact: "80 g"
// with a space would not count.
bool ist_ballwurf_geraet(const std::optional<std::string> &kennwert) {
    return kennwert == "80g" || kennwert == "200g";
}

using Feld = std::pair<std::string_view, std::int64_t>; // (category, column)

} // namespace

std::string_view als_text(Zellart art) {
    switch (art) {
    case Zellart::leer:
        return "leer";
    case Zellart::fix:
        return "fix";
    case Zellart::radio:
        return "radio";
    case Zellart::checkbox:
        return "checkbox";
    }
    return "leer";
}

const std::vector<std::int64_t> &standard_altersklassen() {
    // Built on the first call and kept until the program ends, so the reference handed out, also
    // through matrix_spalten, stays valid.
    static const std::vector<std::int64_t> spalten = {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 99};
    return spalten;
}

const std::vector<std::int64_t> &matrix_spalten(kern::Wertungssystem wertungssystem) {
    static const std::vector<std::int64_t> klassenstufen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    return wertungssystem == kern::Wertungssystem::wettbewerb ? klassenstufen : standard_altersklassen();
}

// Collects digits and separators up to the first other character, turning the comma into the point
// that from_chars expects: "7,26kg" becomes "7.26". from_chars ignores the locale, so the sort
// order does not depend on the machine's settings. Without a leading number `zahl` stays empty,
// which from_chars reports as an error, and the result is 0.
double kennwert_zahl(const std::optional<std::string> &kennwert) {
    if (!kennwert)
        return 0.0;
    std::string zahl;
    for (char z : *kennwert) {
        if ((z >= '0' && z <= '9') || z == '.')
            zahl.push_back(z);
        else if (z == ',')
            zahl.push_back('.');
        else
            break;
    }
    double wert = 0.0;
    auto [ende, fehler] = std::from_chars(zahl.data(), zahl.data() + zahl.size(), wert);
    // Only the whole prefix counts: "1.2.3" does not read as 1.2.
    if (fehler != std::errc() || ende != zahl.data() + zahl.size())
        return 0.0;
    return wert;
}

bool regeldisziplin_vor(const RegelDisziplin &a, const RegelDisziplin &b) {
    if (int ra = kategorierang(a.kategorie), rb = kategorierang(b.kategorie); ra != rb)
        return ra < rb;
    if (auto c = a.name <=> b.name; c != 0)
        return c < 0;
    // Compared as numbers, "7,26kg" comes before "10kg"; as text the "1" would put it the other
    // way round. strong_order gives a total order on doubles, which the sort needs from its
    // comparison.
    if (auto c = std::strong_order(kennwert_zahl(a.kennwert), kennwert_zahl(b.kennwert)); c != 0)
        return c < 0;
    // Puts the entries of one discipline in ascending order of their ranges, next to each other,
    // which matters because matrixzeilen_zusammenfassen compares a row only with the one before
    // it.
    return a.ak_von < b.ak_von;
}

std::vector<RegelDisziplin> regeldisziplinen_fuer_geschlecht(kern::Wertungssystem wertungssystem,
                                                             kern::Geschlecht geschlecht) {
    std::vector<RegelDisziplin> liste;
    for (const auto &e : kern::alle_disziplinen(kern::regelwerk_fuer(wertungssystem))) {
        const auto &k = *e.disziplin;
        // An entry can name both sexes and then appears in the list of either one.
        if (std::find(k.geschlecht.begin(), k.geschlecht.end(), geschlecht) == k.geschlecht.end())
            continue;
        liste.push_back(RegelDisziplin{std::string(e.schluessel), k.name, k.kennwert, kern::als_text(k.kategorie),
                                       k.ak_von, k.ak_bis});
    }
    // Entries equal in all four sort keys keep the order of the rule set, so rows do not swap
    // places between two calls.
    std::stable_sort(liste.begin(), liste.end(), regeldisziplin_vor);
    return liste;
}

std::vector<MatrixZeile> matrix_aufbauen(std::span<const Disziplin> disziplinen, kern::Wertungssystem wertungssystem,
                                         kern::Geschlecht geschlecht) {
    const auto &spalten = matrix_spalten(wertungssystem);
    // Must outlive the maps below: they hold string views into these keys and indexes into this
    // vector, so the list must not be changed or re-sorted further down.
    const auto regeln = regeldisziplinen_fuer_geschlecht(wertungssystem, geschlecht);

    std::unordered_map<std::string_view, const Disziplin *> gespeichert;
    {
        std::unordered_set<std::string_view> regelschluessel;
        for (const auto &r : regeln)
            regelschluessel.insert(r.config_key);
        // Rows of the other sex, or with a key this rule set lacks, are left out here. They
        // therefore also do not count when the throwing default asks whether anything is stored.
        for (const auto &d : disziplinen)
            if (d.geschlecht == geschlecht && regelschluessel.contains(d.config_key))
                gespeichert[d.config_key] = &d; // the highest id counts
    }
    auto gespeichert_von = [&](const RegelDisziplin &r) -> const Disziplin * {
        auto it = gespeichert.find(r.config_key);
        return it == gespeichert.end() ? nullptr : it->second;
    };

    // For a category and column, the indexes of the rule rows whose range covers it. Two or more
    // entries mean the column has a real choice; a column covered by nothing has no entry at all.
    std::map<Feld, std::vector<std::size_t>> kandidaten;
    for (std::size_t i = 0; i < regeln.size(); ++i)
        for (std::int64_t c : spalten)
            if (regeln[i].ak_von <= c && c <= regeln[i].ak_bis)
                kandidaten[{regeln[i].kategorie, c}].push_back(i);

    // The suggested disciplines of a field with several candidates. Throws are left out because
    // wurfvorgabe decides them by its own rules.
    std::map<Feld, std::set<std::string_view>> vorauswahl;
    for (const auto &[feld, liste] : kandidaten) {
        if (feld.first == "wurf" || liste.size() < 2)
            continue;
        // The candidate whose range starts latest is taken as the most specific one. With ranges
        // 8-99 and 12-13 at column 12, the largest start is 12 and only the second stays. The
        // maximum belongs to some candidate, so `bleiben` cannot end up empty.
        std::int64_t groesstes_von = std::numeric_limits<std::int64_t>::min();
        for (std::size_t i : liste)
            groesstes_von = std::max(groesstes_von, regeln[i].ak_von);
        std::vector<std::size_t> bleiben;
        for (std::size_t i : liste)
            if (regeln[i].ak_von == groesstes_von)
                bleiben.push_back(i);
        // Endurance entries that share the latest start are narrowed once more by the earliest
        // end: of 12-99 and 12-15, the second stays.
        if (feld.first == "ausdauer" && bleiben.size() >= 2) {
            std::int64_t kleinstes_bis = std::numeric_limits<std::int64_t>::max();
            for (std::size_t i : bleiben)
                kleinstes_bis = std::min(kleinstes_bis, regeln[i].ak_bis);
            std::erase_if(bleiben, [&](std::size_t i) { return regeln[i].ak_bis != kleinstes_bis; });
        }
        // If nothing was narrowed down, no entry is made, so an undecided field suggests nothing
        // instead of ticking all its candidates. Jumps under wettkampf need the entry even then,
        // because the cell loop offers only jumps found in it and would otherwise leave the field
        // blank.
        if (bleiben.size() < liste.size() ||
            (wertungssystem == kern::Wertungssystem::wettkampf && feld.first == "sprung")) {
            auto &menge = vorauswahl[feld];
            for (std::size_t i : bleiben)
                menge.insert(regeln[i].config_key);
        }
    }

    // The default throwing discipline per column (wettkampf only).
    std::map<std::int64_t, std::string_view> wurfvorgabe;
    if (wertungssystem == kern::Wertungssystem::wettkampf) {
        for (std::int64_t c : spalten) {
            std::vector<std::pair<std::size_t, std::int64_t>> paare;
            // As soon as this sex has any stored discipline of the rule set, even a sprint, the
            // default is taken from the stored throws and their stored ranges. The rule ranges
            // serve only a matrix that is still empty.
            if (!gespeichert.empty()) {
                for (std::size_t i = 0; i < regeln.size(); ++i) {
                    if (regeln[i].kategorie != "wurf")
                        continue;
                    const Disziplin *s = gespeichert_von(regeln[i]);
                    if (s && s->altersklasse_von <= c && c <= s->altersklasse_bis)
                        paare.emplace_back(i, s->altersklasse_von);
                }
            } else if (auto it = kandidaten.find({"wurf", c}); it != kandidaten.end()) {
                for (std::size_t i : it->second)
                    paare.emplace_back(i, regeln[i].ak_von);
            }
            // With fewer than two throws there is nothing to decide here; the cell loop then falls
            // back to the stored choice.
            if (paare.size() < 2)
                continue;
            // In columns 12 and 13 a ball of 80g or 200g displaces the disciplines whose name
            // starts with "Kugel". This has to happen before the comparison of starts, where a
            // Kugel entry starting at 12 would beat a ball starting at 8.
            if ((c == 12 || c == 13) && std::any_of(paare.begin(), paare.end(), [&](const auto &p) {
                    return ist_ballwurf_geraet(regeln[p.first].kennwert);
                }))
                std::erase_if(paare, [&](const auto &p) { return beginnt_mit_kugel(regeln[p.first].name); });
            if (paare.empty())
                continue;
            // The latest start wins, and the break below settles a tie for the first in rule-row
            // order. Starts 8 and 12 at column 14 give the discipline starting at 12.
            std::int64_t groesster_start = std::numeric_limits<std::int64_t>::min();
            for (const auto &p : paare)
                groesster_start = std::max(groesster_start, p.second);
            for (const auto &p : paare) {
                if (p.second == groesster_start) {
                    wurfvorgabe[c] = regeln[p.first].config_key;
                    break;
                }
            }
        }
    }

    // Per radio group (category and column): the stored discipline that covers the column. A radio group shows
    // one choice, and a browser keeps only the last checked button of a group, so a pre-selection of an unstored
    // row must not stand beside it. Overlapping stored ranges (not made by this page) give the one with the
    // largest stored start, the first in rule-row order on a tie, as the throwing default does.
    std::map<Feld, std::string_view> belegt;
    for (const auto &[feld, liste] : kandidaten) {
        // Jumps are skipped because their ticks do not exclude one another; a field with one
        // candidate becomes a fixed cell and needs no holder.
        if (feld.first == "sprung" || liste.size() < 2)
            continue;
        const Disziplin *gewaehlt = nullptr;
        for (std::size_t i : liste) {
            const Disziplin *s = gespeichert_von(regeln[i]);
            // The strict comparison keeps the earlier rule row when two stored starts are equal.
            if (s && s->altersklasse_von <= feld.second && feld.second <= s->altersklasse_bis &&
                (!gewaehlt || s->altersklasse_von > gewaehlt->altersklasse_von)) {
                gewaehlt = s;
                belegt[feld] = regeln[i].config_key;
            }
        }
    }

    std::vector<MatrixZeile> zeilen;
    zeilen.reserve(regeln.size());
    for (const auto &r : regeln) {
        const Disziplin *s = gespeichert_von(r);
        MatrixZeile zeile{r.config_key, r.name,       r.kennwert, r.kategorie, kategorie_label(r.kategorie),
                          false,        s != nullptr, {}};
        // Looks at the row added last, so it depends on the list being sorted by category. Merging
        // keeps the flag right, since a row is joined only to an earlier one of its own category.
        zeile.neue_gruppe = zeilen.empty() || zeilen.back().kategorie != r.kategorie;
        for (std::int64_t c : spalten) {
            // Key and stored state are kept in the cell as well as in the row, because after
            // merging one row can hold cells of different disciplines.
            MatrixZelle zelle{r.config_key, s != nullptr, c, Zellart::leer, false};
            auto kandidat = kandidaten.find({r.kategorie, c});
            // The 1 stands in only for columns without candidates. Those lie outside this row's
            // range too, so the next test leaves the cell empty before the number matters.
            const std::size_t n = kandidat == kandidaten.end() ? 1 : kandidat->second.size();
            auto auswahl = vorauswahl.find({r.kategorie, c});
            const bool in_vorauswahl = auswahl != vorauswahl.end() && auswahl->second.contains(r.config_key);
            if (c < r.ak_von || c > r.ak_bis) {
                // outside the range: stays empty
            } else if (n < 2) {
                // A sole candidate is ticked whether or not it is stored; the row's `aktiv` says
                // if it is in use.
                zelle.art = Zellart::fix;
                zelle.checked = true;
            } else if (wertungssystem == kern::Wertungssystem::wettkampf && r.kategorie == "sprung") {
                // Jumps under wettkampf offer no choice: the suggested one is fixed and the others
                // stay empty although their range covers the column. With 8-99 and 12-99, column
                // 12 shows only the second, which also lets such rows merge.
                if (in_vorauswahl) {
                    zelle.art = Zellart::fix;
                    zelle.checked = true;
                }
            } else {
                // Jumps get here only outside wettkampf, since the branch above takes the others.
                zelle.art = r.kategorie == "sprung" ? Zellart::checkbox : Zellart::radio;
                auto vorgabe = wurfvorgabe.find(c);
                auto gespeicherte_wahl = belegt.find({r.kategorie, c});
                // The order of these tests is the precedence: throwing default, then the stored
                // holder of the group, then this row's own stored range, then the suggestion. Thus
                // a Kugel displaced in column 12 stays unticked even if it is stored there. A row
                // stored as 8-11 is not ticked at 14 either, even where the suggestion names it,
                // because the stored range is asked first.
                if (r.kategorie == "wurf" && vorgabe != wurfvorgabe.end())
                    zelle.checked = vorgabe->second == r.config_key;
                else if (gespeicherte_wahl != belegt.end())
                    zelle.checked = gespeicherte_wahl->second == r.config_key;
                else if (s)
                    zelle.checked = s->altersklasse_von <= c && c <= s->altersklasse_bis;
                else if (auswahl != vorauswahl.end())
                    zelle.checked = in_vorauswahl;
            }
            zeile.zellen.push_back(std::move(zelle));
        }
        zeilen.push_back(std::move(zeile));
    }
    return zeilen;
}

// Each row is compared with the last row kept, which may itself be the result of earlier merges,
// so a third row must fit beside the first two together. The merged row keeps the key of its first
// part; the cells carry their own.
std::vector<MatrixZeile> matrixzeilen_zusammenfassen(std::vector<MatrixZeile> zeilen) {
    std::vector<MatrixZeile> neu;
    for (auto &zeile : zeilen) {
        if (!neu.empty()) {
            MatrixZeile &letzte = neu.back();
            const std::size_t gemeinsam = std::min(letzte.zellen.size(), zeile.zellen.size());
            bool passt =
                letzte.kategorie == zeile.kategorie && letzte.name == zeile.name && letzte.kennwert == zeile.kennwert;
            // One column where both rows offer something is enough to keep them apart. Ranges 8-11
            // and 12-99 have none in common and become one row.
            for (std::size_t i = 0; passt && i < gemeinsam; ++i)
                passt = letzte.zellen[i].art == Zellart::leer || zeile.zellen[i].art == Zellart::leer;
            if (passt) {
                letzte.aktiv = letzte.aktiv || zeile.aktiv;
                for (std::size_t i = 0; i < gemeinsam; ++i)
                    if (letzte.zellen[i].art == Zellart::leer)
                        letzte.zellen[i] = std::move(zeile.zellen[i]);
                continue;
            }
        }
        neu.push_back(std::move(zeile));
    }
    // A switched-on row sends its checked cells. In a merged row a cell of a discipline that is not stored
    // would then store it on a save that changed nothing, so it shows no pre-selection there; its fixed cells
    // are held back by the page until the row's switch is used.
    for (auto &zeile : neu)
        if (zeile.aktiv)
            for (auto &zelle : zeile.zellen)
                if (!zelle.key_aktiv && (zelle.art == Zellart::radio || zelle.art == Zellart::checkbox))
                    zelle.checked = false;
    return neu;
}

Ergebnis<MatrixErgebnis> matrix_anwenden(Verbindung &verbindung, kern::Wertungssystem wertungssystem,
                                         const MatrixAuswahl &auswahl) {
    // Rolls back in its destructor on every early return below.
    auto transaktion = Transaktion::beginne(verbindung);
    if (!transaktion)
        return std::unexpected(transaktion.error());
    // Read once: rows changed later in the run are not read again.
    auto gespeichert = disziplinen_lesen(verbindung, DisziplinReihenfolge::nach_id);
    if (!gespeichert)
        return std::unexpected(gespeichert.error());

    const kern::Regelwerk &regelwerk = kern::regelwerk_fuer(wertungssystem);
    MatrixErgebnis ergebnis;
    // The lower-case letter is the spelling used in the keys of MatrixAuswahl; the table gets "W"
    // or "M". Entries of the selection whose key is not in the rule set are not looked up and have
    // no effect.
    constexpr std::pair<kern::Geschlecht, std::string_view> GESCHLECHTER[] = {{kern::Geschlecht::W, "w"},
                                                                              {kern::Geschlecht::M, "m"}};
    for (const auto &[geschlecht, buchstabe] : GESCHLECHTER) {
        for (const auto &r : regeldisziplinen_fuer_geschlecht(wertungssystem, geschlecht)) {
            auto b = auswahl.find({r.config_key, std::string(buchstabe)});
            const Disziplin *s = nullptr;
            for (const auto &d : *gespeichert) {
                if (d.geschlecht == geschlecht && d.config_key == r.config_key) {
                    s = &d; // the lowest id
                    break;
                }
            }
            // Selected and stored means update, selected only means insert, stored only means
            // delete, and neither leaves nothing to do.
            if (b != auswahl.end() && s) {
                const auto [von, bis] = b->second;
                // An unchanged range is neither written nor counted, so saving the same selection
                // again reports no updates.
                if (s->altersklasse_von == von && s->altersklasse_bis == bis)
                    continue;
                auto u = verbindung.ausfuehren(
                    "UPDATE disziplin SET altersklasse_von = ?1, altersklasse_bis = ?2 WHERE id = ?3",
                    {von, bis, s->id});
                if (!u)
                    return std::unexpected(u.error());
                ++ergebnis.aktualisiert;
            } else if (b != auswahl.end()) {
                // The key comes from this same rule set, so a miss here, or an unknown category
                // below, is a contradiction within the program and not a user's mistake.
                const kern::DisziplinKonfiguration *k = kern::disziplin_finden(regelwerk, r.config_key);
                if (!k)
                    kern::programmfehler("Schluessel aus dem Regelwerk");
                auto kategorie = kern::kategorie_aus_text(r.kategorie);
                if (!kategorie)
                    kern::programmfehler("Kategorie aus dem Regelwerk");
                const auto [von, bis] = b->second;
                auto e = verbindung.ausfuehren(
                    "INSERT INTO disziplin (config_key, name, kategorie, einheit, wertungsrichtung, geschlecht, "
                    "altersklasse_von, altersklasse_bis, kennwert) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                    {r.config_key, k->name, kategorie_spalte(*kategorie), k->einheit,
                     richtung_spalte(k->wertungsrichtung), geschlecht == kern::Geschlecht::W ? "W" : "M", von, bis,
                     k->kennwert});
                if (!e)
                    return std::unexpected(e.error());
                ++ergebnis.angelegt;
            } else if (s) {
                // Counted inside the transaction that also deletes, so the answer belongs to the
                // same state of the table.
                auto riegen =
                    verbindung.ganzzahl_abfrage("SELECT COUNT(*) FROM riege WHERE disziplin_id = ?1", {s->id});
                if (!riegen)
                    return std::unexpected(riegen.error());
                if (*riegen > 0) {
                    // A squad still refers to it: deleting would orphan the squad and its results.
                    ergebnis.nicht_entfernt.push_back(s->name);
                    continue;
                }
                auto d = verbindung.ausfuehren("DELETE FROM disziplin WHERE id = ?1", {s->id});
                if (!d)
                    return std::unexpected(d.error());
                ++ergebnis.entfernt;
            }
        }
    }
    // Until this succeeds nothing is final, which is why the counts are returned only afterwards.
    if (auto r = transaktion->bestaetige(); !r)
        return std::unexpected(r.error());
    return ergebnis;
}

std::string disziplinname_im_regelwerk(kern::Wertungssystem wertungssystem, std::string_view config_key) {
    if (const auto *k = kern::disziplin_finden(kern::regelwerk_fuer(wertungssystem), config_key))
        return k->name;
    return std::string(config_key);
}

// Works with positions because neighbouring columns need not have neighbouring values: 19 and 99
// give 11 and 12 in the age columns. A value without a column, such as 20, is dropped silently.
// The ascending order comes from the set.
std::vector<std::size_t> spaltenpositionen(const std::set<std::int64_t> &werte, std::span<const std::int64_t> spalten) {
    std::vector<std::size_t> positionen;
    for (std::int64_t w : werte) {
        auto it = std::find(spalten.begin(), spalten.end(), w);
        if (it != spalten.end())
            positionen.push_back(static_cast<std::size_t>(it - spalten.begin()));
    }
    return positionen;
}

} // namespace zuq::daten
