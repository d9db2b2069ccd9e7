#pragma once
// The two value objects of our own that pages hand to templates: DatumZeit (printed, or formatted with
// its method strftime) and BehinderungsklassenBeschreibungen (its method items() lists the twelve classes
// with their descriptions). Neither has attributes: looking one up gives undefined.

#include "server/darstellung/datum_zeit.hpp"
#include "vorlagen/wert.hpp"

namespace zuq::server {

// A template value of the date and time: prints "%Y-%m-%d %H:%M:%S"; strftime(muster) with exactly one text
// argument, an unknown or incomplete specifier failing as invalid operation "ungueltiges Format"; every other
// call is an unknown method. Ordered chronologically against another DatumZeit, unordered against anything else.
vorlagen::Wert datum_zeit_wert(DatumZeit wert);

// The object `behinderungsklasse_beschreibungen` of the pupil form: items() without arguments gives twelve
// pairs [{value: code}, description] in the fixed order.
vorlagen::Wert behinderungsklassen_beschreibungen();

} // namespace zuq::server
