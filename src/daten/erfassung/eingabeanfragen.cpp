// The entry pages' form posts and the per-pupil page's read, each from the event to the database and back.
#include "daten/erfassung/eingabeanfragen.hpp"

#include "daten/speicher/zeilen.hpp"

#include <utility>

namespace zuq::daten {

namespace {

// Takes a posted entry form through one opened access to the event: it checks which event the form
// names, stamps time and source, and hands the fields to the save. The two form saves place the
// event check differently: the squad form passes the answer on as a flag, the pupil form stops on
// it here. Outer failures mean that the event or pupil could not be read, while a failed save
// travels inside the returned value.
Verlaufsquelle verlaufsquelle(const Datenkontext &kontext, const Anfragequelle &quelle) {
    return verlaufsquelle_bilden(kontext, quelle.vom_hauptrechner, quelle.adresse);
}

// The view points into the caller's string, which must outlive its use. An empty string stays a
// present, empty view and does not become none.
std::optional<std::string_view> genannt(const std::optional<std::string> &veranstaltungs_id) {
    if (!veranstaltungs_id)
        return std::nullopt;
    return std::string_view(*veranstaltungs_id);
}

} // namespace

Ergebnis<Riegenspeicherung> riegenseite_speichern(const Datenkontext &kontext, std::int64_t nummer,
                                                  Riegeneingabe eingabe, const Anfragequelle &quelle) {
    auto zugang = veranstaltung_zugreifen(kontext);
    if (!zugang)
        return std::unexpected(std::move(zugang.error()));
    Riegenformular formular;
    formular.felder = std::move(eingabe.felder);
    formular.abschliessen = eingabe.abschliessen;
    formular.datenkennung = std::move(eingabe.datenkennung);
    // Only noted here: the callee reports replaced data or a missing squad before a foreign event,
    // and returning at once would change which refusal the page gets.
    formular.fremde_veranstaltung = andere_veranstaltung(*zugang, genannt(eingabe.veranstaltungs_id));
    formular.erfasst_am = erfassungszeit(kontext.jetzt());
    formular.quelle = verlaufsquelle(kontext, quelle);
    auto ausgang = riegenformular_uebernehmen(zugang->verbindung, zugang->einstellungen, nummer, std::move(formular));
    // The access is moved out only now, since the save above still works on its connection and
    // settings.
    return Riegenspeicherung{std::move(*zugang), std::move(ausgang)};
}

Ergebnis<std::optional<Schuelerergebnisse>> schuelerergebnisse_lesen(Verbindung &verbindung,
                                                                     const Veranstaltungseinstellungen &einstellungen,
                                                                     std::int64_t schueler_id) {
    // The pupil is looked up first, so an unknown id gives none and not a pupil page without rows.
    auto schueler = finde_schueler(verbindung, schueler_id);
    if (!schueler)
        return std::unexpected(std::move(schueler.error()));
    if (!*schueler)
        return std::optional<Schuelerergebnisse>();
    auto erfassung = schuelererfassung_lesen(verbindung, einstellungen, schueler_id);
    if (!erfassung)
        return std::unexpected(std::move(erfassung.error()));
    return std::optional<Schuelerergebnisse>(Schuelerergebnisse{std::move(**schueler), std::move(*erfassung)});
}

Ergebnis<std::optional<Ergebnisformularausgang>> schuelerergebnisse_speichern(const Datenkontext &kontext,
                                                                              std::int64_t schueler_id,
                                                                              Ergebniseingaben eingaben,
                                                                              const Anfragequelle &quelle) {
    auto gefunden = schueler_im_zugang(kontext, schueler_id);
    if (!gefunden)
        return std::unexpected(std::move(gefunden.error()));
    if (!*gefunden)
        return std::optional<Ergebnisformularausgang>();
    // Points into `gefunden`, which therefore has to stay alive and unmoved until the save has
    // returned.
    auto *zugang = &(*gefunden)->zugang;
    // Asked after the pupil lookup, so a form with both an unknown pupil and a foreign event is
    // answered as no such pupil.
    if (andere_veranstaltung(*zugang, genannt(eingaben.veranstaltungs_id)))
        return std::optional<Ergebnisformularausgang>(ErgebnisseFremdeVeranstaltung{});
    auto erfasst_am = erfassungszeit(kontext.jetzt());
    auto herkunft = verlaufsquelle(kontext, quelle);
    // The save's result is wrapped whole, so even its failure counts as a success of the outer
    // `Ergebnis`.
    return std::optional<Ergebnisformularausgang>(ergebnisse_des_schuelers_speichern(
        zugang->verbindung, zugang->einstellungen, schueler_id, std::move(eingaben.felder), std::move(erfasst_am),
        herkunft, std::move(eingaben.datenkennung)));
}

} // namespace zuq::daten
