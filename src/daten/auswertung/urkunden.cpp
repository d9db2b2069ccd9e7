/*
 * Prepares what a certificate shows: the layout from its JSON file and, for each requested pupil,
 * the performances as finished lines. `urkunden_daten_lesen` joins participation, squad and
 * discipline through two id maps, sorts the results per pupil and has `gewertete_waehlen` pick the
 * counted ones by the scoring system. Other functions write numbers and labels in their printed
 * form, name what is still missing from a pupil's entries and match a pupil against a class
 * filter. Nothing is kept between calls.
 */
#include "daten/auswertung/urkunden.hpp"

#include "daten/erfassung/erfassung.hpp"
#include "daten/speicher/dateien.hpp"
#include "kern/regelwerke/konfiguration.hpp"
#include "kern/schueler_import.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <unordered_set>

namespace zuq::daten {

kern::UrkundenLayout urkunden_layout_lesen(const std::filesystem::path &pfad) {
    return urkunden_layout_mit_hinweisen_lesen(pfad).layout;
}

// A file that gives no JSON, or JSON that is not an object, yields the built-in layout without
// notes. The caller therefore gets a layout in every case and cannot tell a missing file from an
// unreadable one.
GeladenesLayout urkunden_layout_mit_hinweisen_lesen(const std::filesystem::path &pfad) {
    auto standard = kern::standard_urkunden_layout();
    auto gespeichert = json_datei_lesen(pfad);
    if (!gespeichert || !gespeichert->is_object())
        return {std::move(standard), {}};
    // Completed before it is normalised, so the second step works on the stored values and the
    // added defaults together, and its notes concern the layout returned.
    kern::layout_ergaenzen(*gespeichert, standard);
    auto hinweise = kern::layout_normalisieren(*gespeichert);
    return {std::move(*gespeichert), std::move(hinweise)};
}

Ergebnis<std::vector<Schueler>> schueler_sortiert_lesen(Verbindung &verbindung) {
    auto schueler = schueler_lesen(verbindung);
    if (!schueler)
        return std::unexpected(std::move(schueler.error()));
    sortiere_schueler(*schueler);
    return schueler;
}

// The conversion ignores the locale and writes a point, which is then exchanged: 7.5 becomes
// "7,5", while 8.0 becomes "8" without decimals. Nothing is rounded and no thousands separator is
// set.
std::string zahl_mit_komma(double wert) {
    // Fixed notation without a precision is the shortest text that reads back as the same double.
    char puffer[400];
    auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, wert, std::chars_format::fixed);
    if (fehler != std::errc{})
        return std::isnan(wert) ? "nan" : "inf"; // the buffer holds every finite double
    std::string text(puffer, ende);
    for (auto &c : text)
        if (c == '.')
            c = ',';
    return text;
}

std::string leistung_mit_einheit(double leistung, const kern::DisziplinKonfiguration &regel) {
    auto text = formatiere_leistung(leistung, regel);
    // Without a display unit the number stands alone. U+202F is the narrow no-break space, so a
    // line break cannot part number and unit.
    if (!regel.anzeige_einheit.empty()) {
        text += "\u202F";
        text += regel.anzeige_einheit;
    }
    return text;
}

// Puts a narrow no-break space between a digit and a following letter, whether they touched or had
// one ordinary space between them: "800m" and "800 m" give the same text. Other spaces stay, as in
// "x 100", where the digit comes second. Bytes that are not valid UTF-8 decode to a negative
// value, match neither test and are copied unchanged.
std::string schmale_abstaende_setzen(std::string_view text) {
    constexpr std::string_view SCHMAL = "\u202F";
    auto ist_ziffer = [](UChar32 c) { return c >= '0' && c <= '9'; };
    auto ist_buchstabe = [](UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC); };
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto laenge = static_cast<std::int32_t>(text.size());
    std::string aus;
    aus.reserve(text.size() + 8);
    UChar32 vorher = -1;
    std::int32_t i = 0;
    while (i < laenge) {
        const std::int32_t anfang = i;
        UChar32 c;
        U8_NEXT(bytes, i, laenge, c);
        const std::string_view zeichen =
            text.substr(static_cast<std::size_t>(anfang), static_cast<std::size_t>(i - anfang));
        // Looks one character ahead through `j`, leaving `i` in place so that the letter is still
        // handled by the next round. A space at the very end has no successor and is kept as it
        // is.
        if (c == ' ' && ist_ziffer(vorher) && i < laenge) {
            std::int32_t j = i;
            UChar32 naechstes;
            U8_NEXT(bytes, j, laenge, naechstes);
            if (ist_buchstabe(naechstes)) {
                aus += SCHMAL;
                // Remembering the space instead of the digit keeps the next round from adding a
                // second narrow space before the letter.
                vorher = c;
                continue;
            }
        }
        if (ist_ziffer(vorher) && ist_buchstabe(c))
            aus += SCHMAL;
        aus += zeichen;
        vorher = c;
    }
    return aus;
}

// The last squad entered under an id wins; the one it displaces is returned, and an empty result
// means the id was new.
std::optional<Riege> riegenkarte_einfuegen(Riegenkarte &karte, std::int64_t id, Riege riege) {
    auto [it, neu] = karte.try_emplace(id, std::move(riege));
    if (neu)
        return std::nullopt;
    // try_emplace does not move from its argument when the key exists, so `riege` is still whole
    // here and can be moved in below.
    std::optional<Riege> alt = std::move(it->second);
    it->second = std::move(riege);
    return alt;
}

namespace {

// One result of a pupil while the certificate is put together. Only `text` leaves this file; the
// other fields serve sorting and choosing.
struct UrkundenLeistung {
    std::string bezeichnung;
    std::optional<std::int64_t> punkte;
    std::string text;
    kern::Kategorie kategorie = kern::Kategorie::sprint;
    double leistung = 0;
    bool kleiner_ist_besser = false;
};

constexpr std::array KATEGORIEN = {kern::Kategorie::sprint, kern::Kategorie::sprung, kern::Kategorie::wurf,
                                   kern::Kategorie::ausdauer};

// A result without points ranks level with one of 0 points, so it can still be counted when
// nothing better is left.
std::int64_t punkte_oder_null(const UrkundenLeistung &l) {
    return l.punkte.value_or(0);
}

// Positions in the certificate-ordered list of the counted results, ascending.
std::vector<std::size_t> gewertete_waehlen(const std::vector<UrkundenLeistung> &liste, kern::Wertungssystem system) {
    std::vector<std::size_t> beste;
    // First the best result of each category, as an index into `liste`. Categories without a
    // result add nothing, so `beste` holds at most four entries.
    for (auto kategorie : KATEGORIEN) {
        std::optional<std::size_t> bester;
        for (std::size_t i = 0; i < liste.size(); ++i) {
            if (liste[i].kategorie != kategorie)
                continue;
            if (!bester) {
                bester = i;
                continue;
            }
            const auto &neu = liste[i];
            const auto &alt = liste[*bester];
            // Wettbewerb compares the performances themselves in the discipline's direction, the
            // other systems compare points. Both comparisons are strict, so on a tie the earlier
            // entry of the list stays.
            const bool besser =
                system == kern::Wertungssystem::wettbewerb
                    ? (neu.kleiner_ist_besser ? neu.leistung < alt.leistung : neu.leistung > alt.leistung)
                    : punkte_oder_null(neu) > punkte_oder_null(alt);
            if (besser)
                bester = i;
        }
        if (bester)
            beste.push_back(*bester);
    }
    std::vector<std::size_t> gewertet;
    if (system == kern::Wertungssystem::wettbewerb) {
        gewertet = beste;
    } else {
        auto nach_punkten = [&](std::size_t a, std::size_t b) {
            return punkte_oder_null(liste[a]) > punkte_oder_null(liste[b]);
        };
        std::stable_sort(beste.begin(), beste.end(), nach_punkten);
        // With three or more categories the weakest of the category bests drops out: points of
        // 366, 400, 260 and 310 at positions 0 to 3 are ordered 1, 0, 3, 2, and positions 1, 0 and
        // 3 remain.
        if (beste.size() >= 3) {
            gewertet.assign(beste.begin(), beste.begin() + 3);
        } else {
            // With fewer than three categories, second results fill the gap up to three, best
            // points first. Sprint results of 366 and 300 and an endurance result of 260 are then
            // all counted. A pupil with fewer results in total keeps fewer.
            gewertet = beste;
            std::vector<std::size_t> uebrige;
            for (std::size_t i = 0; i < liste.size(); ++i)
                if (std::find(beste.begin(), beste.end(), i) == beste.end())
                    uebrige.push_back(i);
            std::stable_sort(uebrige.begin(), uebrige.end(), nach_punkten);
            for (auto i : uebrige) {
                if (gewertet.size() >= 3)
                    break;
                gewertet.push_back(i);
            }
        }
    }
    // Back from points order to list order, so the counted lines appear in the same sequence as in
    // the full list.
    std::sort(gewertet.begin(), gewertet.end());
    return gewertet;
}

} // namespace

// Gives the counted and the complete lines per pupil. Pupils without a usable result have no entry
// in the map, so callers must expect a requested id to be absent. A failed read of any of the
// three tables ends the call with its error.
Ergebnis<std::unordered_map<std::int64_t, UrkundenLeistungen>>
urkunden_daten_lesen(Verbindung &verbindung, kern::Wertungssystem system, std::span<const std::int64_t> schueler_ids) {
    auto disziplinen = disziplinen_lesen(verbindung);
    if (!disziplinen)
        return std::unexpected(std::move(disziplinen.error()));
    Index<Disziplin> disziplin_nach_id;
    for (const auto &d : *disziplinen)
        index_eintragen(disziplin_nach_id, d.id, d);
    auto riegen = riegen_lesen(verbindung);
    if (!riegen)
        return std::unexpected(std::move(riegen.error()));
    Riegenkarte riege_nach_id;
    for (auto &r : *riegen)
        riegenkarte_einfuegen(riege_nach_id, r.id, std::move(r));
    auto teilnahmen = teilnahmen_lesen(verbindung);
    if (!teilnahmen)
        return std::unexpected(std::move(teilnahmen.error()));

    // A set, so repeated ids in the request do no harm and each participation is tested without
    // searching the list.
    const std::unordered_set<std::int64_t> gesucht(schueler_ids.begin(), schueler_ids.end());
    const auto &regelwerk = kern::regelwerk_fuer(system);
    std::unordered_map<std::int64_t, std::vector<UrkundenLeistung>> je_schueler;
    for (const auto &t : *teilnahmen) {
        if (!gesucht.contains(t.schueler_id) || !t.leistung)
            continue;
        auto riege = riege_nach_id.find(t.riege_id);
        // Participations whose squad or discipline cannot be found are left out silently instead
        // of failing the whole request.
        if (riege == riege_nach_id.end())
            continue;
        auto disziplin = disziplin_nach_id.find(riege->second.disziplin_id);
        if (disziplin == disziplin_nach_id.end())
            continue;
        const Disziplin &d = *disziplin->second;
        UrkundenLeistung l;
        l.bezeichnung = d.name;
        if (d.kennwert && !d.kennwert->empty()) {
            l.bezeichnung += ' ';
            l.bezeichnung += schmale_abstaende_setzen(*d.kennwert);
        }
        // A discipline whose key the rule set does not know still gets its line, with the plain
        // number and no unit.
        const auto *regel = kern::disziplin_finden(regelwerk, d.config_key);
        l.text =
            l.bezeichnung + ": " + (regel ? leistung_mit_einheit(*t.leistung, *regel) : zahl_mit_komma(*t.leistung));
        l.punkte = t.punkte;
        l.kategorie = d.kategorie;
        l.leistung = *t.leistung;
        l.kleiner_ist_besser = d.wertungsrichtung == kern::Wertungsrichtung::kleiner_ist_besser;
        je_schueler[t.schueler_id].push_back(std::move(l));
    }

    std::unordered_map<std::int64_t, UrkundenLeistungen> ergebnis;
    ergebnis.reserve(je_schueler.size());
    for (auto &[id, liste] : je_schueler) {
        // Categories in enum order, then labels by bytes. Equal labels keep the order in which the
        // participations were read, which also decides ties in `gewertete_waehlen`.
        std::stable_sort(liste.begin(), liste.end(), [](const UrkundenLeistung &a, const UrkundenLeistung &b) {
            if (a.kategorie != b.kategorie)
                return a.kategorie < b.kategorie;
            return a.bezeichnung < b.bezeichnung; // std::string compares bytes as unsigned char
        });
        UrkundenLeistungen aus;
        // Has to come before the loop below: the counted lines are copied here, and that loop
        // moves the texts out of `liste`.
        for (auto i : gewertete_waehlen(liste, system))
            aus.gewertete_leistungen.push_back(liste[i].text);
        aus.alle_leistungen.reserve(liste.size());
        for (auto &l : liste)
            aus.alle_leistungen.push_back(std::move(l.text));
        ergebnis.emplace(id, std::move(aus));
    }
    return ergebnis;
}

// Gives one comma-separated sentence part, or an empty text when nothing is missing. No entries at
// all count as all data missing, because none_of is true for an empty range.
std::string fehlende_bereiche(kern::Wertungssystem wertungssystem, std::span<const BereichsEintrag> eintraege) {
    if (std::none_of(eintraege.begin(), eintraege.end(), [](const BereichsEintrag &e) { return e.hat_ergebnis; }))
        return "Alle Daten fehlen";
    constexpr std::array<std::string_view, 4> BEREICHSNAMEN = {"Sprint", "Sprung", "Wurf/Stoß", "Ausdauer"};
    std::vector<std::pair<kern::Kategorie, std::string_view>> paare;
    std::vector<kern::Kategorie> fehlend;
    if (wertungssystem == kern::Wertungssystem::wettbewerb) {
        // Under Wettbewerb every category is required. One result or one closed squad settles a
        // category; if it has entries but neither of these, all its disciplines are named, and
        // without any entry the category itself is.
        for (auto bereich : KATEGORIEN) {
            bool vorhanden = false, erledigt = false;
            for (const auto &e : eintraege)
                if (e.kategorie == bereich) {
                    vorhanden = true;
                    erledigt = erledigt || e.hat_ergebnis || e.riege_abgeschlossen;
                }
            if (!vorhanden)
                fehlend.push_back(bereich);
            else if (!erledigt)
                for (const auto &e : eintraege)
                    if (e.kategorie == bereich)
                        paare.emplace_back(bereich, e.disziplin_name);
        }
    } else {
        // The enum value serves as the index here and in BEREICHSNAMEN, so the categories must run
        // from 0 to 3 in the order of those names.
        std::array<bool, 4> hat_bereich{};
        for (const auto &e : eintraege) {
            hat_bereich[static_cast<std::size_t>(e.kategorie)] = true;
            if (!e.hat_ergebnis)
                paare.emplace_back(e.kategorie, e.disziplin_name);
        }
        // Three covered categories are enough under this scoring, so absent ones are named only
        // when at most two are covered. With a sprint result and an open "Weitsprung" the text is
        // "Weitsprung, Bereich Wurf/Stoß, Bereich Ausdauer".
        if (std::count(hat_bereich.begin(), hat_bereich.end(), true) <= 2)
            for (auto bereich : KATEGORIEN)
                if (!hat_bereich[static_cast<std::size_t>(bereich)])
                    fehlend.push_back(bereich);
    }
    // Sorting by category and then name brings equal pairs together, which unique needs to drop
    // repeats.
    std::sort(paare.begin(), paare.end());
    paare.erase(std::unique(paare.begin(), paare.end()), paare.end());
    std::string text;
    auto anhaengen = [&](std::string_view teil) {
        if (!text.empty())
            text += ", ";
        text += teil;
    };
    for (const auto &[bereich, name] : paare)
        anhaengen(name);
    for (auto bereich : fehlend)
        anhaengen(std::string("Bereich ").append(BEREICHSNAMEN[static_cast<std::size_t>(bereich)]));
    return text;
}

// An empty filter matches everyone. "jahrgang_7" compares 7 with the grade derived from the
// pupil's class, and any other filter must equal the class name exactly.
bool klassenfilter_passt(std::string_view filter, const Schueler &schueler) {
    if (filter.empty())
        return true;
    constexpr std::string_view JAHRGANG = "jahrgang_";
    if (filter.size() > JAHRGANG.size() - 1 && filter.starts_with(JAHRGANG)) {
        auto stufe = lies_ganzzahl_wie_int(filter.substr(JAHRGANG.size()));
        // With the prefix present there is no falling back to the class name: an unreadable
        // number, or a class without a grade, does not match.
        if (!stufe)
            return false;
        auto eigene = kern::klassenstufe(std::string_view(schueler.klasse));
        return eigene && static_cast<std::int64_t>(*eigene) == *stufe;
    }
    return filter == schueler.klasse;
}

} // namespace zuq::daten
