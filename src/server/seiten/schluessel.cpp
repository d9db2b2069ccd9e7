// The key pages. The order of the checks is part of the behaviour: the local-only guard before the body is
// read, the confirmation before the environment check, the key in force loaded before the passphrase is looked
// at. A data error with a sentence for the user is flashed; any other one ends in the internal error answer,
// whose text never holds a key (the data layer's messages name only the key's source).
#include "server/seiten/schluessel.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/sicherung/schluesseluebernahme.hpp"
#include "daten/speicher/dateien.hpp"
#include "daten/speicher/schluessel.hpp"
#include "daten/speicher/schluesselimport.hpp"
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungsbestand.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/rahmen/zustand.hpp"
#include "server/seiten/sitzungspflicht.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zuq::server::seiten {

namespace {

namespace fs = std::filesystem;
using daten::DatenFehler;
using daten::Json;

// Appended to a finished URL by schluessel_seite_zurueck(), so it has to begin with # and match
// the id of an element on the management page.
constexpr std::string_view SCHLUESSEL_ABSCHNITT = "#datenbank-schluessel-section";
constexpr std::string_view UMGEBUNG_GESETZT =
    "Der Datenbank-Schlüssel wird auf diesem Rechner über die Umgebungsvariable ZUQ_DB_KEY festgelegt - eine hier "
    "importierte Schlüsseldatei hätte keine Wirkung. Bitte die Umgebungsvariable stattdessen von Hand anpassen.";
// The first placeholder takes the event's name, the second the path where the previous database
// file was saved.
constexpr std::string_view UEBERNOMMEN = "„{}“ wurde erfolgreich übernommen und ist jetzt aktiv. Die vorherige, "
                                         "fremd verschlüsselte Datenbankdatei wurde zusätzlich gesichert unter: {}";

// The common way out of export and import: the text goes into the session as a flash, then the
// browser is sent back to the key section. If that URL cannot be built, seite_oder_fehler answers
// with the error instead.
Antwort zurueck_mit(const Anfrage &anfrage, std::string_view kategorie, std::string text) {
    flash_mit_text(*anfrage.sitzung, kategorie, std::move(text));
    return seite_oder_fehler(schluessel_seite_zurueck());
}

// The same condition under which the key in force comes from the environment.
bool schluessel_aus_umgebung() {
    const char *wert = std::getenv("ZUQ_DB_KEY");
    // A variable that is unset, empty or not valid UTF-8 does not count as a key from the
    // environment, and an import then goes ahead.
    return wert != nullptr && *wert != '\0' && zuq::text::ist_utf8(wert);
}

// Characters, not bytes: a passphrase of umlauts is as long as it looks.
std::size_t zeichenzahl(std::string_view text) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the top bits 10 and are skipped, so one byte per character is
    // counted. "Größe" has 7 bytes, two of them continuation bytes, and gives 5.
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// ---------------------------------------------------------------------------------------------------
// Key export

Antwort schluessel_exportieren(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg;
    auto formular = mehrteil_formular_lesen(anfrage);
    std::string passphrase(formular.feld("export_passphrase").value_or(""));
    // Because this comes before the passphrase checks, a key that cannot be read ends in the error
    // page even when the passphrase field was left empty.
    auto schluessel = daten::datenbank_schluessel_lesen(daten::schluesseldatei_pfad(zustand.kontext.datenordner));
    if (!schluessel)
        return fehler_antwort(datenfehler_text(schluessel.error()));
    if (passphrase.empty())
        return zurueck_mit(anfrage, flash_kategorie::FEHLER, "Bitte eine Passphrase eingeben.");
    // Seven umlauts are 14 bytes but 7 characters, and are refused here.
    if (zeichenzahl(passphrase) < PASSPHRASE_MINDESTLAENGE)
        return zurueck_mit(
            anfrage, flash_kategorie::FEHLER,
            fmt::format("Die Passphrase muss mindestens {} Zeichen lang sein.", PASSPHRASE_MINDESTLAENGE));
    auto inhalt = daten::erzeuge_schluesseldatei(*schluessel, passphrase);
    if (!inhalt)
        return zurueck_mit(anfrage, flash_kategorie::FEHLER, inhalt.error().text);
    // The ending is written out here, so a change to SCHLUESSELDATEI_ENDUNG needs the same change
    // in this line.
    auto name = "zuq-schluessel_" + daten::zeit_dateiname(zustand.kontext.jetzt()) + ".zuqkey";
    auto antwort = datei_antwort(std::move(*inhalt), "application/octet-stream", name);
    // The key export keeps to the headers it has always sent: type and name, no cache rule.
    antwort.kopf_entfernen("cache-control");
    return antwort;
}

// ---------------------------------------------------------------------------------------------------
// Key import

Antwort schluessel_importieren(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg;
    auto formular = mehrteil_formular_lesen(anfrage);
    // A missing field gives an empty optional, which is unequal to the expected word, so it is
    // refused just like a wrong one.
    if (formular.feld("bestaetigung") != std::optional<std::string_view>("schluessel-ersetzen"))
        return zurueck_mit(anfrage, flash_kategorie::FEHLER, "Bitte das Ersetzen des Schlüssels bestätigen.");
    if (schluessel_aus_umgebung())
        return zurueck_mit(anfrage, flash_kategorie::FEHLER, std::string(UMGEBUNG_GESETZT));

    // The pasted key goes through ohne_leerraum, because copied text easily brings blanks or a
    // line break along. The passphrase is handed on exactly as typed, since changing a character
    // would make it a different passphrase.
    daten::Schluesselangabe angabe{.eingefuegt =
                                       zuq::text::ohne_leerraum(formular.feld("neuer_schluessel").value_or("")),
                                   .datei = std::nullopt,
                                   .passphrase = formular.feld("import_passphrase").value_or("")};
    // Browsers send a file field without a chosen file as a part with an empty file name. Such a
    // part is treated as no file, so that angabe.datei stays empty and does not become an empty
    // key file.
    if (const auto *datei = formular.datei("schluessel_datei"); datei && !datei->dateiname.empty())
        angabe.datei = datei->inhalt;
    // There are two levels of failure: an error in the expected ends in the error page, while a
    // refused key is a regular outcome with its own sentence for the user.
    auto ausgang = daten::schluessel_einsetzen(zustand.kontext, angabe);
    if (!ausgang)
        return fehler_antwort(datenfehler_text(ausgang.error()));
    if (auto *abgelehnt = std::get_if<daten::SchluesselAbgelehnt>(&*ausgang))
        return zurueck_mit(anfrage, flash_kategorie::FEHLER, std::move(abgelehnt->meldung));
    if (std::holds_alternative<daten::SchluesselUnveraendert>(*ausgang))
        return zurueck_mit(anfrage, flash_kategorie::INFO, "Dieser Schlüssel ist bereits aktiv - nichts geändert.");
    // The running program keeps the key it started with; only the next start reads the new file.
    std::string meldung = "Datenbank-Schlüssel ersetzt. Bitte starte ZUQ-Tool jetzt neu, damit er verwendet wird.";
    // The other two outcomes have returned above, so std::get finds SchluesselErsetzt. A further
    // alternative in the variant needs its own branch before this line, or std::get throws. vorher
    // is empty when there is no saved previous key to name.
    if (const auto &vorher = std::get<daten::SchluesselErsetzt>(*ausgang).vorher)
        meldung += " Der bisherige Schlüssel wurde zusätzlich gesichert unter: " + vorher->string();
    return zurueck_mit(anfrage, flash_kategorie::ERFOLG, std::move(meldung));
}

// ---------------------------------------------------------------------------------------------------
// Key take-over

Antwort veranstaltung_nicht_gefunden(const Anfrage &anfrage) {
    flash(*anfrage.sitzung, flash_kategorie::FEHLER, "Veranstaltung nicht gefunden.");
    return umleiten_zu("veranstaltungen.veranstaltungen_uebersicht");
}

// The event's paths, or the answer that ends the request.
std::expected<daten::VeranstaltungsPfade, Antwort> uebernahme_pruefen(const Zustand &zustand, const Anfrage &anfrage,
                                                                      const std::string &id) {
    // The device check comes before the lookup, so another device gets the same refusal whether or
    // not the id belongs to an event.
    if (auto weg = nur_hauptrechner(anfrage))
        return std::unexpected(std::move(*weg));
    auto pfade = daten::veranstaltungspfade(zustand.kontext, id);
    // An id that yields no paths and an event folder that is not in use end in the same message.
    if (!pfade || !daten::veranstaltungsordner_belegt(*pfade))
        return std::unexpected(veranstaltung_nicht_gefunden(anfrage));
    return std::move(*pfade);
}

Antwort uebernahme_zeigen(Zustand &zustand, Anfrage &anfrage) {
    std::string id(anfrage.parameter_wert("veranstaltungs_id").value_or(""));
    auto pfade = uebernahme_pruefen(zustand, anfrage, id);
    if (!pfade)
        return std::move(pfade.error());
    Json seite = Json::object();
    seite["veranstaltungs_id"] = id;
    seite["veranstaltungsname"] = daten::veranstaltungsname_lesen(*pfade, id);
    seite["schluesseldatei_endung"] = std::string(SCHLUESSELDATEI_ENDUNG);
    seite["version"] = std::string(daten::programmversion());
    return seite_oder_fehler(
        rendere_antwort(zustand, anfrage, "veranstaltung_schluessel_uebernehmen.html", wert_als_vorlagenwert(seite)));
}

Antwort uebernahme_ausfuehren(Zustand &zustand, Anfrage &anfrage) {
    const auto &kontext = zustand.kontext;
    // The id is copied into a string of its own, which the redirect in hierher and the take-over
    // below both use.
    std::string id(anfrage.parameter_wert("veranstaltungs_id").value_or(""));
    auto pfade = uebernahme_pruefen(zustand, anfrage, id);
    if (!pfade)
        return std::move(pfade.error());
    const auto name = daten::veranstaltungsname_lesen(*pfade, id);
    // Sends the user back to the upload page of the same event with an error text. It captures by
    // reference and is therefore good only inside this handler.
    auto hierher = [&](std::string text) {
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, std::move(text));
        return umleiten_zu("veranstaltungen.veranstaltung_schluessel_uebernehmen", {{"veranstaltungs_id", id}});
    };
    auto formular = mehrteil_formular_lesen(anfrage);
    const auto *datei = formular.datei("schluessel_datei");
    if (!datei || datei->dateiname.empty())
        return hierher("Bitte eine Schlüsseldatei hochladen.");
    auto passphrase = formular.feld("passphrase").value_or("");

    // datei belongs to the parsed form, so formular has to stay alive until this call has
    // returned.
    auto ergebnis = daten::schluessel_uebernehmen(kontext, id, datei->inhalt, passphrase);
    if (!ergebnis) {
        // Errors of the kind Wert go to the error page; the other kinds are shown as a sentence on
        // the upload page, where the user can try another file or passphrase.
        if (ergebnis.error().art == DatenFehler::Art::Wert)
            return fehler_antwort(datenfehler_text(ergebnis.error()));
        return hierher(ergebnis.error().anzeige());
    }
    // fmt::runtime turns off the compile-time check of the format text. The placeholders in
    // UEBERNOMMEN must therefore be kept in step with these two arguments by hand.
    flash_mit_text(*anfrage.sitzung, flash_kategorie::ERFOLG,
                   fmt::format(fmt::runtime(UEBERNOMMEN), name, ergebnis->string()));
    return umleiten_zu("schueler.schueler_uebersicht");
}

} // namespace

std::expected<Antwort, std::string> schluessel_seite_zurueck() {
    auto url = url_erzeugen("veranstaltungen.veranstaltung_verwalten");
    if (!url)
        return std::unexpected(std::move(url.error()));
    // The fragment has to come last in a URL, so it is added to the finished address and not
    // passed to url_erzeugen.
    return umleiten(*url + std::string(SCHLUESSEL_ABSCHNITT));
}

std::vector<Routenzeile> schluessel_routen() {
    // The handlers dereference anfrage.sitzung without checking it, which is why these rows go
    // through nur_mit_sitzung. The name in angle brackets must be the one the handlers pass to
    // parameter_wert. Showing and carrying out the take-over share path and endpoint name and
    // differ by method.
    return {
        {"POST", "/veranstaltung/schluessel/exportieren", "veranstaltungen.veranstaltung_schluessel_exportieren",
         nur_mit_sitzung(schluessel_exportieren)},
        {"POST", "/veranstaltung/schluessel/importieren", "veranstaltungen.veranstaltung_schluessel_importieren",
         nur_mit_sitzung(schluessel_importieren)},
        {"GET", "/veranstaltungen/<veranstaltungs_id>/schluessel-uebernehmen",
         "veranstaltungen.veranstaltung_schluessel_uebernehmen", nur_mit_sitzung(uebernahme_zeigen)},
        {"POST", "/veranstaltungen/<veranstaltungs_id>/schluessel-uebernehmen",
         "veranstaltungen.veranstaltung_schluessel_uebernehmen", nur_mit_sitzung(uebernahme_ausfuehren)},
    };
}

} // namespace zuq::server::seiten
