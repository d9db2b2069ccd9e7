// The backup pages. Every handler refuses other devices before it reads anything, then checks that the event
// exists; the restores read their body only after both.
#include "server/seiten/backup.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/sicherung/sicherung.hpp"
#include "daten/sicherung/sicherungsuebersicht.hpp"
#include "daten/sicherung/wiederherstellung.hpp"
#include "daten/veranstaltung/veranstaltungsuebersicht.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/darstellung/vorlagenobjekte.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/rahmen/zustand.hpp"
#include "server/seiten/sitzungspflicht.hpp"
#include "text/ascii.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zuq::server::seiten {

namespace {

// Serves the backups of one event: a page that lists them, a download, and a restore from the list
// or from an upload. A restore runs through a fixed chain: the guard yields the event's name or a
// finished answer, the way back is built, the form is read and its confirmation word compared, and
// only then does the data layer act. One shared function turns the outcome of both restores into
// flash messages and a redirect. The session carries those messages to the next page, so handlers
// that flash need one.
constexpr std::string_view WIEDERHERSTELLUNGSWORT = "wiederherstellen";
constexpr std::string_view BITTE_BESTAETIGEN = "Bitte die Wiederherstellung bestätigen.";
constexpr std::string_view SICHERUNG_FEHLT = "Diese Sicherung wurde nicht gefunden.";
constexpr std::string_view DATEI_FEHLT = "Bitte eine Backup-Datei auswählen.";
constexpr std::string_view KEIN_ZIP_NAME = "Bitte ein ZIP-Backup hochladen.";
constexpr std::string_view OHNE_SICHERUNG = "Vor der Wiederherstellung konnte keine Sicherung des aktuellen Stands "
                                            "angelegt werden - sie wurde deshalb nicht ausgeführt.";
// Filled through `fmt::runtime`, so the compiler does not check the placeholder: keep exactly one
// `{}`. A second one would make `fmt::format` throw, and by then the restore has already happened.
constexpr std::string_view WIEDERHERGESTELLT =
    "„{}“ wurde vollständig wiederhergestellt. Der vorherige Stand liegt als automatische Sicherung bereit.";

// A missing parameter becomes the empty id and takes the same lookup as any other id, so callers
// need no case of their own for it.
std::string veranstaltungs_id_von(const Anfrage &anfrage) {
    return std::string(anfrage.parameter_wert("veranstaltungs_id").value_or(""));
}

// The guards every handler here starts with: the main computer only, and an event that exists. Gives the
// event's display name, or the answer that ends the request.
std::variant<std::string, Antwort> veranstaltung_pruefen(const Zustand &zustand, const Anfrage &anfrage,
                                                         const std::string &id) {
    // The device check needs only the request and comes before the lookup, so another device gets
    // the same refusal whether the event exists or not.
    if (auto weg = nur_hauptrechner(anfrage))
        return std::move(*weg);
    if (auto name = daten::veranstaltungsname_oder_id(zustand.kontext, id))
        return std::move(*name);
    // Building this answer can itself fail when the event list's URL cannot be made;
    // `seite_oder_fehler` folds both cases into one answer, so the variant needs no third
    // alternative.
    return seite_oder_fehler(veranstaltung_nicht_gefunden(anfrage));
}

// A missing field compares as an empty optional and therefore counts as not confirmed, just like
// "Wiederherstellen" with a capital letter.
bool bestaetigt(const MehrteilFormular &formular) {
    return formular.feld("bestaetigung") == WIEDERHERSTELLUNGSWORT; // the first field decides, untrimmed
}

// Ends a refused restore. The redirect has no room for the text itself, so it is put into the
// session first. `anfrage.sitzung` is dereferenced unchecked and must be set.
Antwort zurueck_mit_fehler(const Anfrage &anfrage, std::string_view text, const std::string &rueckweg) {
    flash(*anfrage.sitzung, flash_kategorie::FEHLER, text);
    return umleiten(rueckweg);
}

// ---------------------------------------------------------------------------------------------------------
// The page

vorlagen::Wert zeilen_als_wert(const std::vector<daten::SicherungsZeile> &zeilen) {
    std::vector<vorlagen::Wert> werte;
    werte.reserve(zeilen.size());
    for (const auto &z : zeilen)
        werte.emplace_back(vorlagen::Abbildung{
            {"name", z.name},
            {"zeitpunkt", datum_zeit_wert(DatumZeit{z.zeitpunkt})},
            {"art", z.art},
            {"groesse_kb", z.groesse_kb},
        });
    return zeilen_als_vorlagenwert(std::move(werte));
}

Antwort backup_seite(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return std::move(*weg);
    const auto id = veranstaltungs_id_von(anfrage);
    // One call brings name, statistics and list, so this handler does not go through
    // `veranstaltung_pruefen`. The result has two levels: the outer one is a failure of the data
    // layer, the empty inner one an event that does not exist.
    auto uebersicht = daten::sicherungsuebersicht_lesen(zustand.kontext, id);
    if (!uebersicht)
        return fehler_antwort(datenfehler_text(uebersicht.error()));
    if (!*uebersicht)
        return seite_oder_fehler(veranstaltung_nicht_gefunden(anfrage));

    vorlagen::Abbildung seite;
    seite.setzen("veranstaltungs_id", id);
    // Moves only the name out; the statistics and the list are read from the same object below, so
    // the overview as a whole must not be moved here.
    seite.setzen("veranstaltungsname", std::move((*uebersicht)->veranstaltungsname));
    json_objekt_als_vorlagenwert(seite, "stats", daten::veranstaltungsstatistik_json((*uebersicht)->statistik));
    seite.setzen("sicherungen", zeilen_als_wert((*uebersicht)->sicherungen));
    seite.setzen("version", std::string(daten::programmversion()));
    return seite_oder_fehler(
        rendere_antwort(zustand, anfrage, "veranstaltung_backup_wiederherstellen.html", std::move(seite)));
}

// ---------------------------------------------------------------------------------------------------------
// Download

Antwort sicherung_herunterladen(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg;
    const auto id = veranstaltungs_id_von(anfrage);
    // An unknown event ends in the plain not-found page, without flash or redirect, the same
    // answer as for an unknown backup below.
    if (!daten::veranstaltungsname_oder_id(zustand.kontext, id))
        return seite_nicht_gefunden();
    const std::string name(anfrage.parameter_wert("dateiname").value_or(""));
    auto bytes = daten::sicherung_lesen(zustand.kontext, id, name);
    if (!bytes)
        return fehler_antwort(datenfehler_text(bytes.error()));
    // Reading worked but there is no such backup for this event; a read failure has already left
    // above as an internal error.
    if (!*bytes)
        return seite_nicht_gefunden();
    // A backup of the same name may differ after a restore; the download's "no-cache" keeps the browser from
    // serving an old copy. The name matched the backup pattern, so it is plain ASCII.
    return datei_antwort(std::move(**bytes), "application/zip", name);
}

// ---------------------------------------------------------------------------------------------------------
// Restores

// A restore's outcome as the answer: 302 to the event list with the success flash (and one note for each thing the
// backup brought but the event does not take), or 302 to `rueckweg` with the error flash; a failure of the data
// layer or an unbuildable URL is the text of the internal error answer.
std::expected<Antwort, std::string> wiederherstellung_beantworten(const Anfrage &anfrage,
                                                                  std::string_view veranstaltungsname,
                                                                  daten::Ergebnis<daten::Wiederherstellung> ausgang,
                                                                  const std::string &rueckweg) {
    if (!ausgang)
        return std::unexpected(datenfehler_text(ausgang.error()));
    // Every abort other than `sicherung_fehlt` is reported as a failed safety backup, so a new
    // enum value needs its own sentence here.
    if (const auto *abbruch = std::get_if<daten::Wiederherstellungsabbruch>(&*ausgang))
        return zurueck_mit_fehler(
            anfrage, *abbruch == daten::Wiederherstellungsabbruch::sicherung_fehlt ? SICHERUNG_FEHLT : OHNE_SICHERUNG,
            rueckweg);
    if (auto *abgelehnt = std::get_if<daten::WiederherstellungAbgelehnt>(&*ausgang)) {
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, std::move(abgelehnt->meldung));
        return umleiten(rueckweg);
    }
    // The name was looked up before the restore ran, so the message names the event as the user
    // saw it, even if the backup brought another name.
    flash_mit_text(*anfrage.sitzung, flash_kategorie::ERFOLG,
                   fmt::format(fmt::runtime(WIEDERHERGESTELLT), veranstaltungsname));
    // Reached only when neither other alternative matched. `std::get` throws if the variant ever
    // gains a fourth one that is not handled above.
    for (auto &hinweis : std::get<daten::WiederherstellungEingespielt>(*ausgang).hinweise)
        flash_mit_text(*anfrage.sitzung, flash_kategorie::INFO, std::move(hinweis));
    // The restore is already done at this point: a URL failure gives an error answer, but undoes
    // nothing, and the flashes stay set.
    auto url = url_erzeugen("veranstaltungen.veranstaltungen_uebersicht");
    if (!url)
        return std::unexpected(std::move(url.error()));
    return umleiten(*url);
}

Antwort aus_liste_einspielen(Zustand &zustand, Anfrage &anfrage) {
    const auto id = veranstaltungs_id_von(anfrage);
    auto gefunden = veranstaltung_pruefen(zustand, anfrage, id);
    if (auto *antwort = std::get_if<Antwort>(&gefunden))
        return std::move(*antwort); // refused before the body is read
    // Built before the form is read, because each later refusal needs it and a URL failure should
    // end the request before anything is restored.
    auto rueckweg = backup_seite_url(id, "#automatische-sicherungen");
    if (!rueckweg)
        return fehler_antwort(std::move(rueckweg.error()));
    auto formular = mehrteil_formular_lesen(anfrage);
    if (!bestaetigt(formular))
        return zurueck_mit_fehler(anfrage, BITTE_BESTAETIGEN, *rueckweg);
    // A missing field is passed on as an empty name; the data layer decides, and `sicherung_fehlt`
    // leads back to the list.
    const auto name = formular.feld("sicherung").value_or("");
    return seite_oder_fehler(wiederherstellung_beantworten(
        anfrage, std::get<std::string>(gefunden),
        daten::sicherung_aus_liste_wiederherstellen(zustand.kontext, id, name), *rueckweg));
}

Antwort hochgeladen_einspielen(Zustand &zustand, Anfrage &anfrage) {
    const auto id = veranstaltungs_id_von(anfrage);
    auto gefunden = veranstaltung_pruefen(zustand, anfrage, id);
    if (auto *antwort = std::get_if<Antwort>(&gefunden))
        return std::move(*antwort); // refused before the upload is read
    auto rueckweg = backup_seite_url(id, "");
    if (!rueckweg)
        return fehler_antwort(std::move(rueckweg.error()));
    auto formular = mehrteil_formular_lesen(anfrage);
    if (!bestaetigt(formular))
        return zurueck_mit_fehler(anfrage, BITTE_BESTAETIGEN, *rueckweg);
    const auto *datei = formular.datei("backup_datei");
    // Browsers send a file field with nothing chosen as a part with an empty file name, so a null
    // pointer alone does not cover that case.
    if (!datei || datei->dateiname.empty())
        return zurueck_mit_fehler(anfrage, DATEI_FEHLT, *rueckweg);
    // The name only tells what the user meant to send; the content is checked by the restore.
    auto endung = daten::dateiendung(daten::dateiname_bereinigen(datei->dateiname));
    // Case is ignored: "Stand.ZIP" gives ".zip" and passes, while "Stand.zip.txt" gives ".txt" and
    // is sent back.
    if (zuq::text::ascii_klein(endung) != ".zip")
        return zurueck_mit_fehler(anfrage, KEIN_ZIP_NAME, *rueckweg);
    return seite_oder_fehler(wiederherstellung_beantworten(
        anfrage, std::get<std::string>(gefunden),
        daten::hochgeladene_sicherung_wiederherstellen(zustand.kontext, id, datei->inhalt), *rueckweg));
}

// Whole events with their stamp and signature images go up here.
constexpr std::uint64_t HOCHLADE_GRENZE = 256ull * 1024 * 1024;

} // namespace

// Flashes into the session unchecked, so callers must have one. The message is set before the URL
// is built and remains even when that fails.
std::expected<Antwort, std::string> veranstaltung_nicht_gefunden(const Anfrage &anfrage) {
    flash(*anfrage.sitzung, flash_kategorie::FEHLER, "Veranstaltung nicht gefunden.");
    auto url = url_erzeugen("veranstaltungen.veranstaltungen_uebersicht");
    if (!url)
        return std::unexpected(std::move(url.error()));
    return umleiten(*url);
}

// The parameter key must match the placeholder in the route's path, and the endpoint name the one
// in `backup_routen`.
std::expected<std::string, std::string> backup_seite_url(std::string_view veranstaltungs_id, std::string_view zusatz) {
    auto url = url_erzeugen("veranstaltungen.veranstaltung_backup_wiederherstellen",
                            {{"veranstaltungs_id", std::string(veranstaltungs_id)}});
    if (!url)
        return url;
    // Appended after building and unchanged, so that the `#` remains the start of the fragment.
    return *url + std::string(zusatz);
}

// Page and upload share one path and one endpoint name, so `backup_seite_url` fits both. They also
// carry the same limit, 256 * 1024 * 1024 = 268435456 bytes; the other two rows set none, as the
// list restore sends only a name and the confirmation. The handlers rely on `nur_mit_sitzung` for
// the session they dereference, so a new row here needs the wrapper too.
std::vector<Routenzeile> backup_routen() {
    return {
        {"GET", "/veranstaltungen/<veranstaltungs_id>/backup-wiederherstellen",
         "veranstaltungen.veranstaltung_backup_wiederherstellen", nur_mit_sitzung(backup_seite), HOCHLADE_GRENZE},
        {"POST", "/veranstaltungen/<veranstaltungs_id>/backup-wiederherstellen",
         "veranstaltungen.veranstaltung_backup_wiederherstellen", nur_mit_sitzung(hochgeladen_einspielen),
         HOCHLADE_GRENZE},
        {"POST", "/veranstaltungen/<veranstaltungs_id>/sicherung-einspielen",
         "veranstaltungen.veranstaltung_sicherung_einspielen", nur_mit_sitzung(aus_liste_einspielen)},
        {"GET", "/veranstaltungen/<veranstaltungs_id>/sicherung/<dateiname>",
         "veranstaltungen.veranstaltung_sicherung_herunterladen", nur_mit_sitzung(sicherung_herunterladen)},
    };
}

} // namespace zuq::server::seiten
