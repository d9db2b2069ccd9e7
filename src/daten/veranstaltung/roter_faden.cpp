/*
 * Keeps the time stamps of finished steps in an event's roter_faden.json. Each mark reads the
 * whole object, changes one entry and writes everything back, which is how unknown members
 * survive. The public functions differ in how they find the event: some look up the active one and
 * can fail there, the others take the paths of the event handed to them. Both kinds end in
 * schritt_setzen or gedruckt_setzen.
 */
#include "daten/veranstaltung/roter_faden.hpp"

#include "daten/betrieb/konsole.hpp"
#include "daten/betrieb/protokoll.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"

#include <fmt/format.h>

namespace zuq::daten {

namespace {

std::filesystem::path faden_datei(const VeranstaltungsPfade &pfade) {
    return pfade.ordner / "roter_faden.json";
}

Json faden_lesen(const VeranstaltungsPfade &pfade) {
    auto wert = json_datei_lesen(faden_datei(pfade));
    // A file that is missing, unparsable or holds something other than an object starts afresh as
    // an empty object, so the next mark replaces its content.
    return (wert && wert->is_object()) ? std::move(*wert) : Json::object();
}

std::expected<void, DatenFehler> schritt_setzen(const Datenkontext &kontext, const VeranstaltungsPfade &pfade,
                                                std::string_view eintrag) {
    Json objekt = faden_lesen(pfade);
    objekt[std::string(eintrag)] = roter_faden_zeitstempel(kontext.jetzt);
    return schreibe_json_datei(faden_datei(pfade), objekt);
}

std::expected<void, DatenFehler> gedruckt_setzen(const Datenkontext &kontext, const VeranstaltungsPfade &pfade,
                                                 std::string_view typ) {
    Json objekt = faden_lesen(pfade);
    std::string zeit = roter_faden_zeitstempel(kontext.jetzt);
    // Creates the member as null when it is missing; the test below turns that, or a value of
    // another type, into an object. Kinds already recorded stay beside the new one.
    Json &gedruckt = objekt["urkunden_gedruckt"];
    if (!gedruckt.is_object())
        gedruckt = Json::object();
    gedruckt[std::string(typ)] = zeit;
    return schreibe_json_datei(faden_datei(pfade), objekt);
}

} // namespace

std::string roter_faden_zeitstempel(const Uhr &uhr) {
    LokaleZeit zeit = uhr();
    // Rounding down to the second keeps the fraction from being negative, even for times before
    // the epoch.
    auto bruchteil = zeit - std::chrono::floor<std::chrono::seconds>(zeit);
    std::string text = zeit_iso(zeit);
    // The fraction counts nanoseconds: 999 adds nothing, 1500 adds ".000001" and a quarter of a
    // second adds ".250000".
    if (bruchteil.count() > 999)
        text += fmt::format(".{:06}", std::chrono::duration_cast<std::chrono::microseconds>(bruchteil).count());
    return text;
}

std::expected<Json, DatenFehler> roter_faden_lesen(const Datenkontext &kontext) {
    auto pfade = aktive_veranstaltungspfade(kontext);
    if (!pfade)
        return std::unexpected(pfade.error());
    return faden_lesen(*pfade);
}

Json roter_faden_lesen(const Veranstaltungsangaben &veranstaltung) {
    return faden_lesen(veranstaltung.pfade);
}

std::expected<void, DatenFehler> markiere_schritt(const Datenkontext &kontext, std::string_view eintrag) {
    auto pfade = aktive_veranstaltungspfade(kontext);
    if (!pfade)
        return std::unexpected(pfade.error());
    return schritt_setzen(kontext, *pfade, eintrag);
}

std::expected<void, DatenFehler>
markiere_schritt(const Datenkontext &kontext, const Veranstaltungsangaben &veranstaltung, std::string_view eintrag) {
    return schritt_setzen(kontext, veranstaltung.pfade, eintrag);
}

std::expected<void, DatenFehler> bericht_gedruckt_vermerken(const Datenkontext &kontext) {
    auto r = markiere_schritt(kontext, "bericht_erstellt_am");
    if (!r) {
        auto zeile = "Roter Faden: Bericht nicht vermerkt: " + r.error().anzeige();
        protokolliere(lege_protokoll_an(kontext.datenordner), "WARNING", "zuq_tool.auswertung", zeile);
        // The last use of the line, so it may be moved; the log call above has to come first.
        konsolenzeile(std::move(zeile));
    }
    return r;
}

std::expected<void, DatenFehler> markiere_sicherung_erstellt(const Datenkontext &kontext,
                                                             std::string_view veranstaltung_id) {
    auto aktiv = aktive_veranstaltung_id(kontext);
    // An active event that cannot be determined becomes the empty id. It differs from every
    // non-empty id, so the call then succeeds without a mark.
    if (aktiv.value_or("") != veranstaltung_id)
        return {};
    return markiere_schritt(kontext, "backup_erstellt_am");
}

std::expected<void, DatenFehler> markiere_urkunden_gedruckt(const Datenkontext &kontext, std::string_view typ) {
    auto pfade = aktive_veranstaltungspfade(kontext);
    if (!pfade)
        return std::unexpected(pfade.error());
    return gedruckt_setzen(kontext, *pfade, typ);
}

std::expected<void, DatenFehler> markiere_urkunden_gedruckt(const Datenkontext &kontext,
                                                            const Veranstaltungsangaben &veranstaltung,
                                                            std::string_view typ) {
    // Uses the paths handed in, so the mark stays with that event even if another one is active.
    return gedruckt_setzen(kontext, veranstaltung.pfade, typ);
}

} // namespace zuq::daten
