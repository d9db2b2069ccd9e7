// The squad, the pupil's results and the overview of every squad as the entry pages show them.
#include "daten/erfassung/eingabeseiten.hpp"

#include "daten/speicher/datenkennung.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>

namespace zuq::daten {

// Builds what the entry pages show by joining stored rows with the rule set, and wraps the squad
// form's save between its checks and a fresh read. For a squad or a pupil, each row gets the rule
// of its own measuring method, then its formatted value and points, and is moved into the result;
// the identity of the data is read last. The search overview instead loads whole tables once and
// joins them in memory by id. Any failed read ends the operation with that error, so no partly
// filled page is returned.
Ergebnis<std::optional<Riegenerfassung>>
riegenerfassung_lesen(Verbindung &verbindung, const Veranstaltungseinstellungen &einstellungen, std::int64_t nummer) {
    auto geladen = riegenteilnahmen_lesen(verbindung, nummer);
    if (!geladen)
        return std::unexpected(geladen.error());
    if (!*geladen)
        return std::optional<Riegenerfassung>{};
    auto &riege = **geladen;
    const auto system = einstellungen.wertungssystem;
    const auto genauigkeit = einstellungen.sprint_messgenauigkeit;

    // The squad's rule without a method serves only the input description. It is looked up before
    // the rows, so a missing entry fails even for a squad that has none.
    auto wirksam = disziplinregel_mit_genauigkeit(system, riege.disziplin, std::nullopt, genauigkeit);
    if (!wirksam)
        return std::unexpected(wirksam.error());
    Riegenerfassung erfassung;
    erfassung.eingabeinfo = eingabeinfo_bilden(system, riege.disziplin.config_key, *wirksam);
    // Status and title have to be formed before the loop and the moves below empty the
    // participations, squad and discipline they read.
    erfassung.status = riegenstatus_bestimmen(riege.riege.abgeschlossen, riege.teilnahmen);
    erfassung.titel = riegentitel_bilden(riege.disziplin, riege.riege.klasse, riege.riege.kriterien, system);
    erfassung.zeilen.reserve(riege.teilnahmen.size());
    for (auto &[teilnahme, schueler] : riege.teilnahmen) {
        // Rows of one squad may differ in method, so `wirksam` cannot stand in for the row's own
        // rule.
        auto regel = disziplinregel_mit_genauigkeit(system, riege.disziplin, teilnahme.messmethode, genauigkeit);
        if (!regel)
            return std::unexpected(regel.error());
        // Text and points are taken while `teilnahme` and `regel` are still whole; the `push_back`
        // moves both away.
        auto wert_text = formatiere_leistung(teilnahme.leistung, *regel);
        auto punkte = angezeigte_punkte(teilnahme, system);
        erfassung.zeilen.push_back(
            {std::move(teilnahme), std::move(schueler), std::move(*regel), std::move(wert_text), punkte});
    }
    erfassung.riege = std::move(riege.riege);
    erfassung.disziplin = std::move(riege.disziplin);
    auto kennung = datenkennung_lesen(verbindung);
    if (!kennung)
        return std::unexpected(kennung.error());
    erfassung.datenkennung = std::move(*kennung);
    return std::optional<Riegenerfassung>{std::move(erfassung)};
}

// Runs its checks from the cheapest refusal to the save and leaves the first one that applies as
// the answer. Refusals are values of the outcome; only failed reads, writes and rule lookups
// become errors.
Ergebnis<Riegenformularausgang> riegenformular_uebernehmen(Verbindung &verbindung,
                                                           const Veranstaltungseinstellungen &einstellungen,
                                                           std::int64_t nummer, Riegenformular formular) {
    // Data replaced meanwhile may hold no squad of this number, or another one: the form is refused before
    // the squad is looked up, as the save would refuse it.
    if (formular.datenkennung) {
        auto gespeichert = datenkennung_lesen(verbindung);
        if (!gespeichert)
            return std::unexpected(gespeichert.error());
        if (*gespeichert != *formular.datenkennung)
            return Riegenabbruch::daten_ersetzt;
    }
    // Only whether the squad is there: the save reads its rows under the write lock.
    auto riege = riege_mit_disziplin_lesen(verbindung, nummer);
    if (!riege)
        return std::unexpected(riege.error());
    if (!*riege)
        return Riegenabbruch::riege_fehlt;
    // Comes after the squad lookup, so a form for a foreign event whose number is unknown here is
    // answered with `riege_fehlt`.
    if (formular.fremde_veranstaltung)
        return Riegenabbruch::fremde_veranstaltung;
    // The identity is handed on although it was compared above: the data can be replaced between
    // that check and the save, which then reports it through `daten_ersetzt`.
    auto uebernahme =
        riegenformular_speichern(verbindung, einstellungen, nummer, std::move(formular.felder), formular.abschliessen,
                                 std::move(formular.erfasst_am), formular.quelle, std::move(formular.datenkennung));
    if (!uebernahme)
        return std::unexpected(uebernahme.error());
    // The save returns a missing rule inside its success value; it is turned into an ordinary
    // failure here, before anything is reported as saved.
    if (uebernahme->regelfehler)
        return std::unexpected(std::move(*uebernahme->regelfehler));
    if (uebernahme->daten_ersetzt)
        return Riegenabbruch::daten_ersetzt;
    return GespeicherteRiege{std::move(*uebernahme), riegenerfassung_lesen(verbindung, einstellungen, nummer)};
}

Ergebnis<Schuelererfassung> schuelererfassung_lesen(Verbindung &verbindung,
                                                    const Veranstaltungseinstellungen &einstellungen,
                                                    std::int64_t schueler_id) {
    // A pupil without rows gives an empty list, and so does not fail; whether the pupil exists is
    // for the caller to ask.
    auto zeilen = ergebnisse_des_schuelers_lesen(verbindung, schueler_id);
    if (!zeilen)
        return std::unexpected(zeilen.error());
    const auto system = einstellungen.wertungssystem;
    Schuelererfassung erfassung;
    erfassung.zeilen.reserve(zeilen->size());
    for (auto &zeile : *zeilen) {
        auto regel = disziplinregel_mit_genauigkeit(system, zeile.disziplin, zeile.teilnahme.messmethode,
                                                    einstellungen.sprint_messgenauigkeit);
        if (!regel)
            return std::unexpected(regel.error());
        auto wert_text = formatiere_leistung(zeile.teilnahme.leistung, *regel);
        auto punkte = angezeigte_punkte(zeile.teilnahme, system);
        // Unlike on the squad page, the input description is made per row, because a pupil's rows
        // can belong to different disciplines. It has to precede the move of `zeile` and `regel`.
        auto info = eingabeinfo_bilden(system, zeile.disziplin.config_key, *regel);
        erfassung.zeilen.push_back(
            {std::move(zeile), std::move(*regel), std::move(wert_text), punkte, std::move(info)});
    }
    auto kennung = datenkennung_lesen(verbindung);
    if (!kennung)
        return std::unexpected(kennung.error());
    erfassung.datenkennung = std::move(*kennung);
    return erfassung;
}

namespace {

// Both bounds count as plausible: with 6 and 20, the values 6 and 20 pass and 5.9 is flagged.
// Missing values are skipped, so a squad without any value is never flagged.
bool hat_unplausiblen_wert(const std::vector<std::optional<double>> &werte, const Disziplin *disziplin,
                           kern::Wertungssystem system) {
    if (!disziplin)
        return false;
    // Looked up without a method, so one pair of bounds judges all values of the squad whatever
    // method a row has.
    auto regel = disziplinregel_finden(system, *disziplin);
    if (!regel || !(*regel)->plausibel_min || !(*regel)->plausibel_max)
        return false;
    const double min = *(*regel)->plausibel_min;
    const double max = *(*regel)->plausibel_max;
    for (const auto &wert : werte)
        if (wert && (*wert < min || *wert > max))
            return true;
    return false;
}

} // namespace

Ergebnis<Riegensuche> riegenuebersicht_lesen(Verbindung &verbindung, kern::Wertungssystem system,
                                             std::optional<std::int64_t> gesucht) {
    auto riegen = riegen_lesen(verbindung);
    if (!riegen)
        return std::unexpected(riegen.error());
    // A number that no squad has is no error: the search falls through to the full overview.
    if (gesucht && std::any_of(riegen->begin(), riegen->end(), [&](const Riege &r) { return r.nummer == *gesucht; }))
        return GesuchteRiege{*gesucht};
    // Numbers 3, 1, 3 become 1, 3, 3, with the two threes in the order they were read.
    std::stable_sort(riegen->begin(), riegen->end(),
                     [](const Riege &a, const Riege &b) { return a.nummer < b.nummer; });

    auto disziplinen = disziplinen_lesen(verbindung);
    if (!disziplinen)
        return std::unexpected(disziplinen.error());
    // The map holds pointers into `disziplinen`, so that vector must not be changed or moved while
    // the map is in use.
    std::unordered_map<std::int64_t, const Disziplin *> disziplin_nach_id;
    for (const auto &d : *disziplinen)
        disziplin_nach_id.emplace(d.id, &d);
    auto teilnahmen = teilnahmen_lesen(verbindung);
    if (!teilnahmen)
        return std::unexpected(teilnahmen.error());
    // Missing values are kept as empty entries, since the status needs one entry per participation
    // and not just the measured ones.
    std::unordered_map<std::int64_t, std::vector<std::optional<double>>> werte_nach_riege;
    for (const auto &t : *teilnahmen)
        werte_nach_riege[t.riege_id].push_back(t.leistung);

    // A squad without participations has no entry in the map. This named empty list lets `werte`
    // bind by reference in both cases, without copying a squad's values.
    const std::vector<std::optional<double>> keine;
    Riegenuebersicht uebersicht;
    uebersicht.riegen.reserve(riegen->size());
    for (const auto &riege : *riegen) {
        auto gefunden = werte_nach_riege.find(riege.id);
        const auto &werte = gefunden == werte_nach_riege.end() ? keine : gefunden->second;
        // std::vector<bool> has no bool storage to make a span of.
        auto hat_wert = std::make_unique<bool[]>(werte.size());
        // Values 12.5 and none become true and false; the span below only views this array, which
        // lives until the end of the loop pass.
        for (std::size_t i = 0; i < werte.size(); ++i)
            hat_wert[i] = werte[i].has_value();
        auto status = riegenstatus_bestimmen(riege.abgeschlossen, std::span<const bool>(hat_wert.get(), werte.size()));
        if (riegenstatus_erledigt(status))
            ++uebersicht.fertig;
        // An unknown discipline is passed on as null, which leaves the squad in the overview
        // unflagged instead of failing the whole page.
        auto disziplin = disziplin_nach_id.find(riege.disziplin_id);
        const bool unplausibel =
            hat_unplausiblen_wert(werte, disziplin == disziplin_nach_id.end() ? nullptr : disziplin->second, system);
        uebersicht.riegen.push_back({riege.nummer, status, unplausibel});
    }
    return uebersicht;
}

} // namespace zuq::daten
