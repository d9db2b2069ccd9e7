// The rows of the self-test that read the active event, and the whole run.
#include "server/seiten/selbsttest.hpp"

#include "daten/auswertung/urkunden.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "pdf/probedruck.hpp"
#include "pdf/schriften.hpp"

#include <fmt/format.h>

namespace zuq::server {

SelbsttestZeile selbsttest_datenbank(const daten::Datenkontext &kontext) {
    SelbsttestZeile zeile{SELBSTTEST_DATENBANK, false, {}};
    auto pfade = daten::aktive_veranstaltungspfade(kontext);
    if (!pfade)
        return zeile.text = pfade.error().anzeige(), zeile;
    if (auto pruefung = daten::pruefe_datenbank(*kontext.prozess, pfade->datenbank, kontext.schluessel); !pruefung)
        return zeile.text = pruefung.error().anzeige(), zeile;
    auto verbindung = daten::oeffne_datenbank(*kontext.prozess, pfade->datenbank, kontext.schluessel);
    if (!verbindung)
        return zeile.text = verbindung.error().anzeige(), zeile;
    auto version = daten::schema_version_lesen(*verbindung);
    if (!version)
        return zeile.text = version.error().anzeige(), zeile;
    if (*version != daten::SCHEMA_VERSION)
        return zeile.text = fmt::format("Schema-Version {} statt {}.", *version, daten::SCHEMA_VERSION), zeile;
    auto anzahl = daten::zaehle_schueler(*verbindung);
    if (!anzahl)
        return zeile.text = anzahl.error().anzeige(), zeile;
    zeile.ok = true;
    zeile.text = fmt::format("Schema-Version {}, {} Teilnehmer.", daten::SCHEMA_VERSION, *anzahl);
    return zeile;
}

SelbsttestZeile selbsttest_verlauf(const daten::Datenkontext &kontext) {
    SelbsttestZeile zeile{SELBSTTEST_VERLAUF, false, {}};
    auto pfade = daten::aktive_veranstaltungspfade(kontext);
    if (!pfade)
        return zeile.text = pfade.error().anzeige(), zeile;
    auto verbindung = daten::oeffne_datenbank(*kontext.prozess, pfade->datenbank, kontext.schluessel);
    if (!verbindung)
        return zeile.text = verbindung.error().anzeige(), zeile;
    auto anzahl = daten::zaehle_verlaufseintraege(*verbindung);
    if (!anzahl)
        return zeile.text = anzahl.error().anzeige(), zeile;
    zeile.ok = true;
    zeile.text = fmt::format("{} Einträge.", *anzahl);
    return zeile;
}

SelbsttestZeile selbsttest_pdf(const daten::Datenkontext &kontext, bool alle_schriften) {
    SelbsttestZeile zeile{SELBSTTEST_PDF, false, {}};
    auto pfade = daten::aktive_veranstaltungspfade(kontext);
    if (!pfade)
        return zeile.text = pfade.error().anzeige(), zeile;
    const auto layout = daten::urkunden_layout_lesen(pfade->urkunden_layout_json);
    auto druck = pdf::selbsttest_probedruck(layout, kontext.jetzt);
    if (!druck)
        return zeile.text = druck.error(), zeile;
    if (!alle_schriften) {
        zeile.ok = true;
        zeile.text = fmt::format("Probedruck mit dem eigenen Layout ({} Byte).", *druck);
        return zeile;
    }
    std::vector<std::string_view> namen;
    for (const auto &schrift : pdf::SCHRIFTARTEN) {
        auto kopie = layout;
        kopie["schriftart"] = schrift.schluessel; // replaces in place or appends
        auto ergebnis = pdf::selbsttest_probedruck(kopie, kontext.jetzt);
        if (!ergebnis)
            return zeile.text = fmt::format("Schrift {}: {}", schrift.anzeigename, ergebnis.error()), zeile;
        namen.push_back(schrift.anzeigename);
    }
    zeile.ok = true;
    zeile.text = fmt::format("Probedruck mit allen {} Schriften: {}.", namen.size(), fmt::join(namen, ", "));
    return zeile;
}

std::vector<SelbsttestZeile> selbsttest_ausfuehren(const daten::Datenkontext &kontext, bool alle_schriften) {
    std::vector<SelbsttestZeile> zeilen;
    zeilen.reserve(6);
    zeilen.push_back(selbsttest_datenordner(kontext.datenordner));
    zeilen.push_back(selbsttest_datenbank(kontext));
    zeilen.push_back(selbsttest_verlauf(kontext));
    zeilen.push_back(selbsttest_punkte());
    zeilen.push_back(selbsttest_uhr(kontext.jetzt ? kontext.jetzt() : daten::systemzeit_lokal()));
    zeilen.push_back(selbsttest_pdf(kontext, alle_schriften));
    return zeilen;
}

} // namespace zuq::server
