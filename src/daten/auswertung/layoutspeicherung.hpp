#pragma once
// The certificate layout editor's save as one operation on the active event's certificate files. The event is read
// once; then, as the editor asks:
//  - reset: the layout file is removed, which makes the built-in layout the stored one;
//  - a form that did not arrive complete: nothing is changed (its later fields, the checkboxes among them, are
//    lost, and applying it would switch them off);
//  - save: the chosen stamp and signature are stored or removed, field by field (a refused image is a sentence
//    and keeps the stored one); the stored layout is read, the form carried into it (a refused value keeps the
//    stored one), and the whole layout written at once, or not at all.
// Whatever happened, the layout is read back for the editor, with the sentences of the numbers of the file that
// lay outside their ranges.

#include "daten/auswertung/urkunden.hpp"
#include "daten/auswertung/urkundendateien.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "kern/urkunden_layout.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuq::daten {

// One image field of the form: a new file (its bytes), or the wish to remove the stored one.
struct Layoutbild {
    Bildfeld feld = Bildfeld::schulstempel;
    std::optional<std::string_view> neu; // the uploaded bytes; they outlive the call
    bool entfernen = false;              // only when no new file came
};

struct Layoutauftrag {
    enum class Art : std::uint8_t { speichern, zuruecksetzen, unvollstaendig };
    Art art = Art::speichern;
    std::vector<Layoutbild> bilder; // in the order they are stored
    // The form carried into the stored layout; gives the sentences of the values it refused. The page's own
    // reading of its form (it knows the fonts the print offers); it reads and writes no storage.
    std::function<std::vector<std::string>(kern::UrkundenLayout &)> formular;
};

struct Layoutausgang {
    Veranstaltungsangaben veranstaltung;                      // the event read once, for the page
    std::vector<std::pair<Bildfeld, std::string>> bildfehler; // refused images with their sentence, in order
    std::vector<std::string> abgelehnt;                       // refused values of the form, in form order
    std::optional<DatenFehler> nicht_geschrieben;             // the layout could not be written; the stored one stays
    bool gespeichert = false;                                 // reset, or the layout written
    GeladenesLayout geladen;                                  // the stored layout afterwards, with its sentences
};

// The save as above. Fails only when the event cannot be read; then nothing is changed.
Ergebnis<Layoutausgang> layoutformular_speichern(const Datenkontext &kontext, const Layoutauftrag &auftrag);

} // namespace zuq::daten
