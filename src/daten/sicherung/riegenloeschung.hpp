#pragma once
// Deleting every squad of the active event, as the event page asks for it, in one operation. The event is read
// once and backed up; only when the backup was written are its squads and participations deleted (`riegen_loeschen`:
// count, snapshot and history entry in the deletion's own transaction) and its test data marker removed. Backup and
// deletion are of that one event, even when the main computer switches to another one meanwhile.

#include "daten/erfassung/riegenstand.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"

#include <optional>
#include <string>
#include <variant>

namespace zuq::daten {

// Who asks, for the history entry.
struct Riegenloeschauftrag {
    bool vom_hauptrechner = false;
    std::optional<std::string> adresse;
};

// The backup before the deletion failed (the line on standard error is written): nothing was deleted.
struct RiegenOhneSicherung {};
// The event's database could not be opened after its backup: nothing was deleted.
struct RiegenNichtGeoeffnet {
    DatenFehler fehler;
};
// The deletion failed and was rolled back.
struct RiegenNichtGeloescht {
    DatenFehler fehler;
};
using Riegenloeschausgang =
    std::variant<RiegenOhneSicherung, RiegenNichtGeoeffnet, RiegenNichtGeloescht, RiegenLoeschung>;

// The backup ("riegen-loeschen"), then the deletion stamped with the context's clock, as above. Every failure is one
// of the outcomes; after any of them the squads are as they were.
Riegenloeschausgang alle_riegen_loeschen(const Datenkontext &kontext, const Riegenloeschauftrag &auftrag);

} // namespace zuq::daten
