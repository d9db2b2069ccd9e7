#pragma once
// The event a deletion names, looked at before anything is deleted: whether it stands in the data folder, the name
// the event list gives it and, for the confirmation page, its counts. Nothing is created or changed.
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zuq::daten {

// The display name of the event `id`: the name of its entry in the event list, else the id itself. Nothing when no
// real folder stands under its name (an id that names no folder counts the same). Fails only when the event list
// cannot be read.
Ergebnis<std::optional<std::string>> vorhandene_veranstaltung_lesen(const Datenkontext &kontext, std::string_view id);

struct Loeschkandidat {
    std::string name;
    Veranstaltungsstatistik statistik; // four zeros when the database cannot be counted
};

// The same with the counts the confirmation shows.
Ergebnis<std::optional<Loeschkandidat>> loeschkandidat_lesen(const Datenkontext &kontext, std::string_view id);

} // namespace zuq::daten
