/*
 * Flips the `aktiv` member of the active event's guide and reports the new state together with a
 * possible write error.
 */
#include "daten/veranstaltung/roter_faden_schalter.hpp"

#include "daten/speicher/dateien.hpp"
#include "daten/veranstaltung/roter_faden.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"

#include <string>
#include <utility>

namespace zuq::daten {

bool roter_faden_an(const Json &faden) {
    // The contains test must precede the access, since reading a missing key of a const object is
    // undefined.
    return !faden.is_object() || !faden.contains("aktiv") || ist_gesetzt(faden["aktiv"]);
}

Ergebnis<RoterFadenSchaltung> roter_faden_schalten(const Datenkontext &kontext) {
    auto veranstaltung = veranstaltung_lesen(kontext);
    if (!veranstaltung)
        return std::unexpected(std::move(veranstaltung.error()));
    Json faden = roter_faden_lesen(*veranstaltung);
    // A guide without `aktiv` counts as on, so its first switch stores false.
    RoterFadenSchaltung schaltung{!roter_faden_an(faden), std::nullopt};
    faden["aktiv"] = schaltung.an;
    // A failed write is still a successful result: `an` holds the intended state, and callers must
    // check schreibfehler.
    if (auto ok = schreibe_json_datei(veranstaltung->pfade.ordner / "roter_faden.json", faden); !ok)
        schaltung.schreibfehler = std::move(ok.error());
    return schaltung;
}

} // namespace zuq::daten
