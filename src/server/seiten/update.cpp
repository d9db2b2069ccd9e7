/*
 * Runs the update check on a POST and passes its outcome to another page through the session. The
 * handler stores the result as JSON text under UPDATE_ERGEBNIS and redirects; the page that is
 * loaded next calls update_ergebnis_nehmen, which removes the text and returns it as a template
 * value.
 */
#include "server/seiten/update.hpp"

#include "daten/betrieb/updatepruefung.hpp"
#include "kern/json_lesen.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/rahmen/zustand.hpp"
#include "server/seiten/sitzungspflicht.hpp"

#include <exception>

namespace zuq::server::seiten {

namespace {

using Json = nlohmann::ordered_json;

// Runs on the blocking pool like every handler: the wait for the network (at most 8 s) holds no I/O thread.
Antwort update_pruefen(Zustand &zustand, Anfrage &anfrage) {
    daten::UpdateErgebnis ergebnis;
    // An exception thrown by the check becomes an error response here, and the session is left as
    // it was.
    try {
        ergebnis = daten::updatepruefung_ausfuehren(zustand.update_abruf);
    } catch (const std::exception &e) {
        return fehler_antwort(std::string("Update-Prüfung abgebrochen: ") + e.what());
    } catch (...) {
        return fehler_antwort("Update-Prüfung abgebrochen: unbekannte Ausnahme");
    }
    // The target is built before the session is written, so a failed URL leaves no result behind
    // for a later page.
    auto ziel = url_erzeugen("veranstaltungen.veranstaltung_verwalten");
    if (!ziel)
        return fehler_antwort(std::move(ziel.error()));
    sitzungswert_setzen(*anfrage.sitzung, UPDATE_ERGEBNIS, daten::update_ergebnis_json(ergebnis));
    return umleiten(*ziel + "#update-section");
}

} // namespace

std::optional<Json> update_ergebnis_nehmen(const Anfrage &anfrage) {
    if (!anfrage.sitzung)
        return std::nullopt;
    auto text = sitzungswert_lesen(*anfrage.sitzung, UPDATE_ERGEBNIS);
    if (!text)
        return std::nullopt;
    // Removed before it is parsed, so a text that cannot be read is dropped as well and does not
    // come back on the next page view.
    sitzungswert_entfernen(*anfrage.sitzung, UPDATE_ERGEBNIS);
    auto wert = kern::lies_json(*text);
    // The key added below needs a JSON object; on an array or a number the access would throw.
    if (!wert || !wert->is_object())
        return std::nullopt;
    (*wert)["download_seite"] = std::string(daten::DOWNLOAD_SEITE);
    return wert;
}

std::vector<Routenzeile> update_routen() {
    // The session wrapper is what lets update_pruefen dereference the session without a test of
    // its own.
    return {
        {"POST", "/lizenz/update-pruefen", "lizenz.update_pruefen", nur_mit_sitzung(update_pruefen)},
    };
}

} // namespace zuq::server::seiten
