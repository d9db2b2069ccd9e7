#pragma once
// The backup page's data as one read: the event's display name, the counts of its data and its listed backups,
// each read once in that order for the request. The page checks access, calls sicherungsuebersicht_lesen and
// renders what comes back.

#include "daten/sicherung/sicherung.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::daten {

struct Sicherungsuebersicht {
    std::string veranstaltungsname; // as `veranstaltungsname_oder_id` gives it
    Veranstaltungsstatistik statistik;
    std::vector<SicherungsZeile> sicherungen; // newest first
};

// The backup page of the event `veranstaltungs_id`: nothing when no such event exists (`veranstaltungsname_oder_id`
// gives nothing), then nothing else is read. Fails like `zaehle_veranstaltungsdaten`, then like
// `sicherungen_auflisten`.
Ergebnis<std::optional<Sicherungsuebersicht>> sicherungsuebersicht_lesen(const Datenkontext &kontext,
                                                                         std::string_view veranstaltungs_id);

} // namespace zuq::daten
