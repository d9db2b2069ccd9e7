// Die Rangliste unter "wettbewerb" und ihre Urkunden.
//
// Je Vergleichsgruppe (Klasse oder Klassenstufe, und Geschlecht) zaehlt in jeder der vier Kategorien
// der beste Platz eines Schuelers; wer in allen vier einen Platz hat, wird nach der Summe gereiht,
// die kleinste zuerst. Die besten Anteile bekommen Ehren-, die naechsten Siegerurkunden.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kern/aufzaehlungen.hpp"

namespace zuq::kern {

// Anteile und Mindestzahlen der Urkunden. Die Voreinstellungen gelten, wo das Regelwerk nichts sagt.
struct UrkundenAnteile {
    double ehren_prozent = 0.2;
    double sieger_prozent = 0.5;
    std::int64_t min_ehrenurkunden = 1;
    std::int64_t min_siegerurkunden = 1;
};

// Ein eingestufter Schueler; `gesamtpunkte` ist hier die Summe der vier Kategorieplaetze
// (die Wettkampf-Auswertung legt ihre Punktsumme hinein).
struct Einstufung {
    std::int64_t schueler_id;
    std::int64_t gesamtpunkte;
    Urkundentyp urkundentyp;

    friend bool operator==(const Einstufung &, const Einstufung &) = default;
};

// Eine Teilnahme eines Schuelers, wie die Auswertung sie aus Teilnahme, Riege und Disziplin liefert.
struct WettbewerbLeistung {
    std::optional<double> leistung; // nichts, solange nichts eingetragen ist
    std::int64_t disziplin_id;
    bool kleiner_ist_besser;
    bool riege_abgeschlossen;
    Kategorie kategorie;
};

struct WettbewerbTeilnehmer {
    std::vector<WettbewerbLeistung> leistungen;
    std::optional<std::string> klasse;
    std::int64_t schueler_id;
    Geschlecht geschlecht;
};

struct WettbewerbErgebnis {
    std::vector<Einstufung> eingestuft;         // je Gruppe in Rangfolge, Gruppen in Folge ihres ersten Schuelers
    std::vector<std::int64_t> nicht_eingestuft; // erst ohne Gruppenschluessel, dann je Gruppe
};

// Aufrunden von n * anteil, exakt auf dem kuerzesten Dezimaltext von `anteil` gerechnet
// (100 * 0.07 ist 7, nicht 7.000000000000001 und damit 8). NaN und unendlich zaehlen als 0.
// Ergebnisse ausserhalb von int64 werden an dessen Grenzen gekappt.
std::int64_t urkundenanzahl(std::uint64_t n, double anteil);

// Die ganze Rangliste einer Veranstaltung. `jahrgang`: Vergleichsgruppe ist die Klassenstufe.
// Eine Teilnahme ohne Leistung zaehlt als letzter Platz der Gruppe (die Zahl ihrer Schueler mit
// irgendeiner Leistung), wenn ihre Riege abgeschlossen ist, sonst gar nicht.
WettbewerbErgebnis wettbewerb_auswerten(const std::vector<WettbewerbTeilnehmer> &teilnehmer,
                                        const UrkundenAnteile &anteile, bool jahrgang);

} // namespace zuq::kern
