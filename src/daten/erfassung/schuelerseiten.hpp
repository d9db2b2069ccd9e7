#pragma once
// The pupil pages' requests, each as one operation from the event to the database and back: the operation opens the
// active event once, finds the pupil of the path in it and reads or writes what the page needs, and its one outcome
// comes back, so the page only reads the request and answers. A pupil the path does not name (none, or gone) is an
// empty outcome; the page answers it with its 404 page, before it looks at a form.
#include "daten/erfassung/schuelerverwaltung.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/teilnehmer/schueler_riegen.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuq::daten {

// Where a request came from, for the history entry its write leaves (stamped with the context's clock).
struct Anfragequelle {
    bool vom_hauptrechner = false;
    std::optional<std::string> adresse;
};

// The active event, opened once for the request, and the pupil of the path in it; none when the path names no pupil.
struct SchuelerImZugang {
    Veranstaltungszugang zugang;
    Schueler schueler;
};
Ergebnis<std::optional<SchuelerImZugang>> schueler_im_zugang(const Datenkontext &kontext, std::int64_t schueler_id);

// The edit form of a pupil: the event, the pupil and his participations as stored, with their fit marks under the
// event's settings.
struct Schuelerbearbeitung {
    Veranstaltungszugang zugang;
    Schueler schueler;
    std::vector<TeilnahmeMitPassung> teilnahmen;
};
Ergebnis<std::optional<Schuelerbearbeitung>> schuelerbearbeitung_lesen(const Datenkontext &kontext,
                                                                       std::int64_t schueler_id);

// The edit form posted: `daten` none when the form had errors (nothing is written). `aenderung` none or doppelt:
// nothing was written, and `seite` holds the form's page (the participations as stored, not as posted).
// `schreibfehler`: the write itself failed (a full disk, say); nothing was written and the form shows again.
struct Schuelerbearbeitungsausgang {
    Schuelerbearbeitung seite;
    std::optional<Schueleraenderung> aenderung;
    std::optional<DatenFehler> schreibfehler;
};
Ergebnis<std::optional<Schuelerbearbeitungsausgang>>
schuelerbearbeitung_speichern(const Datenkontext &kontext, std::int64_t schueler_id,
                              const std::optional<Schuelerdaten> &daten, const Anfragequelle &quelle);

// The creation form posted: `daten` none when the form had errors; then `anlage` is none and nothing is written.
// The event is the one the pupil went into, for the form's page when it shows again.
// `schreibfehler`: the write itself failed; nothing was written.
struct Schueleranlageausgang {
    Veranstaltungsangaben veranstaltung;
    std::optional<Schueleranlage> anlage;
    std::optional<DatenFehler> schreibfehler;
};
Ergebnis<Schueleranlageausgang> schueleranlage_speichern(const Datenkontext &kontext,
                                                         const std::optional<Schuelerdaten> &daten,
                                                         const Anfragequelle &quelle);

// The deletion's confirmation page: the pupil and how many of his participations hold a result.
struct Schuelerloeschung {
    Veranstaltungszugang zugang;
    Schueler schueler;
    std::int64_t ergebnisse = 0;
};
Ergebnis<std::optional<Schuelerloeschung>> schuelerloeschung_lesen(const Datenkontext &kontext,
                                                                   std::int64_t schueler_id);

// The deletion posted: the pupil as he was; only when `bestaetigt` is he deleted (`schueler_loeschen`).
// `schreibfehler`: the deletion itself failed; the pupil stays.
struct Schuelerloeschausgang {
    Schueler schueler;
    bool geloescht = false;
    std::optional<DatenFehler> schreibfehler;
};
Ergebnis<std::optional<Schuelerloeschausgang>> schuelerloeschung_ausfuehren(const Datenkontext &kontext,
                                                                            std::int64_t schueler_id, bool bestaetigt,
                                                                            const Anfragequelle &quelle);

// The removal of one participation of the pupil (`teilnahme_entfernen`) in the active event.
Ergebnis<TeilnahmeEntfernung> schuelerteilnahme_entfernen(const Datenkontext &kontext, std::int64_t schueler_id,
                                                          std::int64_t teilnahme_id, const Anfragequelle &quelle);

} // namespace zuq::daten
