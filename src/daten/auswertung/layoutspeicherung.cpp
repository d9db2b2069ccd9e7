/*
 * Carries out one save request of the layout editor in the order event, change, read-back. The
 * event is read first because its paths lead to every file touched afterwards, and a failure there
 * returns before any change. Refused images, refused form values and a failed write are collected
 * in Layoutausgang instead of ending the operation.
 */
#include "daten/auswertung/layoutspeicherung.hpp"

#include "daten/speicher/dateien.hpp"

#include <utility>

namespace zuq::daten {

namespace {

void layout_speichern(const VeranstaltungsPfade &pfade, const Layoutauftrag &auftrag, Layoutausgang &ausgang) {
    for (const auto &bild : auftrag.bilder) {
        if (bild.neu) {
            if (auto gespeichert = bild_speichern(pfade, bild.feld, *bild.neu); !gespeichert)
                ausgang.bildfehler.emplace_back(bild.feld, std::move(gespeichert.error()));
        } else if (bild.entfernen) {
            bild_entfernen(pfade, bild.feld);
        }
    }
    auto layout = urkunden_layout_lesen(pfade.urkunden_layout_json);
    if (auftrag.formular)
        ausgang.abgelehnt = auftrag.formular(layout);
    // Images stored or removed above stay so when this write fails; only `gespeichert` remains
    // false.
    if (auto geschrieben = schreibe_json_datei(pfade.urkunden_layout_json, layout); !geschrieben) {
        ausgang.nicht_geschrieben = std::move(geschrieben.error());
        return;
    }
    ausgang.gespeichert = true;
}

} // namespace

Ergebnis<Layoutausgang> layoutformular_speichern(const Datenkontext &kontext, const Layoutauftrag &auftrag) {
    auto veranstaltung = veranstaltung_lesen(kontext);
    if (!veranstaltung)
        return std::unexpected(std::move(veranstaltung.error()));
    Layoutausgang ausgang;
    const auto &pfade = veranstaltung->pfade;
    switch (auftrag.art) {
    case Layoutauftrag::Art::zuruecksetzen:
        // No file is the default layout; a file that was never there is that as well.
        urkunden_layout_entfernen(pfade);
        ausgang.gespeichert = true;
        break;
    case Layoutauftrag::Art::unvollstaendig:
        break;
    case Layoutauftrag::Art::speichern:
        layout_speichern(pfade, auftrag, ausgang);
        break;
    }
    // Read after the switch, so that it shows what the chosen branch left on disk.
    ausgang.geladen = urkunden_layout_mit_hinweisen_lesen(pfade.urkunden_layout_json);
    // Moved last: `pfade` refers into `veranstaltung` and is used up to the line above.
    ausgang.veranstaltung = std::move(*veranstaltung);
    return ausgang;
}

} // namespace zuq::daten
