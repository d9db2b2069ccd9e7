/*
 * Runs each request of the pupil pages as one chain: open the active event, find the pupil, read
 * or write, and hand back a single outcome. Where the pupil has to be found first, `mit_schueler`
 * does the lookup and a lambda does the page's own work on the open access. Outcomes have layers:
 * a failed lookup or read is the error, an unknown pupil is the empty optional, and a failed
 * create, edit or delete travels inside the outcome as `schreibfehler`. The lambdas move the event
 * and the pupil out of the lookup's result, so that result is spent once they return.
 */
#include "daten/erfassung/schuelerseiten.hpp"

#include <type_traits>
#include <utility>

namespace zuq::daten {

Ergebnis<std::optional<SchuelerImZugang>> schueler_im_zugang(const Datenkontext &kontext, std::int64_t schueler_id) {
    auto zugang = veranstaltung_zugreifen(kontext);
    if (!zugang)
        return std::unexpected(std::move(zugang.error()));
    auto schueler = finde_schueler(zugang->verbindung, schueler_id);
    if (!schueler)
        return std::unexpected(std::move(schueler.error()));
    // An unknown id is no error: the outer result succeeds and the optional inside it is empty.
    // Callers must check both layers.
    if (!*schueler)
        return std::optional<SchuelerImZugang>();
    return std::optional<SchuelerImZugang>(SchuelerImZugang{std::move(*zugang), std::move(**schueler)});
}

namespace {

// `weiter` (which gives an Ergebnis) on the pupil of the path in the request's one access; none when the path names
// no pupil.
template <class Weiter>
auto mit_schueler(const Datenkontext &kontext, std::int64_t schueler_id, Weiter weiter)
    -> Ergebnis<std::optional<typename std::invoke_result_t<Weiter, SchuelerImZugang &>::value_type>> {
    using Wert = typename std::invoke_result_t<Weiter, SchuelerImZugang &>::value_type;
    auto gefunden = schueler_im_zugang(kontext, schueler_id);
    if (!gefunden)
        return std::unexpected(std::move(gefunden.error()));
    if (!*gefunden)
        return std::optional<Wert>();
    // `weiter` gets a reference to the local `gefunden` and may move its parts away; only its
    // returned value is used afterwards.
    auto wert = weiter(**gefunden);
    if (!wert)
        return std::unexpected(std::move(wert.error()));
    return std::optional<Wert>(std::move(*wert));
}

Verlaufsquelle verlaufsquelle(const Datenkontext &kontext, const Anfragequelle &quelle) {
    return verlaufsquelle_bilden(kontext, quelle.vom_hauptrechner, quelle.adresse);
}

// Takes the access by value, so callers give theirs up. The participations are read first, because
// the read still needs the connection, the pupil and the settings that the return then moves out.
Ergebnis<Schuelerbearbeitung> mit_teilnahmen(SchuelerImZugang gefunden) {
    auto teilnahmen =
        teilnahmen_mit_passung(gefunden.zugang.verbindung, gefunden.schueler, gefunden.zugang.einstellungen);
    if (!teilnahmen)
        return std::unexpected(std::move(teilnahmen.error()));
    return Schuelerbearbeitung{std::move(gefunden.zugang), std::move(gefunden.schueler), std::move(*teilnahmen)};
}

} // namespace

Ergebnis<std::optional<Schuelerbearbeitung>> schuelerbearbeitung_lesen(const Datenkontext &kontext,
                                                                       std::int64_t schueler_id) {
    return mit_schueler(kontext, schueler_id, [](SchuelerImZugang &g) { return mit_teilnahmen(std::move(g)); });
}

Ergebnis<std::optional<Schuelerbearbeitungsausgang>>
schuelerbearbeitung_speichern(const Datenkontext &kontext, std::int64_t schueler_id,
                              const std::optional<Schuelerdaten> &daten, const Anfragequelle &quelle) {
    // Four outcomes: form errors show the page again with neither change nor error, a failed write
    // adds `schreibfehler`, a duplicate adds the change marked `doppelt`, and a successful write
    // returns the change without reading the participations.
    return mit_schueler(kontext, schueler_id, [&](SchuelerImZugang &g) -> Ergebnis<Schuelerbearbeitungsausgang> {
        std::optional<Schueleraenderung> aenderung;
        if (daten) {
            auto r = schueler_aendern(g.zugang.verbindung, g.schueler.id, *daten, g.zugang.einstellungen,
                                      verlaufsquelle(kontext, quelle));
            if (!r) {
                // The form's page is read even though the write failed. Should this read fail too,
                // its error is returned in place of the write's.
                auto seite = mit_teilnahmen(std::move(g));
                if (!seite)
                    return std::unexpected(std::move(seite.error()));
                return Schuelerbearbeitungsausgang{std::move(*seite), std::nullopt, std::move(r.error())};
            }
            // After a successful write the participations stay empty, and the pupil in `seite` is
            // the one read before the change.
            if (!r->doppelt)
                return Schuelerbearbeitungsausgang{Schuelerbearbeitung{std::move(g.zugang), std::move(g.schueler), {}},
                                                   *r, std::nullopt};
            aenderung = *r;
        }
        // Shown again: the marks describe the pupil as stored, not the values just posted.
        auto seite = mit_teilnahmen(std::move(g));
        if (!seite)
            return std::unexpected(std::move(seite.error()));
        return Schuelerbearbeitungsausgang{std::move(*seite), aenderung, std::nullopt};
    });
}

Ergebnis<Schueleranlageausgang> schueleranlage_speichern(const Datenkontext &kontext,
                                                         const std::optional<Schuelerdaten> &daten,
                                                         const Anfragequelle &quelle) {
    auto zugang = veranstaltung_zugreifen(kontext);
    if (!zugang)
        return std::unexpected(std::move(zugang.error()));
    // Filled from `*zugang` without moving it, since the write below still needs its connection
    // and settings.
    Schueleranlageausgang ausgang{*zugang, std::nullopt, std::nullopt};
    if (daten) {
        auto anlage =
            schueler_anlegen(zugang->verbindung, *daten, zugang->einstellungen, verlaufsquelle(kontext, quelle));
        // A failed write is kept as a field and the function still succeeds, so the page has the
        // event for showing the form again.
        if (anlage)
            ausgang.anlage = *anlage;
        else
            ausgang.schreibfehler = std::move(anlage.error());
    }
    return ausgang;
}

Ergebnis<std::optional<Schuelerloeschung>> schuelerloeschung_lesen(const Datenkontext &kontext,
                                                                   std::int64_t schueler_id) {
    return mit_schueler(kontext, schueler_id, [](SchuelerImZugang &g) -> Ergebnis<Schuelerloeschung> {
        auto teilnahmen = teilnahmen_des_schuelers(g.zugang.verbindung, g.schueler.id);
        if (!teilnahmen)
            return std::unexpected(std::move(teilnahmen.error()));
        // Only participations with a stored result count: three participations, two of them with a
        // `leistung`, give 2.
        std::int64_t ergebnisse = 0;
        for (const auto &t : *teilnahmen)
            if (t.teilnahme.leistung)
                ++ergebnisse;
        return Schuelerloeschung{std::move(g.zugang), std::move(g.schueler), ergebnisse};
    });
}

Ergebnis<std::optional<Schuelerloeschausgang>> schuelerloeschung_ausfuehren(const Datenkontext &kontext,
                                                                            std::int64_t schueler_id, bool bestaetigt,
                                                                            const Anfragequelle &quelle) {
    return mit_schueler(kontext, schueler_id, [&](SchuelerImZugang &g) -> Ergebnis<Schuelerloeschausgang> {
        // The pupil is moved into the outcome only after `schueler_loeschen` is done with him, as
        // it needs his id and his name for the history text.
        if (bestaetigt)
            if (auto r = schueler_loeschen(g.zugang.verbindung, g.schueler, verlaufsquelle(kontext, quelle)); !r)
                return Schuelerloeschausgang{std::move(g.schueler), false, std::move(r.error())};
        // Reached without confirmation or after a successful deletion, so `bestaetigt` is at this
        // point exactly whether he was deleted.
        return Schuelerloeschausgang{std::move(g.schueler), bestaetigt, std::nullopt};
    });
}

// The pupil is not looked up here: `teilnahme_entfernen` matches the participation against
// `schueler_id` itself, so an unknown pupil ends as "nothing removed" and not as an empty
// optional.
Ergebnis<TeilnahmeEntfernung> schuelerteilnahme_entfernen(const Datenkontext &kontext, std::int64_t schueler_id,
                                                          std::int64_t teilnahme_id, const Anfragequelle &quelle) {
    auto zugang = veranstaltung_zugreifen(kontext);
    if (!zugang)
        return std::unexpected(std::move(zugang.error()));
    return teilnahme_entfernen(zugang->verbindung, schueler_id, teilnahme_id, verlaufsquelle(kontext, quelle));
}

} // namespace zuq::daten
