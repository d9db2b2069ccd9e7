/*
 * Works out which criteria the existing squads were formed with and applies them to single pupils,
 * to their stored participations and to a repeated formation. The preview, the fit marks, the
 * re-run and the building state rely on riegenkriterien_ermitteln, whose answer has two layers: an
 * error for a failed read, and an empty optional for criteria that cannot be told, so callers test
 * the outer layer before the inner one. The functions share nothing but the connection passed in
 * and read what they need afresh. The member lists stand apart from the criteria: they load four
 * tables and join them in memory by id.
 */
#include "daten/teilnehmer/schueler_riegen.hpp"

#include "kern/modell.hpp"
#include "kern/schueler_import.hpp"
#include "kern/sortierung.hpp"

#include <algorithm>
#include <unordered_map>

namespace zuq::daten {

namespace {

// The range test of squad formation: the class level under wettbewerb, else the age.
bool im_bereich(const Disziplin &d, std::string_view klasse, std::int64_t geburtsjahr, std::int64_t wettkampfjahr,
                kern::Wertungssystem wertungssystem) {
    if (wertungssystem == kern::Wertungssystem::wettbewerb) {
        // A class from which klassenstufe gets no level fits no discipline here; there is no
        // fallback to the age.
        auto stufe = kern::klassenstufe(klasse);
        return stufe && *stufe >= d.altersklasse_von && *stufe <= d.altersklasse_bis;
    }
    // Age is the plain difference of years, so the birthday within the year does not count: 2025 -
    // 2012 gives 13, which fits a range of 12 to 13 because both bounds are included. The wider
    // type is needed because the difference of two extreme 64-bit years could overflow.
    const __int128 alter = static_cast<__int128>(wettkampfjahr) - geburtsjahr;
    return alter >= d.altersklasse_von && alter <= d.altersklasse_bis;
}

} // namespace

Ergebnis<Riegenkriterien> riegenkriterien_ermitteln(Verbindung &verbindung) {
    auto riegen = riegen_lesen(verbindung);
    if (!riegen)
        return std::unexpected(riegen.error());
    if (riegen->empty())
        return Riegenkriterien{};
    // The empty case has returned above, so max_element yields a real squad. The reference points
    // into `riegen`, which must stay unchanged while `neueste` is in use.
    const Riege &neueste =
        *std::max_element(riegen->begin(), riegen->end(), [](const Riege &a, const Riege &b) { return a.id < b.id; });
    if (neueste.kriterien && !neueste.kriterien->empty()) {
        // Text that does not parse ends in an error and never reaches the name test below, which
        // is only for a newest squad without a stored list.
        auto liste = kriterien_aus_text(*neueste.kriterien);
        if (!liste)
            return std::unexpected(DatenFehler::wert("riege.kriterien", *neueste.kriterien));
        return Riegenkriterien{std::move(*liste)};
    }
    // Squads of a class-only formation store no list; a composed name shows that another list was used.
    for (const auto &r : *riegen)
        if (r.klasse.find(" - ") != std::string::npos)
            return Riegenkriterien{};
    // Reached only when no squad at all has a composed name: "5a" and "5b" lead here, while a
    // single older "5a - x" among them already gives none.
    return Riegenkriterien{nur_klasse_kriterien()};
}

std::string riegenbeschreibung_fuer_schueler(const Schueler &schueler, std::span<const std::string> kriterien,
                                             std::int64_t wettkampfjahr) {
    // riegenvorschau compares this text with the stored squad text for exact equality, so the word
    // used for an empty class matters as much as the separator below.
    if (ist_nur_klasse(kriterien))
        return schueler.klasse.empty() ? std::string("Unbekannt") : schueler.klasse;
    const Schueler *eins[] = {&schueler};
    std::string text;
    const auto baum = riegen_beschreibung(std::span<const Schueler *const>(eins), kriterien, wettkampfjahr);
    // One pupil: every level holds exactly one group.
    for (const std::vector<Kriteriengruppe> *ebene = &baum; !ebene->empty(); ebene = &ebene->front().untergruppen) {
        // The separator goes in front of every label but the first: levels named "A", "B" and "C"
        // give "A - B - C", and a single level gives "A" alone.
        if (!text.empty())
            text += " - ";
        text += ebene->front().name;
    }
    return text;
}

Ergebnis<std::optional<std::vector<Riegentreffer>>> riegenvorschau(Verbindung &verbindung, kern::Geschlecht geschlecht,
                                                                   std::string_view klasse, std::int64_t geburtsjahr,
                                                                   std::int64_t wettkampfjahr,
                                                                   kern::Wertungssystem wertungssystem) {
    using Vorschau = std::optional<std::vector<Riegentreffer>>;
    auto kriterien = riegenkriterien_ermitteln(verbindung);
    if (!kriterien)
        return std::unexpected(kriterien.error());
    if (!*kriterien)
        return Vorschau{};
    Schueler vorlaeufig;
    vorlaeufig.klasse = std::string(klasse);
    vorlaeufig.geschlecht = geschlecht;
    vorlaeufig.geburtsjahr = geburtsjahr;
    // The text depends on the pupil and not on the discipline, so one computation serves the whole
    // loop.
    const std::string beschreibung = riegenbeschreibung_fuer_schueler(vorlaeufig, **kriterien, wettkampfjahr);

    auto riegen = riegen_lesen(verbindung);
    if (!riegen)
        return std::unexpected(riegen.error());
    auto disziplinen = disziplinen_lesen(verbindung, DisziplinReihenfolge::nach_id);
    if (!disziplinen)
        return std::unexpected(disziplinen.error());
    std::vector<Riegentreffer> treffer;
    for (const auto &d : *disziplinen) {
        if (d.geschlecht != geschlecht || !im_bereich(d, klasse, geburtsjahr, wettkampfjahr, wertungssystem))
            continue;
        Riegentreffer t;
        // The first squad with this discipline and text wins; further ones with the same pair are
        // not reported.
        for (const auto &r : *riegen)
            if (r.disziplin_id == d.id && r.klasse == beschreibung) {
                t.riege_nummer = r.nummer;
                break;
            }
        t.neu = !t.riege_nummer;
        t.disziplin_name = d.name;
        if (d.kennwert && !d.kennwert->empty())
            t.disziplin_name.append(" ").append(*d.kennwert);
        treffer.push_back(std::move(t));
    }
    return Vorschau{std::move(treffer)};
}

Ergebnis<Riegenvorschau> riegenvorschau_lesen(Verbindung &verbindung, kern::Geschlecht geschlecht,
                                              std::string_view klasse, std::int64_t geburtsjahr,
                                              const Veranstaltungseinstellungen &einstellungen) {
    Riegenvorschau vorschau;
    auto riegen = riegen_lesen(verbindung);
    if (!riegen)
        return std::unexpected(std::move(riegen.error()));
    // This return must come before the preview: without squads the criteria are none as well, and
    // the form would be told they are unclear instead of that nothing has been formed.
    if (riegen->empty())
        return vorschau;
    vorschau.riegen_gebildet = true;
    auto treffer = riegenvorschau(verbindung, geschlecht, klasse, geburtsjahr, einstellungen.wettkampfjahr,
                                  einstellungen.wertungssystem);
    if (!treffer)
        return std::unexpected(std::move(treffer.error()));
    // Tests whether there is a list, not whether it has entries: an empty list means that no
    // discipline fits, and `kriterien_unklar` stays false.
    if (*treffer)
        vorschau.treffer = std::move(**treffer);
    else
        vorschau.kriterien_unklar = true;
    return vorschau;
}

Ergebnis<std::vector<TeilnahmeMitPassung>> teilnahmen_mit_passung(Verbindung &verbindung, const Schueler &schueler,
                                                                  const Veranstaltungseinstellungen &einstellungen) {
    auto kriterien = riegenkriterien_ermitteln(verbindung);
    if (!kriterien)
        return std::unexpected(std::move(kriterien.error()));
    auto teilnahmen = teilnahmen_des_schuelers(verbindung, schueler.id);
    if (!teilnahmen)
        return std::unexpected(std::move(teilnahmen.error()));
    std::vector<TeilnahmeMitPassung> liste;
    liste.reserve(teilnahmen->size());
    for (auto &t : *teilnahmen) {
        // The left test also guards the double dereference on the right, which is valid only when
        // there is a list. The mark must be computed before `t` is moved into the result.
        const bool passt = !*kriterien || teilnahme_passt_noch(t, schueler, **kriterien, einstellungen);
        liste.push_back({std::move(t), passt});
    }
    return liste;
}

Ergebnis<std::optional<RiegenbildungErgebnis>> ordne_in_riegen_ein(Verbindung &verbindung,
                                                                   const Veranstaltungseinstellungen &einstellungen) {
    auto kriterien = riegenkriterien_ermitteln(verbindung);
    if (!kriterien)
        return std::unexpected(kriterien.error());
    if (!*kriterien)
        return std::optional<RiegenbildungErgebnis>{};
    // The same list is passed twice, once as the criteria to group by and once as the list choice.
    auto ergebnis = riegen_bilden(verbindung, **kriterien, einstellungen.wettkampfjahr,
                                  KriterienWahl{KriterienWahl::Liste{**kriterien}}, einstellungen.wertungssystem);
    if (!ergebnis)
        return std::unexpected(ergebnis.error());
    return std::optional<RiegenbildungErgebnis>{std::move(*ergebnis)};
}

Ergebnis<Riegenbildungsstand> riegenbildungsstand_lesen(Verbindung &verbindung) {
    Riegenbildungsstand stand;
    auto bestehend = bestehende_riegenkriterien(verbindung);
    if (!bestehend)
        return std::unexpected(bestehend.error());
    stand.bestehende_kriterien = std::move(*bestehend);
    // A pupil added later is placed by the criteria last used; a squad formed by class alone beside composed
    // squads does not tell them, and then the list formed last stands for them.
    auto zuletzt = riegenkriterien_ermitteln(verbindung);
    if (!zuletzt)
        return std::unexpected(zuletzt.error());
    stand.zuletzt = std::move(*zuletzt);
    // Needs `bestehende_kriterien` filled above. If that is empty too, `zuletzt` stays none, and
    // calling back() on it would be undefined.
    if (!stand.zuletzt && !stand.bestehende_kriterien.empty())
        stand.zuletzt = stand.bestehende_kriterien.back();
    auto nummern = riegennummern_stand(verbindung);
    if (!nummern)
        return std::unexpected(nummern.error());
    stand.nummern = *nummern;
    return stand;
}

void riegen_nach_nummer_einsortieren(std::span<Riege> riegen) {
    // Ids are unique, so the order is total and a stable sort gives the same order at every length.
    std::stable_sort(riegen.begin(), riegen.end(), [](const Riege &a, const Riege &b) {
        return a.nummer != b.nummer ? a.nummer < b.nummer : a.id < b.id;
    });
}

bool vergleiche_namen_riegenliste(const Schueler &a, const Schueler &b) {
    if (auto c = kern::faltschluessel(a.nachname) <=> kern::faltschluessel(b.nachname); c != 0)
        return c < 0;
    if (auto c = kern::faltschluessel(a.vorname) <=> kern::faltschluessel(b.vorname); c != 0)
        return c < 0;
    // The id decides between namesakes. The comparison stays strict, so a pupil is never before
    // himself, as the sort requires.
    return a.id < b.id;
}

Ergebnis<std::vector<Riegenliste>> riegenlisten_lesen(Verbindung &verbindung) {
    auto disziplinen = disziplinen_lesen(verbindung);
    if (!disziplinen)
        return std::unexpected(std::move(disziplinen.error()));
    auto schueler = schueler_lesen(verbindung);
    if (!schueler)
        return std::unexpected(std::move(schueler.error()));
    auto riegen = riegen_lesen(verbindung);
    if (!riegen)
        return std::unexpected(std::move(riegen.error()));
    riegen_nach_nummer_einsortieren(*riegen);
    auto teilnahmen = teilnahmen_lesen(verbindung);
    if (!teilnahmen)
        return std::unexpected(std::move(teilnahmen.error()));

    // The maps hold addresses of elements in `disziplinen` and `schueler`, so neither vector may
    // grow, shrink or be reordered until the lists are built.
    std::unordered_map<std::int64_t, const Disziplin *> disziplin_nach_id;
    for (const auto &d : *disziplinen)
        disziplin_nach_id.emplace(d.id, &d);
    std::unordered_map<std::int64_t, const Schueler *> schueler_nach_id;
    for (const auto &s : *schueler)
        schueler_nach_id.emplace(s.id, &s);
    // Grouped by squad id. A participation without a known pupil is dropped, while a pupil with
    // two participations in one squad is entered twice.
    std::unordered_map<std::int64_t, std::vector<const Schueler *>> mitglieder;
    for (const auto &t : *teilnahmen)
        if (auto s = schueler_nach_id.find(t.schueler_id); s != schueler_nach_id.end())
            mitglieder[t.riege_id].push_back(s->second);

    std::vector<Riegenliste> listen;
    listen.reserve(riegen->size());
    for (auto &riege : *riegen) {
        auto d = disziplin_nach_id.find(riege.disziplin_id);
        if (d == disziplin_nach_id.end())
            continue; // its discipline was removed: nothing to list it under
        // The squad is moved, so from here on its id must be read from `liste.riege`. The
        // discipline is copied, since several squads can share it.
        Riegenliste liste{std::move(riege), *d->second, {}};
        // A squad without participations has no entry in the map and is still listed, with no
        // members.
        if (auto m = mitglieder.find(liste.riege.id); m != mitglieder.end()) {
            auto &personen = m->second;
            std::stable_sort(personen.begin(), personen.end(),
                             [](const Schueler *a, const Schueler *b) { return vergleiche_namen_riegenliste(*a, *b); });
            liste.mitglieder.reserve(personen.size());
            // Pupils are copied, not moved, because the same one may be a member of further
            // squads.
            for (const auto *s : personen)
                liste.mitglieder.push_back(*s);
        }
        listen.push_back(std::move(liste));
    }
    return listen;
}

} // namespace zuq::daten
