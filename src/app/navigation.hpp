#pragma once
// Which navigations of the main window the desktop shell takes out of the web view.
//
// Invariants:
//  1. The decision depends on the URL's path alone, compared byte for byte; scheme and host play no part.
//  2. A PDF or download navigation whose target equals the pass-through slot is let through exactly once and
//     empties the slot; every other one is taken over.
//  3. The handler never blocks the event-loop thread: it compares texts and starts detached workers.

#include "app/fensterschale.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zuq::app {

enum class Navigationsart { Keine, Pdf, Download, Vorschau, Drucken };

// The row of the decision table for a URL path.
Navigationsart navigationsart(std::string_view pfad);

struct Navigationsziel {
    Navigationsart art = Navigationsart::Keine;
    // Path of the URL as the parser keeps it (percent-encoded), plus "?" and the query when there is one
    // (an empty one included); never the fragment.
    std::string ziel;
};

// Classifies an absolute URL; a URL that does not parse is left to the web view (Keine).
Navigationsziel navigation_einordnen(std::string_view url);

struct Entscheidung {
    bool durchlassen = true;
    Navigationsart art = Navigationsart::Keine; // the worker to start when not let through
    std::string ziel;
};

// The decision of `navigation_abfangen` without starting anything; consults and empties the pass-through slot.
Entscheidung navigation_entscheiden(std::string_view url);

// The navigation handler of the main window: true lets the web view go on; false cancels the navigation after
// starting the detached worker that takes it over.
bool navigation_abfangen(AppHandle app, uint16_t port, const std::string &url);

} // namespace zuq::app
