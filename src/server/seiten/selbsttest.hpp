#pragma once
// The start-up self-test: six rows in a fixed order, each computed on its own, so that one failing check
// never hides the others. The data layer checks the first five and reads the layout (daten/auswertung/selbsttest);
// the test print of the sixth is src/pdf's. Apart from its scratch file it changes no data.

#include "daten/auswertung/selbsttest.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"
#include "kern/urkunden_layout.hpp"
#include "server/rahmen/zustand.hpp"

#include <vector>

namespace zuq::server {

// All six rows; never fails. `alle_schriften` adds the test print with every font of pdf::SCHRIFTARTEN (the
// self-test page's full check); the start runs without it. Runs on the caller's thread and opens its own
// database connections, closed before it returns.
std::vector<SelbsttestZeile> selbsttest_ausfuehren(const daten::Datenkontext &kontext, bool alle_schriften);

// The sixth row: the test print of the active event's layout (`layout`; its error is the row's sentence), dated by
// `jetzt`.
SelbsttestZeile selbsttest_pdf(const daten::Ergebnis<kern::UrkundenLayout> &layout, const daten::Uhr &jetzt,
                               bool alle_schriften);

} // namespace zuq::server
