// The whole self-test: the data layer's five rows and the test print.
#include "server/seiten/selbsttest.hpp"

#include "daten/speicher/datenkontext.hpp"
#include "pdf/probedruck.hpp"
#include "pdf/schriften.hpp"

#include <fmt/format.h>

#include <string_view>

namespace zuq::server {

// The layout arrives as a result that may hold an error, so a layout that could not be read
// becomes a failed row with that error's text and no print is tried.
SelbsttestZeile selbsttest_pdf(const daten::Ergebnis<kern::UrkundenLayout> &layout, const daten::Uhr &jetzt,
                               bool alle_schriften) {
    // The row starts as failed, so the early returns only have to fill in the text; ok is set just
    // before the two successful returns.
    SelbsttestZeile zeile{daten::SELBSTTEST_PDF, false, {}};
    if (!layout)
        return zeile.text = layout.error().anzeige(), zeile;
    auto druck = pdf::selbsttest_probedruck(*layout, jetzt);
    if (!druck)
        return zeile.text = druck.error(), zeile;
    if (!alle_schriften) {
        zeile.ok = true;
        zeile.text = fmt::format("Probedruck mit dem eigenen Layout ({} Byte).", *druck);
        return zeile;
    }
    std::vector<std::string_view> namen;
    for (const auto &schrift : pdf::SCHRIFTARTEN) {
        // Each font gets its own copy, so the caller's layout keeps its font and no round sees the
        // key set by the round before.
        auto kopie = *layout;
        kopie["schriftart"] = schrift.schluessel; // replaces in place or appends
        auto ergebnis = pdf::selbsttest_probedruck(kopie, jetzt);
        // The first font that fails ends the loop and is named in the row; the fonts after it are
        // not tried.
        if (!ergebnis)
            return zeile.text = fmt::format("Schrift {}: {}", schrift.anzeigename, ergebnis.error()), zeile;
        namen.push_back(schrift.anzeigename);
    }
    zeile.ok = true;
    zeile.text = fmt::format("Probedruck mit allen {} Schriften: {}.", namen.size(), fmt::join(namen, ", "));
    return zeile;
}

std::vector<SelbsttestZeile> selbsttest_ausfuehren(const daten::Datenkontext &kontext, bool alle_schriften) {
    auto befund = daten::selbsttest_pruefen(kontext);
    // Only the rows are moved out of the finding; its layout is a separate member and is still
    // intact for the call below, which appends the print as the last row.
    auto zeilen = std::move(befund.zeilen);
    zeilen.push_back(selbsttest_pdf(befund.urkunden_layout, kontext.jetzt, alle_schriften));
    return zeilen;
}

} // namespace zuq::server
