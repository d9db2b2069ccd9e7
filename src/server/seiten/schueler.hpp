#pragma once
// The pupil pages: overview, create, edit and delete a pupil, remove one participation, and the squad
// preview of the pupil form. They are open to every admitted device and always act on the event that is
// active when the request arrives.

#include "daten/teilnehmer/schueler.hpp"
#include "kern/aufzaehlungen.hpp"
#include "kern/json_streng.hpp"
#include "server/rahmen/router.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuq::server::seiten {

// The route rows of this family.
std::vector<Routenzeile> schueler_routen();

// The checked pupil form; also the template value `werte`.
struct Schuelerformular {
    std::string vorname;
    std::string nachname;
    std::string klasse;
    std::optional<kern::Geschlecht> geschlecht;
    std::optional<std::int64_t> geburtsjahr;
    bool divers = false;
    std::optional<kern::Behinderungsklasse> behinderungsklasse;
    std::optional<bool> nur_zwei_disziplinen_moeglich;
    std::vector<std::string> fehler; // in the order the checks ran
};

// Reads the first pair of each field and collects every message; never fails.
Schuelerformular pruefe_schuelerformular(const Paare &formular);

// None when sex or birth year is missing (a form with messages).
std::optional<daten::Schuelerdaten> schuelerdaten_aus_formular(const Schuelerformular &formular);

// The form of a stored pupil, without messages.
Schuelerformular formular_aus_schueler(const daten::Schueler &schueler);

// A member of the preview request as text, the way a scripting language prints it: missing "", null
// "None", booleans "True"/"False", integers in decimal, other numbers as the shortest round-trip text with a
// fractional part (exponent form from 1e16 and below 1e-4), texts as they are, arrays and objects as compact
// JSON.
std::string wert_als_text(const kern::JsonKnoten *wert);

} // namespace zuq::server::seiten
