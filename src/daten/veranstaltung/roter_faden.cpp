#include "daten/veranstaltung/roter_faden.hpp"

#include "daten/veranstaltung/veranstaltungen.hpp"

#include <fmt/format.h>

namespace zuq::daten {

namespace {

std::expected<void, DatenFehler> schreibe_roter_faden(const Datenkontext &kontext, const Json &objekt) {
    auto pfade = aktive_veranstaltungspfade(kontext);
    if (!pfade)
        return std::unexpected(pfade.error());
    return schreibe_json_datei(pfade->ordner / "roter_faden.json", objekt);
}

} // namespace

std::string roter_faden_zeitstempel(const Uhr &uhr) {
    LokaleZeit zeit = uhr();
    auto bruchteil = zeit - std::chrono::floor<std::chrono::seconds>(zeit);
    std::string text = zeit_iso(zeit);
    if (bruchteil.count() > 999)
        text += fmt::format(".{:06}", std::chrono::duration_cast<std::chrono::microseconds>(bruchteil).count());
    return text;
}

std::expected<Json, DatenFehler> lade_roter_faden(const Datenkontext &kontext) {
    auto pfade = aktive_veranstaltungspfade(kontext);
    if (!pfade)
        return std::unexpected(pfade.error());
    auto wert = lies_json_datei(pfade->ordner / "roter_faden.json");
    return (wert && wert->is_object()) ? std::move(*wert) : Json::object();
}

std::expected<void, DatenFehler> markiere_schritt(const Datenkontext &kontext, std::string_view eintrag) {
    auto objekt = lade_roter_faden(kontext);
    if (!objekt)
        return std::unexpected(objekt.error());
    (*objekt)[std::string(eintrag)] = roter_faden_zeitstempel(kontext.jetzt);
    return schreibe_roter_faden(kontext, *objekt);
}

std::expected<void, DatenFehler> markiere_sicherung_erstellt(const Datenkontext &kontext,
                                                             std::string_view veranstaltung_id) {
    auto aktiv = aktive_veranstaltung_id(kontext);
    if (aktiv.value_or("") != veranstaltung_id)
        return {};
    return markiere_schritt(kontext, "backup_erstellt_am");
}

std::expected<void, DatenFehler> markiere_urkunden_gedruckt(const Datenkontext &kontext, std::string_view typ) {
    auto objekt = lade_roter_faden(kontext);
    if (!objekt)
        return std::unexpected(objekt.error());
    std::string zeit = roter_faden_zeitstempel(kontext.jetzt);
    Json &gedruckt = (*objekt)["urkunden_gedruckt"];
    if (!gedruckt.is_object())
        gedruckt = Json::object();
    gedruckt[std::string(typ)] = zeit;
    return schreibe_roter_faden(kontext, *objekt);
}

} // namespace zuq::daten
