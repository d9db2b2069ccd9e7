#pragma once
// The switch of the active event's guide: `aktiv` in its roter_faden.json, turned to the other state with every
// other member kept in place. A guide that never stored the switch is on; a stored value is on when it is set
// (ist_gesetzt, veranstaltungen.hpp).
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"

#include <optional>

namespace zuq::daten {

// Whether the guide object shows.
bool roter_faden_an(const Json &faden);

struct RoterFadenSchaltung {
    bool an = false;                          // the state the switch was turned to
    std::optional<DatenFehler> schreibfehler; // the file could not be written: the guide stays as it was
};

// Turns the active event's guide on or off. Fails only when the active event cannot be read; nothing is written
// then.
Ergebnis<RoterFadenSchaltung> roter_faden_schalten(const Datenkontext &kontext);

} // namespace zuq::daten
