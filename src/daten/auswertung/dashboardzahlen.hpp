#pragma once
// The figures of the day's progress that the dashboard shows: squads by state, results typed in, certificates by
// kind, for the whole event and per class. Counted from the event's evaluation; nothing is read.

#include "daten/auswertung/veranstaltungsauswertung.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zuq::daten {

// The evaluated pupils by certificate (the dashboard's and the result report's); `unvollstaendig` are those without
// one yet (a result missing, or a total but no threshold for their age).
struct Urkundenzahlen {
    std::uint64_t ehren = 0;
    std::uint64_t sieger = 0;
    std::uint64_t teilnahme = 0;
    std::uint64_t unvollstaendig = 0;

    std::uint64_t eingestuft() const { return ehren + sieger + teilnahme; }
    // One more pupil with a certificate of kind `typ`.
    void zaehlen(kern::Urkundentyp typ);
    bool operator==(const Urkundenzahlen &) const = default;
};

struct Klassenzahlen {
    std::string klasse;
    std::uint64_t schueler = 0; // all pupils of the class
    Urkundenzahlen urkunden;
    bool operator==(const Klassenzahlen &) const = default;
};

struct Dashboardzahlen {
    std::uint64_t schueler = 0;
    std::uint64_t riegen = 0;
    std::uint64_t riegen_fertig = 0; // every value in, or closed (riegenstatus_erledigt)
    std::uint64_t riegen_teilweise = 0;
    std::uint64_t riegen_offen = 0; // not a value yet
    std::uint64_t teilnahmen = 0;
    std::uint64_t teilnahmen_erfasst = 0; // with a stored value
    Urkundenzahlen urkunden;
    std::vector<Klassenzahlen> klassen; // the classes of the evaluated pupils, in natural order of their names
    bool operator==(const Dashboardzahlen &) const = default;
};

// The figures of `auswertung`. A participation whose squad is missing counts among the participations but in no
// squad; an evaluated id that names no pupil counts in the event's certificates but in no class.
Dashboardzahlen dashboardzahlen_zaehlen(const Veranstaltungsauswertung &auswertung);

} // namespace zuq::daten
