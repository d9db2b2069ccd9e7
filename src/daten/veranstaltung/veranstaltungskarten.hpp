#pragma once
// The event list page's data in one read: a card for every event of the list and the active event, which marks
// its card and gives the page its base. A card is the event's entry of index.json (members this program does not
// know included) with the name and date its veranstaltung.json gives, its counts and whether the deletion hint
// shows; the cards stand newest first. The active event is read once, after the cards, for the mark and the page's
// base alike, so the two never name different events.
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"

namespace zuq::daten {

struct Veranstaltungskarten {
    Json karten; // an array: the entry's members, then the four counts and "loeschhinweis"
    Veranstaltungsangaben aktiv;
};

// Fails with the data error of the event list, of an event's id or settings, or of the active event.
Ergebnis<Veranstaltungskarten> veranstaltungskarten_lesen(const Datenkontext &kontext);

} // namespace zuq::daten
