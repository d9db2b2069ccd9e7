// Shared fixtures of the event-storage tests: a temporary data folder and a context with a fixed clock.
#pragma once

#include "daten/hilfen.hpp"

#include "daten/speicher/datenkontext.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/dateien.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zuq::daten::test {

namespace fs = std::filesystem;

inline const std::string &SCHLUESSEL = SCHLUESSEL_A;

// A context on `ordner` whose clock stands at 2026-03-14 09:05:00 unless a test moves `zeit`.
struct Kontext {
    TempOrdner ordner;
    LokaleZeit zeit = lokale_zeit(2026, 3, 14, 9, 5, 0);
    Datenkontext kontext = datenkontext_anlegen(ordner.pfad, SCHLUESSEL, [this] { return zeit; });
};

using zuq::test::lies;
using zuq::test::namen_im_ordner;
using zuq::test::schreibe;

template <class E> std::string fehlertext(const E &ergebnis) {
    return ergebnis ? std::string("<kein Fehler>") : ergebnis.error().anzeige();
}

} // namespace zuq::daten::test
