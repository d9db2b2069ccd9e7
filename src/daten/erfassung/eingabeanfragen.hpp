#pragma once
// The entry pages' form posts, each as one operation from the event to the database and back: the operation opens
// the active event once, asks whether the form belongs to it, saves and hands its one outcome back together with
// what the page shows afterwards, so the page only reads the request and answers. Besides, the per-pupil page's read
// of one pupil with his rows, on the access its kept page borrowed.
#include "daten/erfassung/eingabeseiten.hpp"
#include "daten/erfassung/leistungen_uebernehmen.hpp"
#include "daten/erfassung/schuelerseiten.hpp" // Anfragequelle
#include "daten/speicher/datenkontext.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zuq::daten {

// ---------------------------------------------------------------------------------------------------------
// The squad page

// A posted squad form as its request carries it.
struct Riegeneingabe {
    std::vector<Leistungseingabe> felder;
    bool abschliessen = false;
    std::optional<std::string> datenkennung;      // the identity the page was built on; none: not compared
    std::optional<std::string> veranstaltungs_id; // the event the page names; none or empty: it names none
};

// The event the form went into, for the page drawn afterwards, and the save's outcome. A failed save stays in
// `ausgang` apart from a failed opening of the event, so the page can answer a full disk with its sentence while
// the event still frames the page.
struct Riegenspeicherung {
    Veranstaltungszugang zugang;
    Ergebnis<Riegenformularausgang> ausgang;
};

// The form save of the squad `nummer`: the active event once (its failure is the operation's), then
// `riegenformular_uebernehmen` with the form's event asked against it (`andere_veranstaltung`), the entry time of
// the context's clock and the history source of `quelle`.
Ergebnis<Riegenspeicherung> riegenseite_speichern(const Datenkontext &kontext, std::int64_t nummer,
                                                  Riegeneingabe eingabe, const Anfragequelle &quelle);

// ---------------------------------------------------------------------------------------------------------
// One pupil's results

// The per-pupil page: the pupil and his rows as `schuelererfassung_lesen` gives them.
struct Schuelerergebnisse {
    Schueler schueler;
    Schuelererfassung erfassung;
};
// None when no pupil has the id.
Ergebnis<std::optional<Schuelerergebnisse>> schuelerergebnisse_lesen(Verbindung &verbindung,
                                                                     const Veranstaltungseinstellungen &einstellungen,
                                                                     std::int64_t schueler_id);

// A posted per-pupil form as its request carries it.
struct Ergebniseingaben {
    std::vector<Leistungseingabe> felder;
    std::optional<std::string> datenkennung;      // the identity the page was built on; none: not compared
    std::optional<std::string> veranstaltungs_id; // the event the page names; none or empty: it names none
};

// The form names another event than the active one: nothing was saved.
struct ErgebnisseFremdeVeranstaltung {};
// The save's outcome (`ergebnisse_des_schuelers_speichern`; a failed write stays a value here, the page tells a
// full disk from a fault of the program), or why nothing was saved.
using Ergebnisformularausgang = std::variant<Ergebnis<Uebernahme>, ErgebnisseFremdeVeranstaltung>;

// The per-pupil form save: the active event once, the pupil of the path in it (none: there is no such pupil, and
// nothing is asked or saved), the form's event asked against the active one, then the save with the entry time of
// the context's clock and the history source of `quelle`. Fails when the event or the pupil cannot be read.
Ergebnis<std::optional<Ergebnisformularausgang>> schuelerergebnisse_speichern(const Datenkontext &kontext,
                                                                              std::int64_t schueler_id,
                                                                              Ergebniseingaben eingaben,
                                                                              const Anfragequelle &quelle);

} // namespace zuq::daten
